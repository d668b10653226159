#include "dsp/core/helpers/EarlyReflections.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/helpers/EqBand.h"
#include "dsp/core/helpers/ReflectionRuns.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {
constexpr float kReflectionFadeConstant = 89.37601f;
constexpr int32_t kShortLineAt48k = 24000;
constexpr int32_t kLongLineAt48k = 80000;
} // namespace

// ---- ReflectionLine -------------------------------------------------------------------------------

void ReflectionLine::setLength(int32_t samples) {
    length = std::max(2, samples);
    lastIndex = length - 1;
    const auto size = static_cast<size_t>(length) + 1;
    zeroBuffer(buffer, size);
    write = 0;
    reflection = 0.0f;
}

void ReflectionLine::clear() noexcept {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    write = 0;
    reflection = 0.0f;
}

int32_t ReflectionLine::delaySamples(float rate, float x) const noexcept {
    // In float before the conversion, so no setting is out of an int's range; NaN reads 0.
    const float d = std::trunc(rate * EarlyReflections::kLongestDelaySeconds * x);
    if (!(d >= 0.0f))
        return 0;
    return d >= static_cast<float>(length) ? lastIndex : static_cast<int32_t>(d);
}

void ReflectionLine::setTap(size_t k, float seconds, float gain, float rate, float scale) noexcept {
    // A scale outside its range (or NaN) cannot push an offset past the line.
    const float offset = std::trunc(seconds * rate * scale);
    tapOffsets[k] = offset >= 0.0f ? static_cast<int32_t>(std::min(offset, static_cast<float>(lastIndex))) : 0;
    tapGains[k] = gain;
}

void ReflectionLine::updatePositions() noexcept {
    // Each sum is formed in 64 bits: two delays near the line's end never overflow.
    const auto capped = [this](int64_t p) { return static_cast<int32_t>(std::min<int64_t>(p, lastIndex)); };
    feedPosition = capped(int64_t{preDelay} + reverbDelay);
    furthestTap = 0;
    for (size_t k = 0; k < kTaps; ++k) {
        tapPositions[k] = capped(int64_t{preDelay} + tapOffsets[k]);
        furthestTap = std::max(furthestTap, tapPositions[k]);
    }
    appliedGains = tapGains;
    appliedTapsActive = tapsActive;
    reflection = 0.0f;
}

void ReflectionLine::readRun(int32_t position, int n, float* out, bool wide) const noexcept {
    int32_t p = wrapped(write + position);
    for (int i = 0; i < n;) {
        // Runs down to index 0, then on from the end of the line.
        const int run = std::min(n - i, p + 1);
        ReflectionRuns::loadBackward(buffer.data() + p, run, out + i, wide);
        i += run;
        p = lastIndex;
    }
}

void ReflectionLine::sumTapRuns(const int32_t (&first)[kTaps], int n, float* sum, bool wide) const noexcept {
    // A tap's run wraps after sample first + 1 (its first cell counted down to index 0): the
    // chunk is cut at every such sample, so that no tap's run wraps inside a piece, and each
    // piece sums its eight taps along the run (ReflectionRuns::sumTaps), the same products added
    // in the same order, from 0, as sample by sample.
    int cuts[kTaps + 1];
    int count = 0;
    for (int32_t q : first) {
        const int cut = static_cast<int>(q) + 1;
        if (cut < n) {
            // Kept in rising order (insertion), each cut once.
            int at = count;
            while (at > 0 && cuts[at - 1] > cut)
                --at;
            if (at > 0 && cuts[at - 1] == cut)
                continue;
            for (int m = count; m > at; --m)
                cuts[m] = cuts[m - 1];
            cuts[at] = cut;
            ++count;
        }
    }
    cuts[count++] = n;
    const float* from[kTaps];
    for (int start = 0, piece = 0; piece < count; start = cuts[piece++]) {
        for (size_t k = 0; k < kTaps; ++k) {
            const int32_t p = first[k] - start;
            from[k] = buffer.data() + (p >= 0 ? p : p + length);
        }
        ReflectionRuns::sumTaps(from, appliedGains.data(), cuts[piece] - start, sum + start, wide);
    }
}

int ReflectionLine::chunkLimit(bool withTaps) const noexcept {
    // A read of sample i at position q lands on the write of a later sample of the run when
    // q >= length - n + 1.
    const int32_t furthest = withTaps ? std::max(feedPosition, furthestTap) : feedPosition;
    return std::max(1, static_cast<int>(length - furthest));
}

void ReflectionLine::feedFromRun(const float* run, int n, float* out, bool wide) noexcept {
    if (n > 0)
        ReflectionRuns::loadBackward(run + n - 1, n, out, wide);
}

void ReflectionLine::processChunk(float* io, float* reflections, int n, bool withTaps, bool wide,
                                  const float** feedRun) noexcept {
    // The inputs first (each sample writes before it reads), then the reads of the run.
    int32_t p = write;
    if (p + 1 >= n) {
        // The run's writes do not wrap: one straight (backward) copy.
        ReflectionRuns::storeBackward(io, n, buffer.data() + p, wide);
        p = p - n < 0 ? lastIndex : p - n;
    } else {
        for (int i = 0; i < n; ++i) {
            buffer[static_cast<size_t>(p)] = io[i];
            p = p == 0 ? lastIndex : p - 1;
        }
    }
    const int32_t feedFirst = wrapped(write + feedPosition);
    if (feedRun != nullptr && feedFirst + 1 >= n)
        *feedRun = buffer.data() + feedFirst - (n - 1);
    else if (feedRun != nullptr)
        *feedRun = nullptr;
    if (feedRun == nullptr || *feedRun == nullptr)
        readRun(feedPosition, n, io, wide);
    if (withTaps) {
        static_assert(kTaps == ReflectionRuns::kTaps, "the runs' taps");
        int32_t first[kTaps];
        const float* from[kTaps];
        int32_t lowest = std::numeric_limits<int32_t>::max();
        for (size_t k = 0; k < kTaps; ++k) {
            first[k] = wrapped(write + tapPositions[k]);
            lowest = std::min(lowest, first[k]);
            from[k] = buffer.data() + first[k];
        }
        if (lowest + 1 >= n) {
            // No tap's run wraps: the eight taps summed along the run, each read backwards.
            ReflectionRuns::sumTaps(from, appliedGains.data(), n, reflections, wide);
        } else {
            sumTapRuns(first, n, reflections, wide);
        }
        reflection = reflections[n - 1];
    }
    write = p;
}

// ---- EarlyReflections ---------------------------------------------------------------------------

EarlyReflections::EarlyReflections() : wide(ReflectionRuns::wideAvailable()) {
    setSampleRate(false, 44100.0f);
}

void EarlyReflections::setSampleRate(bool longLine, float newRate) {
    rate = std::max(newRate, 32000.0f);
    const auto n =
        static_cast<int32_t>(rate / 48000.0f * static_cast<float>(longLine ? kLongLineAt48k : kShortLineAt48k));
    for (ReflectionLine& line : lines)
        line.setLength(n + 2);
    fadeG = fadeOffset = fadeScale = 0.0f;
    spreadValue = 1.0f;
    typeIndex = 0;
    fading = false;
    requestCount = appliedCount = 0;
    level = 0.0f;
    fadeCoefficient = kReflectionFadeConstant / rate;
    fadeTarget = -0.2f;
    busy = false;
    deferred = false;
    taps = true;
    applyPending = false;
    setPreDelay(0.0f);
    setReverbDelay(0.0f);
    setSpread(1.0f);
    setType(0);
    deferred = true;
}

void EarlyReflections::setWideRuns(bool on) noexcept {
    wide = on && ReflectionRuns::wideAvailable();
}

int32_t EarlyReflections::delaySamples(float x) const noexcept {
    return lines[0].delaySamples(rate, x);
}

template <class Change>
void EarlyReflections::request(Change change) noexcept {
    if (deferred) {
        busy = true;
        change();
        busy = false;
        ++requestCount;
        return;
    }
    change();
    for (ReflectionLine& line : lines)
        line.updatePositions();
}

void EarlyReflections::setPreDelay(float x) noexcept {
    const int32_t d = delaySamples(x);
    request([&] {
        for (ReflectionLine& line : lines)
            line.preDelay = d;
    });
}

void EarlyReflections::setReverbDelay(float x) noexcept {
    const int32_t d = delaySamples(x);
    request([&] {
        for (ReflectionLine& line : lines)
            line.reverbDelay = d;
    });
}

void EarlyReflections::setSpread(float x) noexcept {
    request([&] {
        spreadValue = x;
        updatePattern();
    });
}

void EarlyReflections::setType(int index) noexcept {
    request([&] {
        typeIndex = index;
        updatePattern();
    });
}

void EarlyReflections::updatePattern() noexcept {
    const ReflectionPattern* pattern = reflectionPattern(typeIndex);
    const float scale = spreadValue * 0.99f + 0.01f;
    for (size_t c = 0; c < lines.size(); ++c) {
        ReflectionLine& line = lines[c];
        line.tapsActive = pattern != nullptr;
        for (size_t k = 0; k < ReflectionLine::kTaps; ++k) {
            if (pattern == nullptr)
                line.setTap(k, 0.0f, 0.0f, 0.0f, 0.0f);
            else
                line.setTap(k, pattern->times[c][k], pattern->gains[c][k], rate, scale);
        }
    }
}

void EarlyReflections::clear() noexcept {
    for (ReflectionLine& line : lines)
        line.clear();
    fadeG = fadeOffset = fadeScale = 0.0f;
}

void EarlyReflections::process(float* feedLeft, float* feedRight, float* reflLeft, float* reflRight,
                               int64_t frames, const float** feedRuns) noexcept {
    ReflectionLine& left = lines[0];
    ReflectionLine& right = lines[1];
    if (feedRuns != nullptr)
        feedRuns[0] = feedRuns[1] = nullptr;
    if (!fading) {
        // No fade (it starts and ends only at the end of a block): runs of samples at once.
        const int limit = std::min({kChunk, left.chunkLimit(taps), right.chunkLimit(taps)});
        if (feedRuns != nullptr && frames > 0 && frames <= limit) {
            const int n = static_cast<int>(frames);
            left.processChunk(feedLeft, reflLeft, n, taps, wide, &feedRuns[0]);
            right.processChunk(feedRight, reflRight, n, taps, wide, &feedRuns[1]);
            // Both runs or neither: a channel's run is read into its feed where the other's
            // crossed the start of its line.
            for (int c = 0; c < 2 && (feedRuns[0] == nullptr) != (feedRuns[1] == nullptr); ++c) {
                if (feedRuns[c] != nullptr)
                    ReflectionLine::feedFromRun(feedRuns[c], n, c == 0 ? feedLeft : feedRight, wide);
                feedRuns[c] = nullptr;
            }
            endBlock();
            return;
        }
        for (int64_t done = 0; done < frames;) {
            const int n = static_cast<int>(std::min<int64_t>(frames - done, limit));
            left.processChunk(feedLeft + done, reflLeft + done, n, taps, wide);
            right.processChunk(feedRight + done, reflRight + done, n, taps, wide);
            done += n;
        }
        endBlock();
        return;
    }
    for (int64_t i = 0; i < frames; ++i) {
        if (fading) {
            level = fadeLevelStep(level, fadeTarget, fadeCoefficient);
            fadeG = level * fadeScale + fadeOffset;
        }
        const float gain = fading ? fadeG : 1.0f;
        if (taps) {
            feedLeft[i] = left.tick(feedLeft[i]) * gain;
            feedRight[i] = right.tick(feedRight[i]) * gain;
            reflLeft[i] = left.reflection * gain;
            reflRight[i] = right.reflection * gain;
        } else {
            feedLeft[i] = left.feedOnly(feedLeft[i]) * gain;
            feedRight[i] = right.feedOnly(feedRight[i]) * gain;
        }
    }
    endBlock();
}

void EarlyReflections::endBlock() noexcept {
    if (fading) {
        if (level != 0.0f)
            return;
        if (!applyPending) {
            fading = false;
        } else if (!busy) {
            appliedCount = requestCount;
            for (ReflectionLine& line : lines)
                line.updatePositions();
            taps = lines[0].appliedTapsActive;
            level = 1.0f;
            fadeOffset = 1.0f;
            fadeScale = -1.0f;
            applyPending = false;
        }
    } else if (appliedCount != requestCount && !busy) {
        fading = true;
        applyPending = true;
        level = 1.0f;
        fadeOffset = 0.0f;
        fadeScale = 1.0f;
    }
}

} // namespace Vantor::Q6Z
