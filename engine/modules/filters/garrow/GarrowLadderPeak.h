#pragma once
// Where the analog models of the two Garrow ladders put their resonant peak, as a share r of the
// cutoff, for a feedback amount K: the frequency the ladders' coefficients are prewarped at.
//
// A zero-delay-feedback ladder is the bilinear image of its analog model. The bilinear transform
// lands exactly one analog frequency at its own place (the one the tangent is taken at) and
// squeezes the rest, the more the nearer they lie to Nyquist. Prewarped at the cutoff, a peak
// lying below it landed too high at 44.1 kHz (the diode ladder's, at about 0.6 of a 12 kHz
// cutoff: 8.3 kHz against 7.1 kHz at 192 kHz), so a swept filter passed a note's harmonics at
// another time and level at every rate. Prewarped at the peak, g = tan(pi r fc / fs) / r, the
// peak lands at r fc at every rate; the rest of the response squeezes around it.
//
// The ratios are derived from the models (normalised to a cutoff of 1, x = w^2):
// - Moog ladder, H(s) = 1 / ((s + 1)^4 + K): |D|^2 = (1 + x)^4 + 2K (1 - 6x + x^2) + K^2, whose
//   minimum lies where (1 + x)^3 = K (3 - x): a peak from K = 1/3 on, at w = 1 at
//   self-oscillation (K = 4).
// - Diode ladder (stage input gains 1, 1/2, 1/2, 1/2, each stage fed back by the next),
//   H(s) = 1 / (8a^4 - 8a^2 + 1 + K), a = s + 1: |D|^2 = (8x^2 - 40x + 1 + K)^2 + 256 x (1 - 2x)^2,
//   whose minimum lies where (8x^2 - 40x + 1 + K)(16x - 40) + 128 (1 - 2x)(1 - 6x) = 0: a peak
//   from K = 2.2 on, at w = 1/sqrt(2) at self-oscillation (K = 17).
// Where there is no peak yet, or it lies lower, the passband's edge (the -3 dB point of the
// model without feedback: 0.435 for the Moog ladder, 0.0747 for the diode ladder) is what must
// land, so r never falls below it. The ratio follows K from a table of kSteps + 1 points over
// 0 .. Kmax (built at compile time by bisection), read with linear interpolation: cheap enough
// for every coefficient update.
//
// Threading: immutable tables; any thread.

#include <array>
#include <cstddef>

namespace Dvk::Filter {

// The ratio table of one ladder model; `Model` provides kMaxFeedback, kEdge (the -3 dB point
// without feedback), kTop (the peak at kMaxFeedback) and `static constexpr double slope(x, K)`,
// negative below the peak's x = w^2 and positive above it, up to kTop^2.
template <class Model>
class GarrowLadderPeak {
public:
    static constexpr int kSteps = 64;

    // r for feedback K (clamped to 0 .. Kmax).
    static float ratio(float feedback) noexcept {
        constexpr float scale = static_cast<float>(kSteps) / static_cast<float>(Model::kMaxFeedback);
        const float position = feedback * scale;
        if (!(position > 0.0f))
            return kTable[0];
        if (!(position < static_cast<float>(kSteps)))
            return kTable[kSteps];
        const std::size_t i = static_cast<std::size_t>(position);
        const float t = position - static_cast<float>(i);
        return kTable[i] + t * (kTable[i + 1] - kTable[i]);
    }

    // The peak's w for feedback K by bisection over 0 .. kTop (0 where there is none).
    static constexpr double peak(double feedback) {
        if (!(Model::slope(0.0, feedback) < 0.0))
            return 0.0;
        double low = 0.0;
        double high = Model::kTop;
        for (int i = 0; i < 60; ++i) {
            const double w = 0.5 * (low + high);
            if (Model::slope(w * w, feedback) < 0.0)
                low = w;
            else
                high = w;
        }
        return 0.5 * (low + high);
    }

private:
    static constexpr std::array<float, kSteps + 1> build() {
        std::array<float, kSteps + 1> table{};
        for (int i = 0; i <= kSteps; ++i) {
            const double w = peak(Model::kMaxFeedback * i / kSteps);
            table[static_cast<std::size_t>(i)] = static_cast<float>(w > Model::kEdge ? w : Model::kEdge);
        }
        return table;
    }
    static constexpr std::array<float, kSteps + 1> kTable = build();
};

struct GarrowMoogPeakModel {
    static constexpr double kMaxFeedback = 4.0;
    static constexpr double kEdge = 0.43497944204608224;  // sqrt(2^(1/4) - 1)
    static constexpr double kTop = 1.0;
    static constexpr double slope(double x, double k) { return (1.0 + x) * (1.0 + x) * (1.0 + x) - k * (3.0 - x); }
};

struct GarrowDiodePeakModel {
    static constexpr double kMaxFeedback = 17.0;
    static constexpr double kEdge = 0.07467815580279144;
    static constexpr double kTop = 0.7071067811865476;  // 1 / sqrt(2)
    static constexpr double slope(double x, double k) {
        return (8.0 * x * x - 40.0 * x + 1.0 + k) * (16.0 * x - 40.0) + 128.0 * (1.0 - 2.0 * x) * (1.0 - 6.0 * x);
    }
};

using GarrowMoogPeak = GarrowLadderPeak<GarrowMoogPeakModel>;
using GarrowDiodePeak = GarrowLadderPeak<GarrowDiodePeakModel>;

} // namespace Dvk::Filter
