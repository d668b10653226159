#include "dsp/core/kernels/SteepOversampler4x.h"

#include <cmath>

namespace Halvern::Dsp {

namespace {

constexpr int32_t kTaps = SteepOversampler4x::kTaps;
constexpr int32_t kFactor = SteepOversampler4x::kFactor;
constexpr int32_t kPhaseTaps = SteepOversampler4x::kPhaseTaps;

// The zeroth-order modified Bessel function of the first kind (its series).
double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// The low-pass whole (symmetric, so its reverse order is its order) for down, and split into its
// kFactor phases for up, each in reverse order (the oldest input's tap first), a phase's taps
// past the end zero. Each phase sums to one quarter.
struct Taps {
    float whole[kTaps];
    float phases[kFactor][kPhaseTaps];

    Taps() {
        constexpr double kCutoff = 0.1125; // of the quadrupled rate: 0.45 of the stream's
        constexpr double kBeta = 7.0;
        double h[kTaps];
        double sums[kFactor] = {};
        for (int32_t i = 0; i < kTaps; ++i) {
            const double n = i - (kTaps - 1) / 2.0;
            const double sinc = n == 0.0 ? 2.0 * kCutoff : std::sin(2.0 * M_PI * kCutoff * n) / (M_PI * n);
            const double r = 2.0 * i / (kTaps - 1) - 1.0;
            h[i] = sinc * besselI0(kBeta * std::sqrt(1.0 - r * r)) / besselI0(kBeta);
            sums[i % kFactor] += h[i];
        }
        for (int32_t i = 0; i < kTaps; ++i)
            h[i] *= 0.25 / sums[i % kFactor];
        for (int32_t i = 0; i < kTaps; ++i)
            whole[i] = static_cast<float>(h[i]);
        for (int32_t p = 0; p < kFactor; ++p) {
            for (int32_t j = 0; j < kPhaseTaps; ++j) {
                const int32_t i = kFactor * j + p;
                phases[p][kPhaseTaps - 1 - j] = i < kTaps ? static_cast<float>(h[i]) : 0.0f;
            }
        }
    }
};

const Taps kTapSet;

// The sum of taps[i] x values[i], in eight partial sums (one per lane of a vector, so that the
// compiler may keep them in one register) added pairwise at the end.
template <int32_t Count>
inline float dot(const float* taps, const float* values) noexcept {
    constexpr int32_t kLanes = 8;
    float sums[kLanes] = {};
    int32_t i = 0;
    for (; i + kLanes <= Count; i += kLanes)
        for (int32_t l = 0; l < kLanes; ++l)
            sums[l] += taps[i + l] * values[i + l];
    for (; i < Count; ++i)
        sums[0] += taps[i] * values[i];
    return ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
}

} // namespace

void SteepOversampler4x::settle(float input, float output) noexcept {
    for (float& v : inputs)
        v = input;
    for (float& v : values)
        v = output;
}

void SteepOversampler4x::up(float x, float (&out)[kFactor]) noexcept {
    inputPosition = (inputPosition + 1) & (kInputRing - 1);
    inputs[inputPosition] = x;
    inputs[inputPosition + kInputRing] = x;
    // The newest input sits at inputPosition + kInputRing; each phase's last tap meets it.
    const float* oldest = inputs + inputPosition + kInputRing - (kPhaseTaps - 1);
    for (int32_t p = 0; p < kFactor; ++p)
        out[p] = float(kFactor) * dot<kPhaseTaps>(kTapSet.phases[p], oldest);
}

void SteepOversampler4x::push(float value) noexcept {
    valuePosition = (valuePosition + 1) & (kValueRing - 1);
    values[valuePosition] = value;
    values[valuePosition + kValueRing] = value;
}

float SteepOversampler4x::down(const float (&in)[kFactor]) noexcept {
    // The output stands at the oldest of the new values (the stream sample's own instant); the
    // others enter the next output's sum.
    push(in[0]);
    const float y = dot<kTaps>(kTapSet.whole, values + valuePosition + kValueRing - (kTaps - 1));
    for (int32_t p = 1; p < kFactor; ++p)
        push(in[p]);
    return y;
}

} // namespace Halvern::Dsp
