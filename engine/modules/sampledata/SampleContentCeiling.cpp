#include "engine/modules/sampledata/SampleContentCeiling.h"

#include <algorithm>
#include <cmath>

namespace Dvk {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSteps = 36; // quarter octaves: 0.5 x 2^(-k/4), k = 0 .. 36
// Cycles of a cutoff left out at the start: the filter settling on the sample's first frames.
constexpr double kSettleCycles = 16.0;

double cutoffOf(int step) {
    return 0.5 * std::pow(2.0, -step / 4.0);
}

struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// A second-order Butterworth-section high-pass at `fc` (cycles per frame) with quality `q`.
Biquad highPass(double fc, double q) {
    const double w = 2.0 * kPi * std::min(fc, 0.499);
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    Biquad b;
    b.b0 = (1.0 + c) / 2.0 / a0;
    b.b1 = -(1.0 + c) / a0;
    b.b2 = b.b0;
    b.a1 = -2.0 * c / a0;
    b.a2 = (1.0 - alpha) / a0;
    return b;
}

// The largest magnitude the eighth-order Butterworth high-pass at `fc` leaves of any channel
// (160 dB a decade: content three times under the cutoff is 77 dB down).
double peakAbove(const float* samples, int64_t frames, int channels, bool planar, double fc) {
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) {
        Biquad sections[] = {highPass(fc, 0.5097956), highPass(fc, 0.6013449), highPass(fc, 0.8999762),
                             highPass(fc, 2.5629154)};
        const float* base = planar ? samples + static_cast<int64_t>(c) * (frames + 4) : samples + c;
        const int64_t stride = planar ? 1 : channels;
        const int64_t settle = std::min(frames / 4, static_cast<int64_t>(std::ceil(kSettleCycles / fc)));
        for (int64_t i = 0; i < frames; ++i) {
            double y = static_cast<double>(base[i * stride]);
            for (Biquad& section : sections)
                y = section.run(y);
            if (i >= settle)
                peak = std::max(peak, std::fabs(y));
        }
    }
    return peak;
}

} // namespace

float measureContentCeiling(const float* samples, int64_t frames, int channels, bool planar) {
    if (samples == nullptr || frames <= 0 || channels <= 0 ||
        frames * static_cast<int64_t>(channels) > kCeilingMaxValues)
        return 0.5f;
    double level = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int64_t i = 0; i < frames; ++i) {
            const size_t k = planar ? static_cast<size_t>(c * (frames + 4) + i) : static_cast<size_t>(i * channels + c);
            level = std::max(level, static_cast<double>(std::fabs(samples[k])));
        }
    if (!(level > 0.0) || !std::isfinite(level))
        return 0.5f;
    const double limit = kCeilingLevel * level;
    // The lowest cutoff whose high-pass leaves no more than the limit (what lies above a cutoff
    // only shrinks as the cutoff rises): a binary search over the ladder.
    int quiet = -1; // the highest step (lowest cutoff) found quiet
    int low = 0, high = kSteps;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (peakAbove(samples, frames, channels, planar, cutoffOf(mid)) <= limit) {
            quiet = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return quiet < 0 ? 0.5f : static_cast<float>(cutoffOf(quiet));
}

} // namespace Dvk
