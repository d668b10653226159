// AlgorithmicReverb: the block: input width and pre-delay, early reflections, the four-chain tail
// network, output width, the EQ and compressor slots, and the mix.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/effects/multi/AlgorithmicReverb.h"

namespace Vantor::Q6Z {

void AlgorithmicReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (lineLength == 0) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    if (spacingChanged) {
        spacingChanged = false;
        applyTapSpacing();
    }
    const uint64_t flags = status != nullptr ? *status : 0;
    // The hold counter keeps a flagged-silent input rendering while the tail can still sound.
    if ((flags & kInputSilent) != 0 && tailCounter < 1) {
        *status |= kOutputSilent;
        for (LevelMeter* meter : {&inPeakLeft, &inPeakRight, &outPeakLeft, &outPeakRight})
            meter->clear();
        return;
    }
    continueTail(flags, frames);
    if (status != nullptr)
        *status &= ~kOutputSilent;
    forEachSlice(frames, offset, [&](int n, int at) { renderSlice(inputs, outputs, n, at); });
    keepTailWhileSounding(flags, outputs, frames, offset, tailCounter, tailLength);
}

void AlgorithmicReverb::renderSlice(float** inputs, float** outputs, int frames, int offset) noexcept {
    for (Ramp* r : ramps())
        r->step = blockGlideStep(r->value, r->target, smoothingCoefficient);
    const float* left = inputs[0] + offset;
    const float* right = inputs[1] + offset;
    renderInputAndPreDelay(left, right, frames);
    // With the same buffers in and out the reflections replace their input.
    earlyReflections.process(wetLeft.data(), wetRight.data(), wetLeft.data(), wetRight.data(), frames);
    renderTail(frames);
    float* wetPair[2] = {wetLeft.data(), wetRight.data()};
    uint64_t slotFlags = 0;
    eqSlot.process(wetPair, wetPair, frames, &slotFlags, 0);
    compSlot.process(wetPair, wetPair, frames, &slotFlags, 0);
    renderOutput(left, right, outputs[0] + offset, outputs[1] + offset, frames);
}

void AlgorithmicReverb::renderInputAndPreDelay(const float* left, const float* right, int frames) noexcept {
    float peakL = 0.0f, peakR = 0.0f;
    const int32_t n = lineLength;
    for (int i = 0; i < frames; ++i) {
        const float L = left[i], R = right[i];
        const float w = inputWidth.next();
        const float mid = L + R, side = w * (L - R);
        const float wL = 0.5f * (mid + side), wR = 0.5f * (mid - side);
        inLeft[static_cast<size_t>(i)] = wL;
        inRight[static_cast<size_t>(i)] = wR;
        peakL = std::max(peakL, std::fabs(L));
        peakR = std::max(peakR, std::fabs(R));

        // Written before the reads, so that a delay of 0 passes the current sample.
        lineLeft[static_cast<size_t>(writePosition)] = wL;
        lineRight[static_cast<size_t>(writePosition)] = wR;
        int32_t a = writePosition - preDelayFrom;
        int32_t b = writePosition - preDelayTo;
        a += a < 0 ? n : 0;
        b += b < 0 ? n : 0;
        const float t = crossfade;
        const float pL = (1.0f - t) * lineLeft[static_cast<size_t>(a)] + t * lineLeft[static_cast<size_t>(b)];
        const float pR = (1.0f - t) * lineRight[static_cast<size_t>(a)] + t * lineRight[static_cast<size_t>(b)];
        crossfade += crossfadeStep;
        if (crossfade > 1.0f) {
            // The next crossfade starts from where this one ended, toward the latest target.
            preDelayFrom = preDelayTo;
            preDelayTo = preDelayTarget;
            crossfade = 0.0f;
        }
        writePosition = writePosition + 1 == n ? 0 : writePosition + 1;
        preLeft[static_cast<size_t>(i)] = pL;
        preRight[static_cast<size_t>(i)] = pR;

        const float direct = erDirect.next(), delayed = erPre.next();
        wetLeft[static_cast<size_t>(i)] = direct * wL + delayed * pL;
        wetRight[static_cast<size_t>(i)] = direct * wR + delayed * pR;
    }
    inPeakLeft.raise(peakL);
    inPeakRight.raise(peakR);
}

void AlgorithmicReverb::renderTail(int frames) noexcept {
    const float g = normalisationGain.load(std::memory_order_relaxed) * 0.7071f * decayGain;
    for (int i = 0; i < frames; ++i) {
        const auto s = static_cast<size_t>(i);
        if (--tapCounter <= 0) {
            tapCounter = tapPeriod;
            distanceCurrent += (distanceTarget - distanceCurrent) * tapSmoothing;
            for (DiffusionChain& chain : tails)
                chain.setTapPosition(distanceCurrent);
        }
        const float erL = wetLeft[s], erR = wetRight[s];
        const float direct = tailDirect.next(), fromER = tailER.next(), delayed = tailPre.next();
        // A tone 360 dB down rides on the tail's input: while the input is silent the chains and
        // their damping ring down toward zero without passing through the denormal range, where
        // every sample of the 100 s hold would cost many times its time.
        const float guard = denormalGuard.next();
        const float inL = direct * inLeft[s] + fromER * erL + delayed * preLeft[s] + guard;
        const float inR = direct * inRight[s] + fromER * erR + delayed * preRight[s] + guard;

        std::array<float, kChains> m{}, t{};
        tails[0].process(inL + feedback[0], &m[0], &t[0]);
        tails[1].process(inL + feedback[1], &m[1], &t[1]);
        tails[2].process(inR + feedback[2], &m[2], &t[2]);
        tails[3].process(inR + feedback[3], &m[3], &t[3]);

        const std::array<float, kChains> plain = {g * (m[0] - m[1]), g * (m[2] - m[3]), g * (-m[2] - m[3]),
                                                  g * (m[0] + m[1])};
        std::array<float, kChains> modulated = plain;
        // The vibratos run whether or not modulation is on, so that switching it crossfades.
        vibratoA->processFlutterSample(&modulated[0], &modulated[1]);
        vibratoB->processFlutterSample(&modulated[2], &modulated[3]);
        const float mod = modulation.next();
        for (size_t k = 0; k < kChains; ++k)
            feedback[k] = (1.0f - mod) * plain[k] + mod * modulated[k];
        lateDamping[0].processFirstOrderStereoSmoothed(&feedback[0], &feedback[1], feedback[0], feedback[1]);
        lateDamping[1].processFirstOrderStereoSmoothed(&feedback[2], &feedback[3], feedback[2], feedback[3]);

        const float er = erLevel.next(), tail = tailLevel.next();
        const float L = erL * er + tail * (chainLevel[0] * t[0] + chainLevel[1] * t[1]);
        const float R = erR * er + tail * (chainLevel[2] * t[2] + chainLevel[3] * t[3]);
        const float w = outputWidth.next();
        const float mid = L + R, side = w * (L - R);
        wetLeft[s] = 0.5f * (mid + side);
        wetRight[s] = 0.5f * (mid - side);
    }
}

void AlgorithmicReverb::renderOutput(const float* left, const float* right, float* outL, float* outR,
                                     int frames) noexcept {
    float peakL = 0.0f, peakR = 0.0f;
    for (int i = 0; i < frames; ++i) {
        const auto s = static_cast<size_t>(i);
        const float w = wet.next(), d = dry.next();
        // The inputs are read before the outputs are written: the call may run in place.
        float L = w * wetLeft[s] + d * left[i];
        float R = w * wetRight[s] + d * right[i];
        // The tail's last ringing, once the input is silent, passes through the denormal range:
        // such values leave as zero, so no later stage computes with them.
        if (std::fabs(L) < FLT_MIN)
            L = 0.0f;
        if (std::fabs(R) < FLT_MIN)
            R = 0.0f;
        outL[i] = L;
        outR[i] = R;
        peakL = std::max(peakL, std::fabs(L));
        peakR = std::max(peakR, std::fabs(R));
    }
    outPeakLeft.raise(peakL);
    outPeakRight.raise(peakR);
}

} // namespace Vantor::Q6Z
