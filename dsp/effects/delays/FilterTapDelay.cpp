/*
 * Turns parameter rows into delay lengths, gains and filter coefficients, and renders audio in two
 * stages: a per-frame loop writes the dry signal and feeds the delay line, then the taps read the
 * finished line into the same output buffers. Values enter through setParameter, which stores the
 * row first and then derives targets from it; rows that depend on others are applied again the
 * same way. prepare has to run before process, because it sizes the line and derives what hangs on
 * the sample rate. Rendering moves the gains and the loop's delay towards their targets slice by
 * slice.
 */
#include "dsp/effects/delays/FilterTapDelay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ZeroBuffer.h"
#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/delays/FilterTapDelayRows.h"

namespace Vantor::Q6Z {

namespace {

// Halving a synced length of at most 2^30 frames reaches four seconds well within this.
constexpr int kFilterTapMaxHalvings = 64;
constexpr float kFilterTapQ6zzLimit = 0.9f;
// Pan factor: 1 at the centre, 0.7071 at either side.
constexpr float kFilterTapPanLaw = 1.1716f;

// 0.05 s × 80^x: the free delay times.
float filterTapFreeSeconds(float x) noexcept {
    return 0.05f * std::pow(80.0f, std::clamp(x, 0.0f, 1.0f));
}

} // namespace

// The loop adds this step once per frame, so a block of n frames covers n × k of the remaining gap
// and the next block goes on from there. As the gap may shrink without closing, a step under 1e-6
// lands on the target exactly.
void FilterTapDelay::Glide::beginBlock(float k) noexcept {
    step = (target - current) * k;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        step = 0.0f;
    }
}

FilterTapDelay::FilterTapDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    inputFade.target = 1.0f;
    setParameterTable(filterTapTable(), kNumRows, kNumRows);
}

FilterTapDelay::~FilterTapDelay() = default;

bool FilterTapDelay::setProperty(uint64_t id, const void*, int64_t) {
    if (id != static_cast<uint64_t>(fourCharCode("Q6zz")))
        return false;
    // Lowers only the target and not the stored row: the feedback glides down, and applying the
    // Feedback row again, as prepare does, brings the higher value back.
    feedback.target = std::min(feedback.target, kFilterTapQ6zzLimit);
    return true;
}

bool FilterTapDelay::isDependentParameter(int64_t index) const noexcept {
    return index == kTime || index == kFeedbackDelay || index == kModDepth;
}

// Rows 1, 3 and 8 change their type with Sync and the modulation mode: each instance answers a
// constant row of its own state. (Rewriting the type slots of the table all instances share
// would answer one instance's state for another and race with a reader on another thread.)
const xrParameterEntry* FilterTapDelay::getParameterInfo(int64_t index) const noexcept {
    if (index == kTime && !synced.load(std::memory_order_relaxed))
        return &filterTapFreeDelayRow();
    if (index == kFeedbackDelay && !synced.load(std::memory_order_relaxed))
        return &filterTapFreeFeedbackDelayRow();
    if (index == kModDepth && pitchMode.load(std::memory_order_relaxed))
        return &filterTapPitchDepthRow();
    return Q6Effect::getParameterInfo(index);
}

float FilterTapDelay::boundedFrames(float frames) const noexcept {
    if (!(frames > 0.0f))
        return 0.0f; // also not a number
    return std::min(frames, 4.0f * sampleRate);
}

void FilterTapDelay::updateDelayTimes() noexcept {
    const float longest = 4.0f * sampleRate;
    float d = 0.0f;
    if (synced.load(std::memory_order_relaxed)) {
        // A tempo that gives no length (0, below 0, not a number) gives a delay of 0 frames.
        const int division = sharedDelayDivisionType().normalisedToIndex(values[kTime]);
        const double perBeat = stream != nullptr ? stream->samplesPerBeat : 0.0;
        d = syncedDelayFrames(perBeat, delayDivisionBeats(division), 0);
        // Halving instead of clamping keeps the length in a power-of-two ratio to the note: 10 s
        // becomes 5 s, then 2.5 s. The count bounds the loop even for a length that halving cannot
        // reduce, and boundedFrames then cuts it to 4 s.
        for (int i = 0; i < kFilterTapMaxHalvings && d > longest; ++i)
            d *= 0.5f;
    } else {
        d = filterTapFreeSeconds(values[kTime]) * sampleRate;
    }
    // Has to be set before the two calls below: the tap delays are shares of it, and a linked
    // feedback delay copies it.
    master = boundedFrames(d);
    reapplyTapColumn(tapRow(0, kTapDelay));
    updateFeedbackDelay();
}

void FilterTapDelay::updateFeedbackDelay() noexcept {
    const float longest = 4.0f * sampleRate;
    const float x = values[kFeedbackDelay];
    float d = master;
    if (synced.load(std::memory_order_relaxed)) {
        const int division = filterTapFeedbackDivisionType().normalisedToIndex(x);
        if (division < kLinkedIndex) {
            const double perBeat = stream != nullptr ? stream->samplesPerBeat : 0.0;
            d = syncedDelayFrames(perBeat, delayDivisionBeats(division), 0);
            for (int i = 0; i < kFilterTapMaxHalvings && d > longest; ++i)
                d *= 0.5f;
        }
    } else if (!(x > kFilterTapLinkedAbove)) {
        d = filterTapFreeSeconds(x) * sampleRate;
    }
    // Changes only the target; renderSlice takes it over once a running crossfade has ended. The
    // cast drops the fraction, so the loop reads whole frames.
    feedbackDelay.target = static_cast<int64_t>(boundedFrames(d));
}

void FilterTapDelay::reapplyTapColumn(int64_t first) noexcept {
    for (int64_t row = first; row < kNumRows; row += kTapRows)
        setParameter(row, values[row]);
}

// The row's new value is already in the table here, so a case that affects the gain or the filter
// frequency applies the Level or Cutoff row again with its stored value. Those two cases call no
// other row, which ends the recursion.
void FilterTapDelay::applyTapRow(int n, int row, float x) noexcept {
    FilterTapDelayTap& t = taps[static_cast<size_t>(n)];
    const int64_t r = tapRow(n, row);
    switch (row) {
    case kTapOn: setParameter(tapRow(n, kTapLevel), values[tapRow(n, kTapLevel)]); break;
    case kTapDelay: t.delayTarget = static_cast<int32_t>(boundedFrames(master * std::clamp(x, 0.0f, 1.0f))); break;
    case kTapLevel: {
        // Neighbours are reached by their offset in TapRow: r - 2 is the on switch, r + 1 the
        // phase, r + 2 the pan, so reordering that enum breaks this case. With Mix at 0.33 wet is
        // about 2.2; a level of 0.5 gives 0.55, and a pan of 0 scales that by 0.7071 to about
        // 0.39.
        const float g = values[r - 2] < 0.5f ? 0.0f : wet * x * x;
        const float p = values[r + 2] - 0.5f;
        const float gain = g * (1.0f - kFilterTapPanLaw * p * p);
        t.gainTarget = values[r + 1] >= 0.5f ? -gain : gain;
        break;
    }
    case kTapPan:
        t.panTarget = std::clamp(x, 0.0f, 1.0f);
        setParameter(tapRow(n, kTapLevel), values[tapRow(n, kTapLevel)]);
        break;
    case kTapPhase: setParameter(tapRow(n, kTapLevel), values[tapRow(n, kTapLevel)]); break;
    case kTapFilter:
        t.filterTarget =
            std::clamp(filterTapFilterType().normalisedToIndex(x), 0, static_cast<int>(FilterTapSvf::kHighpass));
        break;
    case kTapCutoff: {
        // The shared offset is added before the exponential mapping (no clamp): -1 .. +1 moves
        // a cutoff by a factor of 400 either way.
        const float hz = 40.0f * std::pow(400.0f, x + masterCutoffOffset);
        const float u = std::min(0.4f, hz * inverseSampleRate);
        t.frequency = FilterTapSvf::frequencyCoefficient(u, t.damping);
        break;
    }
    case kTapResonance:
        t.damping = std::clamp(masterResonance - 0.95f * x, 0.05f, 1.0f);
        // The frequency coefficient is computed from the damping and must follow it. This also
        // settles prepare, which applies each tap's cutoff before its resonance.
        setParameter(tapRow(n, kTapCutoff), values[tapRow(n, kTapCutoff)]);
        break;
    default: break;
    }
}

void FilterTapDelay::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumRows || values == nullptr)
        return;
    values[index] = x;
    switch (index) {
    case kSync:
        synced.store(x >= 0.5f, std::memory_order_relaxed);
        setParameter(kTime, values[kTime]);
        if (observer != nullptr) {
            observer->notify(this, xrObserver::RowChanged, kTime, nullptr, 0, 0.0f);
            observer->notify(this, xrObserver::RowChanged, kFeedbackDelay, nullptr, 0, 0.0f);
        }
        break;
    case kTime: updateDelayTimes(); break;
    case kFeedback: feedback.target = x; break;
    case kFeedbackDelay: updateFeedbackDelay(); break;
    case kLowCut:
        lowCutCoefficient = onePoleCoefficient(sharedInterpolatedLowCutType().normalisedToPlain(x) * inverseSampleRate);
        break;
    case kHighCut:
        // A coefficient of 1 makes the one-pole equal its input, which turns the high cut off;
        // below that the cutoff runs from 1 kHz to about 19.4 kHz at 0.99.
        highCutCoefficient = x > 0.99f ? 1.0f : onePoleCoefficient(1000.0f * std::pow(20.0f, x) * inverseSampleRate);
        break;
    case kModMode: {
        const int mode =
            std::clamp(filterTapModModeType().normalisedToIndex(x), 0, static_cast<int>(FilterTapModulation::kPitch));
        mod.setMode(mode);
        pitchMode.store(mode == FilterTapModulation::kPitch, std::memory_order_relaxed);
        // The depth's row type follows the mode; the depth itself stays.
        xrDSP::setParameter(kModDepth, values[kModDepth]);
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kModDepth, nullptr, 0, 0.0f);
        break;
    }
    case kModRate: mod.setRate(50.0f * x * x * x * x * inverseSampleRate); break;
    case kModDepth: mod.setDepth(x, sampleRate); break;
    case kCutoff: {
        const float t = x - 0.5f;
        // A signed square, fine near the centre: x = 0.75 gives 4 × 0.25 × 0.25 = 0.25, a cutoff
        // factor of 400^0.25, about 4.5.
        masterCutoffOffset = 4.0f * t * std::fabs(t);
        reapplyTapColumn(tapRow(0, kTapCutoff));
        break;
    }
    case kCutoffRate: cutoffIncrement = 2.0f * sharedLfoRateType().normalisedToPlain(x) * inverseSampleRate; break;
    case kCutoffDepth: cutoffDepth = 3.45f * x * x; break;
    case kResonance: {
        const float t = x - 0.5f;
        // Runs from 2 at x = 0 over 1 at the centre to 0 at x = 1. At 2 even a tap with full
        // resonance keeps a damping of 1, since 2 - 0.95 is clamped.
        masterResonance = 1.0f - 4.0f * t * std::fabs(t);
        reapplyTapColumn(tapRow(0, kTapResonance));
        break;
    }
    case kMix:
        mix = x;
        wet = 4.0f * (2.0f * x - x * x);
        reapplyTapColumn(tapRow(0, kTapLevel));
        break;
    default:
        // Rows below kFirstTap have their own cases above, so the difference is not negative.
        // Index 30 lies 16 past it: tap 2, row 0, its on switch.
        applyTapRow(static_cast<int>((index - kFirstTap) / kTapRows), static_cast<int>((index - kFirstTap) % kTapRows),
                    x);
        break;
    }
    Q6Effect::setParameter(index, x);
}

void FilterTapDelay::update(int flags, double) {
    if ((flags & 0x20) != 0 && synced.load(std::memory_order_relaxed))
        updateDelayTimes();
}

bool FilterTapDelay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    mod.allocate(sampleRate);
    highCutState = lowCutState = 0.0f;
    cutoffPhase = 0.0f;
    sliceFrames = stream != nullptr && stream->blockSize > 0 ? stream->blockSize : 4096;
    // The write position moves down, so N frames fill blockStart to blockStart - N + 1, and the
    // longest read for the first frame, 4 s above blockStart, wraps to blockStart - N, just beyond
    // them. At 48 kHz and 512 frames this makes 192512 cells.
    length = static_cast<int64_t>(4.0f * sampleRate) + sliceFrames;
    zeroBuffer(tapLine, static_cast<size_t>(length));
    writeIndex = 0;
    tailLength = length + static_cast<int64_t>(sampleRate);
    // Derives coefficients and delays anew for this sample rate. It must come before the lines
    // below, which set current values to the targets so that playback starts without a glide.
    for (int64_t i = 0; i < kNumRows; ++i)
        setParameter(i, values[i]);
    dry.current = dry.target = 1.0f - mix * mix;
    feedbackFade = 1.0f;
    feedbackDelay.current = feedbackDelay.previous = feedbackDelay.target;
    feedback.current = feedback.target;
    mod.settle();
    inputFade.current = 0.0f; // the loop input fades in after every prepare
    for (FilterTapDelayTap& t : taps)
        t.reset();
    return true;
}

void FilterTapDelay::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength))
        return;
    // Until prepare has run the line is empty and sliceFrames is 0; without this return the loop
    // below would never advance.
    if (frames <= 0 || tapLine.empty())
        return;
    for (int done = 0; done < frames; done += sliceFrames)
        renderSlice(inputs, outputs, std::min(sliceFrames, frames - done), offset + done);
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

void FilterTapDelay::renderSlice(float** inputs, float** outputs, int frames, int offset) noexcept {
    const float k = smoothingCoefficient;
    // The cutoff LFO, once per block: a smoothed triangle over a phase of 0 .. 2.
    cutoffPhase = std::fmod(cutoffPhase + static_cast<float>(frames) * cutoffIncrement, 2.0f);
    // m falls from 1 to 0 and rises again over one phase cycle; the cubic maps 1, 0.5 and 0 to 1,
    // 0 and -1 with flat turning points. At the full depth of 3.45 the factor swings between about
    // 1/31.5 and 31.5.
    const float m = std::fabs(cutoffPhase - 1.0f);
    cutoffLfoFactor = std::exp((6.0f * m * m - 4.0f * m * m * m - 1.0f) * cutoffDepth);

    // A new fade starts only when the last one has reached exactly 1, which the snap below
    // ensures. A target that moves meanwhile waits, and only its latest value is used.
    if (feedbackFade == 1.0f && feedbackDelay.target != feedbackDelay.current) {
        feedbackDelay.previous = feedbackDelay.current;
        feedbackDelay.current = feedbackDelay.target;
        feedbackFade = 0.0f;
    }
    float fadeStep = (1.0f - feedbackFade) * k;
    if (std::fabs(fadeStep) < 1e-6f) {
        feedbackFade = 1.0f;
        fadeStep = 0.0f;
    }
    dry.target = 1.0f - mix * mix;
    dry.beginBlock(k);
    feedback.beginBlock(k);
    inputFade.beginBlock(k);
    mod.beginBlock(k);

    const int64_t blockStart = writeIndex;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (mod.mode() == FilterTapModulation::kOff)
        runLoop<false>(inL, inR, outL, outR, frames, fadeStep, inputFade.step);
    else
        runLoop<true>(inL, inR, outL, outR, frames, fadeStep, inputFade.step);
    mod.endBlock();
    // Must follow runLoop, which assigns the outputs and would overwrite what the taps put there.
    for (FilterTapDelayTap& t : taps)
        t.render(tapLine.data(), blockStart, length, outL, outR, frames, k, cutoffLfoFactor);
}

template <bool Modulated>
void FilterTapDelay::runLoop(const float* inL, const float* inR, float* outL, float* outR, int frames, float fadeStep,
                             float inputStep) noexcept {
    float* line = tapLine.data();
    const int64_t n = length;
    int64_t w = writeIndex;
    // Writing moves downwards, so a sample written d frames ago lies d cells above w. Both sums
    // stay below 2 × n, and one subtraction wraps them.
    int64_t cur = w + feedbackDelay.current, prev = w + feedbackDelay.previous;
    if (cur >= n)
        cur -= n;
    if (prev >= n)
        prev -= n;
    float dryNow = dry.current, feedbackNow = feedback.current, fadeIn = inputFade.current, fade = feedbackFade;
    float high = highCutState, low = lowCutState;
    for (int i = 0; i < frames; ++i) {
        // Both inputs are read before either output is written, so the right input survives when
        // the buffers are shared.
        const float l = inL[i], r = inR[i];
        outL[i] = dryNow * l;
        outR[i] = dryNow * r;
        const float y = line[prev] + (line[cur] - line[prev]) * fade;
        float u = 0.0f;
        if constexpr (Modulated) {
            u = mod.modulate((l + r + y * feedbackNow) * fadeIn);
        } else {
            mod.record(l + r);
            // The tiny offset keeps the recursive filters and the line out of the denormal range
            // during silence.
            u = (y * feedbackNow + l + r) * fadeIn + 1e-8f;
        }
        high += (u - high) * highCutCoefficient;
        // This one-pole tracks the lows of the high-cut signal; subtracting it in the next line is
        // what makes the low cut.
        low += (high - low) * lowCutCoefficient;
        line[w] = high - low + 1e-8f;
        w = (w <= 0 ? n : w) - 1;
        cur = (cur <= 0 ? n : cur) - 1;
        prev = (prev <= 0 ? n : prev) - 1;
        dryNow += dry.step;
        feedbackNow += feedback.step;
        fadeIn += inputStep;
        fade += fadeStep;
    }
    writeIndex = w;
    dry.current = dryNow;
    feedback.current = feedbackNow;
    inputFade.current = fadeIn;
    feedbackFade = fade;
    highCutState = high;
    lowCutState = low;
}

} // namespace Vantor::Q6Z
