/*
 * Sets the gain, step and finished flag from which `nextFadeGain` then moves the voice sample by
 * sample.
 */
#include "framework/core/IVoiceWithFadeout.h"

namespace Halvern {

void IVoiceWithFadeout::start() noexcept {
    IVoice::start();
    finished = false;
    fadeGain = 1.0f;
    fadeStep = 0.0f;
}

void IVoiceWithFadeout::startFadeOut(float step) noexcept {
    if (step == 0.0f) {
        finished = true;
        fadeGain = 0.0f;
        fadeStep = 0.0f;
        return;
    }
    fadeStep = step;
}

void IVoiceWithFadeout::startFadeIn(float step) noexcept {
    fadeGain = 0.0f;
    // `nextFadeGain` subtracts the step, so 1/128 is stored as -1/128 and the gain rises to 1 in
    // 128 samples.
    fadeStep = -step;
}

void IVoiceWithFadeout::resetFade() noexcept {
    finished = false;
    fadeGain = 1.0f;
}

} // namespace Halvern
