#include "dsp/core/kernels/SteepOversampler2x.h"

#include <cmath>

namespace Halvern::Dsp {

namespace {

constexpr int32_t kTaps = SteepOversampler2x::kTaps;
constexpr int32_t kEven = (kTaps + 1) / 2; // taps 0, 2, .., kTaps - 1
constexpr int32_t kOdd = kTaps / 2;        // taps 1, 3, .., kTaps - 2

// The zeroth-order modified Bessel function of the first kind (its series).
double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// The two phases of the low-pass, each in reverse order (the oldest value's tap first) and
// scaled to sum to one half.
struct Phases {
    float even[kEven];
    float odd[kOdd];

    Phases() {
        constexpr double kCutoff = 0.225; // of the doubled rate
        constexpr double kBeta = 7.0;
        double h[kTaps];
        for (int32_t i = 0; i < kTaps; ++i) {
            const double n = i - (kTaps - 1) / 2.0;
            const double sinc = n == 0.0 ? 2.0 * kCutoff : std::sin(2.0 * M_PI * kCutoff * n) / (M_PI * n);
            const double r = 2.0 * i / (kTaps - 1) - 1.0;
            h[i] = sinc * besselI0(kBeta * std::sqrt(1.0 - r * r)) / besselI0(kBeta);
        }
        double evenSum = 0.0, oddSum = 0.0;
        for (int32_t i = 0; i < kTaps; ++i)
            (i % 2 == 0 ? evenSum : oddSum) += h[i];
        for (int32_t j = 0; j < kEven; ++j)
            even[kEven - 1 - j] = static_cast<float>(0.5 * h[2 * j] / evenSum);
        for (int32_t j = 0; j < kOdd; ++j)
            odd[kOdd - 1 - j] = static_cast<float>(0.5 * h[2 * j + 1] / oddSum);
    }
};

const Phases kPhases;

// The sum of taps[i] x values[i].
template <int32_t Count>
inline float dot(const float* taps, const float* values) noexcept {
    float sum = 0.0f;
    for (int32_t i = 0; i < Count; ++i)
        sum += taps[i] * values[i];
    return sum;
}

} // namespace

void SteepOversampler2x::settle(float input, float output) noexcept {
    for (int32_t i = 0; i < 2 * kRing; ++i) {
        inputs[i] = input;
        evenValues[i] = output;
        oddValues[i] = output;
    }
}

void SteepOversampler2x::up(float x, float& older, float& newer) noexcept {
    inputPosition = (inputPosition + 1) & (kRing - 1);
    inputs[inputPosition] = x;
    inputs[inputPosition + kRing] = x;
    // The newest input sits at inputPosition + kRing; the phases' last tap meets it.
    const float* newest = inputs + inputPosition + kRing;
    older = 2.0f * dot<kEven>(kPhases.even, newest - (kEven - 1));
    newer = 2.0f * dot<kOdd>(kPhases.odd, newest - (kOdd - 1));
}

float SteepOversampler2x::down(float older, float newer) noexcept {
    // The odd values' newest is still the last pair's when the sum is taken.
    const float* lastOdd = oddValues + valuePosition + kRing;
    valuePosition = (valuePosition + 1) & (kRing - 1);
    evenValues[valuePosition] = older;
    evenValues[valuePosition + kRing] = older;
    const float* newestEven = evenValues + valuePosition + kRing;
    const float y = dot<kEven>(kPhases.even, newestEven - (kEven - 1)) + dot<kOdd>(kPhases.odd, lastOdd - (kOdd - 1));
    oddValues[valuePosition] = newer;
    oddValues[valuePosition + kRing] = newer;
    return y;
}

} // namespace Halvern::Dsp
