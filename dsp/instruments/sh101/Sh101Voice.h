#pragma once
// Vantor::Q6Z::SH101::Sh101Voice (Sh101::Voice): the sounding unit of the SH101: pitch with
// portamento and LFO pitch modulation, the saw/pulse/sub oscillator, the shared noise, the
// four-times oversampled resonant low-pass with envelope, LFO and keyboard control of its
// cutoff, one ADSR envelope and an amplifier that follows the envelope or a click-free gate.
// The filter targets are re-read every 64 samples and approached at a speed that grows with the
// fourth power of the jump.
//
// Threading: owned by the synth, used on its audio thread only.

#include "dsp/instruments/sh101/Sh101Envelope.h"
#include "dsp/instruments/sh101/Sh101Filter.h"
#include "dsp/instruments/sh101/Sh101Oscillator.h"
#include "dsp/instruments/sh101/Sh101Settings.h"
#include "dsp/parts/synth/Q6KrxSynthVoice.h"

#include <cstdint>

namespace Vantor::Q6Z::SH101 {

class Sh101Voice : public Q6KrxSynthVoiceBase {
public:
    // The voice's filter: the shared two-section kernel, four sub-steps, polynomial sine.
    using VoiceFilter = Sh101Filter<float, 4, true>;
    static constexpr float kFeedbackBias = 0.5545f;
    static constexpr float kFeedbackGain = 1.8034264f;
    static constexpr float kSecondSectionMix = 0.74f;

    void bind(Sh101Settings* s) noexcept { shared = s; }

    void start(const Q6NoteOn& event) noexcept override;
    void retrigger(const Q6NoteOn& event) noexcept override;
    void legato(const Q6NoteOn& event) noexcept override;  // a new key while this one is held
    void glideTo(const Q6NoteOn& event) noexcept override; // back to a still-held key
    void noteOff(const Q6NoteOn& event) noexcept override; // envelope release, gate falls
    void stopFast() noexcept override;                     // 50 ms fade
    void kill() noexcept override {}
    bool render(float* left, float* right, int frames) noexcept override;
    float getLevel() const noexcept override { return priority; }
    bool isSounding() const noexcept override { return !stopped && !released; }

    // The "Lfo" trigger's points: release keeping the gate flag, or a new attack.
    void lfoRelease() noexcept;
    void lfoRetrigger() noexcept;
    Sh101Envelope& getEnvelope() noexcept { return envelope; }
    const Sh101Envelope& getEnvelope() const noexcept { return envelope; }

    // State for tests.
    float getFrequency() const noexcept { return frequency; }
    float getGlideRatio() const noexcept { return glideRatio; }
    float getGlideOffset() const noexcept { return glideOffset; }
    int32_t getGlideSamples() const noexcept { return glideLeft; }
    float getGateValue() const noexcept { return gateMul * gateLevel + gateAdd; }
    // The phase increment of the last sample rendered.
    float getLastIncrement() const noexcept { return lastIncrement; }

private:
    void setNote(const Q6NoteOn& event) noexcept;
    void setupGlide(bool atStart) noexcept;
    void gateAttack() noexcept;
    void gateRelease() noexcept;
    void refreshFilterTargets() noexcept;

    Sh101Settings* shared = nullptr;
    int32_t refreshCountdown = 1;
    int32_t noteNumber = 60;
    float frequency = 440.0f;
    Sh101Oscillator oscillator;
    VoiceFilter filter;
    float cutoffCurrent = 1.0f, resonanceCurrent = 0.0f;
    float cutoffLast = 1.0f, resonanceLast = 0.0f;
    float cutoffSmoothing = 0.0f, resonanceSmoothing = 0.0f;
    bool smoothing = false;
    Sh101Envelope envelope;
    float glideOffset = 0.0f, glideRatio = 1.0f, offsetStep = 0.0f, ratioStep = 0.0f;
    int32_t glideLeft = 0;
    float gateLevel = 1.0f, gateCoefficient = 1.0f, gateAdd = 1.0f, gateMul = -1.0f;
    float priority = 0.0f;
    float lastIncrement = 0.0f;
};

} // namespace Vantor::Q6Z::SH101
