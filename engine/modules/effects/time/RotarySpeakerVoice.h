#pragma once
// Dvk::Fx::DvkRotarySpeaker::Voice: the two rotors of one voice (see DvkRotarySpeaker).
//
// Per sample: x = (inL + inR) / 10; the split filter's limited low-pass gives the low band
// D = 0.375 lp, the horn filter run on the rest gives the horn band H; the four oscillators
// step; the bands' levels follow the oscillators (horn 1.4 .. 2 left, 1 .. 1.6 right; low
// 2 .. 3.9), two fixed reflections (40 and 35 ms) are cross-fed, and four modulated taps
// delay the bands by 3.4 .. 4 / 4 .. 4.6 ms (horn) and 20 .. 21 / 25 .. 26 ms (low).
// Out = ((0.75 L + R) - in) mix + in per channel.
//
// Reset (updateVoice) restores the oscillator phases (A at 0, B at 0.5; directions kept) and
// clears filter states and lines. A note-off changes nothing: the voice runs until its manager
// frees it. Speeds are limited to +-kMaxRpm and every tap position wraps into its line.
//
// Threading: audio thread (render, parameter changes, reset); construction on the main
// thread; applyAllParameters with processing held (a rate change; resizes the lines).

#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/time/DvkRotarySpeaker.h"
#include "engine/modules/effects/time/RotaryParts.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

class DvkRotarySpeaker::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(DvkRotarySpeaker* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void updateVoice() noexcept override;
    void applyAllParameters() noexcept override;
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void deferNoteOff(int32_t velocity) noexcept override;

    // Sizes the six lines for the module's rate.
    void prepareDelayLines() noexcept;
    // Clears the filter states and every line's samples (lengths, indices and coefficients stay).
    void clearState() noexcept;

    RotaryTriangleLfo bottomA;
    RotaryTriangleLfo bottomB;
    RotaryTriangleLfo topA;
    RotaryTriangleLfo topB;
    RotarySvf split;
    RotarySvf horn;
    RotaryDelayLine leftReflection;
    RotaryDelayLine rightReflection;
    RotaryDelayLine hornLeft;
    RotaryDelayLine hornRight;
    RotaryDelayLine lowLeft;
    RotaryDelayLine lowRight;

private:
    void setRotorSpeed(RotaryTriangleLfo& a, RotaryTriangleLfo& b, float rpm) noexcept;

    DvkRotarySpeaker& rotary;
};

} // namespace Dvk::Fx
