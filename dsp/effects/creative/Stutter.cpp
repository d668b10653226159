/*
 * Cuts a stereo stream into steps by reading back a ring of recent input at chosen distances
 * behind its write index. Setters and update derive values and mark the timing dirty; process
 * takes new timing up at an interval start, so a running interval keeps its lengths. Per frame it
 * records the input, starts an interval or step when a countdown runs out, moves gate and fades,
 * and sums the current step with the one fading out. A second ring pair holds the frozen material.
 * Before prepare has sized the rings, process passes the input through.
 */
#include "dsp/effects/creative/Stutter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/helpers/ReplayRead.h"

namespace Vantor::Q6Z {

namespace {

// Beats for the entries of the division text, joined to it only by index: 1/64 is 0.0625 of a
// quarter-note beat, and 1/32T is two thirds of 0.125, about 0.0833. A change to one list needs
// the same change in the other and in the clamp in applyInterval.
constexpr float kStutterIntervalBeats[13] = {0.0625f,     1.0f / 12.0f, 0.09375f,    0.125f, 1.0f / 6.0f,
                                             0.1875f,     0.25f,        1.0f / 3.0f, 0.375f, 0.5f,
                                             2.0f / 3.0f, 0.75f,        1.0f};
// Matched by index with the step text, so index 5 means 7 steps in both lists.
constexpr int kStutterSteps[19] = {2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64};

const xrParameterTypeOnOff kStutterOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kStutterPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kStutterBiPercentType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeSquared kStutterMsType("%.0f", "ms", 0, 0, true, 10.0f, 1000.0f);
const xrParameterTypeFloat kStutterFreezeVolType("%.1f", "dB", 0, 0, true, -12.0f, 6.0f);

const xrParameterTypeString& stutterDivisionType() {
    static const xrParameterTypeString type("1/64|1/32T|1/64D|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4", 12);
    return type;
}
const xrParameterTypeString& stutterStepsType() {
    static const xrParameterTypeString type("2|3|4|5|6|7|8|10|12|14|16|20|24|28|32|40|48|56|64", 18);
    return type;
}
const xrParameterTypeExp& stutterDecayType() {
    static const xrParameterTypeExp type("s", nullptr, 0.05f, 100.0f);
    return type;
}

// The first call builds the rows and, through them, the types held in function-local statics. The
// constructor makes that call, so setters on the audio thread find them built.
const xrParameterEntry* stutterTable() {
    static const xrParameterEntry rows[Stutter::kNumParameters] = {
        {"IntervalLength", "Interval", &stutterDivisionType(), "", 0, 0, 0.5f, 0},
        {"Sync", "Sync", &kStutterOnOffType, "", 0, 0, 1.0f, 0},
        {"NumSteps", "Steps", &stutterStepsType(), "", 0, 0, 0.18f, 0},
        {"Width", "Pan Mod", &kStutterPercentType, "", 0, 0, 0.0f, 0},
        {"Length", "Step Length", &kStutterPercentType, "", 0, 0, 1.0f, 0},
        {"Sweep", "Pitch Mod", &kStutterBiPercentType, "", 0, 0, 0.5f, 0},
        {"Freeze", "Freeze", &kStutterOnOffType, "", 0, 0, 0.0f, 0},
        {"Decay", "Freeze Decay", &stutterDecayType(), "", 0, 0, 0.65f, 0},
        {"FreezeVol", "Freeze Vol", &kStutterFreezeVolType, "", 0, 0, 0.6f, 0},
        {"Mix", "Mix", &kStutterPercentType, "", 0, 0, 1.0f, 0},
    };
    return rows;
}

// "Interval" while Sync is off: the same row in milliseconds.
const xrParameterEntry& stutterMillisecondRow() {
    static const xrParameterEntry row = {"IntervalLength", "Interval", &kStutterMsType, "", 0, 0, 0.5f, 0};
    return row;
}

// Halves a length until it is no longer than `limit` (bounded: a length that is not a finite
// number stops at the limit).
float stutterHalveBelow(float length, float limit) noexcept {
    // Infinity would survive the halving and NaN would fail the loop's comparison and be returned
    // as it is.
    if (!std::isfinite(length))
        return limit;
    // Halving keeps a synced length in simple ratio to the beat: 100,000 samples against a limit
    // of 44,100 become 50,000, then 25,000.
    for (int i = 0; i < 128 && length > limit; ++i)
        length *= 0.5f;
    return length;
}

} // namespace

Stutter::Stutter(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    // The millisecond row is built here, not on first use on another thread.
    stutterMillisecondRow();
    setParameterTable(stutterTable(), kNumParameters, kNumParameters);
}

Stutter::~Stutter() = default;

bool Stutter::isDependentParameter(int64_t index) const noexcept {
    return index == kInterval;
}

const xrParameterEntry* Stutter::getParameterInfo(int64_t index) const noexcept {
    if (index == kInterval && !synced.load(std::memory_order_relaxed))
        return &stutterMillisecondRow();
    return Q6Effect::getParameterInfo(index);
}

// Turns the Interval position into intervalValue, whose unit follows the sync flag. The flag must
// already hold its new value, or beats would later be read as milliseconds.
void Stutter::applyInterval() noexcept {
    const float x = values[kInterval];
    if (synced.load(std::memory_order_relaxed))
        intervalValue = kStutterIntervalBeats[std::clamp(stutterDivisionType().normalisedToIndex(x), 0, 12)];
    else
        intervalValue = kStutterMsType.normalisedToPlain(x);
    timingDirty = true;
}

void Stutter::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kInterval: applyInterval(); break;
    case kSync:
        // Stored first because applyInterval picks the unit by it, and getParameterInfo answers by
        // it once the observer hears that the row changed.
        synced.store(x > 0.5f, std::memory_order_relaxed);
        applyInterval();
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kInterval, nullptr, 0, 0.0f);
        break;
    case kSteps:
        steps = kStutterSteps[std::clamp(stutterStepsType().normalisedToIndex(x), 0, 18)];
        timingDirty = true;
        break;
    case kPanMod:
        panMod = x;
        timingDirty = true;
        break;
    case kStepLength:
        // The fraction of a step still to come when the gate begins to close: Step Length 1 gives
        // 0, which leaves the gate open, and 0 gives 0.99, which closes it almost from the start.
        stepLengthFactor = 0.99f - 0.99f * x;
        timingDirty = true;
        break;
    case kPitchMod: {
        // The distance from the centre is squared, so the pitch moves slowly near it: x = 0.75
        // gives d = 0.5 and an exponent of 1.25 kSemitone, x = 1 the full 5, and x = 0.5 exactly
        // no change.
        const float d = std::fabs(2.0f * x - 1.0f);
        const float sign = x < 0.5f ? -1.0f : 1.0f;
        pitchIncrement = std::exp(sign * 5.0f * d * d * kSemitone) - 1.0f;
        break;
    }
    case kFreeze: freezeSwitch = x > 0.5f; break;
    case kDecay:
        decaySeconds = stutterDecayType().normalisedToPlain(x);
        timingDirty = true;
        break;
    case kFreezeVol: freezeGain = std::pow(10.0f, kStutterFreezeVolType.normalisedToPlain(x) * 0.05f); break;
    case kMix: {
        const ReplayMix mix = replayMix(x);
        wet = mix.wet;
        dry = mix.dry;
        break;
    }
    default: break;
    }
}

void Stutter::update(int, double) {
    // A tempo that is not a finite number above 0 keeps the last valid one.
    const double bps = stream != nullptr ? stream->beatsPerSample : 0.0;
    // NaN fails these comparisons and takes the fallback, as zero, negative and infinite values
    // do.
    if (bps > 0.0 && bps < 1.0 && stream->tempo > 0.0 && stream->tempo < 1e9) {
        samplesPerBeat = 1.0 / bps;
        lastValidTempo = stream->tempo;
    } else {
        // At 48,000 Hz and a kept tempo of 120 this is 24,000 samples per beat.
        samplesPerBeat = static_cast<double>(sampleRate) * 60.0 / lastValidTempo;
    }
    timingDirty = true;
}

bool Stutter::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    liveWrite = 0;
    freezeWrite = 0;
    // runTiming limits an interval to one second of samples, so 1.1 seconds hold the furthest step
    // start with some room to spare.
    const int frames = std::max(static_cast<int>(1.1f * sampleRate), 4);
    if (frames != ringLast || liveLeft.empty()) {
        ringLast = frames;
        for (std::vector<float>* ring : {&liveLeft, &liveRight, &freezeLeft, &freezeRight})
            ring->assign(static_cast<size_t>(ringLast) + 3, 0.0f);
    } else {
        for (std::vector<float>* ring : {&liveLeft, &liveRight, &freezeLeft, &freezeRight})
            std::fill(ring->begin(), ring->end(), 0.0f);
    }
    tailLength = ringLast;
    current = Step{};
    previous = Step{};
    intervalCountdown = 0.0f;
    stepCountdown = 0.0f;
    stepIndex = 0;
    interval = 1000.0f;
    step = 250.0f;
    samplesPerBeat = preparedSamplesPerBeat(stream, sampleRate, lastValidTempo);
    crossfade = 1.0f;
    crossfadeIncrement = 0.0f;
    // The first frame of process copies this step into previous; its decay of 0 keeps the fade-out
    // under the first real step silent.
    current.gate = 1.0f;
    previous.gate = 0.0f;
    current.decay = 0.0f;
    previous.decay = 1.0f;
    // Replaying the stored values recomputes the fields that depend on the sample rate or on other
    // rows and marks the timing dirty. The smoothed mix is set after it, so playback starts at the
    // target mix without a glide.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    current.frozen = false;
    smoothWet = wet;
    smoothDry = dry;
    std::fill(std::begin(filterState), std::end(filterState), 0.0f);
    filterCoefficient = onePoleCoefficient(100.0f * inverseSampleRate);
    current.pitch = 0.0f;
    previous.pitch = 0.0f;
    return true;
}

// `frame` is the index into the call's buffers: the song position counts from their first frame,
// so a block rendered in two calls (the second from `offset`) keeps its grid instead of counting
// the second call from the block's start again.
double Stutter::positionAt(int frame) const noexcept {
    if (stream == nullptr)
        return 0.0;
    const double start = stream->songPosition - stream->positionOffset;
    const float p = static_cast<float>((std::isfinite(start) ? start : 0.0) + frame / samplesPerBeat);
    return static_cast<double>(p);
}

void Stutter::runTiming(int frame) noexcept {
    const bool sync = synced.load(std::memory_order_relaxed);
    float length = sync ? static_cast<float>(samplesPerBeat) * intervalValue : intervalValue * 0.001f * sampleRate;
    length = stutterHalveBelow(length, sampleRate);
    // Intervals longer than a quarter beat are bent so that they end on the song's grid; shorter
    // ones run freely at their nominal length.
    if (sync && intervalValue > 0.25f) {
        const auto beats = static_cast<double>(intervalValue);
        const auto g = static_cast<float>(std::fmod(positionAt(frame), beats) / beats);
        const auto spb = static_cast<float>(samplesPerBeat);
        // For a one-beat interval of 22,050 samples, a start at phase 0.75 is near the next line,
        // so the length grows to 27,562.5 and ends one line later. At phase 0.25 it shrinks to
        // 16,537.5 and ends on the coming line.
        if (g > 0.5f)
            length += intervalValue * (1.0f - g) * spb;
        else
            length -= intervalValue * g * spb;
        length = stutterHalveBelow(length, sampleRate);
    }
    // At least one sample, so that the countdown moves on and the divisions below have a positive
    // step.
    interval = std::max(length, 1.0f);
    step = interval / static_cast<float>(steps);
    gateThreshold = stepLengthFactor * step;
    // Fades last 4 ms, 192 samples at 48,000 Hz, unless the step is too short: a 100-sample step
    // fades in over 80 and closes its gate over 40.
    fadeTime = std::min(0.8f * step, 0.004f * sampleRate);
    fadeInRate = 1.0f / fadeTime;
    fadeOutRate = 1.0f / std::min(0.4f * step, fadeTime);
    current.panLeft = 1.0f - panMod;
    current.panRight = 1.0f + 0.5f * panMod;
    // The per-step factor that reaches 0.01 after decaySeconds: steps of 0.1 s with a decay of 1 s
    // give 0.01 to the power 0.1, about 0.63.
    decayFactor = std::pow(0.01f, (step * inverseSampleRate) / decaySeconds);
}

// Must run before the new step's fields are written, since it hands the sounding step to previous.
// A fade still under way is dropped, because there is room for one outgoing step.
void Stutter::startStep() noexcept {
    previous = current;
    crossfade = 0.0f;
    crossfadeIncrement = fadeInRate;
}

// Runs last in a step's setup, as it needs the final readAt, pitch and frozen flag. At a pitch
// offset of -1 the read head stands still, so such a step is silenced and the offset held there.
void Stutter::finishStepSetup() noexcept {
    if (current.pitch <= -1.0f) {
        current.gate = 0.0f;
        current.pitch = -1.0f;
    }
    // A read that would reach the write position before the step and its fade end fades out over
    // the frames left, or ends at once when fewer than 6 are left.
    const float t = current.readAt;
    if (t - (step + fadeTime) * ((current.frozen ? 1.0f : 0.0f) + current.pitch) < 0.0f) {
        const float speed = current.pitch + 1.0f;
        // A frozen read 1,000 frames back at pitch 1 covers 2 frames per frame; with step plus
        // fade at 600 it would need 1,200, so it fades out over 1000 / 2 - 1 = 499 frames.
        const float x = speed > 0.0f ? t / speed - 1.0f : 0.0f;
        if (x > 5.0f)
            current.endIncrement = -1.0f / x;
        else
            current.ended = true;
    }
}

float Stutter::readStep(const Step& s, float pitch, int channel) const noexcept {
    const std::vector<float>& ring =
        s.frozen ? (channel == 0 ? freezeLeft : freezeRight) : (channel == 0 ? liveLeft : liveRight);
    return replayRead(ring.data(), s.frozen ? freezeWrite : liveWrite, ringLast, s.readAt, 0.5f * pitch + 0.5f);
}

void Stutter::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (liveLeft.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    // With no tail left the outputs are not written: the silent flag stands for them. The mix
    // jumps to its target so that no old glide resumes with the next sound.
    if (!continueTail(*status, frames)) {
        *status |= kOutputSilent;
        smoothWet = wet;
        smoothDry = dry;
        return;
    }
    *status &= ~kOutputSilent;
    const float wetDelta = blockGlideStep(smoothWet, wet, smoothingCoefficient);
    const float dryDelta = blockGlideStep(smoothDry, dry, smoothingCoefficient);
    const float k = filterCoefficient;
    for (int i = 0; i < frames; ++i) {
        const float inL = inputs[0][offset + i];
        const float inR = inputs[1][offset + i];
        // The reads below interpolate with the pitch offsets as they were at the frame's start.
        const float currentPitch = current.pitch;
        const float previousPitch = previous.pitch;
        // The index advances before the write, so it names the newest sample and a distance of 0
        // reads this very input.
        liveWrite = stepRingPairWriteIndex(liveLeft.data(), liveRight.data(), liveWrite, ringLast);
        liveLeft[static_cast<size_t>(liveWrite)] = inL;
        liveRight[static_cast<size_t>(liveWrite)] = inR;
        // The freeze rings must stand still while a frozen step reads them, including one that is
        // still fading out.
        if (!current.frozen && (crossfadeIncrement == 0.0f || !previous.frozen)) {
            freezeWrite = stepRingPairWriteIndex(freezeLeft.data(), freezeRight.data(), freezeWrite, ringLast);
            freezeLeft[static_cast<size_t>(freezeWrite)] = inL;
            freezeRight[static_cast<size_t>(freezeWrite)] = inR;
        }
        // At pitch 0 the distance to the live writer stays constant, which is normal speed; a
        // positive offset closes the gap and raises the pitch.
        current.readAt -= current.pitch;
        previous.readAt -= previous.pitch;

        bool intervalStarted = false;
        // Adding the interval to what is left of the countdown carries fractions over: 1000.3
        // frames start the next interval after 1,000 frames and the one after that 1,001 later, so
        // rounding does not add up.
        if (intervalCountdown < 0.5f) {
            intervalStarted = true;
            if (synced.load(std::memory_order_relaxed) && intervalValue > 0.25f)
                runTiming(offset + i);
            startStep();
            // The switch is read at interval starts alone, so a freeze begins and ends there.
            current.frozen = freezeSwitch;
            if (!current.frozen && timingDirty) {
                timingDirty = false;
                runTiming(offset);
            }
            stepIndex = 0;
            stepCountdown = step;
            intervalCountdown += interval;
            current.gate = 1.0f;
            current.endLevel = 1.0f;
            current.endIncrement = 0.0f;
            current.ended = false;
            // Pitch and decay are left alone here, so both carry on from step to step across
            // frozen intervals; an unfrozen interval resets them.
            if (current.frozen) {
                current.gain = freezeGain;
                current.readAt = interval;
            } else {
                current.decay = 1.0f;
                current.pitch = 0.0f;
                current.gain = 1.0f;
                current.readAt = 0.0f;
            }
            std::swap(current.panLeft, current.panRight);
            finishStepSetup();
        }
        // The interval start has priority, as it already began the first step in this frame.
        if (!intervalStarted && stepCountdown < 0.1f) {
            startStep();
            current.pitch += pitchIncrement;
            current.gate = 1.0f;
            if (current.frozen) {
                current.decay *= decayFactor;
                if (current.decay < 1e-6f)
                    current.decay = 0.0f;
            }
            ++stepIndex;
            std::swap(current.panLeft, current.panRight);
            stepCountdown += step;
            current.endLevel = 1.0f;
            current.endIncrement = 0.0f;
            current.ended = false;
            // This many frames back lies the interval's first sample: with steps of 250, step 3
            // starts 750 behind the live writer. The frozen writer stands still, so there the
            // distance is the whole interval each time.
            current.readAt = current.frozen ? interval : static_cast<float>(stepIndex) * step;
            finishStepSetup();
        }
        if (current.gate > 0.0f && stepCountdown < gateThreshold)
            current.gate = std::max(0.0f, current.gate - fadeOutRate);
        for (Step* s : {&current, &previous}) {
            if (!s->ended) {
                s->endLevel += s->endIncrement;
                if (s->endLevel <= 0.001f)
                    s->ended = true;
            }
        }
        // An increment of 0 also marks that no fade is running, which the freeze recording and the
        // mixing of previous test.
        crossfade += crossfadeIncrement;
        if (crossfade > 1.0f) {
            crossfade = 1.0f;
            crossfadeIncrement = 0.0f;
            previous.ended = true;
        }

        float sumL = 0.0f;
        float sumR = 0.0f;
        // A negative distance lies ahead of the newest sample, where the ring holds its oldest
        // audio, so both steps fall silent until the next one starts.
        if ((!current.ended && current.readAt < 0.0f) || (!previous.ended && previous.readAt < 0.0f)) {
            current.ended = true;
            previous.ended = true;
        } else {
            // An ended step plays nothing (its read may already be past the write position).
            if (!current.ended) {
                const float level = current.decay * current.endLevel * current.gate * crossfade * current.gain;
                sumL += readStep(current, currentPitch, 0) * level * current.panLeft;
                sumR += readStep(current, currentPitch, 1) * level * current.panRight;
            }
            if (crossfadeIncrement != 0.0f && !previous.ended) {
                const float level =
                    (1.0f - crossfade) * previous.gain * previous.decay * previous.endLevel * previous.gate;
                sumL += readStep(previous, previousPitch, 0) * level * previous.panLeft;
                sumR += readStep(previous, previousPitch, 1) * level * previous.panRight;
            }
        }
        // Two one-pole low-passes in series per channel; subtracting their result from the sum
        // leaves the high-passed signal.
        filterState[0] += (sumL - filterState[0]) * k;
        filterState[1] += (filterState[0] - filterState[1]) * k;
        filterState[2] += (sumR - filterState[2]) * k;
        filterState[3] += (filterState[2] - filterState[3]) * k;
        // The high-pass states ring down through the denormal range once the steps fall silent:
        // such values become zero, in the states and at the output.
        for (float& state : filterState)
            state = std::fabs(state) < FLT_MIN ? 0.0f : state;
        const float left = (sumL - filterState[1]) * smoothWet + inL * smoothDry;
        const float right = (sumR - filterState[3]) * smoothWet + inR * smoothDry;
        outputs[0][offset + i] = std::fabs(left) < FLT_MIN ? 0.0f : left;
        outputs[1][offset + i] = std::fabs(right) < FLT_MIN ? 0.0f : right;
        smoothWet += wetDelta;
        smoothDry += dryDelta;

        intervalCountdown -= 1.0f;
        stepCountdown -= 1.0f;
        // The frozen writer does not advance, so the distance must shrink by one per frame to play
        // at normal speed.
        if (current.frozen)
            current.readAt -= 1.0f;
        if (previous.frozen)
            previous.readAt -= 1.0f;
    }
}

} // namespace Vantor::Q6Z
