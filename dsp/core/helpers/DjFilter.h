#pragma once
// Vantor::Q6Z::DjFilter: the stereo filter fader of a DJ mixer. One normalised position: below
// 0.495 a resonant low-pass whose cutoff falls with the position, above 0.505 a resonant high-pass
// whose cutoff rises with it, flat in between. A position change glides over long(0.2 × rate)
// steps (two per stereo frame, so about 0.1 s); crossing sides crossfades the low-pass and the
// high-pass stage; entering or leaving the flat centre fades between the input and the filtered
// signal; the bottom of the low-pass travel (60 Hz) fades the output to silence unless no-kill is
// set. Cutoffs come from a 128-entry table (60 Hz … 20 kHz), Q from a 16-entry table (0.7 … 3.0).
//
// Threading: owned by one effect; every operation runs on the owner's processing thread.

#include <cstdint>

#include "dsp/core/helpers/DjFilterStage.h"
#include "dsp/core/helpers/ParameterRamp.h"

namespace Vantor::Q6Z {

class DjFilter {
public:
    DjFilter() noexcept;

    // Full reset for a rate: flat, high side, gain 1, histories cleared.
    void setSampleRate(float sampleRate) noexcept;
    // 0..1, 0.5 flat (values outside 0..1 act as the nearest end).
    void setPosition(float x) noexcept;
    // 0..1 → Q 0.7..3.0; applies at once to the selected side's stage.
    void setResonance(float x) noexcept;
    // Fades the filter out (true) or back in; positions and sides are kept.
    void setBypass(bool bypass) noexcept;
    void setNoKill(bool noKill) noexcept;
    // One block of two channels; out may equal in.
    void process(float* const in[2], float* const out[2], long frames) noexcept;

    // Observers (tests, the owning effect's displays).
    float lowPassCutoff() const noexcept { return lowCutoff; }
    float highPassCutoff() const noexcept { return highCutoff; }
    float q() const noexcept { return quality; }
    float gain() const noexcept { return gainRamp.value(); }
    float engage() const noexcept { return engageRamp.value(); }
    bool isNeutral() const noexcept { return neutral; }
    bool isLowSide() const noexcept { return lowSide; }
    // The selected side's position glide has steps left.
    bool isGliding() const noexcept { return (lowSide ? lowGlide : highGlide).remaining >= 0; }
    int64_t glideLength() const noexcept { return glideSteps; }

    static float cutoffForPosition(float position) noexcept;

private:
    struct Glide {
        float position = 0.0f;
        float target = 0.0f;
        float step = 0.0f;
        int64_t remaining = -1; // below 0: no glide in progress

        void start(float to, int64_t length) noexcept;
        // One step when one is left; true when the position moved.
        bool advance() noexcept;
    };
    using StageFunction = float (DjFilter::*)(int, float) noexcept;

    void updateCoefficients() noexcept;
    void updateGainTarget() noexcept;
    void selectStage() noexcept;
    float processLowPass(int channel, float x) noexcept;
    float processHighPass(int channel, float x) noexcept;
    float processCrossfade(int channel, float x) noexcept;
    void setLowPassCoefficients(float cutoff) noexcept;
    void setHighPassCoefficients(float cutoff) noexcept;

    bool neutral = true;
    ParameterRamp engageRamp{0.0f};
    ParameterRamp gainRamp{0.0f};
    StageFunction stage = &DjFilter::processHighPass;
    ParameterRamp sideRamp{0.0f};
    bool lowSide = false;
    Glide highGlide;
    Glide lowGlide;
    int64_t glideSteps = 0;
    float lowCutoff = 0.0f;
    float highCutoff = 0.0f;
    float quality = 0.7f;
    DjFilterStage lowStage;
    DjFilterStage highStage;
    int32_t noKill = 0;
    float rate = 44100.0f;
};

} // namespace Vantor::Q6Z
