/*
 * Computes the oscillators' lookup tables once and hands out read-only pointers into them, which
 * stay valid until static destruction. Four tables are filled in one constructor run at program
 * load; the minimum-phase impulse costs several large transforms, so it is built on first request
 * instead. The mixing routine reads the load-time impulse directly, interpolating between
 * neighbouring entries as it adds 16 taps into a caller's ring.
 */
#include "dsp/core/base/BandLimitedImpulseTables.h"

#include "dsp/core/helpers/ComplexFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace Vantor::Q6Z {

namespace {

// The sinc's cutoff (in cycles per sample, relative to the rate) and its scale were solved so
// that the two central entries are 0.9081349 and every position's 16 taps sum to 0.97512.
constexpr double kImpulseCutoff = 0.9313199268950767;
constexpr double kImpulsePeak = 0.9081349;

struct Tables {
    std::array<float, kBandLimitedImpulseEntries> impulse{};
    std::array<float, kPolynomialSineEntries> sine{};
    std::array<float, kHannWindowEntries> hann{};
    std::array<float, kExponentialEntries> exponential{};

    Tables() noexcept {
        const double pi = 3.14159265358979323846;
        auto windowedSinc = [&](int m) {
            // The half-entry offset centres the sinc between entries 511 and 512, so x is never 0
            // and the division below needs no special case.
            const double x = (m - 511.5) / 64.0;
            const double a = pi * kImpulseCutoff * x;
            return std::sin(a) / a * (0.5 - 0.5 * std::cos(2.0 * pi * m / 1023.0));
        };
        const double scale = kImpulsePeak / windowedSinc(511);
        for (int m = 0; m < 1024; ++m)
            impulse[m] = static_cast<float>(scale * windowedSinc(m));
        impulse[0] = impulse[1023] = 0.0f; // the window's ends, exactly
        impulse[1024] = 0.0f;              // the guard
        for (int n = 0; n < kPolynomialSineEntries; ++n) {
            // u runs from -1 towards 1. Entry 2500 gives u = -0.5, and 3.047619 * -0.5 * (1 -
            // 0.375 + 0.03125) is about -1.
            const double u = n / 5000.0 - 1.0;
            const double u2 = u * u;
            sine[n] = static_cast<float>(3.047619 * u * (1.0 - 1.5 * u2 + 0.5 * u2 * u2));
        }
        // Dividing by 1024 rather than 1023 makes the window periodic: it peaks at 1 on entry 512,
        // and the next 0 would fall on entry 1024, one past the end.
        for (int n = 0; n < kHannWindowEntries; ++n)
            hann[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * n / 1024.0));
        for (int i = 0; i < kExponentialEntries; ++i)
            exponential[i] = static_cast<float>(std::exp2(20.0 * i / 32768.0 - 10.0));
    }
};

// Initialised dynamically, so static initialisers in other translation units must not rely on its
// contents.
const Tables kTables;

} // namespace

const float* bandLimitedImpulseTable() noexcept {
    return kTables.impulse.data();
}
const float* polynomialSineTable() noexcept {
    return kTables.sine.data();
}
const float* hannWindowTable() noexcept {
    return kTables.hann.data();
}
const float* exponentialTable() noexcept {
    return kTables.exponential.data();
}

namespace {

// Minimum phase by the real cepstrum: log magnitude → cepstrum, causal fold, exp → impulse.
struct MinimumPhaseTable {
    std::array<float, kMinimumPhaseImpulseEntries> entries{};

    MinimumPhaseTable() {
        constexpr int kTaps = kMinimumPhaseImpulseEntries - 1;
        // Padding the 2048 taps to 16384 points reduces the wrap-around of the cepstrum, which is
        // longer than the impulse itself. The buffer holds interleaved real and imaginary parts.
        constexpr int kSize = 8 * kTaps;
        constexpr double pi = 3.14159265358979323846;
        std::vector<float> a(2 * kSize, 0.0f);
        for (int m = 0; m < kTaps; ++m) {
            const double x = (m - (kTaps - 1) * 0.5) / 64.0;
            const double w = 2.0 * pi * m / (kTaps - 1);
            const double window = 0.42 - 0.5 * std::cos(w) + 0.08 * std::cos(2.0 * w);
            const double arg = pi * 0.9 * x;
            a[2 * static_cast<size_t>(m)] = static_cast<float>((x == 0.0 ? 1.0 : std::sin(arg) / arg) * window);
        }
        complexFft(a.data(), kSize, false);
        for (int k = 0; k < kSize; ++k) {
            const float magnitude = std::hypot(a[2 * static_cast<size_t>(k)], a[2 * static_cast<size_t>(k) + 1]);
            // The floor keeps the logarithm finite where the spectrum is practically 0.
            a[2 * static_cast<size_t>(k)] = std::log(std::max(magnitude, 1e-7f));
            a[2 * static_cast<size_t>(k) + 1] = 0.0f;
        }
        complexFft(a.data(), kSize, true);
        for (int n = 0; n < kSize; ++n) {
            // Keeps entries 0 and 8192, doubles 1 to 8191 and clears the rest. The log magnitude
            // stays the same, while the next transform's imaginary part becomes the minimum phase.
            const float fold = n == 0 || n == kSize / 2 ? 1.0f : n < kSize / 2 ? 2.0f : 0.0f;
            a[2 * static_cast<size_t>(n)] *= fold / static_cast<float>(kSize);
            a[2 * static_cast<size_t>(n) + 1] = 0.0f;
        }
        complexFft(a.data(), kSize, false);
        for (int k = 0; k < kSize; ++k) {
            const float magnitude = std::exp(a[2 * static_cast<size_t>(k)]);
            const float phase = a[2 * static_cast<size_t>(k) + 1];
            a[2 * static_cast<size_t>(k)] = magnitude * std::cos(phase);
            a[2 * static_cast<size_t>(k) + 1] = magnitude * std::sin(phase);
        }
        complexFft(a.data(), kSize, true);
        double sum = 0.0;
        for (int m = 0; m < kTaps; ++m)
            sum += a[2 * static_cast<size_t>(m)];
        // All 2048 entries sum to 64, so each of the 64 positions averages 1. Any constant factor
        // left by the last transform cancels here.
        const double scale = sum != 0.0 ? 64.0 / sum : 0.0;
        for (int m = 0; m < kTaps; ++m)
            entries[static_cast<size_t>(m)] = static_cast<float>(a[2 * static_cast<size_t>(m)] * scale);
        entries[kTaps] = 0.0f;
    }
};

} // namespace

const float* minimumPhaseImpulseTable() noexcept {
    // The first call allocates and may block other callers while it builds.
    static const MinimumPhaseTable table;
    return table.entries.data();
}

float addBandLimitedImpulse(float* ring, int writeIndex, float t, float amplitude) noexcept {
    const float position = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
    const float x = 64.0f * position;
    int i = static_cast<int>(x);
    float f = x - static_cast<float>(i);
    if (i >= 64) {
        i = 63;
        f = 1.0f;
    }
    const float* T = kTables.impulse.data();
    float added = 0.0f;
    // With t = 0.3, x = 19.2, so i = 19 and f is about 0.2: tap 0 blends entries 19 and 20, tap 1
    // entries 83 and 84. At i = 63 the last tap reaches the guard entry, 1024. The mask wraps the
    // slot, so the ring must hold 16 floats.
    for (int k = 0; k < 16; ++k) {
        const float a = T[i + 64 * k];
        const float value = amplitude * (a + f * (T[i + 1 + 64 * k] - a));
        ring[(writeIndex + k) & 15] += value;
        added += value;
    }
    return added;
}

} // namespace Vantor::Q6Z
