#pragma once
// Halvern::Dsp::BandLimited::PolyphaseRun: a run of polyphase reads (BandLimitedRead.h) at one
// step, one band and one source, for a reader that has checked once where the run's taps may go
// instead of at every frame. Frame k reads position p_k (p_0 = p, p_k+1 = p_k + delta, the signed
// step, as a cursor advances) at q = (p_k + origin) x scale in `base` (an octave copy's origin and
// scale, or 0 and 1 for the sample itself), with the same operations, and so the same values to
// the bit, as readPolyphase on frames read straight.
//
// The run stops before the first frame whose position lies outside the limits (p in low ..
// high, excluding high; the next position strictly between nextLow and nextHigh) or whose whole
// part floor(q) lies outside wholeLo .. wholeHi (where every tap of the band's rows lies in the
// source); it answers the frames read and leaves p at the first frame it did not read.
//
// The reads run in AVX where the processor has it (ProcessorFeatures.h), in SSE2 elsewhere: the
// same values (PolyphaseDot.h).
//
// Threading: pure functions over the caller's data, any thread; real-time safe.

#include <algorithm>
#include <cstdint>

#include "dsp/core/kernels/BandLimitedRead.h"

namespace Halvern::Dsp::BandLimited {

struct RunSource {
    const float* base = nullptr; // frame 0 of the frames read
    int64_t stride = 1;          // floats per frame: 1 (mono) or 2 (stereo, interleaved)
    const PolyphaseBand* band = nullptr;
    double origin = 0.0;
    double scale = 1.0;
    int64_t wholeLo = 0;
    int64_t wholeHi = -1;
};

struct RunLimits {
    double low = 0.0;
    double high = 0.0;
    double nextLow = 0.0;
    double nextHigh = 0.0;
};

// Reads up to `count` frames into left (and right, stereo) as above; answers the frames read.
using RunReader = int32_t (*)(const RunSource& source, const RunLimits& limits, double& p, double delta, int32_t count,
                              float* left, float* right) noexcept;

// The reader for mono or stereo frames: the AVX form where it may run, the SSE2 form elsewhere.
RunReader runReader(bool stereo) noexcept;

// The SSE2 and AVX forms themselves (the latter only where hasAvx()); for the tests.
RunReader narrowRunReader(bool stereo) noexcept;
RunReader wideRunReader(bool stereo) noexcept;

// How many frames from p on (at most `count`) certainly keep every limit of a run, with half a
// frame to spare for the rounding of the positions' sums; the run reads them without its checks.
inline int32_t framesClear(const RunSource& source, const RunLimits& limits, double p, double delta,
                           int32_t count) noexcept {
    constexpr double kSpare = 0.5;
    const double low = std::max({limits.low, limits.nextLow - delta,
                                 static_cast<double>(source.wholeLo) / source.scale - source.origin}) +
                       kSpare;
    const double high = std::min({limits.high, limits.nextHigh - delta,
                                  static_cast<double>(source.wholeHi + 1) / source.scale - source.origin}) -
                        kSpare;
    if (!(p >= low && p < high))
        return 0;
    const double room = delta > 0.0 ? (high - p) / delta : (delta < 0.0 ? (p - low) / -delta : count);
    return static_cast<int32_t>(std::min(room, static_cast<double>(count)));
}

// The polyphase row and frames of one read at source position q.
struct RunTap {
    const float* a;
    const float* x;
};

[[gnu::always_inline]] inline RunTap runTap(const RunSource& source, double at) noexcept {
    const PolyphaseBand& band = *source.band;
    const double q = (at + source.origin) * source.scale;
    const int64_t whole = floorToInt(q);
    return {band.row(phaseOf(q - static_cast<double>(whole))), source.base + source.stride * (whole + 1 - band.half)};
}

// The loop both forms share, over a dot product `dot.one(tap, length, left, right)`,
// `dot.two(tap, tap, length, left, right, left, right)` (two reads side by side, each with the
// values of one) and `dot.many(source, at, delta, clear, left)` (the first of `clear` frames
// clear of every limit in batches, where a form has them; it answers how many it read and
// leaves `at` after them): the rest of the clear frames two at a time, then frame by frame with
// the checks.
template <bool Stereo, typename Dot>
[[gnu::always_inline]] inline int32_t runPolyphase(const RunSource& source, const RunLimits& limits, double& p,
                                                   double delta, int32_t count, float* left, float* right,
                                                   Dot dot) noexcept {
    const int32_t length = source.band->length;
    float unused[2] = {0.0f, 0.0f};
    float* r = Stereo ? right : unused;
    const int32_t rs = Stereo ? 1 : 0;
    double at = p;
    const int32_t clear = framesClear(source, limits, at, delta, count);
    int32_t k = dot.many(source, at, delta, clear, left);
    for (; k + 2 <= clear; k += 2) {
        const double second = at + delta;
        dot.two(runTap(source, at), runTap(source, second), length, left[k], r[rs * k], left[k + 1], r[rs * (k + 1)]);
        at = second + delta;
    }
    for (; k < count; ++k) {
        const double next = at + delta;
        if (!(at >= limits.low && at < limits.high && next > limits.nextLow && next < limits.nextHigh))
            break;
        const int64_t whole = floorToInt((at + source.origin) * source.scale);
        if (whole < source.wholeLo || whole > source.wholeHi)
            break;
        dot.one(runTap(source, at), length, left[k], r[rs * k]);
        at = next;
    }
    p = at;
    return k;
}

} // namespace Halvern::Dsp::BandLimited
