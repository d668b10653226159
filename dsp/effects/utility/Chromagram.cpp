/*
 * Sums a magnitude spectrum into at most twelve pitch-class strengths and picks the triad that
 * fits them best. Both fill methods share one loop that starts from zero, so a fill replaces the
 * profile instead of adding to it. Chord scoring only reads the profile and compares weighted sums
 * of it, so it can run before or after normalising.
 */
#include "dsp/effects/utility/Chromagram.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

struct ChordTemplate {
    int rootOffset;
    float weights[Chromagram::kClasses];
};

// Weight i applies to the class i steps above the strongest class; the root offset is how far
// the strongest class lies above the chord's root. Rows 0-2 major (root, third, fifth
// strongest), rows 3-5 minor.
constexpr ChordTemplate kChordTemplates[6] = {
    {0, {1.1f, 0, 0, 0, 1.0f, 0, 0, 1.0f, 0, 0, 0, 0}}, {4, {1.0f, 0, 0, 1.0f, 0, 0, 0, 0, 1.1f, 0, 0, 0}},
    {7, {1.0f, 0, 0, 0, 0, 1.1f, 0, 0, 0, 1.0f, 0, 0}}, {0, {1.0f, 0, 0, 1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0}},
    {3, {1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 1.0f, 0, 0}}, {7, {1.0f, 0, 0, 0, 0, 1.0f, 0, 0, 1.0f, 0, 0, 0}},
};

// Below this a bin's semitone would be negative.
constexpr double kChromaLowestHz = 7.95;

} // namespace

// At least one class keeps the later modulo by count defined; at most twelve keeps the indices
// inside the array.
Chromagram::Chromagram(int count_) noexcept : count(std::clamp(count_, 1, kClasses)) {}

Chromagram::~Chromagram() = default;

void Chromagram::clear() noexcept {
    std::fill_n(values.begin(), count, 0.0f);
}

template <class Weight>
void Chromagram::accumulate(const float* magnitudes, int firstBin, int lastBin, float binHz, Weight weight) noexcept {
    clear();
    if (magnitudes == nullptr || firstBin > lastBin)
        return;
    double f = static_cast<double>(firstBin) * static_cast<double>(binHz);
    for (int k = firstBin; k <= lastBin; ++k, f += static_cast<double>(binHz)) {
        // The negated comparison skips a NaN frequency too.
        if (!(f >= kChromaLowestHz) || k < 0)
            continue;
        // The offset includes half a semitone, so truncation rounds to the nearest: 440 Hz gives
        // about 69.5, cut to 69, and 69 % 12 = 9, the class A.
        const auto semitone = static_cast<long>(std::log(f) * 17.31234 - 35.8763);
        const auto pc = static_cast<int>(semitone % kClasses);
        if (pc < count)
            values[static_cast<unsigned>(pc)] += weight(k);
    }
}

void Chromagram::addSpectrum(const float* magnitudes, int firstBin, int lastBin, float binHz) noexcept {
    accumulate(magnitudes, firstBin, lastBin, binHz, [magnitudes](int k) { return magnitudes[k]; });
}

void Chromagram::addHarmonicSpectrum(const float* magnitudes, int firstBin, int lastBin, float binHz) noexcept {
    // The halves are integer divisions: bin 7 multiplies bins 7, 3 and 1. The array must therefore
    // be readable down to firstBin / 4, not just from firstBin.
    accumulate(magnitudes, firstBin, lastBin, binHz,
               [magnitudes](int k) { return magnitudes[k] * magnitudes[k / 2] * magnitudes[k / 4]; });
}

float Chromagram::normalise() noexcept {
    float largest = 0.0f;
    for (int i = 0; i < count; ++i)
        largest = std::max(largest, values[static_cast<unsigned>(i)]);
    if (largest > 0.0f) {
        const float scale = 1.0f / largest;
        for (float& v : values)
            v *= scale;
    }
    return largest;
}

void Chromagram::keepPeaks() noexcept {
    // Neighbours are read from a copy: in a run 6, 5, 4, 3, zeroing the 5 in place would make the
    // 4 look like a peak.
    const std::array<float, kClasses> copy = values;
    for (int i = 0; i < count; ++i) {
        const float v = copy[static_cast<unsigned>(i)];
        const float next = copy[static_cast<unsigned>((i + 1) % count)];
        const float before = copy[static_cast<unsigned>((i + count - 1) % count)];
        if (!(v > next && v > before))
            values[static_cast<unsigned>(i)] = 0.0f;
    }
}

int Chromagram::detectChord(bool* minor) const noexcept {
    int b = 0;
    if (count >= 2)
        for (int i = 1; i < count; ++i)
            if (values[static_cast<unsigned>(i)] > values[static_cast<unsigned>(b)])
                b = i;
    int best = 0;
    float bestScore = 0.0f;
    for (int t = 0; t < 6; ++t) {
        float score = 0.0f;
        for (int i = 0; i < count; ++i)
            score += values[static_cast<unsigned>((b + i) % count)] * kChordTemplates[t].weights[i];
        // Template 0 sets the score to beat, so an all-zero profile ends as class 0, major.
        if (t == 0)
            bestScore = std::max(score, 0.0f);
        else if (score > bestScore) {
            best = t;
            bestScore = score;
        }
    }
    // A caller without a minor flag gets the same root: the kind is only left unreported.
    if (minor != nullptr)
        *minor = best > 2;
    // Adding 12 keeps the difference from going negative: A minor with C strongest (b = 0) matches
    // row 4 and gives (0 - 3 + 12) % 12 = 9, A.
    return (b - kChordTemplates[best].rootOffset + 12) % count;
}

} // namespace Vantor::Q6Z
