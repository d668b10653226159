/*
 * Measures the pitch period of a mono signal at steps of 256 frames and stores it with a
 * confidence for later lookup. Signals up to 15000 Hz are correlated directly; faster ones are
 * low-passed and thinned out first, then given to two detectors. Both routes compute entries in
 * order, since each step looks back to mark jumps or correct the entry before it, and then repeat
 * the last computed entry to the end of the table. A stored table can be restored instead, and all
 * lookups treat a missing table as zero.
 */
#include "dsp/parts/content/PitchAnalysis.h"

#include "dsp/core/helpers/AllpassCrossover.h"
#include "dsp/core/helpers/AutocorrelationDetector.h"
#include "dsp/parts/content/ChunkParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Vantor::Q6Z {

namespace {

constexpr int kPitchHop = 256;

// Tests the sign bit instead of comparing with zero, so a mark on a confidence of 0, stored as
// -0.0, is still seen.
bool pitchJumpMarked(float confidence) noexcept {
    return std::signbit(confidence);
}

} // namespace

// A record that does not fit leaves `entries` null, which isValid reports. For 1000 frames the
// count must be 1000 / 256 + 2 = 5, which is 40 bytes.
PitchAnalysis::PitchAnalysis(const void* data, int size, bool swap, Sample::Metadata* next_, int frames)
    : Sample::Metadata(fourCharCode("PitA"), next_) {
    const int count = size / 8;
    if (data == nullptr || frames < 0 || size < 0 || size % 8 != 0 || count != frames / kPitchHop + 2)
        return;
    entries = new Entry[static_cast<std::size_t>(count)];
    std::memcpy(entries, data, static_cast<std::size_t>(count) * sizeof(Entry));
    if (swap) {
        auto* bytes = reinterpret_cast<uint8_t*>(entries);
        // Each entry is two floats, so count * 2 groups of four bytes are reversed separately.
        for (int i = 0; i < count * 2; ++i)
            std::reverse(bytes + 4 * i, bytes + 4 * i + 4);
    }
    lastIndex = count - 1;
}

PitchAnalysis::PitchAnalysis(const float* values, int count, Sample::Metadata* next_, float sampleRate)
    : Sample::Metadata(fourCharCode("PitA"), next_) {
    count = std::max(count, 0);
    // Taken before `count` may be set to 0 below, so the table keeps the size its frames call for
    // even when nothing can be analysed. 1000 values give lastIndex 4, hence 5 entries.
    lastIndex = count / kPitchHop + 1;
    entries = new Entry[static_cast<std::size_t>(lastIndex) + 1]();
    if (values == nullptr || !(sampleRate > 0.0f))
        count = 0;
    if (sampleRate <= 15000.0f)
        analyseLowRate(values, count, sampleRate);
    else
        analyseHighRate(values, count, sampleRate);
}

PitchAnalysis::~PitchAnalysis() {
    delete[] entries;
}

// The returned pointer still belongs to this object. A missing table reports size 0, which makes
// saveState leave the record out.
const void* PitchAnalysis::serialize(int* keyOut, int* sizeOut) const {
    if (keyOut != nullptr)
        *keyOut = key;
    if (sizeOut != nullptr)
        *sizeOut = entries != nullptr ? lastIndex * 8 + 8 : 0;
    return entries;
}

float PitchAnalysis::periodAt(double frame) const noexcept {
    if (entries == nullptr)
        return 0.0f;
    const double hop = frame / kPitchHop;
    // The negated comparison also catches NaN. Stopping below lastIndex keeps entries[i + 1]
    // inside the table.
    if (!(hop >= 0.0) || hop >= lastIndex)
        return entries[0].period;
    const int i = static_cast<int>(hop);
    const Entry& entry = entries[i];
    if (pitchJumpMarked(entry.confidence))
        return entry.period;
    // Frame 384 is hop 1.5, so periods of 100 and 110 in entries 1 and 2 give 105.
    const auto t = static_cast<float>(hop - i);
    return entry.period + (entries[i + 1].period - entry.period) * t;
}

float PitchAnalysis::confidenceAt(double frame) const noexcept {
    if (entries == nullptr)
        return 0.0f;
    int i = 0;
    // The bounds keep NaN and values too large for int away from the cast; such frames use entry
    // 0.
    if (frame >= 0.0 && frame < 2147483647.0)
        i = static_cast<int>(frame) / kPitchHop;
    if (i > lastIndex)
        i = 0;
    return std::fabs(entries[i].confidence);
}

// Marks the previous entry when the period rises by more than a quarter or falls by more than a
// fifth: after 100, that is above 125 or below 80. The entry at `index` must already be filled.
void PitchAnalysis::markJump(int index) noexcept {
    if (index < 1)
        return;
    const float previous = entries[index - 1].period;
    const float current = entries[index].period;
    if (current > 1.25f * previous || current < 0.8f * previous)
        entries[index - 1].confidence = -std::fabs(entries[index - 1].confidence);
}

void PitchAnalysis::fillRemaining(int computed) noexcept {
    for (int i = std::max(computed, 1); i <= lastIndex; ++i)
        entries[i] = entries[computed > 0 ? computed - 1 : 0];
}

void PitchAnalysis::analyseLowRate(const float* values, int count, float sampleRate) {
    constexpr int windowLength = 512;
    // The lags cover pitches from about 1100 Hz down to 70 Hz; at 11025 Hz they run from 10 up to,
    // but not including, 157.
    const int minLag = std::max(static_cast<int>(sampleRate / 1100.0f), 1);
    const int maxLag = std::max(static_cast<int>(sampleRate / 70.0f), minLag + 1);
    float window[windowLength];
    for (int k = 0; k < windowLength; ++k)
        window[k] = 1.0f - std::cos(0.012224096f * static_cast<float>(k + 1));
    std::vector<double> correlation(static_cast<std::size_t>(maxLag) + 1, 0.0);

    int computed = 0;
    // The furthest value read is x[maxLag - 1 + 511], so this bound keeps every window within the
    // signal.
    for (int i = 0; i <= lastIndex && kPitchHop * i + maxLag + windowLength < count; ++i) {
        const float* x = values + kPitchHop * i;
        double energy = 0.0;
        for (int j = 0; j < windowLength; ++j)
            energy += static_cast<double>(window[j]) * x[j] * x[j];
        bool wentNegative = false;
        int best = 0;
        double bestScore = 0.0;
        for (int k = minLag; k < maxLag; ++k) {
            double c = 0.0;
            for (int j = 0; j < windowLength; ++j)
                c += static_cast<double>(window[j]) * x[j] * x[k + j];
            correlation[static_cast<std::size_t>(k)] = c;
            if (c < 0.0)
                wentNegative = true;
            else if (wentNegative && c / (k + 2000) > bestScore) {
                bestScore = c / (k + 2000);
                best = k;
            }
        }
        // `best` can be maxLag - 1, and the fit below then reads this slot, which the lag loop
        // does not fill.
        correlation[static_cast<std::size_t>(maxLag)] = 0.0;
        Entry& entry = entries[i];
        if (best > 0) {
            const double before = correlation[static_cast<std::size_t>(best - 1)];
            const double here = correlation[static_cast<std::size_t>(best)];
            const double after = correlation[static_cast<std::size_t>(best + 1)];
            const double curvature = before - 2.0 * here + after;
            double period = best;
            // Places the peak between whole lags with a parabola: values 8, 10 and 9 around lag
            // 100 give (8 - 9) * 0.5 / -3, so the period is about 100.17.
            if (curvature != 0.0)
                period += (before - after) * 0.5 / curvature;
            entry.period = static_cast<float>(period);
            entry.confidence = energy > 0.0 ? static_cast<float>(here / energy) : 0.0f;
        } else {
            entry.period = i > 0 ? entries[i - 1].period : static_cast<float>(minLag);
            entry.confidence = 0.0f;
        }
        markJump(i);
        if (i >= 2) {
            const float p = entries[i - 1].period;
            const float a = entries[i - 2].period;
            const float b = entry.period;
            if ((p < 0.55f * a && p < 0.55f * b) || (p > 0.95f * a && p > 0.95f * b))
                entries[i - 1].period = 0.5f * (a + b);
        }
        computed = i + 1;
    }
    if (computed == 0)
        entries[0] = {static_cast<float>(maxLag), 0.0f};
    fillRemaining(std::max(computed, 1));
}

void PitchAnalysis::analyseHighRate(const float* values, int count, float sampleRate) {
    // Only one value in c is kept: 44100 Hz gives c = 6 and a working rate of 7350 Hz. Detected
    // periods are multiplied by c to return to original frames.
    const int c = std::max(static_cast<int>(sampleRate / 7200.0f), 1);
    const int decimatedCount = count / c;
    std::vector<float> decimated(static_cast<std::size_t>(decimatedCount));
    AllpassCrossover lowPass;
    lowPass.setFrequency(1.0 / c);
    for (int i = 0, out = 0; i < count && out < decimatedCount; ++i) {
        double low = 0.0;
        double high = 0.0;
        // Every value passes through the filter, including those not kept, because removing the
        // high band first prevents it from folding into the thinned signal.
        lowPass.process(values[i], low, high); // takes half of the value
        if (i % c == c - 1)
            decimated[static_cast<std::size_t>(out++)] = static_cast<float>(low);
    }
    AutocorrelationDetector longDetector;
    AutocorrelationDetector shortDetector;
    longDetector.setup(270, 240);
    shortDetector.setup(85, 75);

    int computed = 0;
    bool useLong = false;
    for (int j = 0; j <= lastIndex; ++j) {
        const int index = kPitchHop * j / c;
        float confidence = 0.0f;
        float period = 0.0f;
        // Every eighth entry runs the long detector, and its period decides which detector serves
        // until the next such entry. Above 37.5 thinned values the long one stays in use;
        // otherwise the short one also replaces this result.
        if (j % 8 == 0) {
            if (index + 510 > decimatedCount)
                break;
            period = longDetector.detect(decimated.data() + index, 3, 240, &confidence);
            useLong = period * static_cast<float>(c) > 0.5f * 75.0f * static_cast<float>(c);
        }
        if (useLong) {
            if (index + 510 > decimatedCount)
                break;
            if (j % 8 != 0)
                period = longDetector.detect(decimated.data() + index, 3, 240, &confidence);
        } else {
            // The short detector needs only 160 values instead of 510, so it can carry on nearer
            // to the signal's end.
            if (index + 160 > decimatedCount)
                break;
            period = shortDetector.detect(decimated.data() + index, 3, 75, &confidence);
        }
        Entry& entry = entries[j];
        // Too weak a result keeps the previous period with zero confidence, so the curve does not
        // leap in silence or noise.
        if (confidence < 0.01f)
            entry = {j > 0 ? entries[j - 1].period : 3.0f, 0.0f};
        else
            entry = {period * static_cast<float>(c), confidence};
        markJump(j);
        if (j >= 2) {
            const float p = entries[j - 1].period;
            const float a = entries[j - 2].period;
            const float b = entry.period;
            // Corrects a single octave slip: 50 between 100 and 102 is below 0.55 of both and
            // becomes 100. The absolute value is needed because markJump may just have made this
            // confidence negative.
            if (((p < 0.55f * a && p < 0.55f * b) || (p > 1.82f * a && p > 1.82f * b)) &&
                std::fabs(entries[j - 1].confidence) > 0.25f)
                entries[j - 1].period = a;
        }
        computed = j + 1;
    }
    if (computed == 0)
        entries[0] = {75.0f * static_cast<float>(c), 0.0f};
    fillRemaining(std::max(computed, 1));
}

} // namespace Vantor::Q6Z
