#pragma once
// Vantor::Q6Z::Chromagram: a 12-class pitch profile (class 0 = C … 11 = B) filled from a
// magnitude spectrum, normalised, thinned to its peaks and matched against six triad templates
// (major and minor, each with the strongest class as root, third or fifth) to name a chord.
// The pitch class of a bin of frequency f is the nearest equal-tempered semitone above the
// reference C of 8.1758 Hz: trunc(ln f × 12 / ln 2 − 35.8763) mod 12.
//
// Threading: a plain value; used by its owner's thread only.

#include <array>

namespace Vantor::Q6Z {

class Chromagram {
public:
    static constexpr int kClasses = 12;

    // `count` classes in use (1..12).
    explicit Chromagram(int count) noexcept;
    virtual ~Chromagram();

    void clear() noexcept;
    // Clears, then adds magnitudes[k] to the class of every bin k of firstBin..lastBin. Bins
    // below 7.95 Hz have no class and are left out.
    void addSpectrum(const float* magnitudes, int firstBin, int lastBin, float binHz) noexcept;
    // As addSpectrum with magnitudes[k] × magnitudes[k / 2] × magnitudes[k / 4]: a bin counts
    // as much as its octaves below it sound too.
    void addHarmonicSpectrum(const float* magnitudes, int firstBin, int lastBin, float binHz) noexcept;
    // Scales all 12 values so the largest is 1 (when it is above 0); answers the largest (≥ 0).
    float normalise() noexcept;
    // Zeroes every class that is not strictly above both of its neighbours (wrapping).
    void keepPeaks() noexcept;
    // The chord's root class; `minor` (optional) tells whether the best template is minor.
    // Equal scores keep the earlier template (major before minor, root position first).
    int detectChord(bool* minor) const noexcept;
    float getValue(int i) const noexcept { return i >= 0 && i < kClasses ? values[static_cast<unsigned>(i)] : 0.0f; }
    void setValue(int i, float v) noexcept {
        if (i >= 0 && i < kClasses)
            values[static_cast<unsigned>(i)] = v;
    }
    int getCount() const noexcept { return count; }

private:
    template <class Weight>
    void accumulate(const float* magnitudes, int firstBin, int lastBin, float binHz, Weight weight) noexcept;

    int count;
    std::array<float, kClasses> values{};
};

} // namespace Vantor::Q6Z
