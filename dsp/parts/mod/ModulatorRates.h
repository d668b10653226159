#pragma once
// Vantor::Q6Z pieces the library's two instrument modulators (the tempo-syncable LFO and the
// random curve modulator) share: the 23 note divisions with their lengths, the rate-modulation
// law, and the linear fade in or out that starts with a voice.
//
// Threading: the tables and types are immutable once built (on first use) and readable from any
// thread; a ModulatorFade belongs to the voice state that holds it (audio thread).

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6ParameterTypeNamed.h"

namespace Vantor::Q6Z {

inline constexpr int kModulatorDivisionCount = 23;

// "8/4|6/4|5/4|4/4|7/8|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|1/32D|1/16T|1/32|
// 1/64D|1/32T|1/64".
const xrParameterTypeString& modulatorDivisionType();

// The musical length of division `index` (clamped to the list): 16 for "8/4" down to 0.125 for
// "1/64"; the LFO uses it as beats per cycle, the curve modulator halves it.
float modulatorDivisionLength(int index) noexcept;

// The rate multiplier of a modulation m in -1..1: with `musical` the ratios 1, 1.25 .. 32 and
// their inverses (m ≥ 0: entry trunc(11m + 0.5); m < 0: 1 / entry trunc(0.5 − 11m)); otherwise
// the continuous 32m + 1 above 0 and 1 / (1 − 32m) below. A value outside -1..1 (or NaN) is
// clamped first, so the table is never read out of range.
float modulatorRateMultiplier(float m, bool musical) noexcept;

// "0.00s fadein" .. "No Fade" .. "0.00s fadeout": the fade row both modulators offer.
const xrParameterTypePlenoxLFOFade& modulatorFadeType() noexcept;

// The level a voice's modulator output is scaled by while it fades in or out after the start.
struct ModulatorFade {
    bool fading = false;
    float level = 1.0f;
    float targetLevel = 1.0f;
    float step = 0.0f;

    // fade above 0.505 fades in over 40 (fade − 0.5) seconds, below 0.495 out over 40 fade²
    // seconds; otherwise (or with noFade) the level stays at 1. The step is at most one full
    // swing a sample.
    void start(float fade, float inverseSampleRate, bool noFade) noexcept;
    // One sample: the level moves by the step and lands exactly on the target.
    void advance() noexcept;
    // 0 while a fade-in starts (its level is 0), else 1: the factor of a voice's first output.
    float startFactor() const noexcept { return fading && targetLevel > level ? 0.0f : 1.0f; }
};

} // namespace Vantor::Q6Z
