/*
 * Runs a stereo feedback delay on one interleaved line. Parameter changes set targets and
 * coefficients; process then turns level targets into per-block steps and picks one of four
 * instances of run, by whether the read positions are crossfading and whether the ratio is
 * centred. For each frame, run reads the line, damps, peaks and limits the signal, writes it back
 * with the input, and shapes the same signal for the output. Read positions pass from target to
 * current to previous as a crossfade starts and ends. prepare has to size the line before the
 * times can be derived from it.
 */
#include "dsp/effects/delays/FinalDelay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/midi/LibraryEvent.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kFinalPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kFinalOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeExp kFinalDampType("Hz", nullptr, 1000.0f, 20000.0f);
const xrParameterTypeExp kFinalResoFreqType("Hz", nullptr, 100.0f, 10000.0f);

// Row order must follow FinalDelay::Parameter, since setParameter switches on the same indices.
// The rows are built on first use.
const xrParameterEntry* finalDelayTable() {
    static const xrParameterEntry rows[FinalDelay::kNumParameters] = {
        {"Time", "Time", &FinalDelay::divisionType(), nullptr, 0, 0, 0.44f, 0},
        {"Sync", "Sync", &kFinalOnOffType, nullptr, 0, 0, 1.0f, 0},
        {"Ratio", "L/R Ratio", &sharedDelayRatioType(), "Balance of left and right delay times", 0, 0, 0.5f, 0},
        {"Feedback", "Feedback", &kFinalPercentType, nullptr, 0, 0, 0.4f, 0},
        {"FdbkFilterFreq", "Fdbk Damp", &kFinalDampType, nullptr, 0, 0, 1.0f, 0},
        {"FdbkFilterReso", "Fdbk Reso", &kFinalPercentType, nullptr, 0, 0, 0.0f, 0},
        {"FdbkResoFreq", "Fdbk Reso Freq", &kFinalResoFreqType, nullptr, 0, 0, 0.5f, 0},
        {"LowCut", "HPF", &sharedInterpolatedLowCutType(), nullptr, 0, 0, 0.0f, 0},
        {"Width", "Width", &kFinalPercentType, nullptr, 0, 0, 1.0f, 0},
        {"Mix", "Mix", &kFinalPercentType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// Stands in for row 0 while Sync is off and shares its default of 0.44, so the stored value keeps
// its place when the row changes.
const xrParameterEntry& finalFreeTimeRow() {
    static const xrParameterEntry row{"Time", "Time", &FinalDelay::delayTimeType(), nullptr, 0, 0, 0.44f, 0};
    return row;
}

// The shortest time (a synced one before a tempo is known): a centred right read, one cell past
// its tap, stays inside the line.
constexpr float kFinalShortestFrames = 1.0f;

} // namespace

const xrParameterTypeDelayTime& FinalDelay::delayTimeType() noexcept {
    static const xrParameterTypeDelayTime type(4000.0f, 2.0f);
    return type;
}

const xrParameterTypeString& FinalDelay::divisionType() {
    static const xrParameterTypeNoteLengths type =
        makeLongDelayDivisionType("1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|2/4T|1/4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4");
    return type;
}

FinalDelay::FinalDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : InterleavedStereoDelay(parent_, stream_, kTime, finalFreeTimeRow(), kClearProperty, true) {
    setParameterTable(finalDelayTable(), kNumParameters, kNumParameters);
}

FinalDelay::~FinalDelay() = default;

bool FinalDelay::processEvent(const void* event) {
    // All sound off on the first channel, as MIDI (0xB0) or as the patch sends it (0x40).
    const LibraryEvent e = LibraryEvent::decode(event);
    if (e.isController(LibraryEvent::kAllSoundOff) && (e.record.status & 0x0F) == 0)
        clearRequest = true;
    return true;
}

void FinalDelay::setMute(bool muted) {
    if (muted)
        prepare(stream);
}

// Works in frames up to the split, then stores offsets in cells of the interleaved line, two per
// frame.
void FinalDelay::updateDelayTimes() noexcept {
    const int32_t cells = static_cast<int32_t>(line.size());
    float t = 0.0f;
    if (synced.load(std::memory_order_relaxed)) {
        const int division = divisionType().normalisedToIndex(values[kTime]);
        const double perBeat = stream != nullptr ? stream->samplesPerBeat : 0.0;
        t = syncedDelayFrames(perBeat, 0.5f * longDelayDivisionFactor(division), cells);
    } else {
        // The plain value counts half milliseconds: 0.44 gives about 775.2, which is 387.6 ms or
        // some 17093 frames at 44.1 kHz.
        t = delayTimeType().normalisedToPlain(values[kTime]) * 0.0005f * sampleRate;
    }
    // The inner max keeps the upper bound from falling below the lower one while the line is still
    // empty, which std::clamp does not allow.
    t = std::clamp(t, kFinalShortestFrames, std::max(kFinalShortestFrames, static_cast<float>(cells / 2)));
    float left = 0.0f, right = 0.0f;
    splitDelayByRatio(t, values[kRatio], left, right);
    // Left samples sit in even cells and right ones in odd cells, so 100 frames become offset 200
    // for left and 199 for right.
    targetLeft = 2 * static_cast<int32_t>(left);
    targetRight = 2 * static_cast<int32_t>(right) - 1;
    // With the odd offset the left read lands on a right-channel cell, which makes the channels
    // cross.
    if (!offCentre)
        targetLeft = targetRight;
    // Counts each recalculation, even one that gives the same times; run copies the count when it
    // adopts the targets.
    ++changeCount;
}

// Lowers the longer side by how far the offsets differ, less so with high feedback or small width.
// Offsets 300 and 199 at full width and feedback 0.4 give q of about 1.51 and a left gain of about
// 0.70. Without valid offsets both gains stay at 1, which also avoids dividing by zero.
void FinalDelay::updateBalanceGains() noexcept {
    balanceLeft = balanceRight = 1.0f;
    if (!offCentre || targetLeft <= 0 || targetRight <= 0)
        return;
    const float q = static_cast<float>(targetLeft) / static_cast<float>(targetRight);
    const float narrowing = values[kWidth] * (1.0f - feedbackValue);
    if (q >= 1.0f)
        balanceLeft = 1.0f - (q - 1.0f) * narrowing;
    else
        balanceRight = 1.0f - (1.0f / q - 1.0f) * narrowing;
}

void FinalDelay::setParameter(int64_t index, float x) noexcept {
    // Comes first because the cases below read the stored values, not just x.
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kTime:
        updateDelayTimes();
        updateBalanceGains();
        break;
    case kSync: {
        const bool now = x > 0.5f;
        const bool was = synced.exchange(now, std::memory_order_relaxed);
        // The same stored position means a different length in the other mode, so the time is
        // derived again.
        setParameter(kTime, values[kTime]);
        if (was != now && observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kTime, nullptr, 0, 0.0f);
        break;
    }
    case kRatio:
        // Ratios within 0.01 of the middle count as centred. The flag has to be set before the
        // time is reapplied, as both the offsets and the balance gains depend on it.
        offCentre = std::fabs(x - 0.5f) > 0.01f;
        setParameter(kTime, values[kTime]);
        break;
    case kFeedback:
        feedbackValue = x;
        updateBalanceGains();
        break;
    case kDamp:
        // The damping corner (up to 20 kHz) stays below half the rate: past about 0.75 of it the
        // coefficient passes 2 and the feedback loop rings up (at 22.05 kHz it ran to NaN).
        dampCoefficient = onePoleCoefficient(std::min(kFinalDampType.normalisedToPlain(x) / rate(), 0.49f));
        break;
    case kReso:
        // The gain runs from 1 to 4. At full resonance the compensation is 4 to the power -0.75,
        // about 0.35, so a feedback of 0.4 drops to about 0.14.
        resonanceGain = 3.0f * x * x + 1.0f;
        peakSection.setPeak(false, resonanceFrequency, std::sqrt(resonanceGain), 0.8f, 1.0f, rate());
        resonanceCompensation = std::pow(1.0f / resonanceGain, 0.75f);
        break;
    case kResoFreq:
        resonanceFrequency = kFinalResoFreqType.normalisedToPlain(x);
        peakSection.setPeak(false, resonanceFrequency, std::sqrt(resonanceGain), 0.8f, 1.0f, rate());
        break;
    case kHighPass:
        highPassCoefficient = onePoleCoefficient(sharedInterpolatedLowCutType().normalisedToPlain(x) / rate());
        break;
    case kWidth:
        // This is the share of the channel difference removed in run: 0 at full width, 0.5 at
        // width 0, where both sides become (L + R) / 2.
        width.target = 0.5f - 0.5f * x;
        updateBalanceGains();
        break;
    case kMix:
        // Both levels are 1 in the middle. At 0.25 the wet level is 0.25 with dry at 1; at 0.75 it
        // is the other way round.
        dry.target = x > 0.5f ? (1.0f - 2.0f * (x - 0.5f)) * (1.0f - 2.0f * (x - 0.5f)) : 1.0f;
        wet.target = x > 0.5f ? 1.0f : 4.0f * x * x;
        break;
    default:
        break;
    }
    // Recomputed after every change, since both the feedback and the resonance rows enter into it.
    feedback.target = feedbackValue * resonanceCompensation;
}

// A synced time depends on the tempo and has to be derived again; a free one does not.
void FinalDelay::update(int, double) {
    if (synced.load(std::memory_order_relaxed))
        updateDelayTimes();
}

// A crossfade of 0 means that none has begun, which run takes as its cue to adopt the latest
// targets.
void FinalDelay::finishCrossfade() noexcept {
    previousLeft = currentLeft;
    previousRight = currentRight;
    crossfade = 0.0f;
}

bool FinalDelay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    dampLeft = dampRight = highPassLeft = highPassRight = 0.0f;
    if (stream_ != nullptr) {
        const double frames = prepareLine(kMaxSeconds);
        tailLength = static_cast<int64_t>(frames);
        // Reapplies the stored rows for the new rate and line size, so this must follow
        // prepareLine. The ratio row derives the time again once the centred flag is known.
        for (int64_t i = 0; i < kNumParameters; ++i)
            setParameter(i, values[i]);
        // Positions and levels start at their targets, so nothing glides in from the state before.
        currentLeft = previousLeft = targetLeft;
        currentRight = previousRight = targetRight;
        crossfade = 0.0f;
        inputFade = 0.0f;
        for (Smoothed* s : {&wet, &dry, &feedback, &width})
            s->current = s->target;
        appliedChangeCount = changeCount = 0;
        for (int64_t i = 0; i < kNumParameters; ++i)
            setParameter(i, values[i]);
        previousLeft = currentLeft;
        previousRight = currentRight;
        crossfade = 0.0f;
        envelope = 0.0f;
        // Time constants of 0.5 ms and 100 ms: at 44.1 kHz the coefficients are about 0.044 and
        // 0.00023.
        attack = 1.0f - std::exp(-1.0f / (0.0005f * rate()));
        release = 1.0f - std::exp(-1.0f / (0.1f * rate()));
    }
    peakSection.setPeak(true, resonanceFrequency, std::sqrt(resonanceGain), 0.8f, 1.0f, rate());
    return true;
}

void FinalDelay::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    uint64_t entry = 0;
    bool crossfading = false;
    if (!beginBlock(inputs, outputs, frames, status, offset, entry, crossfading))
        return;
    for (Smoothed* s : {&wet, &dry, &feedback, &width})
        s->begin(smoothingCoefficient);
    const float fadeStep = inputFadeStep();
    if (crossfading) {
        if (offCentre)
            run<true, false>(inputs, outputs, frames, offset, fadeStep);
        else
            run<true, true>(inputs, outputs, frames, offset, fadeStep);
        // The last hundredth is skipped; the new positions become the previous ones and a waiting
        // change can start its own fade.
        if (crossfade > 0.99f)
            finishCrossfade();
    } else if (offCentre) {
        run<false, false>(inputs, outputs, frames, offset, fadeStep);
    } else {
        run<false, true>(inputs, outputs, frames, offset, fadeStep);
    }
    endBlock(entry, outputs, frames, status, offset);
}

template <bool Crossfading, bool Centred>
void FinalDelay::run(float** inputs, float** outputs, int frames, int offset, float fadeStep) noexcept {
    float step = 0.0f;
    if constexpr (Crossfading) {
        step = smoothingCoefficient;
        // Shortens the step so the fade ends at 1 with the block: from 0.6 with a step of 0.001
        // and 512 frames, it becomes 0.4 / 512.
        if (step * static_cast<float>(frames) + crossfade > 1.0f)
            step = (1.0f - crossfade) / static_cast<float>(frames);
        // Targets are adopted at the start of a fade alone; swapping them midway would make the
        // read positions jump.
        if (crossfade == 0.0f) {
            appliedChangeCount = changeCount;
            currentLeft = targetLeft;
            currentRight = targetRight;
        }
    }
    const auto n = static_cast<int32_t>(line.size());
    int32_t cells[4] = {cellOf(previousLeft, false), cellOf(previousRight, Centred), cellOf(currentLeft, false),
                        cellOf(currentRight, Centred)};
    const bool previousLeftLonger = previousLeft > previousRight;
    const bool currentLeftLonger = currentLeft > currentRight;
    float* const data = line.data();
    for (int i = offset; i < offset + frames; ++i) {
        // Both inputs are read before either output is written, so the outputs may share the input
        // buffers.
        const float inL = inputs[0][i];
        const float inR = inputs[1][i];
        float L = data[cells[0]], R = data[cells[1]];
        if constexpr (Crossfading) {
            crossfade += step;
            L += (data[cells[2]] - L) * crossfade;
            R += (data[cells[3]] - R) * crossfade;
        }
        // Steps of two keep each read on its own channel.
        for (int32_t& cell : cells) {
            cell += 2;
            if (cell >= n)
                cell -= n;
        }
        dampLeft += (L - dampLeft) * dampCoefficient;
        dampRight += (R - dampRight) * dampCoefficient;
        peakSection.processStereoSmoothed(&L, &R, dampLeft, dampRight);
        const float p = std::max(std::fabs(R), std::fabs(L) + 0.01f);
        // Without a louder peak the envelope drifts to 0.69, just under the limit, so a loud peak
        // engages the limiter quickly.
        envelope += p > envelope ? (p - envelope) * attack : (0.69f - envelope) * release;
        if (envelope > kLimit) {
            // One factor for both channels keeps their balance: an envelope of 1.4 halves each.
            const float pull = kLimit / envelope;
            L *= pull;
            R *= pull;
        }
        float fL = 0.0f, fR = 0.0f;
        if constexpr (Centred) {
            fL = L * feedback.current;
            fR = R * feedback.current;
        } else {
            // Both sides repeat the longer side's signal. If a crossfade changes which side is
            // longer, the source is blended along with it.
            float s = previousLeftLonger ? L : R;
            if constexpr (Crossfading)
                s += ((currentLeftLonger ? L : R) - s) * crossfade;
            fL = fR = s * feedback.current;
        }
        inputFade += fadeStep;
        // The fade covers input and feedback alike, so the line fills from silence after prepare.
        // The tiny constant keeps decaying repeats out of the denormal range.
        data[writeIndex] = (inL + fL) * inputFade + 1e-8f;
        data[writeIndex + 1] = (inR + fR) * inputFade + 1e-8f;
        writeIndex += 2;
        if (writeIndex >= n)
            writeIndex = 0;
        for (Smoothed* s : {&wet, &dry, &feedback, &width})
            s->current += s->step;
        const float w = width.current * (L - R);
        const float l1 = L - w, r1 = R + w;
        // Tracks the low end, which is subtracted at the output; this sits after the write, so
        // repeats do not lose more bass on each pass.
        highPassLeft += (l1 - highPassLeft) * highPassCoefficient;
        highPassRight += (r1 - highPassRight) * highPassCoefficient;
        const float gainL = Centred ? wet.current : wet.current * balanceLeft;
        const float gainR = Centred ? wet.current : wet.current * balanceRight;
        outputs[0][i] = gainL * (l1 - highPassLeft) + dry.current * inL;
        outputs[1][i] = gainR * (r1 - highPassRight) + dry.current * inR;
    }
}

} // namespace Vantor::Q6Z
