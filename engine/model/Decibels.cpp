/*
 * Converts between decibels and linear gain through natural exp and log, with fixed results below
 * a floor.
 */
#include "engine/model/Decibels.h"

#include <cmath>

#include "framework/core/FrameworkHelpers.h"

namespace Dvk {

float dbToGain(float db) noexcept {
    // Negated so that NaN, which fails every comparison, returns here.
    if (!(db >= -96.0f))
        return 0.0f;
    return std::exp(db * 0.115129255f);
}

float gainToDb(float gain) noexcept {
    if (!(gain >= 3.1622776e-8f))
        return -150.0f;
    return std::log(gain) * 8.6858892f;
}

std::string gainToDbText(float gain) {
    if (!(gain >= 0.001f))
        return "-oo";
    return Halvern::formatDecibels(gainToDb(gain));
}

} // namespace Dvk
