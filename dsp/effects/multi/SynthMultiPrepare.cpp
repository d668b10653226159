// SynthMulti: prepare (lines, block arrays, embedded effects, constants, settled values).
#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/ZeroBuffer.h"
#include "dsp/effects/eq_tone_distortion/ProfiledDistortion.h"
#include "dsp/effects/modulation/VintageTremolo.h"
#include "dsp/effects/multi/SynthMulti.h"
#include "dsp/effects/multi/SynthMultiTypes.h"

namespace Vantor::Q6Z {

namespace {

// Six stereo pairs and the mono envelope block. The count must match the assignments in prepare,
// which index the arrays up to 12.
constexpr int kSynthMultiBlockArrays = 13;

} // namespace

// Sizes the buffers, prepares the embedded parts, then re-applies every stored parameter at the
// new rate and settles the state. It may be called without a usable stream: the buffers then keep
// their size, the inner processors are prepared with null and a clear is raised instead.
bool SynthMulti::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const bool withStream = stream_ != nullptr && stream_->sampleRate > 0.0f;
    const float R = rate();
    if (withStream) {
        // 4.05 s holds the longest unsynced delay of 4 s plus the 50 ms that Single mode reserves
        // for its spread.
        zeroBuffer(lineLeft, static_cast<std::size_t>(4.05f * R) + 1);
        zeroBuffer(lineRight, lineLeft.size());
        zeroBuffer(preLeft, static_cast<std::size_t>(0.25f * R) + 1);
        zeroBuffer(preRight, preLeft.size());
        const int32_t block = std::max(1, stream_->blockSize);
        // The store is reallocated and the pointers are taken again together, because assign may
        // move the memory they point into. An unchanged block size keeps both.
        if (block != blockSize) {
            blockSize = block;
            blockStore.assign(static_cast<std::size_t>(block) * kSynthMultiBlockArrays, 0.0f);
            float* arrays[kSynthMultiBlockArrays];
            for (int k = 0; k < kSynthMultiBlockArrays; ++k)
                arrays[k] = blockStore.data() + static_cast<std::ptrdiff_t>(k) * block;
            insertPair[0] = arrays[0], insertPair[1] = arrays[1];
            pitchPair[0] = arrays[2], pitchPair[1] = arrays[3];
            slotPair[0] = arrays[4], slotPair[1] = arrays[5];
            reverbPair[0] = arrays[6], reverbPair[1] = arrays[7];
            delayOut[0] = arrays[8], delayOut[1] = arrays[9];
            throughOut[0] = arrays[10], throughOut[1] = arrays[11];
            envelopeBlock = arrays[12];
        }
        // The limit of one pass is the block arrays' length.
        sliceLength = blockSize;
        tailLength = static_cast<int64_t>(4.0f * R);
        fadeIn = 0.0f;
        // The tap fade runs from 0 to 1 in 80 ms, 3840 samples at 48 kHz.
        tapFadeIncrement = 1.0f / (0.08f * R);
        feedbackLimiter->prepare(stream_);
        feedbackLimiter->setParameter(Compressor::kThreshold, 1.0f);
        feedbackLimiter->setParameter(Compressor::kAttack, 0.0f);
        feedbackLimiter->setParameter(Compressor::kRelease, 0.4f);
        feedbackLimiter->setParameter(Compressor::kRatio, 0.7f);
        mainCompressor->prepare(stream_);
        mainCompressor->setParameter(Compressor::kRatio, 1.0f);
        mainCompressor->setParameter(Compressor::kOutput, 0.5f);
        mainCompressor->setParameter(Compressor::kThreshold, 1.0f);
        mainCompressor->setParameter(Compressor::kAttack, 0.3f);
        mainCompressor->setParameter(Compressor::kKnee, 0.2f);
        shifter->prepare(stream_);
        tank.setSampleRate(R);
    } else {
        feedbackLimiter->prepare(nullptr);
        mainCompressor->prepare(nullptr);
        shifter->prepare(nullptr);
        raiseClear();
    }
    // All slots share one scratch pair. It is still null if no valid stream has been seen, and the
    // slots are then given a null pointer.
    for (EffectSlot& s : slots)
        s.prepare(withStream ? stream_ : nullptr, slotPair[0] != nullptr ? slotPair : nullptr, R);
    xrDSP& distortion = embedded(kDistortionSlot);
    distortion.setParameter(ProfiledDistortion::kOversample, 0.0f);
    distortion.setParameter(ProfiledDistortion::kVary, 0.0f);
    distortion.setParameter(ProfiledDistortion::kDepthOffset, 1.0f);
    embedded(kTremoloSlot).setParameter(VintageTremolo::kShape, 0.0f);

    // The envelope follower falls at 0.8 Hz (1.5 × 0.8326 s) and rises at 30 Hz.
    envelopeFall = onePoleCoefficient(1.0f / (1.5f * 0.8326f * R));
    envelopeRise = onePoleCoefficient(30.0f / R);
    if (stream != nullptr)
        samplesPerBeat = stream->samplesPerBeat;
    controlCountdown = 1;
    // One control step lasts about 0.7 ms, 33 samples at 48 kHz and at least 1. It is set before
    // the parameters are re-applied because the feedback LFO's increment is computed from it.
    controlInterval = std::max(1, static_cast<int32_t>(0.0007f * R));

    // The tank applies density and size at once while the parameters are re-applied.
    tank.setDeferred(false);
    // Coefficients and sample counts derived from the rate are renewed by sending each stored
    // value through setParameter again.
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    tank.setDeferred(true);
    // The time rows only raise the recompute flag, so the lengths are computed here to give
    // settleSmoothed valid tap targets. Without a line there is nothing to measure against.
    if (!lineLeft.empty())
        computeDelayTimes();
    clipKnee = 1.0f;
    // With the knee at 1 the three coefficients come to −0.25, 1 and 0. The knee is a divisor and
    // must not be 0.
    clipA = -0.25f / clipKnee;
    clipB = (1.0f / clipKnee + 1.0f) * 0.5f;
    clipC = ((2.0f - clipKnee) - 1.0f / clipKnee) * 0.25f;
    // The order matters: the filters are designed from the glide targets that the parameters have
    // just set, then the glides jump to those same targets.
    prepareSections();
    settleSmoothed();
    tank.clear();
    return true;
}

// Resets the running state and designs the filters at their final values, so processing starts
// without a sweep. It reads values left by the parameter pass and must come after it.
void SynthMulti::prepareSections() noexcept {
    namespace T = SynthMultiTypes;
    const float R = rate();
    // Auto-clear detector.
    fastCoefficient = 1.0f - std::exp(-403.4288f / R);
    // The constants are rates per second: the fast follower has a time constant of about 2.5 ms,
    // the slow one about 10.5 ms, and the peak falls over about 91 ms.
    slowCoefficient = 1.0f - std::exp(-95.58347f / R);
    peakFall = 1.0f - std::exp(-11.023172f / R);
    clearHighPass.setSampleRate(R);
    clearHighPass.setOnePoleHighPass(true, 800.0f, R);
    peak = 1.0f;
    fastFollower = slowFollower = 0.0f;
    triggerReads.store(0, std::memory_order_relaxed);
    gateTarget = gate = 1.0f;
    gateCountdown = 0;
    gateCoefficient = onePoleCoefficient(200.0f / R);
    // Feedback path.
    writeIndex = preWriteIndex = 0;
    tapFade = preFade = 0.0f;
    lfoPhase = 0.0;
    lfoSignedIncrement = lfoIncrement;
    // The designed frequency and amount are remembered beside the filter, as a record of what it
    // currently realises.
    designedFrequency = T::exponential(T::kHz100To10k).normalisedToPlain(resonanceNormalised);
    designedAmount = resonanceAmount;
    resonance.setSampleRate(R);
    resonance.setPeak(true, designedFrequency, std::sqrt(designedAmount), 0.8f, 1.0f, R);
    feedbackHighPass.setSampleRate(R);
    feedbackHighPass.setOnePoleHighPass(true, T::exponential(T::kHz20To6k).normalisedToPlain(value(kFdbkHP)), R);
    lowPassState[0] = lowPassState[1] = 0.0f;
    envelopeHeld = envelopeOutput = 0.0f;
    envelopeShown.store(0.0f, std::memory_order_relaxed);
    // Limiter and the sidechain's peak limiter.
    limiterEnvelopeValue = 0.0f;
    // A release time constant of 100 ms, 4800 samples at 48 kHz.
    limiterRelease = 1.0f - std::exp(-1.0f / (0.1f * R));
    sidechainRise = 1.0f - std::exp(-148.41316f / R);
    sidechainFall = 1.0f - std::exp(-66.68632f / R);
    sidechainEnvelope = 0.0f;
    // Return equaliser, designed at its settled values with cleared state.
    for (SmoothedBiquad* f : {&lowShelf, &highShelf, &newHighPass, &returnLowPass})
        f->setSampleRate(R);
    lowShelf.setLowShelf(true, 800.0f, lowShelfA.target, 0.25f, 1.0f, R);
    highShelf.setHighShelf(true, 5000.0f, highShelfA.target, 0.25f, 1.0f, R);
    newHighPass.setHighPass(true, highPassFrequency, 0.7f, 1.0f, R);
    // Both filters of the high-pass crossfade start out identical, with the fade at 0. The fade
    // step below makes a full crossfade last 10 ms.
    oldHighPass = newHighPass;
    returnLowPass.setOnePoleLowPass(true, lowPassFrequency.target, R);
    highPassFade = 0.0f;
    highPassFadeIncrement = 1.0f / (0.01f * R);
    mixCoefficient = onePoleCoefficient(50.0f / R);
    if (layout.meters)
        clearMeters();
}

// Sets each glide's current value to its target and its step to 0, so nothing ramps from values
// left by an earlier run.
void SynthMulti::settleGlides() noexcept {
    for (SynthMultiGlide* g :
         {&feedback, &delayThrough, &delayTaps, &reverbThrough, &reverbWet, &wetEqOn, &lowShelfA, &highShelfA,
          &lowPassFrequency, &returnWidth, &balanceLeft, &balanceRight, &compensation, &outWidth, &outGain})
        g->settle();
    for (SynthMultiGlide& g : tapGains)
        g.settle();
}

void SynthMulti::settleSmoothed() noexcept {
    settleGlides();
    // The previous length is set as well as the current one, so no tap has an old position left to
    // fade from.
    for (TapLength& t : taps)
        t.current = t.previous = t.target;
    preDelayCurrent = preDelayPrevious = preDelayTarget;
    // Mix gains at their settled values.
    if ((reverbOnGain == 0.0f && delayOnGain == 0.0f) || mixAmount <= 0.5f) {
        dryTarget = 1.0f;
        wetTarget = (reverbOnGain == 0.0f && delayOnGain == 0.0f) ? 0.0f : 4.0f * mixAmount * mixAmount;
    } else {
        dryTarget = (2.0f - 2.0f * mixAmount) * (2.0f - 2.0f * mixAmount);
        wetTarget = 1.0f;
    }
    dryGain = dryTarget;
    wetGain = wetTarget;
}

} // namespace Vantor::Q6Z
