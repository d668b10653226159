/*
 * Maps the parameters of a multi-mode reverb to levels, coefficients and lengths. setParameter
 * stores a value and hands it to a setter, and nearly every setter ends in modeSetup, which
 * derives the targets afresh from the mode, depth, fader, "Param1" and engaged state. A new mode
 * is first a request and becomes the running mode once the reverb is off; an atomic copy of it
 * serves getParameterInfo. prepare sets the rate and reads the tempo before it replays the stored
 * values, then settles the glides on the resulting targets.
 */
#include "dsp/effects/dj/DJReverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/TempoSamples.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

using namespace DJReverbParameters;

constexpr float kDjReverbShelfA = 0.39810717f; // 10^-0.4

} // namespace

DJReverb::DJReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    dry.target = 1.0f;
    setParameterTable(DJReverbParameters::table(), kNumParameters, kNumParameters);
}

DJReverb::~DJReverb() = default;

// setMode switches "On" off and reads "Param1" and "Param2" again, and setOn can refuse a
// switch-on, so these rows can change through other rows.
bool DJReverb::isDependentParameter(int64_t index) const noexcept {
    return index == kOn || index == kParam1 || index == kParam2;
}

const xrParameterEntry* DJReverb::getParameterInfo(int64_t index) const noexcept {
    // The row depends on the mode. It comes from the atomic copy, which is stored wherever `mode`
    // changes, so a reader on another thread does not race with the setters.
    return DJReverbParameters::row(index, shownMode.load(std::memory_order_relaxed));
}

// At 120 bpm and 48 kHz a beat is 24000 samples and the half beat used as echo time 12000. A beat
// length of 0 gives beatsPerSample 0 rather than a division by zero.
void DJReverb::readTempo() noexcept {
    tempo = stream != nullptr ? stream->tempo : 0.0;
    samplesPerBeat = samplesPerBeatAt(tempo, static_cast<double>(sampleRate));
    beatsPerSample = samplesPerBeat > 0.0 ? 1.0 / samplesPerBeat : 0.0;
    // Held far inside the integer range for absurdly slow tempi; the echo read clamps it to its line.
    halfBeatSamples = static_cast<int32_t>(std::min(0.5 * samplesPerBeat, 1e9));
}

void DJReverb::update(int, double) {
    readTempo();
    // The reverse segment's length in samples follows the tempo too: kept at the old tempo, the
    // segments would play back faster or slower than the input and jump at their restarts.
    segmentSamples = static_cast<float>(segmentBeats * samplesPerBeat);
}

void DJReverb::setParameter(int64_t index, float x) noexcept {
    if (!storeParameter(index, x))
        return;
    switch (index) {
    case kMode: setMode(x); break;
    case kOn: setOn(x); break;
    case kDepth:
        depth = x;
        modeSetup(false);
        break;
    case kParam1: setParam1(x); break;
    case kParam2: setParam2(x); break;
    case kLowHigh: djFilter.setPosition(x); break;
    case kFader:
        fader = x;
        // Square law: a fader at half way lets a quarter of the amplitude in. The set-up runs as
        // well because Ducking changes state with the fader position.
        input.target = x * x;
        modeSetup(false);
        break;
    default: break;
    }
}

void DJReverb::setMode(float x) noexcept {
    requestedMode = option(kModes, x);
    if (requestedMode != mode) {
        // While prepare replays the values there is no running sound to protect, so the mode is
        // taken at once and "On" keeps its stored value.
        if (initialising) {
            mode = requestedMode;
            shownMode.store(mode, std::memory_order_relaxed);
            modeSetup(false);
            setModeFilters();
        } else {
            // The running mode changes only while the reverb is off: "On" goes off, and a
            // disengaged reverb takes the mode now (between blocks, as the next block would), so
            // that "Param1" and "Param2" below are read through the lists the new mode shows
            // (read through the old mode's, Pumping would take its pump length from its offset
            // row and no offset at all).
            setParameter(kOn, 0.0f);
            if (!active)
                adoptRequestedMode();
        }
    }
    setParameter(kParam1, values[kParam1]);
    setParameter(kParam2, values[kParam2]);
}

// modeSetup has to run before setModeFilters: in the LFO mode it works out the high-pass frequency
// and gain that the filters are then designed from.
void DJReverb::adoptRequestedMode() noexcept {
    mode = requestedMode;
    shownMode.store(mode, std::memory_order_relaxed);
    fade = 1.0f;
    modeSetup(false);
    setModeFilters();
}

void DJReverb::setOn(float x) noexcept {
    // With a mode change still pending the switch-on is refused by writing "On" back to 0. That
    // nested call has x = 0, skips this branch and ends the recursion.
    if (x > 0.0f && requestedMode != mode) {
        setParameter(kOn, 0.0f);
        return;
    }
    if (mode == kDrop || mode == kRise) {
        // In Drop and Rise, "On" only arms the effect: `active` is not set here, and
        // waitingForBeat marks the pending start.
        if (x > 0.5f) {
            waitingForBeat = true;
            lastBeatPhase = -1.0f;
            return;
        }
        active = false;
        waitingForBeat = false;
        // The tank starts again from silence before the set-up runs, and takes the effect's
        // voicing and size again: reset after the set-up, it would keep its own default voicing,
        // feedback and size (while `size` still names the effect's) until the next prepare.
        reverb.setSampleRate(sampleRate > 0.0f ? sampleRate : 44100.0f);
        voiceReverb();
        // No mode picks a negative size, so −1 makes modeSetup pass the room size to the reverb
        // again.
        size = -1.0f;
        modeSetup(true);
        return;
    }
    active = x > 0.5f;
    if (active) {
        echoDelay = halfBeatSamples;
        if (mode == kTrDrop)
            restartDrop();
    }
    modeSetup(true);
}

void DJReverb::restartDrop() noexcept {
    lastBeatPhase = -1.0f;
    writeCount = 0;
    level = levelDecay = 1.0f;
    phase = 0.5f;
    speed = 1.0f;
    speedFactorBase = 1.0f;
    speedFactorStep = 0.0f;
    // Adding this delta N = dropSamples times takes a factor from 1 to 2^(−1/N), the per-sample
    // factor that would halve a speed in N samples. For N = 24000 that end value is about
    // 0.999971.
    speedFactorDelta = (std::exp2(-1.0f / dropSamples) - 1.0f) / dropSamples;
    finished = playback = false;
}

// One value is read through the option list of every mode that uses it, so most results are ready
// whichever mode runs. pumpLength is the exception: "Param1" owns it in Pumping and "Param2" in
// the other modes, hence the condition.
void DJReverb::setParam1(float v) noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    hpFactor = at(kHpFactors, option(kHp, v));
    chopLength = at(kChopBeats, option(kChop, v));
    param1 = v;
    // Held as a request: prepare copies it to segmentBeats, the value update multiplies by the
    // tempo.
    requestedSegmentBeats = at(kSegmentBeats, option(kReverseRate, v));
    dropBeats = at(kDropBeats, option(kTime, v));
    // At least one sample: the speed law divides by it.
    dropSamples = std::max(1.0f, static_cast<float>(samplesPerBeat) * dropBeats);
    speedFactorDelta = (std::exp2(-1.0f / dropSamples) - 1.0f) / dropSamples;
    speedFactorBase = 1.0f;
    speedFactorStep = 0.0f;
    // Multiplied in once a sample, this brings a level to a tenth (−20 dB) in half the drop.
    decayFast = std::pow(0.1f, 1.0f / (0.5f * dropSamples));
    const float dropSeconds = dropBeats * static_cast<float>(samplesPerBeat) / rate;
    // The slow decay reaches a tenth after 0.3 of the drop, but never in under 2 s: a 4 s drop
    // gives 2 s, a 10 s drop 3 s.
    decaySlow = std::pow(0.1f, 1.0f / (std::max(2.0f, 0.3f * dropSeconds) * rate));
    if (mode == kPumping)
        pumpLength = at(kPumpBeats, option(kPumpRate, v));
    modeSetup(false);
}

void DJReverb::setParam2(float w) noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    if (mode != kPumping)
        pumpLength = at(kPumpBeats, option(kPumpRate, w));
    pumpAmount = static_cast<float>(option(kPump10, w)) * 0.1f;
    pumpOffset = mode == kPumping ? at(kOffsets, option(kOffset, w)) : 0.0f;
    // Steps of 10 ms: option 3 at 48 kHz is 1440 samples.
    reverseDelay = static_cast<int32_t>(rate * 0.01f * static_cast<float>(option(kDelay, w)));
    // The drop modes read this row through a list whose first entry is "off", so the beat table is
    // indexed one lower: entry 2 takes kPumpBeats[1]. This replaces the pumpLength set above.
    if (isDropMode(requestedMode)) {
        const int i = option(kPumpOn, w);
        pumpLength = i == 0 ? 1.0f : at(kPumpBeats, i - 1);
        pumpOn = i == 0 ? 0.0f : 1.0f;
    }
    modeSetup(false);
    setModeFilters();
}

void DJReverb::setModeFilters() noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const bool lfo = mode == kLfo;
    // The other modes need the 80 Hz setting restored here, because modeSetup redesigns this same
    // filter for the LFO mode.
    highPass.setHighPass(false, lfo ? lfoHighPassFrequency : 80.0f, 1.3f, lfo ? lfoHighPassGain : 1.0f, rate);
    sendShelf.setLowShelf(false, 240.0f, kDjReverbShelfA, 1.0f, 1.0f, rate);
    sendLowPass.setOnePoleLowPass(false, 3000.0f, rate);
}

// Room size and decay time are left out because modeSetup chooses them by mode.
void DJReverb::voiceReverb() noexcept {
    reverb.setDensity(1.0f);
    reverb.setAmbience(1.0f);
    reverb.setDecayHigh(0.5f);
    reverb.setDecayLow(0.5f);
    reverb.setLowCrossover(0.5f);
    reverb.setHighCrossover(0.75f);
}

// Sets common defaults, then lets the mode override them, so nothing lingers from the previous
// mode. It can be repeated at will; `immediate` affects only how a new room size is applied.
// Ducking with the fader up or the reverb off, and the drop modes, return early because they set
// their own decay time.
void DJReverb::modeSetup(bool immediate) noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    lfoCounter = 1;
    send.target = active ? 1.0f : 0.0f;
    // Both halves meet at 0.75 for depth 0.5; above that the wet level creeps up to 0.8 while the
    // dry level falls from 1 to 0.
    wetTarget = depth < 0.5f ? 1.5f * depth : 0.1f * (depth - 0.5f) + 0.75f;
    wetScale = 1.0f;
    dry.target = depth > 0.5f && active ? 1.0f - 2.0f * (depth - 0.5f) : 1.0f;
    pumpBlend = 0.0f;
    pumpCurve = 1.0f;
    fadeTarget = 1.0f;
    echoFeedback.target = 0.0f;
    echoLevel.target = 0.0f;

    float s = 0.5f, g = 0.5f;
    switch (mode) {
    case kClassic1:
        // "Param1" sets the decay: 0.5 gives 0.65 and 1 gives 0.9. The size follows it from 0.2
        // and stops at 0.35, reached at a decay of 0.5.
        g = param1 < 0.5f ? 1.3f * param1 : 0.65f + 0.5f * (param1 - 0.5f);
        s = std::min(0.35f, 0.3f * g + 0.2f);
        break;
    case kClassic2:
        // Here "Param1" is the size, and depth drives the decay, from 0.25 through 0.5 to 0.95.
        s = param1;
        g = depth > 0.5f ? 0.5f + 0.9f * (depth - 0.5f) : 0.25f + 0.5f * depth;
        break;
    case kReverse:
        s = 0.2f;
        g = depth > 0.5f ? 0.5f - 0.6f * (depth - 0.5f) : 0.5f;
        break;
    case kDucking: g = depth > 0.5f ? 0.75f + 0.5f * (depth - 0.5f) : 0.75f; break;
    case kDrop:
    case kTrDrop: s = 0.7f; break;
    case kRise: s = 1.0f; break;
    default: break;
    }
    if (s != size || initialising) {
        size = s;
        reverb.setRoomSize(immediate || initialising, s);
    }
    // A length of 0 means no chopping and must not reach the divisions. The fall's cut-off is 1 /
    // 0.7, about 1.43 times the rise's.
    if (chopLength != 0.0f) {
        chopRise = onePoleCoefficient(0.2f / chopLength / rate);
        chopFall = onePoleCoefficient(0.2f / (0.7f * chopLength) / rate);
        chopEnabled = mode == kChopped || mode == kDucking;
    } else {
        chopRise = chopFall = onePoleCoefficient(20.0f / rate);
        chopEnabled = false;
    }
    // A range test on the enum: moving a mode into or out of this span changes whether it pumps.
    pumpEnabled = mode >= kPumping && mode <= kTrDrop;
    pumpDepth = 0.0f;

    switch (mode) {
    case kClassic1: wetTarget *= 0.707945f; break;
    // 0.5309588 is what the lower branch yields at depth 0.5, so the wet level stays flat above it
    // without a step.
    case kClassic2: wetTarget = depth < 0.5f ? 1.5f * 0.707945f * depth : 0.5309588f; break;
    case kChopped:
        wetTarget = depth < 0.5f ? 2.0f * depth : 1.0f + 0.6f * (depth - 0.5f);
        // The dry signal is gone by depth 0.75. From there the chop's fall shortens, from half the
        // chop length to a twelfth of it at depth 1.
        dry.target = active && depth > 0.5f ? std::max(0.0f, 1.0f - 4.0f * (depth - 0.5f)) : 1.0f;
        // Only with a chop length: "Chop Off" would divide by zero (the gate is off then anyway).
        if (depth > 0.75f && chopLength != 0.0f)
            chopFall = onePoleCoefficient(0.2f / (0.5f * chopLength / (20.0f * (depth - 0.75f) + 1.0f)) / rate);
        break;
    case kPumping:
        wetTarget = depth < 0.5f ? 1.8f * depth : 0.9f + 0.2f * (depth - 0.5f);
        // Pumping is at full depth from depth 0.5; the last quarter of the range moves pumpBlend
        // from 0 to 1.
        pumpDepth = std::min(1.0f, 2.0f * depth);
        pumpCurve = 0.7f;
        dry.target = active && depth > 0.5f ? std::max(0.0f, 1.0f - 4.0f * (depth - 0.5f)) : 1.0f;
        if (depth > 0.75f)
            pumpBlend = 4.0f * (depth - 0.75f);
        break;
    case kLfo: {
        // Depth counts double up to 0.35, holds at 0.7 until depth 0.7, then continues one to one.
        // At depth 0.5 this gives a wet level of 0.77 and a dry level of 0.6.
        const float v = depth < 0.7f ? std::min(0.7f, 2.0f * depth) : depth;
        wetTarget = v < 0.5f ? 1.5f * v : 0.75f + 0.1f * (v - 0.5f);
        dry.target = active && v > 0.5f ? 1.0f - 2.0f * (v - 0.5f) : 1.0f;
        lfoDepth = 1.0f;
        // u stays 0 up to depth 0.5 and reaches 1 at full depth, raising the LFO rate up to 30
        // times and the high-pass from 250 to 500 Hz.
        const float u = std::max(0.0f, 2.0f * (depth - 0.5f));
        lfoIncrement = 2.0f * std::pow(30.0f, u) / (0.03125f * rate);
        lfoQ = hpFactor * u + 0.5f;
        lfoHighPassFrequency = 250.0f * u * u + 250.0f;
        lfoHighPassGain = 1.0f;
        highPass.setHighPass(false, lfoHighPassFrequency, 1.3f, 1.0f, rate);
        pumpDepth = pumpAmount;
        pumpLength = 1.0f;
        break;
    }
    case kDucking:
        // With the fader up, the dry signal passes and the send feeds the reverb unheard. At 0.05
        // or below the send and dry targets go to 0 and the wet level opens, so what rings out is
        // the reverb's own tail.
        if (fader > 0.05f || !active) {
            dry.target = 1.0f;
            wetTarget = 0.0f;
            send.target = 1.0f;
            reverb.setDecayTime(0.0f);
            return;
        }
        wetTarget = depth < 0.5f ? (chopLength != 0.0f ? 2.6f : 1.6f) * depth : (chopLength != 0.0f ? 1.3f : 0.8f);
        dry.target = 0.0f;
        send.target = 0.0f;
        break;
    case kDrop:
    case kRise:
    case kTrDrop:
        pumpDepth = pumpOn;
        if (active) {
            echoFeedback.target = 0.6f;
            echoLevel.target = 0.5f;
            fadeTarget = 1.0f;
            dry.target = depth < 0.5f ? 1.0f : 1.0f - 2.0f * (depth - 0.5f);
            wetTarget = depth < 0.5f ? 1.2f * depth : 0.6f;
            reverb.setDecayTime(1.0f);
        } else {
            // Between drops the send stays open with the wet target at 0, so the reverb already
            // holds recent input when the drop begins.
            wetTarget = 0.0f;
            send.target = 1.0f;
            reverb.setDecayTime(0.7f);
            fadeTarget = 0.0f;
        }
        return;
    default: break;
    }
    reverb.setDecayTime(g);
}

bool DJReverb::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    reverb.setSampleRate(rate);
    reverb.clear();
    zeroBuffer(reverseLeft, static_cast<size_t>(rate * 5.0f));
    zeroBuffer(reverseRight, reverseLeft.size());
    zeroBuffer(echoLeft, static_cast<size_t>(rate * 2.5f));
    zeroBuffer(echoRight, echoLeft.size());
    reverseLength = static_cast<int32_t>(reverseLeft.size());
    echoLength = static_cast<int32_t>(echoLeft.size());
    blockFrames = std::max(sliceLength, 1);
    for (auto* b : {&wetLeft, &wetRight, &dryLeft, &dryRight})
        zeroBuffer(*b, static_cast<size_t>(blockFrames));
    writeCount = echoIndex = recordedLength = 0;
    djFilter.setSampleRate(rate);
    djFilter.setResonance(0.0f);
    djFilter.setBypass(false);
    djFilter.setNoKill(false);
    // Must precede the replay, because setParam1 turns beats into samples and setOn takes the half
    // beat as echo time.
    readTempo();
    echoDelay = halfBeatSamples;

    // While this is set, setMode takes the mode directly and modeSetup passes the room size on
    // even if it is unchanged.
    initialising = true;
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    initialising = false;
    delayOffset = reverseDelay;
    voiceReverb();

    chopRise = onePoleCoefficient(20.0f / rate);
    chopTimeConstant = 0.2f;
    // Starting on the targets just derived avoids a glide from the old levels in the first block.
    for (BlockGlide* v : {&send, &dry, &input, &echoLevel, &echoFeedback})
        v->settle();
    fade = 1.0f;
    // The wet level starts at its target. An engaged reverb keeps its wet scale at 1: scaled to 0
    // here it would stay muted (with its dry level lowered by the depth) until some parameter
    // ran the set-up again, while "On" still reads engaged.
    wet.target = wetTarget * wetScale;
    wet.settle();
    gateTarget = gate = 1.0f;
    for (SmoothedBiquad* f : {&highPass, &lfoFilter, &sendShelf, &sendLowPass})
        f->setSampleRate(rate);
    previousTail = currentTail = Pair{};
    phase = 1.0f;
    speed = 1.0f;
    level = levelDecay = 1.0f;

    // One tick is 0.7 ms, 33 samples at 48 kHz, and at least one sample at very low rates.
    lfoTick = std::max(1, static_cast<int32_t>(rate * 7e-4f));
    lfoCounter = 1;
    lfoPhase = 0.0f;
    // The requested segment length takes effect here, together with its length in samples at the
    // current tempo.
    segmentBeats = requestedSegmentBeats;
    segmentSamples = static_cast<float>(requestedSegmentBeats * samplesPerBeat);
    crossfading = false;
    crossfade = 1.0f;
    readDistance = oldReadDistance = 0;
    fadeCoefficient = onePoleCoefficient(1.0f / rate);
    pumpCoefficient = onePoleCoefficient(50.0f / rate);
    pumpGain = 1.0f;
    readTempo();
    tailLength = static_cast<int64_t>(rate * 0.2f);
    return true;
}

} // namespace Vantor::Q6Z
