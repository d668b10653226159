/*
 * Turns parameter values and host tempo into the settings of a reverb with pitch voices, delay,
 * EQ, compressor and modulation. setParameter stores a value through the base class, then
 * applyParameter converts it: some results go straight to the tank, the motion object or the
 * nested effects, others become Ramp targets that glide once beginRamps has set their steps.
 * On/off switches are kept as factors of 0 or 1 that scale a depth or mix. prepare sizes the lines
 * first, then replays all parameters and snaps the ramps, because several conversions depend on
 * line lengths, sample rate and tempo.
 */
#include "dsp/effects/multi/AnimatedReverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6MeterMath.h"
#include "dsp/core/helpers/BlockGlide.h"

namespace Vantor::Q6Z {

namespace {

// Space modes: density, room size, ambience, low decay, time boost.
struct AnimatedSpace {
    // The first four go to the tank unchanged; timeBoost only bends the curve in applyDecayTime.
    float density, size, ambience, low, timeBoost;
};
constexpr AnimatedSpace kAnimatedSpaces[8] = {{1.0f, 0.9f, 1.0f, 0.5f, 0.2f},    {0.35f, 0.85f, 1.0f, 0.5f, 0.2f},
                                              {0.0f, 0.8f, 1.0f, 0.5f, 0.2f},    {0.4f, 0.42f, 0.45f, 0.5f, 0.4f},
                                              {0.5f, 0.25f, 0.5f, 0.47f, 0.7f},  {0.65f, 0.2f, 0.35f, 0.5f, 0.7f},
                                              {1.0f, 0.08f, 0.0f, 0.54f, 0.85f}, {0.1f, 0.08f, 0.0f, 0.54f, 0.85f}};

// The synced delay lengths in eighth notes, "32" .. "8/4".
constexpr float kAnimatedDelayEighths[20] = {0.25f,       1.0f / 3.0f, 0.375f, 0.5f,        2.0f / 3.0f, 0.75f, 1.0f,
                                             4.0f / 3.0f, 1.5f,        2.0f,   8.0f / 3.0f, 3.0f,        4.0f,  5.0f,
                                             6.0f,        7.0f,        8.0f,   10.0f,       12.0f,       16.0f};

// The option index of value x of a list row, as the list types count.
int animatedOption(const xrParameterEntry* table, int64_t row, float x) noexcept {
    return table[row].type->normalisedToIndex(x);
}

// The plain value of x on a row's own (unsynced) type.
float animatedPlain(const xrParameterEntry* table, int64_t row, float x) noexcept {
    return table[row].type->normalisedToPlain(x);
}

} // namespace

// Sets only the step, from the distance still to go; value itself does not move here, so a target
// changed in mid-glide is picked up at the next begin.
void AnimatedReverb::Ramp::begin(float k) noexcept {
    step = blockGlideStep(value, target, k);
}

// Three rows change type with their sync switch. The shared table is const, so each effect keeps
// its own copies that differ only in the type pointer; name, index and the other columns stay
// those of the original row.
AnimatedReverb::AnimatedReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(rows(), kNumParameters, kNumParameters);
    syncedDelayRow = rows()[kDelayTime];
    syncedDelayRow.type = &delayDivisionType();
    syncedAnimationRow = rows()[kAniRate];
    syncedAnimationRow.type = &AnimatedReverbAnimation::divisionType();
    syncedLfoRow = rows()[kLFORate];
    syncedLfoRow.type = &AnimatedReverbAnimation::divisionType();
    shifters[0] = std::make_unique<PitchShifter>(parent_, stream_);
    shifters[1] = std::make_unique<PitchShifter>(parent_, stream_);
    comp = std::make_unique<Compressor>(parent_, stream_);
}

AnimatedReverb::~AnimatedReverb() = default;

// These are the three rows for which getParameterInfo can return a different type as the sync
// switches change.
bool AnimatedReverb::isDependentParameter(int64_t index) const noexcept {
    return index == kDelayTime || index == kAniRate || index == kLFORate;
}

// The flags may be flipped by a parameter change while this reads them, hence the atomics. Relaxed
// order is enough because the synced rows are filled in the constructor and not changed by the
// switches. The pointer may lead into this object, so it must not outlive the effect.
const xrParameterEntry* AnimatedReverb::getParameterInfo(int64_t index) const noexcept {
    if (index == kDelayTime && delaySync.load(std::memory_order_relaxed))
        return &syncedDelayRow;
    if (index == kAniRate && animationSync.load(std::memory_order_relaxed))
        return &syncedAnimationRow;
    if (index == kLFORate && lfoNotes.load(std::memory_order_relaxed))
        return &syncedLfoRow;
    return Q6Effect::getParameterInfo(index);
}

// Each answer is a 4-byte float in the shared propertyValue, so the caller must copy it before
// asking again. An unknown id gives null and size 0.
const void* AnimatedReverb::getProperty(uint64_t id, int64_t& size) {
    size = 4;
    if (id == static_cast<uint64_t>(fourCharCode("omtl")) || id == static_cast<uint64_t>(fourCharCode("omtr"))) {
        float& peak = peaks[id == static_cast<uint64_t>(fourCharCode("omtl")) ? 0 : 1];
        propertyValue = std::max(0.0f, meterReading(peak));
        // Reading makes the meter fall: with no new peak in between, a stored 0.8 becomes 0.4,
        // then 0.2. The decay speed thus follows how often the host asks.
        peak *= 0.5f;
        return &propertyValue;
    }
    if (id == static_cast<uint64_t>(fourCharCode("plck"))) {
        propertyValue = motion.readTriggerPeak();
        return &propertyValue;
    }
    if (id == static_cast<uint64_t>(fourCharCode("trig"))) {
        propertyValue = motion.readTriggerIndicator();
        return &propertyValue;
    }
    size = 0;
    return nullptr;
}

void AnimatedReverb::idle() {
    shifters[0]->idle();
    shifters[1]->idle();
    comp->idle();
    xrDSP::idle();
}

// Without a stream the tempo is taken as 120. At 120 and 48 kHz a beat is 24000 samples. A tempo
// of zero or less sets both factors to 0 instead of dividing by it, and a synced delay then gets
// length 0.
void AnimatedReverb::updateTransport() noexcept {
    tempo = stream != nullptr ? stream->tempo : 120.0;
    const double r = static_cast<double>(rate());
    beatsPerSample = tempo > 0.0 ? tempo / (r * 60.0) : 0.0;
    samplesPerBeat = beatsPerSample > 0.0 ? 1.0 / beatsPerSample : 0.0;
}

// The transport comes first because a synced delay length is computed from samplesPerBeat; this is
// how a tempo change reaches the delay.
void AnimatedReverb::update(int, double) {
    updateTransport();
    applyDelayTime();
}

// The crossovers are the same for all spaces. The decay time is applied again at the end because
// its curve uses the new mode's timeBoost.
void AnimatedReverb::applySpace() noexcept {
    const AnimatedSpace& s = kAnimatedSpaces[std::clamp(spaceMode, 0, 7)];
    reverbTank.setDensity(s.density);
    reverbTank.setRoomSize(s.size);
    reverbTank.setAmbience(s.ambience);
    reverbTank.setDecayLow(s.low);
    reverbTank.setHighCrossover(0.4f);
    reverbTank.setLowCrossover(0.75f);
    applyDecayTime();
}

void AnimatedReverb::applyDecayTime() noexcept {
    const AnimatedSpace& s = kAnimatedSpaces[std::clamp(spaceMode, 0, 7)];
    const float t = spaceTime;
    // Lifts short and middle times while keeping 0 at 0 and 1 at 1; the boost fades in over the
    // first quarter of the travel. With timeBoost 0.2, t = 0.1 gives 0.1 + 0.9 * 0.4 * 0.2 = 0.172
    // and t = 0.5 gives 0.6.
    reverbTank.setDecayTime(t + (1.0f - t) * std::min(1.0f, 4.0f * t) * s.timeBoost);
}

// The same normalised value is read both as milliseconds and as a division, so toggling sync only
// needs this method to run again. Divisions are in eighths and a beat is two of them: at 24000
// samples per beat, one eighth gives 12000.
void AnimatedReverb::applyDelayTime() noexcept {
    const float x = values[kDelayTime];
    delayMs = animatedPlain(rows(), kDelayTime, x);
    delayDivision = kAnimatedDelayEighths[std::clamp(delayDivisionType().normalisedToIndex(x), 0, 19)];
    // The free length in single precision, as the row's milliseconds are; the synced one from the
    // transport's samples per beat. Either is held to an int64 before the halving.
    const double length = delaySync.load(std::memory_order_relaxed)
                              ? static_cast<double>(delayDivision) * 0.5 * samplesPerBeat
                              : static_cast<double>(delayMs * 0.001f * rate());
    // A non-finite length becomes 0, and the clamp precedes the cast because converting an
    // out-of-range double to an integer is undefined.
    int64_t target = std::isfinite(length) ? static_cast<int64_t>(std::clamp(length, -1.0e15, 1.0e15)) : 0;
    // A length beyond the line is halved until it fits.
    while (delayLength > 0 && target > delayLength)
        target /= 2;
    // Halving keeps a synced delay on a related note length. With a line of 196800 samples, 768000
    // becomes 384000 and then 192000.
    delayTarget = static_cast<int32_t>(std::max<int64_t>(0, target));
}

// Both gains are 1 at the centre, and each half of the travel lowers only one of them: 0.25 gives
// dry 1 and wet 0.5, 0.75 gives dry 0.5 and wet 1. Switching the delay off makes m 0, so it glides
// to dry only.
void AnimatedReverb::applyDelayMix() noexcept {
    const float m = values[kDelayMix] * delayOn;
    delayDry.target = m < 0.5f ? 1.0f : 2.0f * (1.0f - m);
    delayWet.target = m < 0.5f ? 2.0f * m : 1.0f;
}

// Depth maps to k between 0 and -60 dB; drive and trim are reciprocals, 1000 and 0.001 at full
// depth. These two change at once, while the makeup glides as a ramp.
void AnimatedReverb::applyCompressor() noexcept {
    const float c = values[kCompDepth] * compOn;
    const float k = -60.0f * c;
    compTrim = std::pow(10.0f, k / 20.0f);
    compDrive = 1.0f / compTrim;
    const auto makeup = [k](float lift) {
        const float g = 1.0f - std::pow(10.0f, (k + lift) / 20.0f);
        return 1.0f / (1.0f - g * g);
    };
    // Where k plus the lift reaches 0 dB the formula gives exactly 1, and beyond that it would
    // climb again, so 1 is used from there on. In the sidechain routing k = -30 gives about 4.2,
    // and full depth would give about 126 but for the cap of 12.
    if (compRouting == kCompSidechain)
        compMakeup.target = k + 12.0f < 0.0f ? std::min(12.0f, makeup(12.0f)) : 1.0f;
    else
        compMakeup.target = k + 8.0f < 0.0f ? makeup(8.0f) : 1.0f;
}

// Option 0 selects by property alone; the others also set a mode in quarter steps, so option 3
// gives 0.5. Both voices receive the same choice.
void AnimatedReverb::applyPitchAlgorithm() noexcept {
    const int i = animatedOption(rows(), kPitchAlgo, values[kPitchAlgo]);
    for (auto& s : shifters) {
        if (i == 0) {
            s->setProperty(static_cast<uint64_t>(fourCharCode("revb")), nullptr, 0);
        } else {
            s->setProperty(static_cast<uint64_t>(fourCharCode("nrvb")), nullptr, 0);
            s->setParameter(PitchShifter::kMode, static_cast<float>(i - 1) * 0.25f);
        }
    }
}

void AnimatedReverb::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    // The base call goes first because many cases of applyParameter read values[] rather than the
    // value passed in. The observer is told last, when the new setting is already in force.
    Q6Effect::setParameter(index, value);
    applyParameter(index, value);
    if (observer != nullptr)
        observer->notify(this, xrObserver::ParameterSet, index, nullptr, 0, value);
}

// Also run by prepare for every row, so a case must not depend on having been reached through
// setParameter.
void AnimatedReverb::applyParameter(int64_t index, float v) noexcept {
    const auto on = [](float x) { return x > 0.5f ? 1.0f : 0.0f; };
    switch (index) {
    case kPitchOn:
        pitchOn = on(v);
        // The switch is folded into the depth, so the depth row is applied again from its stored
        // value. Either of the two can therefore change first and the product ends the same.
        applyParameter(kPitchDepth, values[kPitchDepth]);
        break;
    case kPitchAlgo: applyPitchAlgorithm(); break;
    case kPitchMode:
        pitchMode = std::clamp(animatedOption(rows(), kPitchMode, v), 0, static_cast<int>(kDetuneLow));
        break;
    case kPitchDepth: pitchDepth = v * pitchOn; break;
    case kSpaceMode:
        spaceMode = std::clamp(animatedOption(rows(), kSpaceMode, v), 0, 7);
        applySpace();
        break;
    // Inverted: more damping means a shorter high decay, so 0.2 sets 0.8.
    case kSpaceDamp: reverbTank.setDecayHigh(1.0f - v); break;
    case kSpaceTime:
        spaceTime = v;
        applyDecayTime();
        break;
    case kSpacePreDel:
        preDelayTarget = static_cast<int32_t>(animatedPlain(rows(), kSpacePreDel, v) * 0.001f * rate());
        // Kept inside the allocated line. Before prepare has given preLength a value, the result
        // is 0.
        preDelayTarget = std::clamp(preDelayTarget, 0, std::max(0, preLength - 1));
        break;
    // The range is -12 to +12 dB; 0.5 gives 0 dB, a factor of 1.
    case kLow: eqLowGain.target = std::pow(10.0f, (24.0f * v - 12.0f) / 20.0f); break;
    case kHigh: eqHighGain.target = std::pow(10.0f, (24.0f * v - 12.0f) / 20.0f); break;
    case kHP: highPassFrequency = animatedPlain(rows(), kHP, v); break;
    case kLP: lowPassFrequency.target = animatedPlain(rows(), kLP, v); break;
    case kRevModOn:
        modOn = on(v);
        applyParameter(kRevModDepth, values[kRevModDepth]);
        break;
    case kRevModDepth: modDepth = v * modOn; break;
    case kRevModStages: reverbTank.setModulationStages(animatedOption(rows(), kRevModStages, v)); break;
    case kDelayOn:
        delayOn = on(v);
        applyDelayMix();
        break;
    case kDelayTime: applyDelayTime(); break;
    // Runs from 0.001 to 1, so the feedback target does not reach zero even at the bottom of the
    // knob.
    case kDelayFdbk: delayFeedback.target = 0.999f * v + 0.001f; break;
    case kDelayMix: applyDelayMix(); break;
    case kDelaySync:
        delaySync.store(v > 0.5f, std::memory_order_relaxed);
        applyDelayTime();
        break;
    case kDelayRouting: delayRouting = std::clamp(animatedOption(rows(), kDelayRouting, v), 0, 4); break;
    case kDelayCross: delayCross = v > 0.5f; break;
    case kAniOn:
        animationOn = on(v);
        applyParameter(kAniDepth, values[kAniDepth]);
        break;
    // The pattern depends on mode and inversion together, so each of these two cases passes its
    // own new value with the other's stored one.
    case kAniMode: motion.setPattern(v, values[kAniInv] > 0.5f); break;
    case kAniInv: motion.setPattern(values[kAniMode], v > 0.5f); break;
    case kAniRate: motion.setAnimationRate(v); break;
    case kAniSync:
        motion.setAnimationRate(values[kAniRate]);
        animationSync.store(v > 0.5f, std::memory_order_relaxed);
        motion.setAnimationSync(v > 0.5f);
        break;
    case kAniDepth: motion.setAnimationDepth(v * animationOn); break;
    case kAniColour: motion.setColour(v); break;
    case kAniBalance: motion.setBalance(v); break;
    case kAniSmooth: motion.setSmooth(v); break;
    case kLFOOn:
        lfoOn = on(v);
        applyParameter(kLFODepth, values[kLFODepth]);
        applyParameter(kLFODepth2, values[kLFODepth2]);
        break;
    case kLFOTarget: motion.setLfoTarget(0, v); break;
    case kLFOTarget2: motion.setLfoTarget(1, v); break;
    // Squared for finer control at small depths: 0.5 gives 0.25.
    case kLFODepth: motion.setLfoDepth(0, v * v * lfoOn); break;
    case kLFODepth2: motion.setLfoDepth(1, v * v * lfoOn); break;
    case kLFOInv: motion.setLfoInvert(0, v > 0.5f); break;
    case kLFOInv2: motion.setLfoInvert(1, v > 0.5f); break;
    case kLFORate: motion.setLfoRate(v); break;
    case kLFOSync:
        lfoNotes.store(v > 0.5f, std::memory_order_relaxed);
        motion.setLfoNotes(v > 0.5f);
        motion.setLfoRate(values[kLFORate]);
        break;
    case kLFOMode: motion.setLfoMode(v); break;
    case kLFOTriggerThresh: motion.setThreshold(v); break;
    case kCompOn:
        compOn = on(v);
        applyCompressor();
        break;
    // Only part of the compressor's range is offered: attack 0.1 to 0.8, release 0.4 to 0.8.
    case kCompAttack: comp->setParameter(Compressor::kAttack, 0.7f * v + 0.1f); break;
    case kCompRelease: comp->setParameter(Compressor::kRelease, 0.4f * v + 0.4f); break;
    case kCompDepth: applyCompressor(); break;
    case kCompRouting:
        compRouting = std::clamp(animatedOption(rows(), kCompRouting, v), 0, 2);
        // The makeup formula differs for the sidechain routing, so a new routing needs its target
        // computed again.
        applyCompressor();
        break;
    case kMix: mix.target = v * v; break;
    case kWidth: width.target = v; break;
    // The centre is unity gain and the top is 4, about +12 dB.
    case kOutput: outputGain.target = 4.0f * v * v; break;
    default: break; // Mod Rate is read where the LFO's targets are evaluated
    }
}

// Must name the same ramps as beginRamps; one left out here would glide from an old value after
// prepare.
void AnimatedReverb::snapRamps() noexcept {
    for (Ramp* r : {&eqLowGain, &eqHighGain, &lowPassFrequency, &delayFeedback, &delayDry, &delayWet, &mix, &width,
                    &outputGain, &compMakeup, &pitchGains[0], &pitchGains[1], &pitchGains[2]})
        r->snap();
}

void AnimatedReverb::beginRamps() noexcept {
    const float k = smoothingCoefficient;
    for (Ramp* r : {&eqLowGain, &eqHighGain, &lowPassFrequency, &delayFeedback, &delayDry, &delayWet, &mix, &width,
                    &outputGain, &compMakeup, &pitchGains[0], &pitchGains[1], &pitchGains[2]})
        r->begin(k);
    motion.beginBlock(k);
}

// Gathers the knob values as bases, lets the motion object modulate them at this position, and
// passes the results to the tank and the pitch section. The depths already contain their on/off
// factors.
void AnimatedReverb::evaluateTargets(double position) noexcept {
    AnimatedReverbAnimation::Bases bases;
    bases.pitchDepth = pitchDepth;
    bases.modRate = values[kRevModRate];
    bases.modDepth = modDepth;
    bases.pitchOn = pitchOn > 0.5f;
    bases.modOn = modOn > 0.5f;
    bases.animationOn = animationOn > 0.5f;
    const auto results = motion.evaluateTargets(bases, position, samplesPerBeat);
    reverbTank.setModulation(results.modRateHz, results.modDepth);
    applyPitchSection(results.pitchDepth);
}

bool AnimatedReverb::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (auto& s : shifters)
        s->prepare(stream_);
    comp->prepare(stream_);
    // Ratio, output, threshold and knee keep these values; the depth knob acts through drive and
    // trim instead. Attack and release follow their rows.
    comp->setParameter(Compressor::kRatio, 1.0f);
    comp->setParameter(Compressor::kOutput, 0.5f);
    comp->setParameter(Compressor::kThreshold, 1.0f);
    comp->setParameter(Compressor::kAttack, 0.3f);
    comp->setParameter(Compressor::kKnee, 0.2f);
    const float r = rate();
    // With a null stream the existing lengths are kept and the lines are only zeroed further down.
    if (stream_ != nullptr) {
        // The lengths must be known before the parameters are applied, since delay and pre-delay
        // targets are fitted to them. At 48 kHz these are about 196800 and 12001 samples.
        delayLength = static_cast<int32_t>(r * 4.1f);
        const int32_t block = std::max(1, stream_->blockSize);
        if (block != bufferFrames) {
            bufferFrames = block;
            for (auto& b : buffers)
                b.assign(static_cast<std::size_t>(block), 0.0f);
        }
        delayLeft.assign(static_cast<std::size_t>(delayLength), 0.0f);
        delayRight.assign(static_cast<std::size_t>(delayLength), 0.0f);
        preLength = static_cast<int32_t>(r * 0.25f) + 1;
        preLeft.assign(static_cast<std::size_t>(preLength), 0.0f);
        preRight.assign(static_cast<std::size_t>(preLength), 0.0f);
    }
    for (auto& b : buffers)
        std::fill(b.begin(), b.end(), 0.0f);
    std::fill(delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill(delayRight.begin(), delayRight.end(), 0.0f);
    std::fill(preLeft.begin(), preLeft.end(), 0.0f);
    std::fill(preRight.begin(), preRight.end(), 0.0f);

    // Tempo and sample rate come before the parameter loop, which uses them to compute times and
    // synced lengths.
    updateTransport();
    reverbTank.setSampleRate(r);
    motion.setRate(r);
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);

    motion.prepare();
    // Runs once all parameters are in and before the snaps below, so that those also take up any
    // target it moves.
    evaluateTargets(0.0);

    for (int v = 0; v < 2; ++v) {
        voiceLowPass[v] = voiceLowPassTarget[v];
        voiceFilter[v].setLowPass(true, voiceLowPassCorner(voiceLowPass[v]), 0.7f, 1.0f, r);
    }
    reverbTank.clear();
    // The shelves are built from the ramps' current values, so these two must land on their
    // targets first.
    eqLowGain.snap();
    eqHighGain.snap();
    eqHigh.setHighShelf(true, 5000.0f, eqHighGain.value, 0.7f, 1.0f, r);
    eqLow.setLowShelf(true, 800.0f, eqLowGain.value, 0.7f, 1.0f, r);
    highPassA.setHighPass(true, highPassFrequency, 0.7f, 1.0f, r);
    // Both high-passes start identical with the phase at 0. The increment takes the phase to 1 in
    // 10 ms, 480 samples at 48 kHz.
    highPassB = highPassA;
    highPassPhase = 0.0f;
    highPassIncrement = 1.0f / (0.01f * r);
    lowPassFrequency.snap();
    lowPass.setOnePoleLowPass(true, lowPassFrequency.value, r);

    snapRamps();
    // As one-pole coefficients these correspond to time constants of about 15 ms for release and
    // 6.7 ms for attack.
    limiterRelease = 1.0f - std::exp(-66.68632f / r);
    limiterAttack = 1.0f - std::exp(-148.41316f / r);
    limiterEnvelope = 0.0f;
    lineIncrement = 1.0f / (0.08f * r);
    for (CrossfadedLine* line : {&delayTaps, &preTaps}) {
        // Current and previous are set equal to the target just computed, so no crossfade from an
        // old length is heard at the start. A later change takes 80 ms, 3840 samples at 48 kHz.
        line->phase = 0.0f;
        line->current = line->previous = line == &delayTaps ? delayTarget : preDelayTarget;
    }
    delayWrite = preWrite = 0;
    controlCountdown = 1;
    pitchSmoothing = onePoleCoefficient(20.0f * 32.0f / r);
    peaks[0] = peaks[1] = 0.0f;
    return true;
}

} // namespace Vantor::Q6Z
