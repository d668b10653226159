/*
 * Prepares what DiffuserLine::render consumes: the note length in samples, the ring buffer, the
 * tap targets and the damping coefficient. Targets stay apart from the applied values, and a
 * change counter tells render when to fade over to them.
 */
#include "dsp/effects/delays/DiffuserLine.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeNoteLengths.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

// Quarter notes per note: samples per beat divided by this is the note's delay.
constexpr float kDiffuserDivisors[17] = {16.0f,     8.0f, 6.0f,  5.3333335f, 4.0f, 3.0f,   2.6666667f, 2.0f, 1.5f,
                                         1.333333f, 1.0f, 0.75f, 0.666667f,  0.5f, 0.375f, 0.333333f,  0.25f};
constexpr int kDiffuserMaxHalvings = 64;

} // namespace

const xrParameterTypeString& diffuserDivisionType() {
    static const xrParameterTypeNoteLengths type = [] {
        float beats[17] = {};
        for (int i = 0; i < 17; ++i)
            beats[i] = 1.0f / kDiffuserDivisors[i];
        return xrParameterTypeNoteLengths("1/64|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|2/4|4/4T|3/4|4/4",
                                          beats, 17);
    }();
    return type;
}

// Rounds to the nearest of 17 notes: x = 0.4 gives index 6, so 24000 samples per beat divided by
// 2.6666667 is 9000 samples. The cap of 1e9 keeps later integer conversions in range.
float diffuserDivisionFrames(float x, double samplesPerBeat) noexcept {
    const int index = std::min(16, std::max(0, static_cast<int>(16.0f * x + 0.5f)));
    const double t = samplesPerBeat / static_cast<double>(kDiffuserDivisors[index]);
    return std::isfinite(t) && t > 0.0 ? static_cast<float>(std::min(t, 1e9)) : 0.0f;
}

void DiffuserLine::allocate(float rate, float seconds, int32_t spare) {
    const auto n = static_cast<int32_t>(rate * seconds);
    const auto total = static_cast<size_t>(n) + static_cast<size_t>(spare);
    zeroBuffer(buffer, total);
    size = n;
    write = 0;
}

// Before allocate, room is -1 and only the halving limit ends the loop. At 48 kHz, 9000 samples
// with a squared diffusion of 0.16 give a spread of 307, so left is 9307 and right 8693. If the
// spread exceeds the delay, right keeps the unspread length.
void DiffuserLine::setTargets(float t, float rate, float squaredDiffusion) noexcept {
    if (!(t > 0.0f) || !std::isfinite(t))
        t = 0.001f * rate;
    const float room = static_cast<float>(size - 1);
    for (int i = 0; i < kDiffuserMaxHalvings && 1.5f * t > room; ++i)
        t *= 0.5f;
    const auto spread = static_cast<int32_t>(rate * 0.04f * squaredDiffusion);
    const auto whole = static_cast<int32_t>(t);
    const int32_t newLeft = whole + spread;
    const int32_t newRight = whole - spread < 0 ? whole : whole - spread;
    if (newLeft != left || newRight != right)
        ++changes;
    left = newLeft;
    right = newRight;
    if (squaredDiffusion != diffusion)
        ++changes;
    diffusion = squaredDiffusion;
}

// A higher value filters less: at 48 kHz, 0 gives a coefficient of about 0.1, and from 0.98 up the
// low-pass passes its input unchanged.
void DiffuserLine::setDamping(float value, float rate) noexcept {
    damping = value >= 0.98f ? 1.0f : 1.0f - std::exp(-(95000.0f * value * value * value + 5000.0f) / rate);
}

// Equal counters keep the first rendered frame from starting a crossfade. The buffer is not
// cleared here; allocate has done that.
void DiffuserLine::settle() noexcept {
    write = 0;
    dampState = 0.0f;
    appliedDiffusion = diffusion;
    appliedLeft = left;
    appliedRight = right;
    changes = applied = 0;
    fadingOut = fadingIn = false;
    g = 0.0f;
}

} // namespace Vantor::Q6Z
