#pragma once
// Vantor::Q6Z::Scratcher::ScratchCurve: the scratcher's curves. A curve buffer is one heap block of floats:
// the int32 point count n (its bits in the first float), then n points (x, y, z): x the time in
// beats (ascending), y the value, z the curvature of the segment ending at that point. The text
// form is the count, then 3·n numbers; between numbers commas, blanks, tabs, line ends and the
// letter t are skipped; numbers missing at the end read as 0. Counts from 2 to 10000 are taken
// (a segment needs two points).
//
// ScratchCursor walks a curve forward in time, one stored segment index, never searching back.
//
// Threading: parsing, copying and printing allocate and run off the audio thread; evaluation
// (ScratchCursor) runs on the audio thread and allocates nothing.

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z::Scratcher {

struct ScratchCurve {
    static constexpr int kMinPoints = 2;
    static constexpr int kMaxPoints = 10000;
    static constexpr int kTokenLength = 31;

    // A new curve read from `length` bytes of text, or null when the count is outside 2..10000 or a
    // number is not finite. Free with release.
    static float* parse(const char* text, std::size_t length);
    // A new curve of n points, all (0, 0, 0), as every curve buffer is made (new[]), so that its
    // owner frees it with release; null for n outside 0..10000. A caller handing a curve to the
    // scratcher (property 392) makes it here.
    static float* allocate(int32_t n);
    // A curve the scratcher can play: a count of 2..10000 and finite numbers (read from the
    // count's points, which the buffer must hold).
    static bool isValid(const float* curve) noexcept;
    static void release(float* curve) noexcept;

    static int32_t count(const float* curve) noexcept;
    static const float* point(const float* curve, int index) noexcept { return curve + 1 + 3 * index; }

    // The curve as text ("%d\n", then "x, y, z" per point with "\r\n" between points, numbers as
    // "%.4f" with a point for the decimal separator and up to three trailing zeros dropped): a
    // new[] buffer ending in a zero byte; *length gets the text's length.
    static char* print(const float* curve, int64_t* length);
};

class ScratchCursor {
public:
    void start(const float* curve) noexcept {
        points = curve;
        index = 0;
    }
    bool active() const noexcept { return points != nullptr; }
    // A curve replaced while it plays: the walk goes on over the new one from its first segment.
    void replace(const float* old, const float* curve) noexcept {
        if (points != nullptr && points == old)
            start(curve);
    }
    // The curve's value at `beats` when the time lies inside a segment of positive width; false
    // (value untouched) otherwise.
    bool valueAt(float beats, float& value) noexcept;
    // The y of the last point.
    float lastValue() const noexcept;

private:
    const float* points = nullptr;
    int32_t index = 0;
};

} // namespace Vantor::Q6Z::Scratcher
