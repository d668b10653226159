#pragma once
// Halvern::Dsp::BandLimited: reading a sample between its frames at a step above one frame per
// output sample without folding. A sample pitched up by a factor s carries its content up to s
// times its own Nyquist frequency; whatever lands above the output's Nyquist frequency folds
// back as inharmonic tones. The read here is a Kaiser-windowed sinc whose cutoff follows the
// step: in output samples it is one fixed low-pass (its stopband begins at the output's Nyquist
// frequency, about 70 dB down), stretched over s frames per output sample, so the kernel spans
// 2 x kHalfWidth x s frames and its taps grow with the step.
//
// Above kMaxStretch the kernel stops growing: it spans 2 x kHalfWidth x kMaxStretch frames, its
// window keeps its shape (and its stopband depth) over that span, and its cutoff is lowered so
// that the wider transition band still ends at the output's Nyquist frequency. Such a read stays
// clean and loses some treble instead; its cost stays bounded.
//
// Stretches up to 2 (every read of an octave copy, and the copies' own decimation) read
// polyphase rows: the stretch is rounded up to one of kBands + 1 bands (1, 1 + 1 / kBands, ..
// 2; rounding up only lowers the cutoff a little, so nothing folds), and for each band the
// kernel's 2 x ceil(kHalfWidth x stretch) taps are tabled at kPhases + 1 fractions of a frame,
// each row scaled to sum to one. A read takes the row nearest its fraction and dots it with the
// frames (PolyphaseDot.h; a run of such reads at one step: PolyphaseRun.h): one dot product a
// read, where blending two neighbouring rows would take two. Rounding the fraction to 1 /
// kPhases of a frame moves the read by at most 1 / (2 x kPhases) frames: an error of at most
// pi f / kPhases of a partial at f cycles per frame (-57 dB of the partial at f = 0.45, its mean
// 5 dB lower, spread over many faint lines); the kernel's passband and stopband stay as above.
// Larger stretches compute each tap's coefficient from tables built once at start (the product
// of sinc and window for the ordinary stretch, sinc and window apart for the capped one), read
// with linear interpolation, four taps side by side in partial sums; the sum of those
// coefficients divides the result. Either way a constant sample reads as itself at every
// fraction.
//
// `read` takes a frame accessor: `at(j)` answers the first value of frame j (the caller maps j
// through its loop or mirror and clamps it into its data); frames lo .. hi may instead be read
// straight from `base + stride x j`.
//
// Threading: the tables are built during static initialisation and only read afterwards; `read`
// is real-time safe (no allocation, no lock).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/LaneMask.h"
#include "dsp/core/kernels/PolyphaseDot.h"

namespace Halvern::Dsp::BandLimited {

constexpr int32_t kHalfWidth = 12;      // output samples on each side of the read position
constexpr int32_t kResolution = 512;    // table points per output sample
constexpr int32_t kWindowPoints = 4096; // window table points over its half
constexpr double kMaxStretch = 8.0;

struct Tables {
    float prototype[kHalfWidth * kResolution + 2]; // sinc x window over 0 .. kHalfWidth
    float sinc[kHalfWidth * kResolution + 2];      // sin(pi x) / (pi x) over 0 .. kHalfWidth
    float window[kWindowPoints + 2];               // Kaiser window over 0 .. 1
    float cutoff;                                  // of the prototype, cycles per sample
    float transition;                              // its transition width for kHalfWidth
};

// The kernel tables and the polyphase rows are built on first use. prepare() builds them: call it
// off the audio thread wherever a reader is made that may later read on it (the sampler voices'
// constructors do), so that no audio thread is the first to ask. May throw std::bad_alloc.
void prepare();

const Tables& tables() noexcept;

constexpr int32_t kBands = 16;   // polyphase bands over stretches 1 .. 2
constexpr int32_t kPhases = 1024; // rows per frame in each band
constexpr int32_t kRowTaps = 4 * kHalfWidth; // the widest row (stretch 2), a multiple of 8

// A band's rows lie back to back, each `length` floats rounded up to a multiple of 8 apart, from
// the start of a 64-byte cache line, so that each starts on 32 bytes and no eight-float load of a
// row crosses a cache line, and a row of up to 32 floats takes two lines: a band of short rows
// takes little more cache than its taps. The rows of all bands take 2.7 MB; a voice
// reads the rows of one band (96 KB at a stretch of 1, 192 KB at 2).
struct PolyphaseBand {
    int32_t half = 0;   // ceil(kHalfWidth x stretch): taps floor(p) - half + 1 .. floor(p) + half
    int32_t length = 0; // 2 x half rounded up to a multiple of 4 (the rest are zero)
    int32_t stride = 0; // floats from one row to the next
    const float* taps = nullptr; // kPhases + 1 rows

    const float* row(int32_t m) const noexcept { return taps + static_cast<ptrdiff_t>(m) * stride; }
};

// Band b for b = 0 .. kBands (stretch 1 + b / kBands).
const PolyphaseBand& polyphaseBand(int32_t b) noexcept;

// floor(x) and ceil(x) as integers without a library call (|x| under 2^62; the reads' positions).
inline int64_t floorToInt(double x) noexcept {
    const auto i = static_cast<int64_t>(x);
    return static_cast<double>(i) > x ? i - 1 : i;
}

inline int64_t ceilToInt(double x) noexcept {
    const auto i = static_cast<int64_t>(x);
    return static_cast<double>(i) < x ? i + 1 : i;
}

// The band for a stretch in 1 .. 2: the nearest at or above it.
inline int32_t bandFor(double stretch) noexcept {
    const auto b = static_cast<int32_t>(ceilToInt((stretch - 1.0) * kBands - 1e-9));
    return std::clamp(b, 0, kBands);
}

// The row nearest a fraction of a frame (0 .. 1): 0 .. kPhases.
inline int32_t phaseOf(double fraction) noexcept {
    return static_cast<int32_t>(fraction * kPhases + 0.5);
}

// The coefficients' shape for one read: the ordinary stretch reads the prototype at |t| / s;
// the capped one the sinc at 2 fc |t| and the window at |t| / reach.
struct Shape {
    bool capped = false;
    float inverseStretch = 1.0f;
    float sincScale = 1.0f;
    float windowScale = 1.0f;
    double reach = kHalfWidth;
};

inline Shape shapeFor(double step) noexcept {
    Shape shape;
    const double s = step > 1.0 ? step : 1.0;
    shape.inverseStretch = static_cast<float>(1.0 / s);
    if (!(s > kMaxStretch)) {
        shape.reach = kHalfWidth * s;
        return shape;
    }
    const Tables& t = tables();
    shape.capped = true;
    shape.reach = kHalfWidth * kMaxStretch;
    // The window spans fewer output samples: its transition widens by s / kMaxStretch.
    const double transition = static_cast<double>(t.transition) * s / kMaxStretch;
    const double cutoff = std::max(0.02, 0.5 - 0.5 * transition);
    shape.sincScale = static_cast<float>(2.0 * cutoff / s);
    shape.windowScale = static_cast<float>(1.0 / shape.reach);
    return shape;
}

// The coefficients of taps 0 .. count - 1 of a read (tap i at the distance |offset - i| from the
// read position, offset = p minus its first tap) into out, zeros from tap count up to the next
// multiple of 8 (out holds that many). The values are those of `coefficients` four taps at a
// time; the AVX2 form (where hasAvx2(), ProcessorFeatures.h) computes eight at once with the
// same operations per tap and no fused multiply-add, so its values are the same to the bit.
constexpr int32_t kMaxKernelTaps = 2 * kHalfWidth * static_cast<int32_t>(kMaxStretch) + 1;
constexpr int32_t kCoefficientRowFloats = (kMaxKernelTaps + 7) / 8 * 8;
using CoefficientRow = void (*)(const Shape& shape, float offset, int32_t count, float* out) noexcept;
CoefficientRow coefficientRow() noexcept; // the AVX2 form where it may run, else the SSE2 one
CoefficientRow narrowCoefficientRow() noexcept;
CoefficientRow wideCoefficientRow() noexcept; // the SSE2 form where AVX2 may not run

// v where the mask is set, 0 elsewhere.
inline FloatLanes keepLanes(FloatLanes v, IntLanes mask) noexcept {
    return reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(v) & mask);
}

// A table at x x scale for four values of x, interpolated linearly; 0 at and past `points`.
inline FloatLanes lookUpLanes(const float* table, FloatLanes x, float scale, int32_t points) noexcept {
    const FloatLanes at = x * scale;
    const auto limit = static_cast<float>(points);
    const IntLanes inside = at < FloatLanes{limit, limit, limit, limit};
    const FloatLanes clamped = keepLanes(at, inside);
    const IntLanes k = __builtin_convertvector(clamped, IntLanes);
    const FloatLanes f = clamped - __builtin_convertvector(k, FloatLanes);
    FloatLanes a, b;
    for (int32_t i = 0; i < 4; ++i) {
        a[i] = table[k[i]];
        b[i] = table[k[i] + 1];
    }
    return keepLanes(a + (b - a) * f, inside);
}

// The coefficients of four taps at their distances from the read position.
inline FloatLanes coefficients(const Tables& t, const Shape& shape, FloatLanes distance) noexcept {
    if (!shape.capped)
        return lookUpLanes(t.prototype, distance * shape.inverseStretch, kResolution, kHalfWidth * kResolution);
    return lookUpLanes(t.sinc, distance * shape.sincScale, kResolution, kHalfWidth * kResolution) *
           lookUpLanes(t.window, distance * shape.windowScale, kWindowPoints, kWindowPoints);
}

// The polyphase read (stretches up to 2): the row nearest the fraction dotted with frames
// floor(p) - half + 1 .. (PolyphaseDot.h), read straight from `base` when all `length` of them
// lie within lo .. hi (and a frame is one or two floats), otherwise gathered through `at` (the
// taps past 2 x half, whose coefficients are 0, as zeros). Either way the same sums of the same
// products, so a read gives the same value whichever way its frames arrive.
template <bool Stereo, typename FrameAt>
inline void readPolyphase(double p, double step, const float* base, int64_t stride, int64_t lo, int64_t hi, FrameAt at,
                          float& left, float& right) noexcept {
    const PolyphaseBand& band = polyphaseBand(bandFor(step > 1.0 ? step : 1.0));
    const int64_t whole = floorToInt(p);
    const float* a = band.row(phaseOf(p - static_cast<double>(whole)));
    const int64_t first = whole - band.half + 1;
    constexpr int64_t kChannels = Stereo ? 2 : 1;
    const float* x = base + stride * first;
    float gathered[kChannels * kRowTaps] __attribute__((aligned(16)));
    if (stride != kChannels || first < lo || first + band.length - 1 > hi) {
        const int32_t count = 2 * band.half;
        const bool straight = first >= lo && first + count - 1 <= hi;
        for (int32_t i = 0; i < band.length; ++i) {
            const float* frame = i >= count ? nullptr : (straight ? base + stride * (first + i) : at(first + i));
            for (int64_t c = 0; c < kChannels; ++c)
                gathered[kChannels * i + c] = frame != nullptr ? frame[c] : 0.0f;
        }
        x = gathered;
    }
    if constexpr (Stereo) {
        dotStereo(a, x, band.length, left, right);
    } else {
        left = dotMono(a, x, band.length);
        right = left;
    }
}

// The band-limited value(s) at position p for `step`; mono writes both sides the same.
template <bool Stereo, typename FrameAt>
inline void read(double p, double step, const float* base, int64_t stride, int64_t lo, int64_t hi, FrameAt at,
                 float& left, float& right) noexcept {
    if (!(step > 2.0)) {
        readPolyphase<Stereo>(p, step, base, stride, lo, hi, at, left, right);
        return;
    }
    const Shape shape = shapeFor(step);
    const auto first = static_cast<int64_t>(std::ceil(p - shape.reach));
    const auto last = static_cast<int64_t>(std::floor(p + shape.reach));
    const auto count = static_cast<int32_t>(last - first + 1);
    // The taps' coefficients at their distances |p - first - i|, from one difference taken in double.
    float c[kCoefficientRowFloats] __attribute__((aligned(32)));
    coefficientRow()(shape, static_cast<float>(p - static_cast<double>(first)), count, c);
    FloatLanes norm = {}, sumLeft = {}, sumRight = {};
    // Four taps a step, the frames after the last as silence (their coefficients are 0).
    for (int32_t i = 0; i < count; i += 4) {
        const int64_t j = first + i;
        FloatLanes frameLeft = {}, frameRight = {};
        if (!Stereo && stride == 1 && j >= lo && j + 3 <= hi && i + 4 <= count) {
            frameLeft = loadLanes(base + j);
        } else {
            for (int32_t lane = 0; lane < 4 && i + lane < count; ++lane) {
                const int64_t k = j + lane;
                const float* frame = k >= lo && k <= hi ? base + stride * k : at(k);
                frameLeft[lane] = frame[0];
                if constexpr (Stereo)
                    frameRight[lane] = frame[1];
            }
        }
        const FloatLanes ci = loadLanes(c + i);
        norm += ci;
        sumLeft += ci * frameLeft;
        if constexpr (Stereo)
            sumRight += ci * frameRight;
    }
    const float n = (norm[0] + norm[2]) + (norm[1] + norm[3]);
    const float g = n > 1e-6f ? 1.0f / n : 0.0f;
    left = ((sumLeft[0] + sumLeft[2]) + (sumLeft[1] + sumLeft[3])) * g;
    right = Stereo ? ((sumRight[0] + sumRight[2]) + (sumRight[1] + sumRight[3])) * g : left;
}

} // namespace Halvern::Dsp::BandLimited
