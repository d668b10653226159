#pragma once
// Vantor::Q6Z::ChangeFadeCycle: the change protocol of the surround reverb's kernels. Settings
// that move delay lines (room size, density, tap layout) are never applied under a running
// signal: a setter records its request, and at the end of the next block the owner fades its
// output down over about 20 ms (the envelope falls from 1 toward −0.2 and stops at exactly 0),
// applies every pending value at that silent point and fades back up. The gain runs from 1 down
// to `floor` and back (the tank keeps 1e-5 of its feedback so a tail survives the switch; the
// reflections go fully silent). A request made during a fade-out lands at the same silent point;
// one made during a fade-in starts another cycle after it.
//
// Threading: beginWrite / endWrite may run on a thread other than the owner's processing thread
// (a setter writing the owner's pending values between them); the request counter and the
// writing flag are atomics for that. Everything else runs on the processing thread.

#include <atomic>
#include <cstdint>

#include "dsp/core/helpers/EqBand.h"

namespace Vantor::Q6Z {

class ChangeFadeCycle {
public:
    // Clears the cycle (no fade, counters 0) for `rate` (at least 32000 Hz).
    void reset(float rate, float silentGain) noexcept {
        floor = silentGain;
        coefficient = 89.37601f / rate;
        fading = changeFading = false;
        fade = gainOffset = gainSlope = gain = 0.0f;
        requestCount.store(0, std::memory_order_relaxed);
        appliedCount = 0;
        writing.store(false, std::memory_order_relaxed);
    }

    // Brackets the writing of pending values; endWrite counts the request.
    void beginWrite() noexcept { writing.store(true, std::memory_order_release); }
    void endWrite() noexcept {
        writing.store(false, std::memory_order_release);
        requestCount.fetch_add(1, std::memory_order_acq_rel);
    }

    // One sample of a running fade: the gain for that sample.
    float step() noexcept {
        fade = fadeLevelStep(fade, -0.2f, coefficient);
        gain = fade * gainSlope + gainOffset;
        return gain;
    }

    // After each block: starts a fade-out when a request is waiting, ends a fade-in, and answers
    // true at the silent point of a fade-out, when the owner applies its pending values now.
    bool endBlock() noexcept {
        if (!fading) {
            if (appliedCount != requestCount.load(std::memory_order_acquire) &&
                !writing.load(std::memory_order_acquire)) {
                fading = changeFading = true;
                fade = 1.0f;
                gainOffset = floor;
                gainSlope = 1.0f - floor;
            }
            return false;
        }
        if (fade != 0.0f)
            return false;
        if (!changeFading) {
            fading = false;
            return false;
        }
        if (writing.load(std::memory_order_acquire))
            return false;
        appliedCount = requestCount.load(std::memory_order_acquire);
        fade = 1.0f;
        gainOffset = 1.0f;
        gainSlope = floor - 1.0f;
        changeFading = false;
        return true;
    }

    bool isFading() const noexcept { return fading; }
    bool isFadingOut() const noexcept { return fading && changeFading; }
    bool hasPendingChange() const noexcept {
        return fading || appliedCount != requestCount.load(std::memory_order_acquire);
    }
    float currentGain() const noexcept { return gain; }
    float level() const noexcept { return fade; }
    int32_t requests() const noexcept { return requestCount.load(std::memory_order_acquire); }
    int32_t applied() const noexcept { return appliedCount; }

private:
    std::atomic<int32_t> requestCount{0};
    std::atomic<bool> writing{false};
    int32_t appliedCount = 0;
    bool fading = false;
    bool changeFading = false;
    float fade = 0.0f;
    float coefficient = 89.37601f / 44100.0f;
    float gainOffset = 0.0f;
    float gainSlope = 0.0f;
    float gain = 0.0f;
    float floor = 0.0f;
};

} // namespace Vantor::Q6Z
