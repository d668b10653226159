/*
 * Turns the modulators' normalised settings into cycle lengths, rate factors and a per-sample fade
 * level. An index into the division names also reads the length table, so both lists must keep the
 * same order and size. ModulatorFade carries state: start picks direction and step, then advance
 * moves the level once a sample until it reaches the target.
 */
#include "dsp/parts/mod/ModulatorRates.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

constexpr float kDivisionLengths[kModulatorDivisionCount] = {
    16.0f,     12.0f, 10.0f, 8.0f,      7.0f, 6.0f,   5.0f,      4.0f,  3.0f,    2.666667f, 2.0f,  1.5f,
    1.333333f, 1.0f,  0.75f, 0.666667f, 0.5f, 0.375f, 0.333333f, 0.25f, 0.1875f, 0.166667f, 0.125f};

constexpr float kModulatorRateRatios[12] = {1.0f, 1.25f, 1.5f,  2.0f,  3.0f,  4.0f,
                                            6.0f, 8.0f,  12.0f, 16.0f, 24.0f, 32.0f};

} // namespace

const xrParameterTypeString& modulatorDivisionType() {
    static const xrParameterTypeString type(
        "8/4|6/4|5/4|4/4|7/8|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|1/32D|1/16T|1/32|1/64D|1/32T|1/64",
        -1);
    return type;
}

float modulatorDivisionLength(int index) noexcept {
    return kDivisionLengths[std::clamp(index, 0, kModulatorDivisionCount - 1)];
}

float modulatorRateMultiplier(float m, bool musical) noexcept {
    // NaN passes through a clamp unchanged and has no valid integer conversion, so it becomes 0, a
    // factor of 1.
    m = std::isnan(m) ? 0.0f : std::clamp(m, -1.0f, 1.0f);
    if (musical) {
        // Rounds to the nearest of 12 entries: m = 0.5 gives entry 6, a factor of 6, and m = -0.5
        // gives 1/6; the continuous law below gives 17 and 1/17.
        if (m >= 0.0f)
            return kModulatorRateRatios[static_cast<int>(11.0f * m + 0.5f)];
        return 1.0f / kModulatorRateRatios[static_cast<int>(0.5f - 11.0f * m)];
    }
    return m > 0.0f ? 32.0f * m + 1.0f : 1.0f / (1.0f - 32.0f * m);
}

const xrParameterTypePlenoxLFOFade& modulatorFadeType() noexcept {
    static const xrParameterTypePlenoxLFOFade type;
    return type;
}

void ModulatorFade::start(float fade, float inverseSampleRate, bool noFade) noexcept {
    // A fade of 0.75 lasts 10 seconds. The gap around 0.5 also keeps this divisor away from zero.
    if (!noFade && fade > 0.505f) {
        fading = true;
        level = 0.0f;
        targetLevel = 1.0f;
        step = std::min(1.0f, inverseSampleRate / ((fade - 0.5f) * 2.0f * 20.0f));
    } else if (!noFade && fade < 0.495f) {
        // A fade of 0 divides by zero: -inf, held to one full swing (the level drops at once).
        fading = true;
        level = 1.0f;
        targetLevel = 0.0f;
        step = std::max(-1.0f, inverseSampleRate / (-4.0f * fade * fade * 10.0f));
    } else {
        fading = false;
        level = 1.0f;
        targetLevel = 1.0f;
        step = 0.0f;
    }
}

void ModulatorFade::advance() noexcept {
    if (!fading) {
        level = targetLevel;
        return;
    }
    // Testing before adding prevents overshoot: at level 0.9 with step 0.25 the level becomes
    // exactly 1 and the fade ends.
    if (std::fabs(step) >= std::fabs(targetLevel - level)) {
        level = targetLevel;
        fading = false;
    } else {
        level += step;
    }
}

} // namespace Vantor::Q6Z
