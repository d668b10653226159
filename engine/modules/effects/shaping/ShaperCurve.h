#pragma once
// Dvk::Fx shaper curves: the curve files of the custom shaper, the table they become, and the
// slot through which a new table reaches the voices.
//
// Curve file (text, LF lines; a CR before the LF is harmless): line 1 holds two numbers (not
// used) and an integer count ("%f %f %d"), which only sizes the value list in advance; every
// following line that starts with a number adds that number (other lines are skipped). The
// values are the curve's outputs for inputs evenly spaced from -1 (first) to +1 (last); any
// count from 1 up is accepted. Left to this implementation: values that are not finite are
// skipped like text and the count reserves at most kMaxReserved values (the file's own lines
// bound the list). A negative count makes the file load nothing, as a header without its three
// fields does (the error is not thrown at the state load).
//
// Table: 1024 entries, the values normalised to a peak magnitude of 1 (a silent list stays
// silent) and resampled linearly, in single precision: entry i sits at position t, which starts
// at 0 and grows by (m - 1) / 1023 per entry. For long lists (66,494 values and more) the sum's
// rounding can pass the last value; the index is then held to it, so that it stays inside the
// list. Lookups reduce their indices with the mask 1023. One more entry after the last repeats
// entry 0 (what the mask reads after entry 1023), so that an entry and the next one are one read
// of two adjacent values.
//
// Threading: parsing and building run on the main thread. The slot follows
// oscillators/WavetableDefinitionSlot.h: the main thread publishes a complete new table and
// frees the old one once no reader can hold it; readers (the audio thread, displays) allocate
// nothing, take no lock and never wait.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ReaderHandOver.h"

namespace Dvk::Fx {

struct ShaperCurveTable {
    static constexpr int64_t kSize = 1024;
    static constexpr int64_t kMask = kSize - 1;
    static constexpr double kLastPosition = 1023.0;

    // kSize entries and the repeat of entry 0 (buildShaperCurveTable sets it).
    float entries[kSize + 1] = {};

    // The curve at p in [0, 1] (p = 1 reads entry 1023 exactly), linear between entries.
    float at(float p) const noexcept {
        const auto q = static_cast<float>(static_cast<double>(p) * kLastPosition);
        const auto i = static_cast<int64_t>(q);
        const float f = q - static_cast<float>(i);
        const float a = entries[i & kMask];
        const float b = entries[(i + 1) & kMask];
        return a + (b - a) * f;
    }

    // The table position of an input x under scale s: (s x + 1) / 2 held to [0, 1] (a NaN
    // reads position 0).
    static float position(float x, float s) noexcept {
        const float p = (s * x + 1.0f) * 0.5f;
        return p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f;
    }

    // The value at zero input (the mean of entries 511 and 512).
    float centre() const noexcept { return at(0.5f); }
};

// The most values a header's count reserves in advance.
constexpr int64_t kMaxReservedCurveValues = 1 << 16;

// The values of a curve file; none when its first line lacks the two numbers and the count.
// An empty list means a valid header without values.
std::optional<std::vector<float>> parseShaperCurveFile(const std::string& text);

// The table of a non-empty value list.
std::unique_ptr<ShaperCurveTable> buildShaperCurveTable(const std::vector<float>& values);

class ShaperCurveSlot {
public:
    // Publishes an all-zero table (the shaper is silent until a curve loads).
    ShaperCurveSlot();
    ~ShaperCurveSlot();
    ShaperCurveSlot(const ShaperCurveSlot&) = delete;
    ShaperCurveSlot& operator=(const ShaperCurveSlot&) = delete;

    // Main thread: makes `next` (never null) the published table; the old one is freed once no
    // reader holds it (spins for the readers inside at the exchange).
    void publish(std::unique_ptr<ShaperCurveTable> next);

    // One read of the published table (any thread).
    class Reader {
    public:
        explicit Reader(const ShaperCurveSlot& slot) noexcept
            : scope(slot.readers), held(slot.table.load()) {}
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        const ShaperCurveTable& operator*() const noexcept { return *held; }
        const ShaperCurveTable* operator->() const noexcept { return held; }

    private:
        Halvern::ReaderHandOver::Scope scope; // counted in before the pointer is loaded
        const ShaperCurveTable* held;
    };

private:
    std::atomic<ShaperCurveTable*> table{nullptr};
    mutable Halvern::ReaderHandOver readers;
};

} // namespace Dvk::Fx
