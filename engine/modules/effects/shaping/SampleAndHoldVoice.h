#pragma once
// Dvk::Fx::SampleAndHoldEffect::Voice: one note's (or the shared) sample and hold.
//
// A countdown falls by one per sample (a quarter per sub-step when oversampling); when it drops
// below zero the hold period is added back and the current input frame is captured, so the
// fractional rest carries over and captures follow the hold frequency on average. Output:
// x + wet (held - x). Oversampled, the four sub-steps' held values go through two half-band
// decimators (the wet signal then lags by about 4.125 samples; the dry term does not).
//
// The period (sample rate / hold frequency) is recomputed at the start of a render when a
// parameter changed it, and at every render while following the pitch bend. The countdown is
// never reset (not by start, reset or applyInitialModulation): a voice taken again from the
// pool continues its previous note's countdown, holding the cleared frame 0 until it captures.
//
// Threading: audio thread (render, parameter changes, note changes, resets); built on the main
// thread by the voice manager.

#include <cstdint>

#include "dsp/core/kernels/Oversampling.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/shaping/SampleAndHoldEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

class SampleAndHoldEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(SampleAndHoldEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void setNote(int32_t note, int32_t velocity) noexcept override;
    // The period from the current values; the held frames cleared.
    void applyInitialModulation() noexcept override;
    void startContextual() noexcept override;
    // Decimators and held frames to 0 (the countdown stays).
    void updateVoice() noexcept override;

    // The period update: ratio, bend, period, as far as something changed.
    void updatePeriod() noexcept;

    float subMultiplier = 1.0f;
    float coarseSemitones = 0.0f;
    float fineSemitones = 0.0f;
    float shiftSemitones = 0.0f;
    float baseFrequency = 440.0f;
    float pitchRatio = 1.0f;
    bool periodDirty = true;
    bool ratioDirty = true;
    float countdown = 0.0f;
    float holdPeriod = 0.0f;
    Halvern::Dsp::StereoFloat heldFrame{};
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    Halvern::Dsp::Decimator5<Halvern::Dsp::StereoFloat> finalDecimator;
    Halvern::Dsp::Decimator5<Halvern::Dsp::StereoFloat> firstDecimator;

private:
    const Halvern::TuningScale& chosenScale() const noexcept;
    void followNote(int32_t note) noexcept;
    void afterStart() noexcept;

    SampleAndHoldEffect& hold;
};

} // namespace Dvk::Fx
