#pragma once
// The block loops of Vantor::Q6Z::EchoLine (included by EchoLine.h; templates on the ducker).
//
// Threading: the effect's processing thread.

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

template <class Ducker>
void EchoLine::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset, float k,
                       Ducker& ducker, int64_t& tailCounter, int64_t tailLength) noexcept {
    if (frames <= 0)
        return;
    if (line.empty()) {
        // No line (a rate that gives no frame): the input passes.
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    if (!isCrossfading() && current.wet == 0.0f && target.wet == 0.0f) {
        // Wet level 0: the output is the dry path whatever the line holds.
        if (status != nullptr && (*status & kInputSilent) != 0) {
            tailCounter = 0;
            *status |= kOutputSilent;
            renderDry(inputs, outputs, 0, offset); // no frames to write: only the line's next slice
            return;
        }
        renderDry(inputs, outputs, frames, offset);
        if (status != nullptr)
            *status &= ~kOutputSilent;
        ducker.clear();
        return;
    }
    if (wetIdle)
        wakeFromIdle();
    float fadeStep = (1.0f - inputGain) * k;
    if (std::fabs(fadeStep) < 1e-6f) {
        inputGain = 1.0f;
        fadeStep = 0.0f;
    }
    const bool mono = mode == kMono;
    const uint64_t entry = status != nullptr ? *status : 0;
    if (!isCrossfading()) {
        if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
            inputGain = 1.0f;
            ducker.clear();
            return;
        }
        if (mono)
            run<false, true>(inputs, outputs, frames, offset, k, fadeStep, ducker);
        else
            run<false, false>(inputs, outputs, frames, offset, k, fadeStep, ducker);
    } else if (mono) {
        run<true, true>(inputs, outputs, frames, offset, k, fadeStep, ducker);
    } else {
        run<true, false>(inputs, outputs, frames, offset, k, fadeStep, ducker);
    }
    if (status != nullptr) {
        *status &= ~kOutputSilent;
        keepTailWhileSounding(entry, outputs, frames, offset, tailCounter, tailLength);
    }
}

template <bool Crossfading, bool Mono, class Ducker>
void EchoLine::run(float** inputs, float** outputs, int frames, int offset, float k, float fadeStep,
                   Ducker& ducker) noexcept {
    float step = 0.0f;
    Levels increment;
    if constexpr (Crossfading) {
        step = k;
        if (k * static_cast<float>(frames) + crossfade > 1.0f)
            step = (1.0f - crossfade) / static_cast<float>(frames);
        if (crossfade == 0.0f) {
            lastTaken = changeCounter;
            newLeft = targetLeft;
            newRight = targetRight;
        }
        const float share = step / (1.0f - crossfade);
        increment.wet = (target.wet - current.wet) * share;
        increment.dry = (target.dry - current.dry) * share;
        increment.width = (target.width - current.width) * share;
        increment.feedbackLeft = (target.feedbackLeft - current.feedbackLeft) * share;
        increment.feedbackRight = (target.feedbackRight - current.feedbackRight) * share;
    }
    const int32_t n = cells();
    int32_t oL = readCell(oldLeft), oR = readCell(oldRight);
    int32_t nL = readCell(newLeft), nR = readCell(newRight);
    const bool oldLeftLonger = oldLeft > oldRight;
    const bool newLeftLonger = newLeft > newRight;
    float* const data = line.data();
    for (int i = offset; i < offset + frames; ++i) {
        const float inL = inputs[0][i];
        const float inR = inputs[1][i];
        float L = data[oL], R = data[oR];
        if constexpr (Crossfading) {
            crossfade += step;
            L += crossfade * (data[nL] - L);
            R += crossfade * (data[nR] - R);
            current.wet += increment.wet;
            current.dry += increment.dry;
            current.width += increment.width;
            current.feedbackLeft += increment.feedbackLeft;
            if constexpr (!Mono)
                current.feedbackRight += increment.feedbackRight;
        }
        highLeft += highCut * (L - highLeft);
        highRight += highCut * (R - highRight);
        lowLeft += lowCut * (highLeft - lowLeft);
        lowRight += lowCut * (highRight - lowRight);
        const float yL = highLeft - lowLeft;
        const float yR = highRight - lowRight;
        ducker.track(inL, inR);
        const float wet = current.wet * ducker.mixScale();
        const float feedbackScale = ducker.feedbackScale();
        const float t = current.width * (yL - yR);
        inputGain += fadeStep;
        if constexpr (Mono) {
            float tap = oldLeftLonger ? yL : yR;
            if constexpr (Crossfading)
                tap += crossfade * ((newLeftLonger ? yL : yR) - tap);
            const float w = inputGain * (current.feedbackLeft * feedbackScale * tap + 0.5f * (inL + inR)) + 1e-8f;
            data[writeIndex] = w;
            data[writeIndex + 1] = w;
        } else {
            const float p = current.feedbackLeft * feedbackScale * yL + 1e-8f + inL;
            const float q = current.feedbackRight * feedbackScale * yR + 1e-8f + inR;
            const float s = crossAmount * (p - q);
            data[writeIndex] = inputGain * (p - s);
            data[writeIndex + 1] = inputGain * (q + s);
        }
        outputs[0][i] = wet * (yL - t) + current.dry * inL;
        outputs[1][i] = wet * (yR + t) + current.dry * inR;
        writeIndex += 2;
        if (writeIndex >= n) {
            writeIndex = 0;
            dirtyCells = n;
        }
        for (int32_t* cell : {&oL, &oR}) {
            *cell += 2;
            if (*cell >= n)
                *cell -= n;
        }
        if constexpr (Crossfading)
            for (int32_t* cell : {&nL, &nR}) {
                *cell += 2;
                if (*cell >= n)
                    *cell -= n;
            }
    }
    dirtyCells = std::max(dirtyCells, writeIndex);
    if constexpr (Crossfading) {
        if constexpr (Mono)
            current.feedbackRight = target.feedbackRight;
        if (crossfade > 0.99f) {
            current = target;
            oldLeft = newLeft;
            oldRight = newRight;
            crossfade = 0.0f;
        }
    }
}

} // namespace Vantor::Q6Z
