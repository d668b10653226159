#pragma once
// Vantor::Q6Z::EarlyReflections: the pre-delay and early-reflection stage of the stereo reverb.
// Per channel one delay line (ReflectionLine) gives (a) the input delayed by pre-delay plus
// reverb delay, the late reverb's feed, and (b) the sum of eight weighted taps placed after the
// pre-delay, the reflections. Fifteen patterns are built in (ReflectionPatterns.h); the spread
// scales every tap time (1 % at spread 0). The surround reverb's reflections run five of the same
// lines.
//
// Like the tank, the object defers its delay and pattern changes once prepared: a change is
// counted and applied at the bottom of a fade-out, then faded back in (about 20 ms each way,
// reaching silence exactly). The taps-active flag that decides whether reflections are written
// changes only in setSampleRate (on) and at that apply step; type Off (or any index outside
// 1..15) yields zero reflections until then, and the plain feed path after it.
//
// Threading: owned by one effect; setSampleRate allocates and runs while it is not processing;
// the setters, clear and process run on its processing thread (the busy flag only guards a change
// being written against the block-end logic on that same thread) and allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/core/helpers/ReflectionPatterns.h"

namespace Vantor::Q6Z {

class ReflectionLine {
public:
    static constexpr int kTaps = ReflectionPattern::kTaps;

    // length samples (reallocated only when the size changes), zeroed, write index 0.
    void setLength(int32_t samples);
    void clear() noexcept;
    // Feed position = pre-delay + reverb delay, tap k = pre-delay + offset k (each at most the
    // maximum index); the requested gains and taps flag become the applied ones.
    void updatePositions() noexcept;
    // Requests tap k at trunc(seconds × rate × scale) samples, the products taken in that order
    // (within 0..the maximum index, whatever the scale) with `gain`.
    void setTap(std::size_t k, float seconds, float gain, float rate, float scale) noexcept;
    // A delay setting x (0..1 of 249 ms at `rate`) in samples: within 0..the maximum index, NaN 0.
    int32_t delaySamples(float rate, float x) const noexcept;

    // One sample with the taps: writes the input, answers the feed and sums the reflections.
    float tick(float input) noexcept {
        buffer[static_cast<std::size_t>(write)] = input;
        const float feed = buffer[static_cast<std::size_t>(wrapped(write + feedPosition))];
        float sum = 0.0f;
        for (std::size_t k = 0; k < kTaps; ++k)
            sum += buffer[static_cast<std::size_t>(wrapped(write + tapPositions[k]))] * appliedGains[k];
        reflection = sum;
        advance();
        return feed;
    }
    // n samples at once (tick or feedOnly for each): `io` carries the input on entry and the feed
    // on return; with the taps, reflections[i] receives each sample's sum. The same samples as one
    // at a time while n is at most chunkLimit(); `wide`: eight samples a vector (ReflectionRuns).
    // With feedRun: where the feed's n cells lie in one run of the line, *feedRun points at them
    // (feed sample n - 1 - j at (*feedRun)[j], backwards in time, valid until the line is next
    // written) and io keeps the input; else it is null and io receives the feed.
    void processChunk(float* io, float* reflections, int n, bool withTaps, bool wide,
                      const float** feedRun = nullptr) noexcept;
    // The feed of the last chunk from the run processChunk gave (n samples, forward in time).
    static void feedFromRun(const float* run, int n, float* out, bool wide) noexcept;
    // The longest run processChunk takes: what keeps every read position of the run clear of
    // the run's own later writes (at least 1).
    int chunkLimit(bool withTaps) const noexcept;
    // One sample without the taps: writes the input and answers the feed.
    float feedOnly(float input) noexcept {
        buffer[static_cast<std::size_t>(write)] = input;
        const float feed = buffer[static_cast<std::size_t>(wrapped(write + feedPosition))];
        advance();
        return feed;
    }

    int32_t preDelay = 0;
    int32_t reverbDelay = 0;
    std::array<int32_t, kTaps> tapOffsets{};
    std::array<float, kTaps> tapGains{};
    bool tapsActive = false;
    bool appliedTapsActive = false;
    int32_t feedPosition = 0;
    std::array<int32_t, kTaps> tapPositions{};
    float reflection = 0.0f;
    std::array<float, kTaps> appliedGains{};

    int32_t getLength() const noexcept { return length; }
    int32_t maximumIndex() const noexcept { return lastIndex; }

private:
    int32_t wrapped(int32_t p) const noexcept { return p > lastIndex ? p - length : p; }
    void advance() noexcept { write = write == 0 ? lastIndex : write - 1; }
    // out[i] = line[(write - i + position) mod length].
    void readRun(int32_t position, int n, float* out, bool wide) const noexcept;
    // sum[i] = the taps' sum of sample i, tap k's run starting at cell first[k] (some runs
    // crossing index 0).
    void sumTapRuns(const int32_t (&first)[kTaps], int n, float* sum, bool wide) const noexcept;

    std::vector<float> buffer = std::vector<float>(3, 0.0f);
    int32_t length = 2;
    int32_t lastIndex = 1;
    int32_t write = 0;
    // The largest of the applied tap positions (updatePositions).
    int32_t furthestTap = 0;
};

class EarlyReflections {
public:
    // A delay setting of 1 is 249 ms.
    static constexpr float kLongestDelaySeconds = 0.249f;

    EarlyReflections();
    EarlyReflections(const EarlyReflections&) = delete;
    EarlyReflections& operator=(const EarlyReflections&) = delete;

    // Sizes both lines for max(rate, 32000): 0.5 s (short) or 1.67 s (long) plus 2 samples, and
    // resets every setting (pre-delay, reverb delay 0, spread 1, type Off, taps active); deferred
    // mode on.
    void setSampleRate(bool longLine, float rate);
    // x 0..1 → 0..249 ms.
    void setPreDelay(float x) noexcept;
    void setReverbDelay(float x) noexcept;
    void setSpread(float x) noexcept;
    void setType(int index) noexcept;
    void setDeferred(bool on) noexcept { deferred = on; }
    // The runs eight samples a vector (the processor's choice; false: four), for tests that hold
    // the two forms side by side.
    void setWideRuns(bool on) noexcept;

    // Zeroes both lines, write indices, reflection outputs and the fade gain.
    void clear() noexcept;
    // feedLeft/Right carry the input on entry and the late-reverb feed on return; reflLeft/Right
    // receive the reflections only while the taps are active. With feedRuns, where no fade runs,
    // the block is one chunk and both channels' feeds lie in one run of their lines, feedRuns[c]
    // points at channel c's feed backwards in time (sample frames - 1 - j at feedRuns[c][j],
    // valid until the next process) and feedLeft/Right keep the input; else both are null and
    // the feed is written as above.
    void process(float* feedLeft, float* feedRight, float* reflLeft, float* reflRight, int64_t frames,
                 const float** feedRuns = nullptr) noexcept;

    // ---- state, for the owner and tests -----------------------------------------------------------
    bool tapsActive() const noexcept { return taps; }
    bool isFading() const noexcept { return fading; }
    bool hasPendingChange() const noexcept { return fading || requestCount != appliedCount; }
    float fadeLevel() const noexcept { return level; }
    float fadeGain() const noexcept { return fadeG; }
    int type() const noexcept { return typeIndex; }
    float spread() const noexcept { return spreadValue; }
    const ReflectionLine& line(int channel) const noexcept { return lines[static_cast<std::size_t>(channel & 1)]; }

private:
    // Changes the requested values through `change`, then counts the request (deferred) or
    // applies it at once.
    template <class Change>
    void request(Change change) noexcept;
    void updatePattern() noexcept;
    void endBlock() noexcept;
    int32_t delaySamples(float x) const noexcept;

    float rate = 44100.0f;
    float spreadValue = 1.0f;
    int typeIndex = 0;
    float fadeG = 0.0f;
    float fadeOffset = 0.0f;
    float fadeScale = 0.0f;
    bool fading = false;
    int32_t requestCount = 0;
    int32_t appliedCount = 0;
    float level = 0.0f;
    float fadeCoefficient = 89.37601f / 44100.0f;
    float fadeTarget = -0.2f;
    bool busy = false;
    bool deferred = true;
    bool taps = true;
    bool applyPending = false;
    bool wide = false;
    std::array<ReflectionLine, 2> lines;
    static constexpr int kChunk = 64;
};

} // namespace Vantor::Q6Z
