/*
 * Holds the control side of a stereo delay: it turns normalised parameters into gains,
 * coefficients and targets, sizes and clears the delay lines, and answers property and meter
 * queries. setParameter stores a value and applyParameter converts it; settings that need larger
 * work only raise timesChanged, eqChanged or clearRequested. prepare sizes the buffers for the
 * sample rate, runs every stored parameter through the same conversion, and then snaps the
 * smoothed values so that nothing glides in from an old state.
 */
#include "dsp/effects/multi/ProDelay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/helpers/ZeroBuffer.h"
#include "dsp/parts/midi/LibraryEvent.h"

namespace Vantor::Q6Z {

namespace {

// Sizes a line to `size` floats (reallocating only for a new size) and zeroes it.
void proSizeLine(std::vector<float>& line, int32_t size) {
    // A size of 0 or less still gives one element, so the line is never empty.
    const auto n = static_cast<size_t>(std::max(size, 1));
    zeroBuffer(line, n);
}

// The one-pole coefficient of `hz` at `rate`. Frequencies past half the rate (a 20 kHz filter at a
// low sample rate) are taken at half the rate: the coefficient polynomial grows past 2 beyond it
// and the filter would run away.
float proCoefficient(float hz, float rate) noexcept {
    return onePoleCoefficient(std::min(hz / rate, 0.5f));
}

// 2d² with the sign of d, d = 2(x − 0.5) × on: the envelope's bipolar amounts.
float proEnvelopeAmount(float x, float on) noexcept {
    // Runs from −2 at x = 0 through 0 at 0.5 to 2 at x = 1, flat around the centre: x = 0.75 gives
    // d = 0.5 and a result of 0.5. With on = 0 the result is 0 everywhere.
    const float d = 2.0f * (x - 0.5f) * on;
    return d >= 0.0f ? 2.0f * d * d : -2.0f * d * d;
}

} // namespace

// Computes only the step towards the target; the value itself does not move here.
void ProDelay::Smoothed::begin(float k) noexcept {
    step = blockGlideStep(value, target, k);
}

// The limiters and the vibrato are owned here, and prepare and idle have to be passed on to them
// by hand.
ProDelay::ProDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(rows(), kNumParameters, kNumParameters);
    buildDependentRows();
    limiterLeft = std::make_unique<Compressor>(this, stream_);
    limiterRight = std::make_unique<Compressor>(this, stream_);
    vibrato = std::make_unique<DoubleVibrato>(this, stream_);
}

ProDelay::~ProDelay() = default;

// Only the id matters, the value is ignored. The lines are not touched here, the atomic flag just
// records the request.
bool ProDelay::setProperty(uint64_t id, const void*, int64_t) {
    if (id != kClearProperty)
        return false;
    clearRequested.store(true, std::memory_order_relaxed);
    return true;
}

// The returned pointer refers to propertyValue, which the next query overwrites, so the caller has
// to read it before asking again.
const void* ProDelay::getProperty(uint64_t id, int64_t& size) {
    if (id == static_cast<uint64_t>(fourCharCode("envF"))) {
        propertyValue = envelope.load(std::memory_order_relaxed);
        size = 4;
        return &propertyValue;
    }
    if (id == static_cast<uint64_t>(fourCharCode("trig"))) {
        // Each read uses up one count: with 2 stored, two reads answer 1 and the following ones 0.
        const int reads = triggerReads.load(std::memory_order_relaxed);
        if (reads > 0)
            triggerReads.store(reads - 1, std::memory_order_relaxed);
        propertyValue = reads > 0 ? 1.0f : 0.0f;
        size = 4;
        return &propertyValue;
    }
    return answerMeterProperty(id, size, propertyValue,
                               {{fourCharCode("omtl"), &outPeakLeft}, {fourCharCode("omtr"), &outPeakRight}});
}

void ProDelay::idle() {
    limiterLeft->idle();
    limiterRight->idle();
    vibrato->idle();
    xrDSP::idle();
}

bool ProDelay::processEvent(const void* event) {
    // All sound off on the first channel, as MIDI (0xB0) or as the patch sends it (0x40).
    const LibraryEvent e = LibraryEvent::decode(event);
    if (e.isController(LibraryEvent::kAllSoundOff) && e.channel() == 0)
        clearRequested.store(true, std::memory_order_relaxed);
    return true;
}

void ProDelay::update(int, double) {
    if (stream != nullptr)
        samplesPerBeat = stream->samplesPerBeat;
    // Synced times depend on the tempo, so they are marked for recalculation on each update; free
    // times do not need it.
    if (sync)
        timesChanged = true;
}

void ProDelay::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    applyParameter(index, value);
}

// The row is read before the switch, so index must be valid on entry. Rows that depend on another
// row's setting are run again through reapply, which keeps the result independent of the order in
// which they were set.
void ProDelay::applyParameter(int64_t index, float x) noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const xrParameterEntry& row = rows()[index];
    const auto plain = [&] { return row.type->normalisedToPlain(x); };
    switch (index) {
    case kMode:
        analog = x > 0.5f;
        clearRequested.store(true, std::memory_order_relaxed);
        break;
    // The time rows run again to raise timesChanged, and the clear request drops the echoes
    // recorded under the previous tap layout.
    case kTapMode:
        tapMode = std::clamp(row.type->normalisedToIndex(x), 0, 2);
        tapModeShown.store(tapMode, std::memory_order_relaxed);
        reapply(kTime);
        reapply(kTime2);
        clearRequested.store(true, std::memory_order_relaxed);
        break;
    case kSync:
        sync = x >= 0.5f;
        syncShown.store(sync, std::memory_order_relaxed);
        reapply(kTime);
        reapply(kTime2);
        break;
    case kTime:
        timePosition = x;
        timesChanged = true;
        break;
    case kTime2:
        time2Position = x;
        timesChanged = true;
        break;
    case kTapWidth: timesChanged = true; break;
    // Reaches 1 at x = 2/3 and 1.5 at the top, so the upper third asks for more than unity
    // feedback.
    case kFeedback: feedback.target = 1.5f * x; break;
    case kFdbkHP: feedbackHighPass.setOnePoleHighPass(false, std::min(plain(), 0.5f * rate), rate); break;
    // The blend is continuous at its corner points: 1 at 6 kHz, 0.75 at 9 kHz, 0.5 at 12 kHz, 0.25
    // at 16 kHz and 0 from 20 kHz.
    case kFdbkLP: {
        const float f = plain();
        lowPassCoefficient = proCoefficient(f, rate);
        // Above 6 kHz the low-pass fades out of the loop, gone at 20 kHz.
        lowPassBlend = f <= 6000.0f    ? 1.0f
                       : f <= 12000.0f ? 1.0f - 0.5f * (f - 6000.0f) / 6000.0f
                                       : std::max(0.0f, 0.5f - 0.5f * (f - 12000.0f) / 8000.0f);
        break;
    }
    case kFdbkReso: resonanceGain = 3.0f * x * x + 1.0f; break;
    case kFdbkResoFreq: resonancePosition = x; break;
    case kFdbkLFO: lfoDepth = 0.5f * x * x; break;
    // The step is scaled by lfoTick, the number of samples per LFO tick, so lfoTick must be set
    // before this row runs.
    case kFdbkLFORate: lfoStep = plain() * 0.001f * 2.0f * static_cast<float>(lfoTick) / rate; break;
    // Falls from 4 at x = 0 over 1.15 at 0.5 to 0.2 at x = 1, so a higher setting means a lower
    // threshold.
    case kFdbkDistort: distortionThreshold = 3.8f * (1.0f - x) * (1.0f - x) + 0.2f; break;
    case kFdbkLimit: limitLevel = 3.95f * (1.0f - x) + 0.05f; break;
    case kFdbkAutoClear: autoClear = x > 0.5f; break;
    case kFdbkClearThresh: clearThreshold = 4.0f * x * x + 1.0f; break;
    // The switch works as a factor of 0 or 1 on the depth, whose stored value survives being
    // switched off. The modulation, envelope and EQ switches below follow the same scheme.
    case kDiffOn:
        diffusionOn = x > 0.5f ? 1.0f : 0.0f;
        reapply(kDiffDepth);
        break;
    // Converted from milliseconds to samples, so the result holds only for the current rate.
    case kDiffSize: diffusionSize = plain() * 0.001f * rate; break;
    case kDiffDepth:
        diffusionDepth = x * diffusionOn;
        timesChanged = true;
        break;
    case kDiffStereo: diffusionStereo = x > 0.5f; break;
    case kModOn:
        modulationOn = x > 0.5f ? 1.0f : 0.0f;
        reapply(kModDepth);
        break;
    case kModMode: {
        // Weights of the dry left, dry right and modulated right signals.
        static constexpr std::array<float, 3> kWeights[3] = {
            {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
        modeWeights = kWeights[std::clamp(row.type->normalisedToIndex(x), 0, 2)];
        break;
    }
    case kModDepth: vibrato->setParameter(DoubleVibrato::kDepth, x * modulationOn); break;
    // Two straight pieces that meet at 0.8: the lower half covers 0 to 0.8, the upper half only
    // 0.8 to 1. x = 0.25 gives 0.4 and x = 0.75 gives 0.9.
    case kModBalance:
        vibrato->setParameter(DoubleVibrato::kBalance, x < 0.5f ? 1.6f * x : 0.8f + 0.4f * (x - 0.5f));
        break;
    // A longer release gives a lower frequency: a plain value of 2 becomes 1 / 3 Hz.
    case kEnvRelease: releaseCoefficient = proCoefficient(1.0f / (1.5f * plain()), rate); break;
    case kEnvCeiling: ceiling = x; break;
    case kEnvTimeOn:
        timeOn = x > 0.5f ? 1.0f : 0.0f;
        reapply(kEnvTime);
        break;
    case kEnvTime: timeAmount = proEnvelopeAmount(x, timeOn); break;
    case kEnvFdbkOn:
        feedbackOn = x > 0.5f ? 1.0f : 0.0f;
        reapply(kEnvFdbk);
        break;
    case kEnvFdbk: feedbackAmount = proEnvelopeAmount(x, feedbackOn); break;
    case kEnvMixOn:
        mixOn = x > 0.5f ? 1.0f : 0.0f;
        reapply(kEnvMix);
        break;
    case kEnvMix: mixAmount = proEnvelopeAmount(x, mixOn); break;
    case kEQOn:
        eqOn = x > 0.5f ? 1.0f : 0.0f;
        reapply(kEQGain);
        break;
    case kEQFreq:
        eqFrequency = plain();
        eqChanged = true;
        break;
    case kEQQ:
        eqQ = plain();
        eqChanged = true;
        break;
    case kEQGain:
        // Decibels to a linear factor. With the EQ off the exponent is 0 and the gain 1, so the
        // peak is flat.
        eqGain = std::pow(10.0f, 0.05f * plain() * eqOn);
        eqChanged = true;
        break;
    case kHP: outHighPassCoefficient = proCoefficient(plain(), rate); break;
    case kLP: outLowPassCoefficient = proCoefficient(plain(), rate); break;
    case kBalance: {
        // The added term lifts the centre: at x = 0.5 it is 0.2071, giving both sides 0.7071
        // (equal power). At the ends it is 0, leaving 1 and 0.
        const float e = 0.82843f * (x - x * x);
        balanceLeft.target = 1.0f - x + e;
        balanceRight.target = x + e;
        break;
    }
    // Falls as the setting rises: 0.5 at x = 0, 0.375 at 0.5 and 0 at 1.
    case kWidth: width.target = 0.5f - 0.5f * x * x; break;
    case kMix: mix.target = x; break;
    default: break;
    }
}

// The EQ rows only raise eqChanged, so several changes made together need a single filter design.
void ProDelay::applyEq() noexcept {
    eqChanged = false;
    eqPeak.setPeak(false, eqFrequency, std::sqrt(eqGain), eqQ, 1.0f, sampleRate);
}

// The filter memories inside the loop are emptied with the lines: what they still hold would
// otherwise enter the emptied lines and recirculate as a faint echo.
void ProDelay::clearLines() noexcept {
    for (std::vector<float>* line : {&mainLeft, &mainRight, &shortLeft, &shortRight})
        std::fill(line->begin(), line->end(), 0.0f);
    diffusionLeft.clear();
    diffusionRight.clear();
    lowPassState.fill(0.0f);
    resonance.reset();
    feedbackHighPass.reset();
}

// prepare snaps exactly the values listed here; a new Smoothed member has to be added and the
// array size raised, or it would start with a glide.
std::array<ProDelay::Smoothed*, 9> ProDelay::smoothedValues() noexcept {
    return {&feedback, &width, &mix, &balanceLeft, &balanceRight, &gain1, &gain2, &gain3, &gain4};
}

bool ProDelay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // Without a stream the buffers keep their sizes and only a clear is requested, but the resets
    // further down still run.
    if (stream_ == nullptr) {
        limiterLeft->prepare(nullptr);
        limiterRight->prepare(nullptr);
        vibrato->prepare(nullptr);
        clearRequested.store(true, std::memory_order_relaxed);
    } else {
        // Four seconds per main line, 192000 samples at 48 kHz. The lower limit of 2 covers a
        // sample rate of 0.
        lineLength = std::max(static_cast<int32_t>(4.0f * sampleRate), 2);
        shortLength = std::max(static_cast<int32_t>(0.28875f * sampleRate), 2);
        proSizeLine(mainLeft, lineLength);
        proSizeLine(mainRight, lineLength);
        proSizeLine(shortLeft, shortLength);
        proSizeLine(shortRight, shortLength);
        // The lines may have become shorter, so old write positions could lie past their end.
        writeIndex = shortWrite = 0;
        tailLength = static_cast<int64_t>(4.0f * sampleRate);
        for (Compressor* limiter : {limiterLeft.get(), limiterRight.get()}) {
            limiter->prepare(stream_);
            limiter->setParameter(Compressor::kThreshold, 1.0f);
            limiter->setParameter(Compressor::kAttack, 0.0f);
            limiter->setParameter(Compressor::kRelease, 0.4f);
            limiter->setParameter(Compressor::kRatio, 0.7f);
        }
        // Depth and balance are not in this list because the kModDepth and kModBalance rows set
        // them in the loop below.
        vibrato->prepare(stream_);
        vibrato->setParameter(DoubleVibrato::kSlowRate, 0.2f);
        vibrato->setParameter(DoubleVibrato::kFastRate, 0.45f);
        vibrato->setParameter(DoubleVibrato::kDrift, 0.0f);
        vibrato->setParameter(DoubleVibrato::kStereo, 0.0f);
        vibrato->setParameter(DoubleVibrato::kXMod, 0.0f);
        vibrato->setParameter(DoubleVibrato::kVary, 0.0f);
        vibrato->setParameter(DoubleVibrato::kMix, 0.0f);
        diffusionLeft.setLength(static_cast<int>(0.11f * sampleRate));
        diffusionRight.setLength(static_cast<int>(0.11f * sampleRate));
    }
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    glide = proCoefficient(1.0f, rate);
    attackCoefficient = proCoefficient(50.0f, rate);
    samplesPerBeat = stream != nullptr ? stream->samplesPerBeat : 0.0;
    // Must come before the parameter loop, where the LFO rate row reads it. At 48 kHz a tick is 33
    // samples.
    lfoTick = std::max(static_cast<int32_t>(0.0007f * rate), 1);
    lfoCounter = lfoTick;

    // Every stored value is converted again, since many results contain the sample rate.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    applyDiffusionSetting();
    computeTaps();
    // Snapping comes after the parameter loop has set the targets; done earlier, it would fix the
    // old ones and the first block would glide.
    for (Smoothed* s : smoothedValues())
        s->snap();
    const std::array<int32_t, 4> targets = {taps.x, taps.y, taps.z, taps.p};
    // Old and new positions start equal, so no move between taps is under way.
    oldPositions = newPositions = targets;
    for (size_t k = 0; k < 4; ++k)
        analogPositions[k] = static_cast<float>(targets[k]);
    diffusionFade = 1.0f;
    diffusionStep = 0.0f;
    // One full fade takes 0.02 seconds: 960 steps at 48 kHz.
    diffusionStepSize = 1.0f / (0.02f * rate);
    clockStep = 1.0f / (0.02f * rate);

    detector.prepare(rate, 0.0f);
    triggerReads.store(0, std::memory_order_relaxed);
    // Both gates start open, with value and target equal and no countdown running.
    feedbackGate = feedbackGateTarget = outputGate = outputGateTarget = 1.0f;
    feedbackGateCountdown = outputGateCountdown = 0;
    feedbackGateCoefficient = proCoefficient(200.0f, rate);
    outputGateCoefficient = proCoefficient(30.0f, rate);
    clock = 0.0f;
    lfoValue = 0.0f;
    lfoDirection = 1.0f;
    held = smoothedEnvelope = 0.0f;
    envelope.store(0.0f, std::memory_order_relaxed);
    lowPassState.fill(0.0f);
    outHighState.fill(0.0f);
    outLowState.fill(0.0f);
    inputFade = 0.0f;

    // Maps 0..1 exponentially to 100 Hz..10 kHz, with 1 kHz at 0.5. The frequency and gain used
    // for the design below are remembered along with it.
    lastResonanceHz = 100.0f * std::pow(100.0f, std::clamp(resonancePosition, 0.0f, 1.0f));
    lastResonanceGain = resonanceGain;
    for (SmoothedBiquad* section : {&resonance, &feedbackHighPass, &eqPeak})
        section->setSampleRate(rate);
    resonance.setPeak(true, lastResonanceHz, std::sqrt(resonanceGain), 0.8f, 1.0f, rate);
    eqPeak.setPeak(true, eqFrequency, std::sqrt(eqGain), eqQ, 1.0f, rate);
    // The parameter loop raised this flag, but the peak filter has just been designed from the
    // same values.
    eqChanged = false;
    diffusionLeft.clear();
    diffusionRight.clear();
    outPeakLeft.clear();
    outPeakRight.clear();
    return true;
}

} // namespace Vantor::Q6Z
