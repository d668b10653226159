#pragma once
// Vantor::Q6Z::TankChangeFade: how a late-reverb tank (the stereo reverb's ReverbTank, the
// animated reverb's AnimatedReverbTank) takes the settings that move its lines, density and room
// size. Outside deferred mode (while the owner loads its values) a request applies at once. In
// deferred mode it is counted, and at the end of the next block the tank fades its network down
// (the level falls from 1 toward −0.2 and stops at exactly 0, the gain runs from 1 to 1e-5), takes
// the latest requested values together at that silent point and fades back up; a request made
// during the fade-in starts another cycle after it.
//
// The tank keeps its values and what depends on them; this keeps the counters, the fade and its
// gain.
//
// Threading: owned by one tank; everything runs on its processing thread (reset while it is not
// processing) and allocates nothing.

#include <cstdint>

#include "dsp/core/helpers/EqBand.h"

namespace Vantor::Q6Z {

class TankChangeFade {
public:
    // No fade, no request, gain 0; `coefficient` is the fade's step per sample.
    void reset(float coefficient) noexcept {
        rate = coefficient;
        fading = fadingOut = false;
        requestCount = appliedCount = 0;
        fadeLevel = fadeGain = offset = scale = 0.0f;
    }
    void setDeferred(bool on) noexcept { deferred = on; }
    bool isDeferred() const noexcept { return deferred; }

    // A request that `current` become x: `requested` takes it; deferred, it waits for the next
    // cycle (false), otherwise `current` takes it too (true: the owner updates what follows from it).
    bool request(float& current, float& requested, float x) noexcept {
        requested = x;
        if (deferred) {
            ++requestCount;
            return false;
        }
        current = x;
        return true;
    }

    // One sample of a running fade: its gain.
    float step() noexcept {
        fadeLevel = fadeLevelStep(fadeLevel, kEnd, rate);
        fadeGain = fadeLevel * scale + offset;
        return fadeGain;
    }

    // After each block: starts a fade-out when a request waits, ends a fade-in, and answers true
    // at the silent point of a fade-out, where the owner takes its requested values (the fade back
    // in starts with the next sample).
    bool endBlock() noexcept {
        if (!fading) {
            if (appliedCount != requestCount) {
                fading = fadingOut = true;
                fadeLevel = 1.0f;
                offset = 0.00001f;
                scale = 0.99999f;
            }
            return false;
        }
        if (fadeLevel != 0.0f)
            return false;
        if (!fadingOut) {
            fading = false;
            return false;
        }
        appliedCount = requestCount;
        fadeLevel = 1.0f;
        offset = 1.0f;
        scale = -0.99999f;
        fadingOut = false;
        return true;
    }

    // The gain and its ramp back to 0 (a cleared tank); the fade's state stays.
    void clearGain() noexcept { fadeGain = offset = scale = 0.0f; }

    bool isFading() const noexcept { return fading; }
    bool isFadingOut() const noexcept { return fadingOut; }
    // A request has not yet been taken.
    bool isWaiting() const noexcept { return appliedCount != requestCount; }
    float level() const noexcept { return fadeLevel; }
    float gain() const noexcept { return fadeGain; }

private:
    static constexpr float kEnd = -0.2f;

    float rate = 0.0f;
    float fadeLevel = 0.0f;
    float fadeGain = 0.0f;
    float offset = 0.0f;
    float scale = 0.0f;
    int32_t requestCount = 0;
    int32_t appliedCount = 0;
    bool fading = false;
    bool fadingOut = false;
    bool deferred = false;
};

} // namespace Vantor::Q6Z
