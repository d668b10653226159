// SynthMulti: the second per-sample pass (pre-delay, returns, compressor routings, return
// equaliser, image, mix, output) and the end of the block (final equaliser, limiter, meters,
// tail).
#include <algorithm>
#include <cmath>

#include "dsp/effects/multi/SynthMulti.h"

namespace Vantor::Q6Z {

// Adds the returns to the dry signal sample by sample. The work buffers (reverbPair, delayOut,
// throughOut, insertPair, envelopeBlock) are read from index 0 and must already hold these frames;
// only outputs is addressed with the offset.
void SynthMulti::runReturnPass(float** outputs, int frames, int offset) noexcept {
    const float R = rate();
    const auto preLength = static_cast<int32_t>(preLeft.size());
    const bool delayOrReverb = reverbOnGain != 0.0f || delayOnGain != 0.0f;
    auto preRead = [&](const std::vector<float>& line, int32_t d) {
        // The clamp keeps d below the line length, so one addition is enough to wrap: with length
        // 100, write index 3 and d = 10, k goes from -7 to 93. The length comes from preLeft, so
        // preRight must be as long, and neither may be empty.
        int32_t k = preWriteIndex - std::clamp(d, 0, preLength - 1);
        if (k < 0)
            k += preLength;
        return line[static_cast<std::size_t>(k)];
    };
    for (int i = 0; i < frames; ++i) {
        const float eqOn = wetEqOn.advance();
        // A new delay is taken over only at the end of a fade cycle. The current tap then becomes
        // the previous one at full weight, so the read position never jumps audibly; a target that
        // changes mid-cycle waits for the next wrap.
        preFade += tapFadeIncrement;
        if (preFade > 1.0f) {
            preFade = 0.0f;
            preDelayPrevious = preDelayCurrent;
            preDelayCurrent = preDelayTarget;
        }
        preLeft[static_cast<std::size_t>(preWriteIndex)] = reverbPair[0][i];
        preRight[static_cast<std::size_t>(preWriteIndex)] = reverbPair[1][i];
        const float preL =
            preRead(preLeft, preDelayCurrent) * preFade + preRead(preLeft, preDelayPrevious) * (1.0f - preFade);
        const float preR =
            preRead(preRight, preDelayCurrent) * preFade + preRead(preRight, preDelayPrevious) * (1.0f - preFade);
        // Advanced after both reads, so a delay of 0 returns the sample just written.
        preWriteIndex = preWriteIndex + 1 == preLength ? 0 : preWriteIndex + 1;

        const float through = reverbThrough.advance(), wet = reverbWet.advance();
        float retL = preL * wet + (delayOut[0][i] - throughOut[0][i]) * through;
        float retR = preR * wet + (delayOut[1][i] - throughOut[1][i]) * through;
        const float dryL = insertPair[0][i], dryR = insertPair[1][i];
        // The three routings share one compressor and one compensation glide. They test the same
        // value, so at most one of them runs per sample and the compressor state advances once.
        // Here the dry signal, scaled by preGain, is the key for the returns, and postGain is not
        // applied.
        if (routing == kRouteSidechain) {
            mainCompressor->processSidechainSample(retL, retR, dryL * preGain, dryR * preGain);
            const float c = compensation.advance();
            retL *= c;
            retR *= c;
            const float p = std::max(std::fabs(retL), std::fabs(retR));
            sidechainEnvelope += (p - sidechainEnvelope) * (p > sidechainEnvelope ? sidechainRise : sidechainFall);
            if (sidechainEnvelope > 0.5f) {
                // Above 0.5 the returns are divided by twice the envelope: at 0.8 the factor is
                // 0.625, which brings a steady 0.8 peak to 0.5. At exactly 0.5 the factor would be
                // 1, so the gain sets in without a step.
                const float divide = 1.0f / (2.0f * sidechainEnvelope);
                retL *= divide;
                retR *= divide;
            }
        } else if (routing == kRouteDelRev) {
            retL *= preGain;
            retR *= preGain;
            mainCompressor->processStereoSample(retL, retR);
            const float c = compensation.advance() * postGain;
            retL *= c;
            retR *= c;
        }

        // Return equaliser: shelves redesigned while their gains glide, the high-pass taken over
        // in crossfaded 10 ms cycles, the low-pass gliding.
        if (lowShelfA.target != lowShelfA.current)
            lowShelf.setLowShelf(false, 800.0f, lowShelfA.advance(), 0.25f, 1.0f, R);
        if (highShelfA.target != highShelfA.current)
            highShelf.setHighShelf(false, 5000.0f, highShelfA.advance(), 0.25f, 1.0f, R);
        // The fade restarts at 0 just as the old filter takes over the new one, so the filter
        // heard at full weight stays the same while the other is redesigned.
        highPassFade += highPassFadeIncrement;
        if (highPassFade > 1.0f) {
            oldHighPass = newHighPass;
            newHighPass.setHighPass(true, highPassFrequency, 0.7f, 1.0f, R);
            highPassFade = 0.0f;
        }
        if (lowPassFrequency.target != lowPassFrequency.current)
            returnLowPass.setOnePoleLowPass(false, lowPassFrequency.advance(), R);
        float eL = 0.0f, eR = 0.0f;
        // The equaliser runs even when switched off, so its filters follow the signal and eqOn can
        // crossfade to them at any moment.
        highShelf.processStereoSmoothed(&eL, &eR, retL, retR);
        lowShelf.processStereoSmoothed(&eL, &eR, eL, eR);
        float oL = 0.0f, oR = 0.0f, nL = 0.0f, nR = 0.0f;
        oldHighPass.processStereo(&oL, &oR, eL, eR);
        newHighPass.processStereo(&nL, &nR, eL, eR);
        eL = oL * (1.0f - highPassFade) + nL * highPassFade;
        eR = oR * (1.0f - highPassFade) + nR * highPassFade;
        returnLowPass.processOnePoleStereoSmoothed(&eL, &eR, eL, eR);
        retL = retL * (1.0f - eqOn) + eL * eqOn;
        retR = retR * (1.0f - eqOn) + eR * eqOn;

        const float w = returnWidth.advance(), bl = balanceLeft.advance(), br = balanceRight.advance();
        // Neither sum nor difference is halved: at width 1 and balance gains of 1 the left return
        // comes out as 2 × retL. At width 0 both sides carry the plain sum.
        const float side = (retL - retR) * w, mid = retL + retR;
        retL = bl * (mid + side);
        retR = br * (mid - side);

        if (delayOrReverb) {
            // Both gains are 1 at the centre and only one falls on either side, by a square law: v
            // = 0.75 gives dry 0.25 and wet 1, v = 0.25 gives dry 1 and wet 0.25. The clamp keeps
            // the envelope from pushing v outside the curves.
            const float v = std::clamp(envelopeBlock[i] * envToMix + mixAmount, 0.0f, 1.0f);
            dryTarget = v > 0.5f ? (2.0f - 2.0f * v) * (2.0f - 2.0f * v) : 1.0f;
            wetTarget = v > 0.5f ? 1.0f : 4.0f * v * v;
        } else {
            dryTarget = 1.0f;
            wetTarget = 0.0f;
        }
        // The targets can jump, for instance when delay and reverb are both switched off; this
        // one-pole glide turns the jump into a fade.
        dryGain += (dryTarget - dryGain) * mixCoefficient;
        wetGain += (wetTarget - wetGain) * mixCoefficient;
        float mixL = retL * wetGain + dryL * dryGain;
        float mixR = retR * wetGain + dryR * dryGain;
        if (routing == kRouteMix) {
            mixL *= preGain;
            mixR *= preGain;
            mainCompressor->processStereoSample(mixL, mixR);
            const float c = compensation.advance() * postGain;
            mixL *= c;
            mixR *= c;
        }

        const float gain = outGain.advance(), width = outWidth.advance();
        // Same unhalved matrix as for the returns, now over the whole mix, dry signal included.
        const float sum = mixL + mixR, difference = mixL - mixR;
        outputs[0][offset + i] = (width * difference + sum) * gain;
        outputs[1][offset + i] = (sum - difference * width) * gain;
    }
}

// Works in place on the finished output and has no look-ahead. The envelope persists between
// calls, so consecutive parts of a block limit without a seam.
void SynthMulti::runLimiter(float** outputs, int frames, int offset) noexcept {
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    float peakLeft = 0.0f, peakRight = 0.0f;
    for (int i = 0; i < frames; ++i) {
        if (limiterOn) {
            const float p = std::max(std::fabs(right[i]), std::fabs(left[i]) + 0.01f) / limiterThreshold;
            // The rise is immediate, so a peak is already reduced on its own sample: a ratio of 2
            // gives a gain of 0.5. The release aims at 0.99 rather than 1, so the envelope really
            // drops below 1 and the gain reduction ends.
            if (p > limiterEnvelopeValue)
                limiterEnvelopeValue = p;
            else
                limiterEnvelopeValue += (0.99f - limiterEnvelopeValue) * limiterRelease;
            if (limiterEnvelopeValue > 1.0f) {
                // One gain for both channels keeps the stereo balance.
                const float g = 1.0f / limiterEnvelopeValue;
                left[i] *= g;
                right[i] *= g;
            }
        }
        // Measured after the gain, so the meters show the limited level; with the limiter off they
        // show the plain output.
        peakLeft = std::max(peakLeft, std::fabs(left[i]));
        peakRight = std::max(peakRight, std::fabs(right[i]));
    }
    if (layout.meters) {
        meters[kOutputLeft].raise(peakLeft);
        meters[kOutputRight].raise(peakRight);
    }
}

// The layout picks one of two orders. In both, a silent input with output still sounding refills
// tailCounter; they differ in whether that test sees the signal before or after the final
// equaliser and limiter.
void SynthMulti::finishBlock(float** outputs, int frames, uint64_t* flags, uint64_t callerFlags, int offset) noexcept {
    const bool callerSilent = (callerFlags & kInputSilent) != 0;
    if (layout.tailBeforeFinalEq) {
        // The tail check reads the output before the final equaliser, which then runs with the
        // caller's flags (its silent-input bit cleared).
        *flags &= ~kOutputSilent;
        if (callerSilent && !isInputSilent(outputs, frames, offset, 2))
            tailCounter = tailLength;
        *flags &= ~kInputSilent;
        // Both slots get the same flags pointer here, so whatever the first changes in the flags
        // reaches the second and the caller.
        slots[kProfiledEqSlot].process(outputs, outputs, frames, flags, offset);
        slots[kManualEqSlot].process(outputs, outputs, frames, flags, offset);
        runLimiter(outputs, frames, offset);
        return;
    }
    // The final equaliser keeps processing during the tail: it never sees the input as silent.
    uint64_t eqFlags = callerFlags & ~kInputSilent;
    slots[kProfiledEqSlot].process(outputs, outputs, frames, &eqFlags, offset);
    // Rebuilt because the first slot was given a pointer to eqFlags and may have changed it.
    eqFlags = callerFlags & ~kInputSilent;
    slots[kManualEqSlot].process(outputs, outputs, frames, &eqFlags, offset);
    runLimiter(outputs, frames, offset);
    *flags &= ~kOutputSilent;
    // Runs last in this order, so it judges the equalised and limited output.
    if (callerSilent && !isInputSilent(outputs, frames, offset, 2))
        tailCounter = tailLength;
}

} // namespace Vantor::Q6Z
