/*
 * Turns a block of samples into one frequency. detect puts the mean-free block into work, and
 * levelPeriod measures it there at successively halved lengths until two neighbouring levels
 * agree. Since the halving overwrites work, the block is rebuilt before confirms tests the
 * candidate. The buffers are scratch space: each call refills the parts it reads, so no pitch
 * history carries over.
 */
#include "dsp/core/kernels/WaveletPitchDetector.h"

#include <algorithm>
#include <cmath>

namespace Halvern::Dsp {

// maxFrames is declared ahead of the vectors, so it is initialised first and can size them; a
// request below kMinFrames is raised to it.
WaveletPitchDetector::WaveletPitchDetector(int32_t maxFrames_)
    : maxFrames(std::max(maxFrames_, kMinFrames)),
      work(static_cast<size_t>(maxFrames)),
      maxima(static_cast<size_t>(maxFrames)),
      minima(static_cast<size_t>(maxFrames)),
      distances(static_cast<size_t>(maxFrames)) {}

std::optional<double> WaveletPitchDetector::detect(const double* samples, int64_t count, double sampleRate) {
    // The negated comparison also rejects a NaN rate.
    if (samples == nullptr || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return std::nullopt;
    // The minimum is taken in 64 bits, so a huge count cannot wrap when narrowed.
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, maxFrames));
    if (n < kMinFrames)
        return std::nullopt;

    double sum = 0.0;
    double low = samples[0];
    double high = samples[0];
    for (int32_t i = 0; i < n; ++i) {
        const double x = samples[i];
        if (!std::isfinite(x))
            return std::nullopt;
        sum += x;
        low = std::min(low, x);
        high = std::max(high, x);
    }
    const double mean = sum / n;
    if (!(high - low > 1e-9))
        return std::nullopt;  // silence or a constant
    for (int32_t i = 0; i < n; ++i)
        work[static_cast<size_t>(i)] = samples[i] - mean;
    // Both thresholds come from the full-rate block and serve every level. With high 1.0 and mean
    // 0.2 a maximum must reach 0.6.
    const double maxThreshold = (high - mean) * kThresholdRatio;
    const double minThreshold = (low - mean) * kThresholdRatio;

    double previous = -1.0;
    double period = 0.0;
    int32_t length = n;
    for (int32_t level = 0; level < kLevels && length >= 2; ++level) {
        const double scale = std::ldexp(1.0, level);
        // Spacing in samples of the current level: at 48 kHz 16, then 8, then 4.
        const double delta = sampleRate / (scale * kMaxFrequency);
        const double mode = levelPeriod(length, delta, maxThreshold, minThreshold);
        if (!(mode > 0.0))
            break;
        // previous starts negative, so level 0 can never match. For 200 Hz at 48 kHz, level 0
        // gives 240 and level 1 gives 120; the doubled value agrees within 16. previous is in
        // samples of the level before, hence half of scale: here 240 * 1.
        if (previous > 0.0 && std::fabs(mode * 2.0 - previous) <= 2.0 * delta) {
            period = previous * (scale * 0.5);
            break;
        }
        previous = mode;
        // The Haar approximation: pairwise means, half the length.
        const int32_t half = length / 2;
        // Halving in place works because index j never overtakes the pair at 2j that it reads. An
        // odd last sample is dropped.
        for (int32_t j = 0; j < half; ++j)
            work[static_cast<size_t>(j)] =
                0.5 * (work[static_cast<size_t>(2 * j)] + work[static_cast<size_t>(2 * j + 1)]);
        length = half;
    }
    if (!(period > 0.0))
        return std::nullopt;
    // Confirmation on the original samples (mean removed again into the work buffer).
    for (int32_t i = 0; i < n; ++i)
        work[static_cast<size_t>(i)] = samples[i] - mean;
    if (!confirms(work.data(), n, period))
        return std::nullopt;
    return sampleRate / period;
}

// Collects extremes, histograms their distances, then averages around the fullest window. Reads
// work without changing it, so the caller can still halve it afterwards.
double WaveletPitchDetector::levelPeriod(int32_t length, double delta, double maxThreshold, double minThreshold) {
    int32_t numMaxima = 0;
    int32_t numMinima = 0;
    // Far enough back for the first extreme to pass the spacing test at ordinary rates.
    int64_t lastMax = -1000000;
    int64_t lastMin = -1000000;
    bool findMax = false;
    bool findMin = false;
    bool havePrevious = false;
    double previousSlope = 0.0;
    const double* x = work.data();
    for (int32_t j = 1; j < length; ++j) {
        const double si = x[j];
        const double si1 = x[j - 1];
        // A crossing arms the search and only an accepted extreme disarms it, so a peak that is
        // too low or too close leaves a later one eligible.
        if (si1 <= 0.0 && si > 0.0)
            findMax = true;
        if (si1 >= 0.0 && si < 0.0)
            findMin = true;
        const double slope = si - si1;
        if (havePrevious) {
            // The slope changes sign one sample after the extreme, so the candidate is j - 1.
            const int64_t at = j - 1;
            if (findMin && previousSlope < 0.0 && slope >= 0.0 && si1 <= minThreshold &&
                static_cast<double>(at - lastMin) > delta) {
                minima[static_cast<size_t>(numMinima++)] = static_cast<int32_t>(at);
                lastMin = at;
                findMin = false;
            }
            if (findMax && previousSlope > 0.0 && slope <= 0.0 && si1 >= maxThreshold &&
                static_cast<double>(at - lastMax) > delta) {
                maxima[static_cast<size_t>(numMaxima++)] = static_cast<int32_t>(at);
                lastMax = at;
                findMax = false;
            }
        }
        previousSlope = slope;
        havePrevious = true;
    }
    if (numMaxima < 2 && numMinima < 2)
        return 0.0;

    std::fill(distances.begin(), distances.begin() + length, 0);
    auto count = [&](const std::vector<int32_t>& extremes, int32_t number) {
        for (int32_t i = 0; i < number; ++i)
            for (int32_t k = 1; k <= kDifferenceLevels && i + k < number; ++k) {
                // Maxima at 10, 110, 210 and 310 give 100 three times, 200 twice and 300 once, so
                // the basic spacing collects the most votes.
                const int32_t d = extremes[static_cast<size_t>(i + k)] - extremes[static_cast<size_t>(i)];
                if (d > 0 && d < length)
                    ++distances[static_cast<size_t>(d)];
            }
    };
    count(maxima, numMaxima);
    count(minima, numMinima);

    // The mode, each distance counted with its neighbours within +-delta (a running window sum).
    const auto window = static_cast<int32_t>(delta);
    // Starts as the window centred on 0, cut off at the left edge; each pass then adds the
    // entering distance and drops the leaving one.
    int64_t summed = 0;
    for (int32_t i = 0; i <= std::min(window, length - 1); ++i)
        summed += distances[static_cast<size_t>(i)];
    int32_t best = -1;
    int64_t bestValue = -1;
    for (int32_t i = 0; i < length; ++i) {
        // A tie keeps the earlier distance except at exactly twice the best: with best at 50, an
        // equal sum at 100 moves it to 100.
        if (summed == bestValue && i == 2 * best)
            best = i;
        else if (summed > bestValue) {
            bestValue = summed;
            best = i;
        }
        const int32_t enter = i + window + 1;
        const int32_t leave = i - window;
        if (enter < length)
            summed += distances[static_cast<size_t>(enter)];
        if (leave >= 0)
            summed -= distances[static_cast<size_t>(leave)];
    }
    if (bestValue <= 0)
        return 0.0;

    // The mean of the distances within the window, taken twice: around the mode, then around
    // that mean (the window of the first maximum may sit off-centre).
    auto meanAround = [&](int32_t centre) {
        double total = 0.0;
        double weight = 0.0;
        for (int32_t d = std::max(0, centre - window); d <= std::min(length - 1, centre + window); ++d) {
            total += static_cast<double>(d) * distances[static_cast<size_t>(d)];
            weight += distances[static_cast<size_t>(d)];
        }
        return weight > 0.0 ? total / weight : 0.0;
    };
    // If all votes lie at 100 and window is 16, the sum first peaks at 84; averaging 68 to 100
    // brings the centre back to 100.
    const double first = meanAround(best);
    if (!(first > 0.0))
        return 0.0;
    return meanAround(static_cast<int32_t>(std::lround(first)));
}

bool WaveletPitchDetector::confirms(const double* x, int32_t count, double period) const noexcept {
    const auto whole = static_cast<int32_t>(period);
    const double frac = period - whole;
    // Leaves room for the x[i + whole + 1] read. Requiring span >= whole means a period of 240
    // needs at least 481 samples.
    const int32_t span = count - whole - 1;
    if (span < whole || span <= 0)
        return false;
    double difference = 0.0;
    double energy = 0.0;
    for (int32_t i = 0; i < span; ++i) {
        // Linear interpolation handles fractional periods: 240.25 reads a quarter of the way from
        // x[i + 240] to x[i + 241].
        const double later = x[i + whole] + (x[i + whole + 1] - x[i + whole]) * frac;
        const double d = x[i] - later;
        difference += d * d;
        energy += x[i] * x[i] + later * later;
    }
    // The ratio is 0 for exact repetition, near 1 for unrelated signals and 2 for an inverted
    // copy. Zero energy fails before the division.
    return energy > 0.0 && difference / energy < kMaxDifference;
}

} // namespace Halvern::Dsp
