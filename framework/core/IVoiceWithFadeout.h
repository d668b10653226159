#pragma once
// A voice that can fade in and out: the base of every module voice.
//
// The gain moves by `fadeStep` once per sample (`nextFadeGain`, called by the owner while the
// voice fades) and the signal is multiplied by the square of the gain. A positive step fades out,
// a negative one fades in; reaching 0 finishes the voice. With the default step of 1/128 a fade
// lasts 128 samples.
//
// Threading: audio thread (see IVoice).

#include "framework/core/IVoice.h"

namespace Halvern {

class IVoiceWithFadeout : public IVoice {
public:
    explicit IVoiceWithFadeout(IVoiceOwner* owner) noexcept : IVoice(owner) {}

    // Also clears `finished` and any fade (gain 1, step 0).
    void start() noexcept override;
    bool isFinished() const noexcept override { return finished; }
    bool isFadingOut() const noexcept override { return fadeStep > 0.0f; }
    bool isFadingIn() const noexcept { return fadeStep < 0.0f; }

    // A step of exactly 0 ends the voice at once (finished, gain 0); any other step starts
    // the fade from the current gain.
    virtual void startFadeOut(float step) noexcept;
    // From gain 0 up to 1 by `step` per sample.
    virtual void startFadeIn(float step) noexcept;
    // Not finished, gain 1; the step stays as it is.
    virtual void resetFade() noexcept;

    // Moves the gain one step: below 0 it finishes the voice (gain 0, step 0), above 1 it
    // settles at 1 (step 0). Answers the squared gain to apply to this sample.
    float nextFadeGain() noexcept {
        float g = fadeGain - fadeStep;
        if (g < 0.0f) {
            finished = true;
            fadeStep = 0.0f;
            g = 0.0f;
        } else if (g > 1.0f) {
            fadeStep = 0.0f;
            g = 1.0f;
        }
        fadeGain = g;
        return g * g;
    }

    bool finished = false;
    float fadeGain = 1.0f;
    // > 0 fading out, < 0 fading in, 0 steady.
    float fadeStep = 0.0f;
    // The step owners use when they start a fade without choosing one.
    float defaultFadeStep = 1.0f / 128.0f;
};

} // namespace Halvern
