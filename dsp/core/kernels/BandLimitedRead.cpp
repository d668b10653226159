#include "dsp/core/kernels/BandLimitedRead.h"

#include <cstdint>
#include <vector>

namespace Halvern::Dsp::BandLimited {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A Kaiser window for about 70 dB of stopband.
constexpr double kStopbandDb = 70.0;

double besselI0(double x) noexcept {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

double sinc(double x) noexcept {
    return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

Tables build() noexcept {
    Tables t{};
    const double beta = 0.1102 * (kStopbandDb - 8.7);
    const double i0Beta = besselI0(beta);
    auto window = [&](double y) { // y = 0 .. 1 from the centre to the edge
        return y >= 1.0 ? 0.0 : besselI0(beta * std::sqrt(1.0 - y * y)) / i0Beta;
    };
    // The transition width of a Kaiser design of 2 x kHalfWidth taps (cycles per sample); the
    // cutoff puts its upper edge at the Nyquist frequency.
    const double transition = (kStopbandDb - 7.95) / (14.36 * 2.0 * kHalfWidth);
    const double cutoff = 0.5 - 0.5 * transition;
    t.transition = static_cast<float>(transition);
    t.cutoff = static_cast<float>(cutoff);
    constexpr int32_t points = kHalfWidth * kResolution;
    for (int32_t k = 0; k <= points + 1; ++k) {
        const double u = static_cast<double>(k) / kResolution;
        t.prototype[k] = static_cast<float>(2.0 * cutoff * sinc(2.0 * cutoff * u) * window(u / kHalfWidth));
        t.sinc[k] = static_cast<float>(sinc(u));
    }
    for (int32_t k = 0; k <= kWindowPoints + 1; ++k)
        t.window[k] = static_cast<float>(window(static_cast<double>(k) / kWindowPoints));
    return t;
}


// The prototype of `build` in double precision, its constants worked out once.
struct Prototype {
    double cutoff = 0.5 - 0.5 * (kStopbandDb - 7.95) / (14.36 * 2.0 * kHalfWidth);
    double beta = 0.1102 * (kStopbandDb - 8.7);
    double i0Beta = besselI0(beta);

    // At u output samples from the centre.
    double at(double u) const noexcept {
        const double y = u / kHalfWidth;
        if (y >= 1.0)
            return 0.0;
        return 2.0 * cutoff * sinc(2.0 * cutoff * u) * besselI0(beta * std::sqrt(1.0 - y * y)) / i0Beta;
    }
};

constexpr size_t kLineFloats = 16; // a 64-byte cache line

struct Polyphase {
    PolyphaseBand bands[kBands + 1];
    std::vector<float> taps;
};

Polyphase buildPolyphase() {
    Polyphase poly;
    const Prototype prototype;
    size_t floats = 0;
    for (int32_t b = 0; b <= kBands; ++b) {
        const double stretch = 1.0 + static_cast<double>(b) / kBands;
        PolyphaseBand& band = poly.bands[b];
        band.half = static_cast<int32_t>(std::ceil(kHalfWidth * stretch - 1e-9));
        band.length = (2 * band.half + 3) / 4 * 4;
        band.stride = (band.length + 7) / 8 * 8;
        floats += static_cast<size_t>(band.stride * (kPhases + 1)) + kLineFloats;
    }
    // A line to spare, so that the first row starts on a cache line.
    poly.taps.assign(floats + kLineFloats, 0.0f);
    float* next = poly.taps.data();
    for (int32_t b = 0; b <= kBands; ++b) {
        const double stretch = 1.0 + static_cast<double>(b) / kBands;
        PolyphaseBand& band = poly.bands[b];
        // Each band starts on a cache line, so that a row of 32 floats takes two lines, not three.
        while (reinterpret_cast<uintptr_t>(next) % (kLineFloats * sizeof(float)) != 0)
            ++next;
        band.taps = next;
        for (int32_t m = 0; m <= kPhases; ++m) {
            const double fraction = static_cast<double>(m) / kPhases;
            double values[kRowTaps] = {};
            double sum = 0.0;
            for (int32_t i = 0; i < 2 * band.half; ++i) {
                const double distance = fraction + band.half - 1 - i; // position minus frame
                values[i] = prototype.at(std::fabs(distance) / stretch);
                sum += values[i];
            }
            for (int32_t i = 0; i < band.length; ++i)
                next[i] = static_cast<float>(values[i] / sum);
            next += band.stride;
        }
    }
    return poly;
}

// Built by the first call (prepare, from a reading voice's construction), not when the library
// is loaded: a process or a host's scan that never reads a sample pitched never pays the 2.7 MB
// and the tens of milliseconds they take.
const Tables& builtTables() noexcept {
    static const Tables built = build();
    return built;
}

const Polyphase& builtPolyphase() {
    static const Polyphase built = buildPolyphase();
    return built;
}

} // namespace

void prepare() {
    (void)builtTables();
    (void)builtPolyphase();
}

const Tables& tables() noexcept {
    return builtTables();
}

const PolyphaseBand& polyphaseBand(int32_t b) noexcept {
    return builtPolyphase().bands[b];
}

} // namespace Halvern::Dsp::BandLimited
