#include "tests/support/PitchMeter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zorv::test {

namespace {

// Sum of squared differences between x[i] and x[i + lag] for i < window.
double difference(const std::vector<double>& x, std::size_t lag, std::size_t window) {
    double sum = 0.0;
    const double* a = x.data();
    const double* b = x.data() + lag;
    for (std::size_t i = 0; i < window; ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

// Offset in [-0.5, 0.5] of the vertex of the parabola through (-1, a), (0, b), (1, c).
double parabolaOffset(double a, double b, double c) {
    const double denominator = a - 2.0 * b + c;
    if (denominator <= 0.0)
        return 0.0;
    return std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
}

} // namespace

PitchMeter::PitchMeter(double rate) : PitchMeter(rate, Options{}) {}

PitchMeter::PitchMeter(double rate, Options o) : sampleRate(rate), options(o) {}

PitchMeter::Result PitchMeter::measure(const float* samples, std::size_t count) const {
    return measureCentred(std::vector<double>(samples, samples + count));
}

PitchMeter::Result PitchMeter::measure(const double* samples, std::size_t count) const {
    return measureCentred(std::vector<double>(samples, samples + count));
}

PitchMeter::Result PitchMeter::measureCentred(std::vector<double> x) const {
    Result result;
    const std::size_t n = x.size();
    if (n == 0 || sampleRate <= 0.0 || options.minHz <= 0.0 || options.maxHz <= options.minHz)
        return result;

    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(n);
    double energy = 0.0;
    for (auto& v : x) {
        v -= mean;
        energy += v * v;
    }
    if (energy / static_cast<double>(n) < 1e-18)
        return result; // silence

    // Coarse period: cumulative mean normalised difference over [minLag, maxLag].
    const auto minLag = std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(sampleRate / options.maxHz)));
    const auto maxLag = static_cast<std::size_t>(std::ceil(sampleRate / options.minHz));
    if (n < 2 * maxLag + 2)
        return result; // too short to see two periods of the lowest pitch
    const std::size_t window = std::min(n - maxLag - 1, std::max<std::size_t>(2 * maxLag, 8192));

    // The value at a lag depends only on the lags up to it (a running sum), so the lags are
    // computed in order only as far as the search needs them: up to the dip after the period
    // found, not up to the lowest pitch's lag (a fraction of the work for all but low notes).
    std::vector<double> normalised(maxLag + 2, 1.0);
    double running = 0.0;
    std::size_t computed = 0;
    auto at = [&](std::size_t lag) {
        for (; computed < lag; ++computed) {
            const std::size_t next = computed + 1;
            const double d = difference(x, next, window);
            running += d;
            normalised[next] = running > 0.0 ? d * static_cast<double>(next) / running : 1.0;
        }
        return normalised[lag];
    };
    std::size_t best = 0;
    for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
        if (at(lag) < options.threshold) {
            while (lag + 1 <= maxLag && at(lag + 1) < at(lag))
                ++lag;
            best = lag;
            break;
        }
    }
    if (best == 0)
        return result; // not periodic enough anywhere in range
    at(best + 1);
    result.periodicity = 1.0 - normalised[best];
    double period = static_cast<double>(best)
                    + parabolaOffset(normalised[best - 1], normalised[best], normalised[best + 1]);

    // Refinement: compare across m periods, doubling m while the lag fits in half the signal.
    const std::size_t fineWindow = n / 2;
    const std::size_t maxFineLag = n - fineWindow - 1;
    double multiple = 1.0;
    for (;;) {
        double next = multiple * 2.0;
        if (next * period > static_cast<double>(maxFineLag))
            next = std::floor(static_cast<double>(maxFineLag) / period);
        if (next <= multiple)
            break;
        const double predicted = next * period;
        const auto radius = static_cast<long>(std::max(2.0, std::ceil(period / 4.0)));
        const auto centre = static_cast<long>(std::lround(predicted));
        const long lo = std::max(1L, centre - radius);
        const long hi = std::min(static_cast<long>(maxFineLag) - 1, centre + radius);
        if (hi <= lo)
            break;
        std::vector<double> d(static_cast<std::size_t>(hi - lo + 1));
        for (long lag = lo; lag <= hi; ++lag)
            d[static_cast<std::size_t>(lag - lo)] = difference(x, static_cast<std::size_t>(lag), fineWindow);
        const auto at = static_cast<std::size_t>(std::min_element(d.begin(), d.end()) - d.begin());
        if (at == 0 || at + 1 == d.size())
            break; // the valley is not inside the search range: keep what we have
        const double lag = static_cast<double>(lo + static_cast<long>(at)) + parabolaOffset(d[at - 1], d[at], d[at + 1]);
        period = lag / next;
        multiple = next;
    }

    result.valid = true;
    result.periodSamples = period;
    result.hz = sampleRate / period;
    return result;
}

double PitchMeter::cents(double hz, double referenceHz) { return 1200.0 * std::log2(hz / referenceHz); }

double PitchMeter::keyToHz(double key, double a4Hz) { return a4Hz * std::pow(2.0, (key - 69.0) / 12.0); }

} // namespace zorv::test
