// The page's audio and pictures as text: base64, and the render's mix as a
// 16-bit PCM WAV in base64, made without a copy of the whole WAV.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace simreport {

// Base64 (RFC 4648, padded).
std::string Base64(std::string_view bytes);

// Interleaved stereo as the base64 of a 16-bit PCM WAV (rounded and clipped
// as a --pcm16 render's WAV). Throws simdrive::RenderFailure.
std::string PageAudioBase64(const std::vector<float>& stereo, int sampleRate);

}  // namespace simreport
