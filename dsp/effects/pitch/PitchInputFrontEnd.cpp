/*
 * Feeds two ring buffers from one stereo stream. A push goes through the high-pass into the full
 * ring, then waits in a group of four before the low-pass runs and the decimated ring advances one
 * slot. Until setSampleRate supplies coefficients, the full ring receives the plain mono mix and
 * the decimated ring zeros.
 */
#include "dsp/effects/pitch/PitchInputFrontEnd.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

void PitchInputFrontEnd::allocate(int32_t fullLength) {
    // At least 4, so the decimated ring has a slot for its index to wrap onto; a length of 10
    // gives it 2.
    const int32_t length = std::max<int32_t>(fullLength, 4);
    if (length != fullCount) {
        fullCount = length;
        full.assign(static_cast<size_t>(length) + 2, 0.0f);
        decimated.assign(static_cast<size_t>(length / 4) + 2, 0.0f);
    }
    clear();
}

void PitchInputFrontEnd::setSampleRate(float sampleRate) noexcept {
    if (sampleRate <= 0.0f)
        return;
    c25 = onePoleCoefficient(25.0f / sampleRate);
    // The low-pass runs once per four pushes, hence the quarter rate: at 48000 the ratio is 1200 /
    // 12000 = 0.1.
    c1200 = onePoleCoefficient(1200.0f / (sampleRate * 0.25f));
}

void PitchInputFrontEnd::clear() noexcept {
    std::fill(full.begin(), full.end(), 0.0f);
    std::fill(decimated.begin(), decimated.end(), 0.0f);
    fullWrite = decimatedWrite = 0;
    s1 = s2 = lp1 = lp2 = 0.0f;
    std::fill(std::begin(group), std::end(group), 0.0f);
    grouped = 0;
}

void PitchInputFrontEnd::push(float left, float right) noexcept {
    if (fullCount <= 0)
        return;
    float x = (left + right) * 0.5f;
    s1 += (x - s1) * c25;
    // s2 follows what the updated s1 leaves over, so the order of these updates matters.
    s2 += (x - s1 - s2) * c25;
    x = x - s1 - s2;
    // The high-pass states decay toward subnormal values after the input stops.
    if (std::fabs(s1) < 1e-15f)
        s1 = 0.0f;
    if (std::fabs(s2) < 1e-15f)
        s2 = 0.0f;
    if (std::fabs(x) < 1e-15f)
        x = 0.0f;
    if (--fullWrite < 0)
        fullWrite = fullCount - 1;
    full[static_cast<size_t>(fullWrite)] = x;
    group[grouped++] = x;
    if (grouped < 4)
        return;
    grouped = 0;
    const float sum = group[0] + group[1] + group[2] + group[3];
    const float average = std::fabs(sum) < 1e-8f ? 0.0f : sum * 0.25f;
    lp1 += (average - lp1) * c1200;
    lp2 += (lp1 - lp2) * c1200;
    if (std::fabs(lp1) < 1e-8f)
        lp1 = 0.0f;
    if (std::fabs(lp2) < 1e-8f)
        lp2 = 0.0f;
    if (--decimatedWrite < 0)
        decimatedWrite = decimatedLength() - 1;
    decimated[static_cast<size_t>(decimatedWrite)] = lp2;
}

} // namespace Vantor::Q6Z
