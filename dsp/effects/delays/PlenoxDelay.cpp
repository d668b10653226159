/*
 * Turns stereo input into filtered, repeating echoes read from one circular line of interleaved
 * left and right cells. Parameter changes, and tempo updates while synced, set delay and level
 * targets and raise changeCount; process takes the new delays up when no crossfade is under way,
 * and run then blends the old and new reads frame by frame. prepare has to size the line before it
 * replays the parameters, because the delay times are clamped to the line's length.
 */
#include "dsp/effects/delays/PlenoxDelay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/midi/LibraryEvent.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kPlenoxPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kPlenoxOnOffType("%d", nullptr, 0, 1, true, 1);

// Rows stand in the order of the Parameter enum, because one index picks both a row here and an
// entry of values[]. The Time row is the note length one, matching Sync's default of 1.
const xrParameterEntry* plenoxDelayTable() {
    static const xrParameterEntry rows[PlenoxDelay::kNumParameters] = {
        {"Mode", "Ping-Pong", &kPlenoxOnOffType, "", 0, 0, 1.0f, 0},
        {"Sync", "Sync", &kPlenoxOnOffType, "", 0, 0, 1.0f, 0},
        {"Time", "Delay", &PlenoxDelay::divisionType(), "", 0, 0, 0.44f, 0},
        {"Feedback", "Feedback", &kPlenoxPercentType, "", 0, 0, 0.4f, 0},
        {"LowCut", "Low Cut", &kPlenoxPercentType, "", 0, 0, 0.1f, 0},
        {"HighCut", "High Cut", &kPlenoxPercentType, "", 0, 0, 0.7f, 0},
        {"Mix", "Mix", &kPlenoxPercentType, "", 0, 0, 0.0f, 0},
    };
    return rows;
}

const xrParameterEntry& plenoxFreeTimeRow() {
    static const xrParameterEntry row{"Time", "Delay", &PlenoxDelay::delayTimeType(), "", 0, 0, 0.44f, 0};
    return row;
}

// The shortest time (a synced one before a tempo is known): its right tap, half of it, lies at
// least one frame back, so no read starts past the line.
constexpr float kPlenoxShortestFrames = 2.0f;

} // namespace

// The plain value is the left tap's time in ping-pong, and the halved reading is the right tap's.
// At the default 0.44 it is 1 + 11999 * 0.1936, about 2324 ms, shown as about 1162 ms.
const xrParameterTypeDelayTime& PlenoxDelay::delayTimeType() noexcept {
    static const xrParameterTypeDelayTime type(12000.0f, 2.0f);
    return type;
}

const xrParameterTypeString& PlenoxDelay::divisionType() {
    // The order of the names is tied to longDelayDivisionFactor: updateDelayTimes passes it the
    // index found here, so moving a name changes which time it selects.
    static const xrParameterTypeNoteLengths type =
        makeLongDelayDivisionType("32|16T|32D|16|8T|16D|8|4T|8D|1|2T|4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4");
    return type;
}

PlenoxDelay::PlenoxDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : InterleavedStereoDelay(parent_, stream_, kTime, plenoxFreeTimeRow(), kClearProperty, false) {
    setParameterTable(plenoxDelayTable(), kNumParameters, kNumParameters);
}

PlenoxDelay::~PlenoxDelay() = default;

bool PlenoxDelay::processEvent(const void* event) {
    // All sound off on the first channel, as MIDI (0xB0) or as the patch sends it (0x40).
    const LibraryEvent e = LibraryEvent::decode(event);
    if (e.isController(LibraryEvent::kAllSoundOff) && (e.record.status & 0x0F) == 0) {
        // All sound off: the filters and the tail start again; the line keeps its contents.
        lowLeft = lowRight = highLeft = highRight = 0.0f;
        tailCounter = 0;
    }
    return true;
}

void PlenoxDelay::updateDelayTimes() noexcept {
    const auto cells = static_cast<int32_t>(line.size());
    float t = 0.0f;
    if (synced.load(std::memory_order_relaxed)) {
        const int division = divisionType().normalisedToIndex(values[kTime]);
        const double perBeat = stream != nullptr ? stream->samplesPerBeat : 0.0;
        t = syncedDelayFrames(perBeat, longDelayDivisionFactor(division), cells);
    } else {
        t = delayTimeType().normalisedToPlain(values[kTime]) * 0.001f * sampleRate;
    }
    // The upper bound is kept at or above the lower one, because std::clamp is undefined when its
    // bounds cross, as they would with an empty line.
    t = std::clamp(t, kPlenoxShortestFrames, std::max(kPlenoxShortestFrames, static_cast<float>(cells / 2)));
    // Distances count cells back from the left cell about to be written, so an even one lands on a
    // left cell and an odd one on a right cell. For t = 1000.6 the taps lie 2000 and 2 * 500 - 1 =
    // 999 cells back.
    targetLeft = 2 * static_cast<int32_t>(t);
    targetRight = 2 * static_cast<int32_t>(0.5f * t) - 1;
    if (!pingPong)
        targetLeft = targetRight;
    // Echoes come at most one delay time apart, and the end of block keeps the tail going while
    // the output sounds: the tail spans the longest gap between two echoes, the time before a
    // change too (its crossfade still reads it), and the filters' ring-out. (The base's 0.2 s
    // would let a caller that flags silent input skip the blocks before an echo longer than that,
    // and the echo would never sound.)
    const auto longest = static_cast<int64_t>(std::max(t, tailDelayFrames));
    tailDelayFrames = t;
    tailLength = longest + static_cast<int64_t>(0.1f * sampleRate);
}

void PlenoxDelay::setParameter(int64_t index, float x) noexcept {
    // The base call goes first, since the cases below read values[].
    Q6Effect::setParameter(index, x);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kMode:
        pingPong = x > 0.5f;
        levels[kCentreLevel].target = pingPong ? 0.0f : 0.5f;
        // The mode decides how far back the left tap lies, so the time is applied again.
        setParameter(kTime, values[kTime]);
        break;
    case kSync: {
        const bool now = values[kSync] >= 0.5f;
        // exchange returns the former state, so the observer hears of a new Time row only when
        // Sync really flips.
        const bool was = synced.exchange(now, std::memory_order_relaxed);
        setParameter(kTime, values[kTime]);
        if (was != now && observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kTime, nullptr, 0, 0.0f);
        break;
    }
    case kTime:
        updateDelayTimes();
        break;
    case kFeedback:
        // Stays at or below 0.98 so that the loop loses level on each pass; 0.4 gives (1 - 0.36) *
        // 0.98 = 0.627.
        levels[kFeedbackLevel].target = levels[kRightFeedbackLevel].target = (1.0f - (1.0f - x) * (1.0f - x)) * 0.98f;
        break;
    case kLowCut:
        lowCoefficient = onePoleCoefficient(sharedInterpolatedLowCutType().normalisedToPlain(x) / rate);
        break;
    case kHighCut:
        // Sweeps from 1 kHz towards 20 kHz, 0.7 giving about 8.1 kHz. Above 0.99 the coefficient
        // of 1 makes the filter state copy its input, which takes the cut out.
        highCoefficient = x > 0.99f ? 1.0f : onePoleCoefficient(1000.0f * std::pow(20.0f, x) / rate);
        break;
    case kMix:
        levels[kWetLevel].target = x * x;
        levels[kDryLevel].target = 1.0f - x * x;
        break;
    default:
        break;
    }
    ++changeCount;
}

// Only a synced time depends on the tempo. Raising changeCount lets process move to the new
// distances by crossfade.
void PlenoxDelay::update(int, double) {
    if (synced.load(std::memory_order_relaxed)) {
        updateDelayTimes();
        ++changeCount;
    }
}

bool PlenoxDelay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    lowLeft = lowRight = highLeft = highRight = 0.0f;
    if (stream_ == nullptr)
        return true;
    prepareLine(kMaxSeconds);
    // The first pass ends with the input fade closed and both counters at 0. The second raises
    // changeCount above appliedChangeCount again while delays and levels already sit at their
    // targets, so a transition from here moves nothing.
    for (int pass = 0; pass < 2; ++pass) {
        for (int64_t i = 0; i < kNumParameters; ++i)
            setParameter(i, values[i]);
        currentLeft = previousLeft = targetLeft;
        currentRight = previousRight = targetRight;
        for (Glide& g : levels)
            g.current = g.target;
        crossfade = 0.0f;
        if (pass == 0) {
            inputFade = 0.0f;
            appliedChangeCount = changeCount = 0;
        }
    }
    transitionStep = smoothingCoefficient;
    return true;
}

void PlenoxDelay::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    uint64_t entry = 0;
    bool transition = false;
    if (!beginBlock(inputs, outputs, frames, status, offset, entry, transition))
        return;
    const float fadeStep = inputFadeStep();
    float d = 0.0f;
    if (transition) {
        d = transitionStep;
        // Shortens the step so that the crossfade ends the block at 1 instead of passing it: from
        // 0.9 with 256 frames it becomes 0.1 / 256.
        if (d * static_cast<float>(frames) + crossfade > 1.0f)
            d = (1.0f - crossfade) / static_cast<float>(frames);
        // New distances are latched only at the start of a crossfade, since swapping them midway
        // would make the reads jump.
        if (crossfade == 0.0f) {
            appliedChangeCount = changeCount;
            currentLeft = targetLeft;
            currentRight = targetRight;
        }
        // Spreads what is left of each glide over what is left of the crossfade: at 0.5 with d =
        // 0.001, a gap of 0.2 moves 0.0004 per frame and closes in 500 frames.
        for (Glide& g : levels)
            g.step = (g.target - g.current) * d / (1.0f - crossfade);
        if (pingPong)
            run<true, true>(inputs, outputs, frames, offset, fadeStep, d);
        else
            run<true, false>(inputs, outputs, frames, offset, fadeStep, d);
        levels[kRightFeedbackLevel].current = levels[kRightFeedbackLevel].target;
        // Summed float steps can end just short of 1, hence the lower threshold. Returning to 0
        // lets the next change start and keeps 1 - crossfade from becoming 0 as a divisor.
        if (crossfade > 0.99f) {
            for (Glide& g : levels)
                g.current = g.target;
            previousLeft = currentLeft;
            previousRight = currentRight;
            crossfade = 0.0f;
        }
    } else if (pingPong) {
        run<false, true>(inputs, outputs, frames, offset, fadeStep, d);
    } else {
        run<false, false>(inputs, outputs, frames, offset, fadeStep, d);
    }
    endBlock(entry, outputs, frames, status, offset);
}

template <bool Transition, bool PingPong>
void PlenoxDelay::run(float** inputs, float** outputs, int frames, int offset, float fadeStep, float d) noexcept {
    const auto n = static_cast<int32_t>(line.size());
    int32_t cells[4] = {cellOf(previousLeft, false), cellOf(previousRight, !PingPong), cellOf(currentLeft, false),
                        cellOf(currentRight, !PingPong)};
    const bool previousLeftLonger = previousLeft > previousRight;
    const bool currentLeftLonger = currentLeft > currentRight;
    Glide& wet = levels[kWetLevel];
    Glide& dry = levels[kDryLevel];
    Glide& feedback = levels[kFeedbackLevel];
    Glide& centre = levels[kCentreLevel];
    const float rightFeedback = levels[kRightFeedbackLevel].current;
    float* const data = line.data();
    for (int i = offset; i < offset + frames; ++i) {
        const float inL = inputs[0][i];
        const float inR = inputs[1][i];
        float A = data[cells[0]], B = data[cells[1]];
        if constexpr (Transition) {
            crossfade += d;
            A += (data[cells[2]] - A) * crossfade;
            B += (data[cells[3]] - B) * crossfade;
        }
        for (int32_t& cell : cells) {
            cell += 2;
            if (cell >= n)
                cell -= n;
        }
        highLeft += highCoefficient * (A - highLeft);
        lowLeft += lowCoefficient * (highLeft - lowLeft);
        highRight += highCoefficient * (B - highRight);
        lowRight += lowCoefficient * (highRight - lowRight);
        const float a = highLeft - lowLeft;
        const float b = highRight - lowRight;
        inputFade += fadeStep;
        if constexpr (Transition)
            feedback.current += feedback.step;
        if constexpr (PingPong) {
            // The longer tap alone feeds the loop. With a left time of 1000 frames, an input
            // sounds right at 500 and left at 1000, then right at 1500 and left at 2000.
            float s = previousLeftLonger ? a : b;
            if constexpr (Transition)
                s += ((currentLeftLonger ? a : b) - s) * crossfade;
            // inputFade scales the feedback along with the input; the tiny constant keeps a
            // decaying loop out of the denormal range.
            const float w = (feedback.current * s + (inL + inR) * 0.5f) * inputFade + 1e-8f;
            data[writeIndex] = w;
            data[writeIndex + 1] = w;
        } else {
            data[writeIndex] = (feedback.current * a + inL) * inputFade + 1e-8f;
            data[writeIndex + 1] = (rightFeedback * b + inR) * inputFade + 1e-8f;
        }
        writeIndex += 2;
        if (writeIndex >= n)
            writeIndex = 0;
        if constexpr (Transition) {
            centre.current += centre.step;
            dry.current += dry.step;
            wet.current += wet.step;
        }
        if constexpr (PingPong) {
            // At 0.5 both sides get the average of the taps, at 0 each side gets its own.
            // Switching ping-pong on thus opens the echoes from the middle outwards.
            const float m = centre.current * (a - b);
            outputs[0][i] = (a - m) * wet.current + inL * dry.current;
            outputs[1][i] = (b + m) * wet.current + inR * dry.current;
        } else {
            outputs[0][i] = a * wet.current + inL * dry.current;
            outputs[1][i] = b * wet.current + inR * dry.current;
        }
    }
}

} // namespace Vantor::Q6Z
