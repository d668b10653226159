#pragma once
// Halvern::Dsp::MSEG: a multi-segment envelope generator advanced tick by tick (tick,
// tickBlock) or many ticks at once (advanceBy).
//
// N segments, each a ramp over a whole number of ticks from where the previous one ended to
// its level (a tick is whatever unit the owner counts lengths in: a control tick, a sample),
// shaped by `Shaper(phase, curve)` (phase 0..1, curve the segment's amount). One
// segment may be held while the gate is on (the sustain); the last segment is the release,
// which ends the envelope (finished) unless looping wraps to segment 0 while the gate is on.
// The envelope always starts again from rest (idleValue), whatever it was doing.
//
// Settings (levels, curves, lengths, sustainSegment, loopEnd) are written by the owner; the
// owner also adjusts a running segment when its length changes (retime).
//
// Threading: one kernel belongs to one voice, touched by the thread that renders it; no
// allocation, no lock.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Halvern::Dsp {

template <int N, typename T, T (*Shaper)(T, T)>
class MSEG {
public:
    static constexpr int kNumSegments = N;
    static constexpr int kLast = N - 1;
    static constexpr int kNoLoop = 9999999;

    virtual ~MSEG() = default;

    bool gate = false;
    bool finished = false;
    bool running = false;
    int segment = 0;
    int sustainSegment = -1;
    int loopEnd = kNoLoop;
    T rampStart = 0;
    T rampEnd = 0;
    T rampStep = 0;
    T progress = 0;
    T phase = 0;
    T curve = 1;
    int ticksLeft = 0;
    T levels[N] = {};
    T curves[N] = {};
    int lengths[N] = {};
    T segmentStartValue = 0;
    T segmentDelta = 0;
    T idleValue = 0;
    T finalValue = 0;

    // The current value of the running segment.
    T currentValue() const noexcept { return segmentStartValue + progress * segmentDelta; }

    // One control tick; answers the envelope's value.
    T tick() noexcept {
        if (!running)
            return idleValue;
        if (segment == sustainSegment && gate)
            return levels[segment];
        if (ticksLeft > 0) {
            --ticksLeft;
            phase = T(1) - static_cast<T>(ticksLeft) * rampStep;
            progress = rampStart + (rampEnd - rampStart) * Shaper(phase, curve);
            if (ticksLeft > 0)
                return currentValue();
        }
        return advance();
    }

    // n control ticks into out[0..n): the same values as n calls of tick(). While the running
    // ramp has more than n ticks left (the common case: a block inside an attack, decay or
    // release), the ticks are computed in one branch-free loop the compiler vectorises; each
    // lane does tick()'s exact operations, so the values are bit for bit those of tick().
    void tickBlock(T* out, int n) noexcept {
        if (running && !(segment == sustainSegment && gate) && ticksLeft > n && n > 0) {
            const int last = ticksLeft - 1;
            const T step = rampStep;
            const T from = rampStart;
            const T span = rampEnd - rampStart;
            const T c = curve;
            const T start = segmentStartValue;
            const T delta = segmentDelta;
            for (int i = 0; i < n; ++i) {
                const T ph = T(1) - static_cast<T>(last - i) * step;
                const T pr = from + span * Shaper(ph, c);
                out[i] = start + pr * delta;
            }
            ticksLeft -= n;
            phase = T(1) - static_cast<T>(ticksLeft) * step;
            progress = from + span * Shaper(phase, c);
            return;
        }
        for (int i = 0; i < n; ++i)
            out[i] = tick();
    }

    // Advances the envelope by `n` ticks of time at once and answers its value then: the same
    // state and value, bit for bit, as n calls of tick() while every segment it meets has a
    // length. A zero-length segment takes no time here (tick() spends one tick on it), so an
    // owner that counts lengths in samples and advances by a control block's samples per tick
    // reads the exact-time envelope at each tick's time. What is left of n when a segment ends
    // goes on into the following ones; the sustain holds while the gate is on; the release
    // ends the envelope (finished) unless looping wraps. Per call it costs one step per segment
    // it crosses, not one per tick of time.
    T advanceBy(int n) noexcept {
        if (!running)
            return idleValue;
        int left = std::max(n, 0);
        // Passes that took no time (zero-length segments only): a loop of nothing but such
        // segments would otherwise never use up `left`.
        int emptyPasses = 0;
        for (;;) {
            if (segment == sustainSegment && gate)
                return levels[segment];
            if (ticksLeft > left) {
                ticksLeft -= left;
                phase = T(1) - static_cast<T>(ticksLeft) * rampStep;
                progress = rampStart + (rampEnd - rampStart) * Shaper(phase, curve);
                return currentValue();
            }
            const bool tookTime = ticksLeft > 0;
            if (tookTime) {
                left -= ticksLeft;
                ticksLeft = 0;
                phase = T(1);
                progress = rampStart + (rampEnd - rampStart) * Shaper(phase, curve);
                emptyPasses = 0;
            }
            const T v = advance();
            if (finished || left == 0 || (!tookTime && ++emptyPasses > N))
                return v;
        }
    }

    // Starts from rest in the delay (segment 0) or, when it has no length, in segment 1.
    void start() noexcept {
        running = true;
        const int k = lengths[0] != 0 ? 0 : 1;
        segment = k;
        rampStart = idleValue;
        rampEnd = levels[k];
        progress = idleValue;
        phase = 0;
        curve = curves[k];
        ticksLeft = lengths[k];
        rampStep = inverse(lengths[k]);
        segmentStartValue = 0;
        segmentDelta = levels[k] - idleValue;
        gate = true;
        finished = false;
    }

    // The value a restart begins at: 0 when the delay has a length, otherwise the level of the
    // last of the leading run of zero-length segments.
    T startLevel() const noexcept {
        if (lengths[0] != 0)
            return 0;
        T v = 0;
        for (int k = 0; k < N && lengths[k] == 0; ++k)
            v = levels[k];
        return v;
    }

    // Gate off and into the last segment from the current value.
    void release() noexcept {
        gate = false;
        const T c = currentValue();
        segmentStartValue = c;
        segmentDelta = finalValue - c;
        progress = 0;
        phase = 0;
        segment = kLast;
        curve = curves[kLast];
        ticksLeft = lengths[kLast];
        rampStart = 0;
        rampEnd = 1;
        rampStep = inverse(lengths[kLast]);
    }

    // A new length for segment k: a running segment k goes on from its present progress to
    // its target over the changed remaining time, never fewer than `minimumTicks`.
    void retime(int k, int newLength, int minimumTicks) noexcept {
        if (running && segment == k) {
            const int64_t left = static_cast<int64_t>(ticksLeft) - lengths[k] + newLength;
            ticksLeft = static_cast<int>(std::clamp<int64_t>(left, minimumTicks, INT32_MAX));
            rampStart = progress;
            rampEnd = 1;
            phase = 0;
            rampStep = inverse(ticksLeft);
        }
        lengths[k] = newLength;
    }

private:
    // 1 / n; infinite for a zero-length segment (never used: such a segment has no ticks).
    static T inverse(int n) noexcept {
        return n != 0 ? T(1) / static_cast<T>(n) : std::numeric_limits<T>::infinity();
    }

    void setUp(int k, T from) noexcept {
        ticksLeft = lengths[k];
        rampStart = 0;
        rampEnd = 1;
        progress = 0;
        phase = 0;
        curve = curves[k];
        rampStep = inverse(lengths[k]);
        segmentDelta = levels[k] - from;
    }

    T advance() noexcept {
        int b = segment;
        for (;;) {
            const T v = levels[b];
            segmentStartValue = v;
            if (b == kLast && (!gate || loopEnd == kNoLoop)) {
                finished = true;
                return finalValue;
            }
            const int next = b + 1;
            segment = next;
            if (next >= loopEnd) {
                segment = 0;
                setUp(0, v);
                return v;
            }
            if (next == sustainSegment || lengths[next] != 0) {
                setUp(next, v);
                return v;
            }
            b = next;
        }
    }
};

} // namespace Halvern::Dsp
