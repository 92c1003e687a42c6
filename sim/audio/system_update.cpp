#include "audio/system_update.h"

#include <algorithm>
#include <vector>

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

}  // namespace

void LatchPlacements(SystemRecord& system) {
    EngineState& e = Engine();
    system.heardListener = system.listener;
    for (const int id : e.liveChannels) {
        ChannelRecord& channel = e.channels[static_cast<size_t>(id - 1)];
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
        ChannelRecord& channel = e.channels[static_cast<size_t>(id - 1)];
        if (channel.state.paused) continue;
        ChannelState& state = channel.state;
        Voice& voice = channel.voice;
        if (!channel.placement.latched) channel.placement = Place(state, SystemOf(channel).heardListener);
        const VoiceGains gains = ComputeGains(state, channel.placement);
        voice.readStereo = !gains.is3D && voice.data && voice.data->channels >= 2;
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

    std::vector<float> block(static_cast<size_t>(std::min(frames, kChunkFrames)) * kOutputChannels);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t chunk = std::min(frames - done, kChunkFrames);
        std::fill(block.begin(), block.end(), 0.0f);
        for (ActiveVoice& a : active) {
            if (a.ended) continue;
            const MixOutcome outcome = MixVoice(a.channel->voice, a.play, block.data(), chunk);
            a.channel->state.framesMixed += outcome.framesPlayed;
            a.ended = outcome.ended;
        }
        for (FadingVoice& f : e.fading) {
            if (f.framesLeft == 0) continue;
            const uint32_t n = std::min(chunk, f.framesLeft);
            const MixOutcome outcome = MixVoice(f.voice, f.play, block.data(), n);
            f.framesLeft = outcome.ended ? 0 : f.framesLeft - n;
        }
        if (e.captureOutput) e.output.insert(e.output.end(), block.begin(), block.begin() + chunk * kOutputChannels);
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
