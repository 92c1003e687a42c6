#include "audio/system_update.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RUSKELT_STEMS_SSE2 1
#else
#define RUSKELT_STEMS_SSE2 0
#endif

namespace simaudio {

namespace {

constexpr uint32_t kChunkFrames = 4096;

struct ActiveVoice {
    ChannelRecord* channel = nullptr;
    VoicePlay play;
    float targetLeft = 0.0f;
    float targetRight = 0.0f;
    bool ended = false;
};

SystemRecord& SystemOf(const ChannelRecord& channel) {
    return Engine().systems[static_cast<size_t>(channel.state.systemId - 1)];
}

// block[i] += run[i] and, unless stem is null, stem[i] += run[i]; then
// run[i] = 0: one pass, lane by lane the same sums as one at a time.
void AddRun(float* block, float* stem, float* run, size_t n) {
    size_t i = 0;
#if RUSKELT_STEMS_SSE2
    const __m128 zero = _mm_setzero_ps();
    if (stem != nullptr) {
        for (; i + 4 <= n; i += 4) {
            const __m128 v = _mm_loadu_ps(run + i);
            _mm_storeu_ps(block + i, _mm_add_ps(_mm_loadu_ps(block + i), v));
            _mm_storeu_ps(stem + i, _mm_add_ps(_mm_loadu_ps(stem + i), v));
            _mm_storeu_ps(run + i, zero);
        }
    } else {
        for (; i + 4 <= n; i += 4) {
            _mm_storeu_ps(block + i, _mm_add_ps(_mm_loadu_ps(block + i), _mm_loadu_ps(run + i)));
            _mm_storeu_ps(run + i, zero);
        }
    }
#endif
    for (; i < n; ++i) {
        block[i] += run[i];
        if (stem != nullptr) stem[i] += run[i];
        run[i] = 0.0f;
    }
}

// The stems of the captured output. When on, a voice is mixed into a
// silent scratch run, which is then added to the output and to its stem
// (and silenced again for the next voice): 0 + s x g is s x g exactly, so
// the output gets the very sums it gets without stems.
class StemSplit {
public:
    StemSplit(EngineState& e, size_t blockSamples) : e_(e), on_(e.captureOutput && e.mixSamples && e.stemOf) {
        if (on_) scratch_.resize(blockSamples);
    }

    // Opens `chunk` frames of silence at the end of every stem.
    void Begin(uint32_t chunk) {
        if (!on_) return;
        start_ = e_.stems.empty() ? 0 : e_.stems[0].size();
        for (std::vector<float>& stem : e_.stems)
            stem.resize(stem.size() + static_cast<size_t>(chunk) * kOutputChannels);
    }

    MixOutcome Mix(int soundId, Voice& voice, const VoicePlay& play, float* block, uint32_t frames) {
        if (!on_) return MixVoice(voice, play, block, frames);
        // The voice writes only the frames it plays; those are silenced again.
        const MixOutcome outcome = MixVoice(voice, play, scratch_.data(), frames);
        const size_t n = static_cast<size_t>(outcome.framesPlayed) * kOutputChannels;
        const int stem = StemOf(soundId);
        float* out = nullptr;
        if (stem >= 0 && static_cast<size_t>(stem) < e_.stems.size())
            out = e_.stems[static_cast<size_t>(stem)].data() + start_;
        AddRun(block, out, scratch_.data(), n);
        return outcome;
    }

private:
    int StemOf(int soundId) {
        const auto it = known_.find(soundId);
        if (it != known_.end()) return it->second;
        return known_[soundId] = e_.stemOf(soundId);
    }

    EngineState& e_;
    bool on_;
    std::vector<float> scratch_;
    size_t start_ = 0;
    std::map<int, int> known_;  // sound id -> stem, for this update
};

}  // namespace

void LatchPlacements(SystemRecord& system) {
    EngineState& e = Engine();
    system.heardListener = system.listener;
    for (const int id : e.liveChannels) {
        ChannelRecord& channel = ChannelById(id);
        if (channel.state.systemId == system.state.id) channel.placement = Place(channel.state, system.listener);
    }
}

void MixBlock(uint32_t frames) {
    EngineState& e = Engine();
    if (frames == 0) return;
    for (SystemRecord& system : e.systems) {
        if (system.state.initialised) system.state.framesMixed += frames;
    }

    std::vector<ActiveVoice> active;
    for (const int id : e.liveChannels) {
        ChannelRecord& channel = ChannelById(id);
        if (channel.state.paused) continue;
        ChannelState& state = channel.state;
        Voice& voice = channel.voice;
        if (!channel.placement.latched) channel.placement = Place(state, SystemOf(channel).heardListener);
        const VoiceGains gains = ComputeGains(state, channel.placement);
        voice.readStereo = !gains.is3D && voice.data && voice.data->channels >= 2;
        // A pair's mono fold is made the first time it plays 3D; should there
        // be no memory for it, the pair plays as it is.
        if (!voice.readStereo && voice.data && voice.data->frames > 0 && voice.data->MonoFold().empty()) {
            voice.readStereo = true;
        }
        if (!voice.started) {
            // Settings made before the first sample hold from it: no ramp in.
            voice.gainLeft = gains.left;
            voice.gainRight = gains.right;
        }
        ActiveVoice a;
        a.channel = &channel;
        a.play.step = PlaybackStep(voice.data ? voice.data->sampleRate : 0, state.pitch);
        a.play.loop = (state.mode & FMOD_LOOP_NORMAL) != 0;
        a.play.loopCount = state.loopCount;
        a.play.deltaLeft = (gains.left - voice.gainLeft) / static_cast<float>(frames);
        a.play.deltaRight = (gains.right - voice.gainRight) / static_cast<float>(frames);
        a.targetLeft = gains.left;
        a.targetRight = gains.right;
        state.is3D = gains.is3D;
        state.distanceGain = gains.distanceGain;
        state.pan = gains.pan;
        active.push_back(a);
    }

    // Without sample mixing, the voices move on through the same steps with
    // no block to read into. A captured output is mixed straight into the
    // end of the capture; otherwise into a block of our own.
    const size_t blockSamples = static_cast<size_t>(std::min(frames, kChunkFrames)) * kOutputChannels;
    const bool intoCapture = e.mixSamples && e.captureOutput;
    std::vector<float> block(e.mixSamples && !intoCapture ? blockSamples : 0);
    StemSplit split(e, e.mixSamples ? blockSamples : 0);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t chunk = std::min(frames - done, kChunkFrames);
        float* out = nullptr;
        if (intoCapture) {
            const size_t at = e.output.size();
            e.output.resize(at + static_cast<size_t>(chunk) * kOutputChannels);  // silence to mix into
            out = e.output.data() + at;
        } else if (e.mixSamples) {
            if (done > 0) std::fill(block.begin(), block.end(), 0.0f);
            out = block.data();
        }
        split.Begin(chunk);
        for (ActiveVoice& a : active) {
            if (a.ended) continue;
            const MixOutcome outcome = split.Mix(a.channel->state.soundId, a.channel->voice, a.play, out, chunk);
            a.channel->state.framesMixed += outcome.framesPlayed;
            a.ended = outcome.ended;
        }
        for (FadingVoice& f : e.fading) {
            if (f.framesLeft == 0) continue;
            const uint32_t n = std::min(chunk, f.framesLeft);
            const MixOutcome outcome = split.Mix(f.soundId, f.voice, f.play, out, n);
            f.framesLeft = outcome.ended ? 0 : f.framesLeft - n;
        }
        done += chunk;
    }
    std::erase_if(e.fading, [](const FadingVoice& f) { return f.framesLeft == 0; });

    for (ActiveVoice& a : active) {
        ChannelRecord& channel = *a.channel;
        channel.voice.gainLeft = a.targetLeft;
        channel.voice.gainRight = a.targetRight;
        channel.state.gainLeft = a.targetLeft;
        channel.state.gainRight = a.targetRight;
        channel.state.position = static_cast<double>(channel.voice.index) + channel.voice.fraction;
        channel.state.loopsPlayed = channel.voice.loopsPlayed;
        if (a.ended) EndChannel(channel, false, false);
    }
}

}  // namespace simaudio
