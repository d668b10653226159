#pragma once
// Vantor::Q6Z::DiffuserLine: the kernel of the two diffused delays. One circular buffer holds
// four allpass diffusers (coefficient 0.5, lengths a share of the shorter tap) followed by the
// main delay line that a left and a right tap read. The feedback (the longer tap) passes a
// damping low-pass and the diffusers. New lengths are never applied while echoes sound: a change
// fades the caller's output to dry, clears the buffer at the midpoint, takes the new lengths and
// fades back in (about 31 ms each way at the usual step of 32 / rate).
//
// Also the 17-item note list of the two delays and its divisors.
//
// Threading: allocate runs while the owner is not processing; everything else on the owner's
// audio thread.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

// "1/64|1/32|1/16T|1/32D|1/16|1/8T|..|1/4|1/2T|1/4D|2/4|4/4T|3/4|4/4"; the product's names of
// these lengths ("1/16 T", "1/2", "1 bar") read as the same notes.
const xrParameterTypeString& diffuserDivisionType();
// The delay of the note whose normalised value is `x`, in samples at `samplesPerBeat`: 0 for a
// tempo that gives no length (not positive or not a number).
float diffuserDivisionFrames(float x, double samplesPerBeat) noexcept;

class DiffuserLine {
public:
    // Sizes the buffer for `seconds` at `rate` plus `spare` unused samples (zeroed with it) and
    // zeroes it; keeps the old buffer when the size is the same.
    void allocate(float rate, float seconds, int32_t spare);
    int32_t length() const noexcept { return size; }
    bool allocated() const noexcept { return size > 0 && !buffer.empty(); }

    // New targets from a base delay of `frames` at `rate` (halved until it fits; a length that
    // is not positive or not a number counts as the shortest time, 1 ms) and the squared
    // diffusion (a spread of up to 40 ms). A change of the
    // lengths or of the diffusion starts a crossfade at the next frame.
    void setTargets(float frames, float rate, float diffusion) noexcept;
    void setFeedback(float gain) noexcept { feedbackGain = gain; }
    void setDamping(float value, float rate) noexcept;
    // After allocate: damping state and crossfade at rest, the targets applied.
    void settle() noexcept;
    void setFadeStep(float step) noexcept { fadeStep = step; }

    int32_t leftDelay() const noexcept { return appliedLeft; }
    int32_t rightDelay() const noexcept { return appliedRight; }
    int32_t targetLeft() const noexcept { return left; }
    int32_t targetRight() const noexcept { return right; }
    bool fading() const noexcept { return fadingOut || fadingIn; }

    // Runs `frames` frames. For each, `voice(m, dL, dR, fading, g)` gets the two tap values and
    // the crossfade state (g: 0 = processed, 1 = dry), writes its outputs and answers the
    // input sum (left + right) that feeds the line.
    template <class Voice>
    void render(int frames, Voice&& voice) noexcept;

private:
    std::vector<float> buffer;
    int32_t size = 0;
    int32_t write = 0;
    int32_t left = 0, right = 0, appliedLeft = 0, appliedRight = 0;
    float diffusion = 0.0f, appliedDiffusion = 0.0f;
    float feedbackGain = 0.0f, damping = 1.0f, dampState = 0.0f;
    float fadeStep = 0.0f, g = 0.0f;
    uint32_t changes = 0, applied = 0;
    bool fadingOut = false, fadingIn = false;
};

template <class Voice>
void DiffuserLine::render(int frames, Voice&& voice) noexcept {
    if (!allocated() || frames <= 0)
        return;
    const int32_t len = size;
    auto ahead = [len](int32_t p, int32_t by) { return p + by >= len ? p + by - len : p + by; };
    const float e =
        static_cast<float>(appliedLeft < appliedRight ? appliedLeft : appliedRight) * 0.4f * appliedDiffusion;
    int32_t p[5];
    p[0] = write;
    p[1] = ahead(p[0], static_cast<int32_t>(0.3747f * e) + 1);
    p[2] = ahead(p[1], static_cast<int32_t>(0.2823f * e) + 1);
    p[3] = ahead(p[2], static_cast<int32_t>(0.7309f * e) + 1);
    p[4] = ahead(p[3], static_cast<int32_t>(e) + 1);
    int32_t rL = ahead(p[0], appliedLeft), rR = ahead(p[0], appliedRight);
    const bool leftLonger = appliedLeft > appliedRight;
    float* b = buffer.data();
    for (int m = 0; m < frames; ++m) {
        if (!fadingOut && !fadingIn && changes != applied) {
            fadingOut = true;
            g = 0.0f;
        }
        const float dL = b[rL], dR = b[rR];
        const bool fade = fadingOut || fadingIn;
        const float inputSum = voice(m, dL, dR, fade, g);
        const float d = leftLonger ? dL : dR;
        float s = dampState + damping * (inputSum * 0.5f + 1e-8f + feedbackGain * d - dampState);
        dampState = s;
        if (fade)
            s *= 1.0f - g;
        float u = s;
        for (int k = 1; k <= 4; ++k) {
            const float v = b[p[k]] - 0.5f * u;
            b[p[k - 1]] = u + 0.5f * v;
            u = v;
        }
        b[p[4]] = u;
        for (int32_t& q : p)
            q = q == 0 ? len - 1 : q - 1;
        rL = rL == 0 ? len - 1 : rL - 1;
        rR = rR == 0 ? len - 1 : rR - 1;
        if (fadingOut) {
            g += fadeStep;
            if (g > 0.999f) {
                std::fill(buffer.begin(), buffer.end(), 0.0f);
                g = 1.0f;
                fadingOut = false;
                fadingIn = true;
                applied = changes;
                appliedDiffusion = diffusion;
                appliedLeft = left;
                appliedRight = right;
            }
        } else if (fadingIn) {
            g -= fadeStep;
            if (g < 0.001f) {
                g = 0.0f;
                fadingIn = false;
            }
        }
    }
    write = p[0];
}

} // namespace Vantor::Q6Z
