// SynthMulti: the block start, the insert chain, the pitch send and the delay with its feedback
// path and auto-clear (the first per-sample pass).
#include <algorithm>
#include <cmath>

#include "dsp/effects/multi/SynthMulti.h"

namespace Vantor::Q6Z {

namespace {

// Reads a line `d` samples behind the write index w; |d| < n, so one wrap suffices. A negative d
// reads ahead of the write index: the line's oldest content.
inline float synthMultiTap(const float* line, int32_t n, int32_t w, int32_t d) noexcept {
    // With n = 1000, w = 10 and d = 30, k is −20 and wraps to 980; with w = 998 and d = −5, k is
    // 1003 and wraps to 3.
    int32_t k = w - d;
    if (k < 0)
        k += n;
    else if (k >= n)
        k -= n;
    return line[k];
}

// The feedback path's soft clip of one sample at threshold t with the knee constants.
inline float synthMultiSoftClip(float v, float t, float knee, float a, float b, float c) noexcept {
    // Works on v relative to t: linear below 1 − knee, flat at ±t above 1 + knee, and a quadratic
    // between. With knee 1, a −0.25, b 1, c 0 and t 4, an input of 4 gives 0.75 · 4 = 3, and 8 or
    // more gives 4.
    const float y = v / t;
    const float magnitude = std::fabs(y);
    const float sign = y < 0.0f ? -1.0f : 1.0f;
    float out = y;
    if (magnitude > 1.0f + knee)
        out = sign;
    else if (magnitude > 1.0f - knee)
        out = sign * ((a * magnitude + b) * magnitude + c);
    return out * t;
}

} // namespace

void SynthMulti::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (lineLeft.empty() || insertPair[0] == nullptr) { // never prepared with a stream
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    // A null status gets a local word starting at 0, so the input then counts as not silent and
    // the slices can write flags freely.
    uint64_t local = 0;
    uint64_t* flags = status != nullptr ? status : &local;
    const uint64_t callerSilent = *flags & kInputSilent;
    // The block arrays hold one stream block: a longer call renders slice by slice, each slice
    // seeing the caller's input flag.
    forEachSlice(frames, offset, [&](int n, int at) {
        *flags = (*flags & ~kInputSilent) | callerSilent;
        renderSlice(inputs, outputs, n, flags, at);
    });
}

// Zeroes the delay and pre-delay lines and the feedback path's filter memories: a high-pass
// state left charged by the last sound would otherwise write its decay into the cleared lines,
// and they would sound again one delay later.
void SynthMulti::clearLines() noexcept {
    // The reverb tank and the write positions are left alone, so a reverb already sounding rings
    // on.
    for (std::vector<float>* line : {&lineLeft, &lineRight, &preLeft, &preRight})
        std::fill(line->begin(), line->end(), 0.0f);
    lowPassState[0] = lowPassState[1] = 0.0f;
    resonance.reset();
    feedbackHighPass.reset();
}

void SynthMulti::renderSlice(float** inputs, float** outputs, int frames, uint64_t* flags, int offset) noexcept {
    // Handled before the tail check, so that a clear also takes effect in a silent slice that
    // returns early.
    if (clearRequest) {
        clearRequest = false;
        clearLines();
    }
    const uint64_t callerFlags = *flags;
    if (!continueTail(callerFlags, frames)) {
        // Silent input and the tail has run out: the output stays as it is and is marked silent;
        // the values land on their targets (the feedback amount keeps its glide).
        *flags |= kOutputSilent;
        if (recompute)
            computeDelayTimes();
        const float feedbackNow = feedback.current;
        settleGlides();
        feedback.current = feedbackNow;
        if (layout.meters)
            clearMeters();
        return;
    }
    *flags &= ~kOutputSilent;
    if (recompute)
        computeDelayTimes();
    beginSmoothing();

    for (int c = 0; c < 2; ++c)
        std::copy(inputs[c] + offset, inputs[c] + offset + frames, insertPair[c]);
    // The slot order is the signal order, so reordering the Slot enum would reorder the chain. The
    // two equaliser slots lie beyond kFlangerSlot and are not run here. Each slot gets fresh
    // flags, so no silence mark passes from one to the next.
    for (int s = kDistortionSlot; s <= kFlangerSlot; ++s) {
        uint64_t slotFlags = 0;
        slots[static_cast<std::size_t>(s)].process(insertPair, insertPair, frames, &slotFlags, 0);
    }
    // The shifter works on a copy, because the delay pass still needs the unshifted signal in
    // insertPair.
    for (int c = 0; c < 2; ++c)
        std::copy(insertPair[c], insertPair[c] + frames, pitchPair[c]);
    uint64_t pitchFlags = 0;
    shifter->process(pitchPair, pitchPair, frames, &pitchFlags, 0);

    runDelayPass(inputs, frames, offset);
    for (int c = 0; c < 2; ++c)
        std::copy(delayOut[c], delayOut[c] + frames, reverbPair[c]);
    tank.process(reverbPair[0], reverbPair[1], frames);
    runReturnPass(outputs, frames, offset);
    finishBlock(outputs, frames, flags, callerFlags, offset);
}

void SynthMulti::beginSmoothing() noexcept {
    const float k = smoothingCoefficient;
    for (SynthMultiGlide* g :
         {&feedback, &delayThrough, &delayTaps, &reverbThrough, &reverbWet, &wetEqOn, &lowShelfA, &highShelfA,
          &lowPassFrequency, &returnWidth, &balanceLeft, &balanceRight, &compensation, &outWidth, &outGain})
        g->begin(k);
    for (SynthMultiGlide& g : tapGains)
        g.begin(k);
    // The step is fixed for the slice and shrinks as fadeIn nears 1, so it alone would not quite
    // arrive. With k = 0.001 and fadeIn = 0.9995 the step is 5e-7, below the limit, and fadeIn
    // lands on 1.
    fadeInStep = k * (1.0f - fadeIn);
    if (std::fabs(fadeInStep) < 1e-6f) {
        fadeIn = 1.0f;
        fadeInStep = 0.0f;
    }
}

// Moves a triangle LFO between −1 and 1. The sign of lfoSignedIncrement holds the direction, so a
// new rate takes effect without turning the sweep round.
void SynthMulti::controlTick() noexcept {
    lfoSignedIncrement = lfoSignedIncrement < 0.0 ? -lfoIncrement : lfoIncrement;
    lfoPhase += lfoSignedIncrement;
    if (lfoPhase > 1.0) {
        lfoPhase = 1.0;
        lfoSignedIncrement = -lfoSignedIncrement;
    } else if (lfoPhase < -1.0) {
        lfoPhase = -1.0;
        lfoSignedIncrement = -lfoSignedIncrement;
    }
    const float u = std::clamp(resonanceNormalised + static_cast<float>(lfoPhase) * lfoDepth, 0.0f, 1.0f);
    // Maps 0..1 to 100 Hz..10 kHz on a logarithmic scale: u = 0.5 gives 1000 Hz. The filter is
    // redesigned only when the frequency or amount has changed.
    const float f = 100.0f * std::pow(100.0f, u);
    if (f != designedFrequency || resonanceAmount != designedAmount) {
        designedFrequency = f;
        designedAmount = resonanceAmount;
        resonance.setPeak(false, f, std::sqrt(resonanceAmount), 0.8f, 1.0f, rate());
    }
}

// The clip and limiter follow the filters, so they also hold down resonance peaks before these
// reach the lines; the loop gain can exceed 1. The limiter sees the signal divided by limitScale:
// at threshold and scale 4, a fully clipped 4 enters as 1 and is scaled back afterwards.
void SynthMulti::processFeedbackPair(float& left, float& right) noexcept {
    float* channel[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
        float& v = *channel[c];
        lowPassState[c] += (v - lowPassState[c]) * lowPassCoefficient;
        v = lowPassState[c] * lowPassBlend + v * (1.0f - lowPassBlend);
    }
    resonance.processStereoSmoothed(&left, &right, left, right);
    feedbackHighPass.processOnePoleStereoSmoothed(&left, &right, left, right);
    for (float* v : channel)
        *v = synthMultiSoftClip(*v, clipThreshold, clipKnee, clipA, clipB, clipC) / limitScale;
    feedbackLimiter->processStereoSample(left, right);
    left *= limitScale;
    right *= limitScale;
}

// For each sample, reads the taps, mixes the output, follows the envelope and onsets, then writes
// the lines. New input joins before processFeedbackPair, so even the first repeat is filtered,
// clipped and limited.
void SynthMulti::runDelayPass(float** inputs, int frames, int offset) noexcept {
    const auto n = static_cast<int32_t>(lineLeft.size());
    const float* lineL = lineLeft.data();
    const float* lineR = lineRight.data();
    const float width = value(kTapWidth);
    const bool cross = tapMode == kCross;
    if (layout.meters)
        for (int c = 0; c < 2; ++c) {
            float peakIn = 0.0f;
            for (int i = 0; i < frames; ++i)
                peakIn = std::max(peakIn, std::fabs(inputs[c][offset + i]));
            meters[static_cast<std::size_t>(kInputLeft + c)].raise(peakIn);
        }
    for (int i = 0; i < frames; ++i) {
        // The countdown carries over between slices, so the control rate does not depend on the
        // block size.
        if (--controlCountdown <= 0) {
            controlCountdown = controlInterval;
            controlTick();
        }
        // A new target waits for the running fade to end. Going from 100 to 200, the wrap sets
        // previous to 100 and current to 200 with weight 0, so the output stays continuous and
        // then fades across. Unchanged lengths fade between equal taps, which is inaudible.
        tapFade += tapFadeIncrement;
        if (tapFade > 1.0f) {
            tapFade = 0.0f;
            for (TapLength& t : taps) {
                t.previous = t.current;
                t.current = t.target;
            }
        }
        const float r = tapFade;
        float tapped[kNumTaps][2];
        // writeIndex still names the last sample written, so distance 0 reads the previous sample.
        // Advancing it before these reads would shift each tap by one.
        for (int k = 0; k < kNumTaps; ++k) {
            const TapLength& t = taps[static_cast<std::size_t>(k)];
            tapped[k][0] = synthMultiTap(lineL, n, writeIndex, t.current) * r +
                           synthMultiTap(lineL, n, writeIndex, t.previous) * (1.0f - r);
            tapped[k][1] = synthMultiTap(lineR, n, writeIndex, t.current) * r +
                           synthMultiTap(lineR, n, writeIndex, t.previous) * (1.0f - r);
        }
        const float gAL = tapGains[0].advance(), gAR = tapGains[1].advance();
        const float gBL = tapGains[2].advance(), gBR = tapGains[3].advance();
        float outL = tapped[kTapA][0] * gAL + tapped[kTapB][0] * gBL;
        float outR = tapped[kTapA][1] * gAR + tapped[kTapB][1] * gBR;
        writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
        // Width scales only the side part of the output, not the feedback. Left 1, right 0 and
        // width 0.5 give 0.75 and 0.25.
        if (cross) {
            const float m = (outL + outR) * 0.5f, s = (outL - outR) * 0.5f * width;
            outL = m + s;
            outR = m - s;
        }
        const float dryL = insertPair[0][i], dryR = insertPair[1][i];
        const float pL = dryL * pitchDry + pitchPair[0][i] * pitchDepth;
        const float pR = dryR * pitchDry + pitchPair[1][i] * pitchDepth;
        const float xL = pitchIntoDelay ? pL : dryL;
        const float xR = pitchIntoDelay ? pR : dryR;

        // The louder channel, times three, drives a hold that rises at once and falls slowly, and
        // a second stage smooths it. The small offset keeps e above zero in silence.
        const float e = 3.0f * std::max(std::fabs(xR), std::fabs(xL) + 1e-8f);
        if (e > envelopeHeld)
            envelopeHeld = e;
        else
            envelopeHeld += (e - envelopeHeld) * envelopeFall;
        envelopeOutput +=
            (envelopeHeld - envelopeOutput) * (envelopeHeld > envelopeOutput ? envelopeRise : envelopeFall);
        envelopeBlock[i] = envelopeOutput;

        if (autoClear) {
            const float h = clearHighPass.processOnePole((xL + xR) * 0.5f);
            if (h > peak)
                peak = h;
            else
                peak += (h - peak) * peakFall;
            fastFollower += (peak - fastFollower) * fastCoefficient;
            slowFollower += (peak - slowFollower) * slowCoefficient;
            // The floor on slowFollower keeps the ratio from firing on near silence. At threshold
            // 3, fast 0.31 over slow 0.1 gives 3.1 and fires; raising slow to fast then resets the
            // ratio to 1, so the same onset does not fire again on the next sample.
            if (slowFollower > 0.0001f && fastFollower > slowFollower &&
                fastFollower / slowFollower > clearThresholdValue) {
                slowFollower = fastFollower;
                triggerValue.store(1.0f, std::memory_order_relaxed);
                triggerReads.store(5, std::memory_order_relaxed);
                // At least one sample, so that the gate always reopens.
                gateCountdown = std::max(1, mainLength * (cross ? 2 : 1));
                gateTarget = 0.0f;
            }
        }
        gate += (gateTarget - gate) * gateCoefficient;
        // The gate scales the amount before feedbackGain, so a closed gate still leaves a loop
        // gain of 0.001.
        const float fb = (envelopeOutput * envToFeedback + feedback.advance()) * gate;
        if (gateCountdown > 0 && --gateCountdown == 0)
            gateTarget = 1.0f;
        const float g = feedbackGain(fb);
        fadeIn = std::min(1.0f, fadeIn + fadeInStep);

        float wL, wR;
        // In Cross the input enters the left line only, left feeds right and right feeds left, so
        // repeats alternate sides. The gain applies once per round trip of two passes, which is
        // why the gate stays shut for twice mainLength.
        if (cross) {
            wL = (tapped[kFeedbackTap][1] * g + xL) * fadeIn;
            wR = tapped[kFeedbackTap][0] * fadeIn;
        } else {
            wL = (tapped[kFeedbackTap][0] * g + xL) * fadeIn;
            wR = (xR + tapped[kFeedbackTap][1] * g) * fadeIn;
        }
        processFeedbackPair(wL, wR);
        lineLeft[static_cast<std::size_t>(writeIndex)] = wL;
        lineRight[static_cast<std::size_t>(writeIndex)] = wR;

        // The through path takes the pitch mix even when the delay's input does not. It is also
        // stored apart from the taps in throughOut.
        const float through = delayThrough.advance();
        const float tapsGain = delayTaps.advance();
        throughOut[0][i] = pL * through;
        throughOut[1][i] = pR * through;
        delayOut[0][i] = outL * tapsGain + throughOut[0][i];
        delayOut[1][i] = outR * tapsGain + throughOut[1][i];
    }
    // Published once per slice, so a display reads the value at the slice's end.
    envelopeShown.store(envelopeOutput, std::memory_order_relaxed);
}

} // namespace Vantor::Q6Z
