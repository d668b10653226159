/*
 * Turns notes into single-oscillator voices, each with one filter and ramped stereo gains.
 * startVoice() takes a pooled voice and lets Q6SynthVoice set up the note; renderVoice() then adds
 * audio to the outputs, calling the engine's tick() at each control interval for new pitch, cutoff
 * and gain steps. process() runs the base class first, then lets the timeline drive voice
 * rendering and event handling.
 */
#include "dsp/instruments/synth/SuperAnalog.h"

#include "dsp/core/base/BandLimitedImpulseTables.h"
#include "dsp/instruments/synth/ClassicSynthRows.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

std::size_t SuperAnalog::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(Voice);
}

SuperAnalog::SuperAnalog(xrDSP_Parent* parent_, xrStreamInfo* stream_) : ClassicSynth(parent_, stream_, false) {
    // Built here, off the audio thread, before the first note reads it.
    minimumPhaseImpulseTable();
    prepare(stream_);
}

SuperAnalog::~SuperAnalog() = default;

void SuperAnalog::startVoice(const MidiEventRecord& noteOn, bool glide) noexcept {
    if (!poolFits<Voice>(*this))
        return;
    Q6Voice* voice = allocateVoice(0, nullptr);
    if (voice == nullptr)
        return;
    Voice* v = startState<Voice>(voice);
    v->engine.start(voice, noteOn, this, glide);
    // The engine's start() zeroes this offset, so it is set afterwards; it takes effect at the
    // first tick, which precedes the first sample.
    v->engine.subclassPitchOffset = pitchReference;
    v->oscillator.reset();
    v->filter.clear();
    v->detuneBase = detune;
}

bool SuperAnalog::renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept {
    Voice& v = *voiceState<Voice>(voice);
    Q6SynthVoice& e = v.engine;
    int begin = 0;
    if (e.delaySamples > 0) {
        e.delaySamples -= frames;
        if (e.delaySamples >= 0)
            return true;
        // A delay of 100 with 64-frame calls leaves 36, then -28, so sound begins at frame 36 of
        // the second call.
        begin = frames + e.delaySamples;
        e.delaySamples = 0;
    }
    if (e.seenChange != changeCount) {
        e.refresh();
        v.detuneBase = detune;
    }
    for (int i = begin; i < frames; ++i) {
        // The countdown carries over between calls, so ticks keep their spacing however the block
        // is cut.
        if (--e.tickCountdown < 0) {
            e.tickCountdown = controlInterval - 1;
            e.detuneInput = v.detuneBase;
            e.tick();
            e.pitch = std::min(e.pitch, kMaxPitch);
            v.filter.setCoefficients(e.cutoff, e.resonance);
            v.filter.outputStage = ClassicSynthFilter::stageForMode(getFilterMode());
            // An input of 2 gives d = 1, and above about 2.83 d stays at 2. Negative input becomes
            // 0, since squaring would turn it into detune.
            const float d = e.detuneInput < 0.0f ? 0.0f : std::min(0.25f * e.detuneInput * e.detuneInput, 2.0f);
            v.oscillator.setControls(d, 1.0f - shape, sub, (0.2243f * d * d + 7.0f) * (1.0f - shape));
        }
        const float y = v.filter.process(v.oscillator.next(e.pitch) * 0.5f);
        left[i] += y * e.leftGain;
        right[i] += y * e.rightGain;
        e.leftGain += e.leftStep;
        e.rightGain += e.rightStep;
    }
    voice->level = static_cast<float>(voice->state) + voice->priority + e.amplitude;
    return e.sounding();
}

void SuperAnalog::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    Q6Synth::process(inputs, outputs, frames, status, offset);
    timeline.run(
        frames,
        [&](int at, int n) {
            renderVoices(outputs, n, status, offset + at, [this](Q6Voice* voice, float* left, float* right, int count) {
                return renderVoice(voice, left, right, count);
            });
        },
        [this](const void* event) { processEvent(event); });
}

} // namespace Vantor::Q6Z
