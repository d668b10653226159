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
// The coefficients come from tables built once at start (the product of sinc and window for
// the ordinary stretch, sinc and window apart for the capped one), read with linear
// interpolation; the sum of the coefficients of a read divides its result, so a constant
// sample reads as itself at every fraction.
//
// `read` takes a frame accessor: `at(j)` answers the first value of frame j (the caller maps j
// through its loop or mirror and clamps it into its data); frames lo .. hi may instead be read
// straight from `base + stride x j`.
//
// Threading: the tables are built during static initialisation and only read afterwards; `read`
// is real-time safe (no allocation, no lock).

#include <algorithm>
#include <cmath>
#include <cstdint>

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

const Tables& tables() noexcept;

inline float lookUp(const float* table, float x, float scale, int32_t points) noexcept {
    const float at = x * scale;
    if (!(at < static_cast<float>(points)))
        return 0.0f;
    const auto k = static_cast<int32_t>(at);
    const float f = at - static_cast<float>(k);
    return table[k] + (table[k + 1] - table[k]) * f;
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

inline float coefficient(const Tables& t, const Shape& shape, float distance) noexcept {
    if (!shape.capped)
        return lookUp(t.prototype, distance * shape.inverseStretch, kResolution, kHalfWidth * kResolution);
    return lookUp(t.sinc, distance * shape.sincScale, kResolution, kHalfWidth * kResolution) *
           lookUp(t.window, distance * shape.windowScale, kWindowPoints, kWindowPoints);
}

// The band-limited value(s) at position p for `step`; mono writes both sides the same.
template <bool Stereo, typename FrameAt>
inline void read(double p, double step, const float* base, int64_t stride, int64_t lo, int64_t hi, FrameAt at,
                 float& left, float& right) noexcept {
    const Tables& t = tables();
    const Shape shape = shapeFor(step);
    const auto first = static_cast<int64_t>(std::ceil(p - shape.reach));
    const auto last = static_cast<int64_t>(std::floor(p + shape.reach));
    float sumLeft = 0.0f, sumRight = 0.0f, norm = 0.0f;
    auto tap = [&](int64_t j, const float* frame) noexcept {
        const float c = coefficient(t, shape, static_cast<float>(std::fabs(p - static_cast<double>(j))));
        norm += c;
        sumLeft += c * frame[0];
        if constexpr (Stereo)
            sumRight += c * frame[1];
    };
    if (first >= lo && last <= hi) {
        for (int64_t j = first; j <= last; ++j)
            tap(j, base + stride * j);
    } else {
        for (int64_t j = first; j <= last; ++j)
            tap(j, at(j));
    }
    const float g = norm > 1e-6f ? 1.0f / norm : 0.0f;
    left = sumLeft * g;
    right = Stereo ? sumRight * g : left;
}

} // namespace Halvern::Dsp::BandLimited
