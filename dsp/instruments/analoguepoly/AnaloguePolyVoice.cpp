#include "dsp/instruments/analoguepoly/AnaloguePolyVoice.h"

#include "dsp/instruments/analoguepoly/AnaloguePolyTables.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::AnaloguePoly {

namespace {

constexpr float kPolyVoiceHalfLimit = 0.15f; // highest frequency handed to a stage, cycles per sample

float polyVoiceSoftKnee(float x) noexcept {
    const float y = std::fabs(x);
    if (y <= 0.9f)
        return x;
    const float s = x < 0.0f ? -1.0f : 1.0f;
    if (y < 1.1f)
        return s * (-2.5f * y * y + 5.5f * y - 2.025f);
    return s;
}

float polyVoiceSat(float x) noexcept {
    const float y = std::fabs(x + 1.0f) - std::fabs(x - 1.0f);
    return (0.5f - y * y / 24.0f) * y;
}

float polyVoiceCap(float f) noexcept {
    return std::min(f, kPolyVoiceHalfLimit);
}

} // namespace

// Inlined into the voice's sample, which runs three of these.
[[gnu::always_inline]] inline float AnaloguePolyLimiter::process(float x, float t) noexcept {
    float v = sign * x;
    if (v < 0.0f) {
        sign = -sign;
        previous = -std::min(previous, t);
        v = sign * x;
    }
    const float p = previous;
    float o = t;
    if (v < t && p < t)
        o = (p + v) * 0.5f;
    else if (v < t)
        o = t - (t - v) * (t - v) / (2.0f * (p - v));
    else if (p < t)
        o = t - (t - p) * (t - p) / (2.0f * (v - p));
    previous = v;
    return sign * o;
}

void AnaloguePolyVoice::setPitchTarget(const AnaloguePolySettings& s, const AnaloguePolyNote& n) noexcept {
    note = n.note;
    targetPitch = (static_cast<float>(n.note - 60) + n.semitones) * kAnaloguePolySemitone;
    const float v = 0.0048664f * static_cast<float>(n.velocity);
    velocityValue = v * (1.0f + v);
    velocityCutoff = static_cast<float>(n.velocity) * 5.0f / 127.0f - 5.0f;
    noteLevel = n.level;
    if (s.doubling)
        setDoublingDelay(s, n);
}

void AnaloguePolyVoice::setDoublingDelay(const AnaloguePolySettings& s, const AnaloguePolyNote& n) noexcept {
    const float semis = static_cast<float>(n.note) + n.bendSemitones + n.semitones - 9.0f;
    float d = 4.0f * s.sampleRate / (27.5f * std::exp2(semis / 12.0f));
    const float lowest = 500.0f * s.sampleRate / 44100.0f;
    const float highest = 4000.0f * s.sampleRate / 44100.0f;
    for (int i = 0; i < 64 && d < lowest; ++i)
        d *= 2.0f;
    for (int i = 0; i < 64 && d > highest; ++i)
        d *= 0.5f;
    // Above about 110 kHz the longest delay no longer fits the ring: the delay is held to what
    // the ring can read back (the two-sample interpolation included).
    maxDelay = std::clamp(d, 2.0f, static_cast<float>(kRingSize - 2));
    halfDelay = maxDelay * 0.5f;
}

void AnaloguePolyVoice::startModulation(const AnaloguePolySettings& s, const AnaloguePolyNote& n,
                                         bool restart) noexcept {
    for (int i = 0; i < 2; ++i) {
        AnaloguePolyLfo& l = lfo[i];
        l.shape = s.lfo[i].shape;
        l.synced = s.lfo[i].synced;
        l.phase = n.lfoPhase[i] - 1.0f;
        // A fresh voice's "S & H" starts at the table's first entry; a restarting note change
        // takes the synth-wide position.
        if (restart)
            l.noiseIndex = n.lfoNoiseIndex[i];
        l.drift = n.lfoDrift[i];
        l.fade.start(s.lfoFade[i]);
    }
    env3.start(s.env3);
}

void AnaloguePolyVoice::start(const AnaloguePolySettings& s, const AnaloguePolyNote& n, uint16_t noiseSeed) noexcept {
    period = std::max(s.tickPeriod, 1);
    inversePeriod = 1.0f / static_cast<float>(period);
    tickCountdown = 1;
    firstTick = true;
    noise.setSeed(noiseSeed);
    doubling = s.doubling;
    readIncrement = s.doublingRatio;
    crossfadeStep = 4.0f * s.inverseRate;
    setPitchTarget(s, n);
    setPressure(static_cast<int>(n.pressure));
    if (doubling) {
        writeIndex = 0;
        readPosition = static_cast<float>(kRingSize) - halfDelay;
    }
    currentPitch = n.glideStart > -1000.0f ? n.glideStart : targetPitch;
    bend = s.bendLog;
    osc1Pitch = s.osc1Pitch;
    osc2Pitch = s.osc2Pitch;
    startModulation(s, n, false);
    filterStage = ampStage = kAttack;
    quad = s.quad;
    osc1.init(s.sampleRate);
    quadOsc.init(s.sampleRate);
    sub.init(s.sampleRate);
    osc2.init();
    osc2.setPhase(s.osc2Phase);
    equaliser.setSampleRate(s.sampleRate);
    eqDesignedRate = 0.0f; // the first control step designs the equaliser
    eqDrive = s.eqDrive;
    width = s.width;
    ampShape = s.ampShape;
    mixerDrive = s.mixerDrive;
    mixerDriveExtra = s.mixerDriveExtra;
    slope = s.slope;
    shape1Base = s.osc1Shape;
    shape2Base = s.osc2Shape;
    subShape = s.subShape;
    freeAmount = s.modDepth;
    lfo2Amount = s.lfo2Depth;
    for (int i = 0; i < 4; ++i)
        level[i] = s.levels[i];
}

void AnaloguePolyVoice::changeNote(const AnaloguePolySettings& s, const AnaloguePolyNote& n, bool restart,
                                   bool glideAll) noexcept {
    setPitchTarget(s, n);
    if (restart && !glideAll)
        currentPitch = targetPitch;
    bend = s.bendLog;
    if (!restart)
        return;
    filterStage = ampStage = kAttack;
    startModulation(s, n, true);
}

void AnaloguePolyVoice::release() noexcept {
    filterStage = ampStage = kRelease;
    env3.release();
}

void AnaloguePolyVoice::kill(float coefficient) noexcept {
    ampStage = kKill;
    killCoefficient = coefficient;
}

void AnaloguePolyVoice::setPressure(int value) noexcept {
    const float v = static_cast<float>(value);
    pressure = v * v * 6.200012e-5f + 1e-8f;
}

void AnaloguePolyVoice::stepEnvelope(float& lvl, int32_t& stage, const AnaloguePolyEnvelopeSettings& e,
                                     float killCoeff) noexcept {
    switch (stage) {
    case kAttack:
        lvl += (1.5f - lvl) * e.attack;
        if (lvl >= 1.0f) {
            lvl = 1.0f;
            stage = kDecay;
        }
        break;
    case kDecay: lvl += (e.sustain - lvl) * e.decay; break;
    case kRelease: lvl += (0.0f - lvl) * e.release; break;
    default: lvl += (0.0f - lvl) * killCoeff; break;
    }
}

void AnaloguePolyVoice::tickModulation(const AnaloguePolySettings& s) noexcept {
    lfo[0].fade.tick();
    lfo[1].fade.tick();
    env3.tick(s.env3);
    const float v1 = lfo[0].tick(s.lfo[0], s.lfo[0].rateValue + env3.outputs[kEnv3Lfo1Rate], s.noiseTable);
    const float v2 = lfo[1].tick(s.lfo[1], s.lfo[1].rateValue + env3.outputs[kEnv3Lfo2Rate], s.noiseTable);
    lfo1Depth += (s.lfo1Depth - lfo1Depth) * inversePeriod;
    const float d = lfo1Depth;
    std::fill(std::begin(slots), std::end(slots), 0.0f);
    slots[kSlotLevel] = s.lfo1Destination == kSlotLevel ? (1.0f - d) * noteLevel : noteLevel;
    panTarget = s.lfo1Destination == kSlotPan ? std::clamp(d * v1 * 0.7f + 0.5f, 0.0f, 1.0f) : 0.5f;
    // The controller-scaled depth is taken at every tick (rather than once per rendered block),
    // so that the sound does not depend on how the host cuts its blocks.
    const float e = std::min(1.0f, d + s.modWheel * s.wheelRoute.first + pressure * s.touchRoute.first);
    slots[std::clamp(s.lfo1Destination, 0, kSlotCount - 1)] += v1 * s.lfo1DepthScale * e * lfo[0].fade.factor;
    freeAmount += (s.modDepth - freeAmount) * inversePeriod;
    // Oscillator sources reach their destination through the audio-rate route alone: their
    // tick-rate part would read a wrap position, not a signal, so it adds nothing.
    const float source = s.modSource == 1 ? filterLevel : s.modSource == 2 ? ampLevel : 0.0f;
    slots[std::clamp(s.modDestination, 0, kSlotCount - 1)] += source * freeAmount;
    lfo2Amount += (s.lfo2Depth - lfo2Amount) * inversePeriod;
    slots[std::clamp(s.lfo2Destination, 0, kSlotCount - 1)] += v2 * lfo2Amount * lfo[1].fade.factor;
}

void AnaloguePolyVoice::tickPitches(const AnaloguePolySettings& s, int voiceState) noexcept {
    const float g = std::clamp(s.eqGain + slots[kSlotEqGain], 0.0f, 1.0f);
    eqGainTarget = std::fabs(g - 0.5f) <= 0.02f ? 1.0f : std::pow(10.0f, (96.0f * g - 48.0f) * 0.05f);
    eqFreqTarget = std::clamp(s.eqFreq + slots[kSlotEqFreq], 0.0f, 1.0f);
    if (firstTick) {
        eqGain = eqGainTarget;
        eqFreqPosition = eqFreqTarget;
    }
    if (voiceState >= 2)
        currentPitch += (targetPitch - currentPitch) * s.glideCoefficient;
    const float smoothing = firstTick ? 1.0f : std::min(1.0f, 2.0f * inversePeriod);
    bend += (s.bendLog - bend) * smoothing;
    osc1Pitch += (s.osc1Pitch - osc1Pitch) * smoothing;
    osc2Pitch += (s.osc2Pitch - osc2Pitch) * smoothing;
    const bool both = firstTick;
    if (!oscillator2Tick || both) {
        const float f =
            osc1Pitch + bend + slots[kSlotPitch] + slots[kSlotOsc1Pitch] + currentPitch + env3.outputs[kEnv3Pitch];
        if (!quad) {
            osc1Frequency[0] = polyVoiceCap(std::exp(f));
        } else {
            const float q0 = s.quadDetune + env3.outputs[kEnv3QuadDetune] + slots[kSlotQuadDetune];
            const float q = std::clamp(8.0f * q0 * q0 + 0.5f, 0.5f, 8.5f);
            static constexpr float offsets[5] = {0.0f, 0.00504f, 0.00752f, -0.00192f, -0.01088f};
            for (int i = 0; i < 5; ++i)
                osc1Frequency[i] = polyVoiceCap(std::exp(f + offsets[i] * q));
        }
    }
    if (oscillator2Tick || both) {
        float f = osc2Pitch + bend + slots[kSlotPitch] + slots[kSlotOsc2Pitch] + env3.outputs[kEnv3Pitch] +
                  env3.outputs[kEnv3Osc2Pitch];
        if (!s.osc2LfoRange)
            f += currentPitch;
        osc2Frequency = polyVoiceCap(std::exp(f));
        osc2.setNoiseRate(s.osc2LfoRange ? 4.0f * osc2Frequency : 20000.0f * s.inverseRate);
    }
    oscillator2Tick = !oscillator2Tick;
}

void AnaloguePolyVoice::tickShapesAndLevels(const AnaloguePolySettings& s) noexcept {
    const float smoothing = firstTick ? 1.0f : inversePeriod;
    const AnaloguePolyRoute& v1 = s.velocityRoutes[0];
    const AnaloguePolyRoute& v2 = s.velocityRoutes[1];
    const float w = s.modWheel, p = pressure;
    const float raw1 = std::clamp(s.osc1Shape + (v1.shape1 + v2.shape1) * velocityValue + s.wheelRoute.shape1 * w +
                                      s.touchRoute.shape1 * p,
                                  -1.0f, 1.99f);
    const float raw2 = std::clamp(s.osc2Shape + (v1.shape2 + v2.shape2) * velocityValue + s.wheelRoute.shape2 * w +
                                      s.touchRoute.shape2 * p,
                                  -1.0f, 1.99f);
    shape1Base += (raw1 - shape1Base) * smoothing;
    shape2Base += (raw2 - shape2Base) * smoothing;
    envShape1 += (s.osc1EnvShape - envShape1) * smoothing;
    envShape2 += (s.osc2EnvShape - envShape2) * smoothing;
    osc1Position = std::clamp(
        shape1Base + envShape1 * filterLevel + slots[kSlotOsc1Shape] + env3.outputs[kEnv3Osc1Shape], -1.0f, 1.99f);
    osc2Position = std::clamp(
        shape2Base + envShape2 * filterLevel + slots[kSlotOsc2Shape] + env3.outputs[kEnv3Osc2Shape], -1.0f, 1.99f);
    if (quad)
        quadOsc.setShape(osc1Position);
    else
        osc1.setShape(osc1Position);
    osc2.setShape(osc2Position);
    subShape += (s.subShape - subShape) * smoothing;
    sub.setShape(subShape);

    const float m[3] = {env3.outputs[kEnv3Osc1Level], env3.outputs[kEnv3Osc2Level], env3.outputs[kEnv3RingLevel]};
    float target[4];
    for (int i = 0; i < 3; ++i) {
        const float base = s.levels[i];
        target[i] = (m[i] > 0.0f ? m[i] * m[i] + base : (m[i] + 1.0f) * (m[i] + 1.0f) * base) + 1e-8f;
    }
    target[2] += 2.0f * slots[kSlotRing];
    target[3] = s.levels[2];
    // Ramps in the order oscillator 1, oscillator 2, ring, sub; the sub follows its setting.
    for (int i = 0; i < 4; ++i) {
        const float goal = i < 3 ? std::clamp(target[i], 0.0f, 2.0f) : target[i];
        if (firstTick || std::fabs(goal - level[i]) <= 1e-4f) {
            level[i] = goal;
            levelStep[i] = 0.0f;
        } else {
            levelStep[i] = (goal - level[i]) * 0.2f * inversePeriod;
        }
    }
}

void AnaloguePolyVoice::tickFilterAndAmp(const AnaloguePolySettings& s) noexcept {
    const float smoothing = firstTick ? 1.0f : inversePeriod;
    const AnaloguePolyRoute& v1 = s.velocityRoutes[0];
    const AnaloguePolyRoute& v2 = s.velocityRoutes[1];
    const float controller = s.modWheel * s.wheelRoute.cutoff + pressure * s.touchRoute.cutoff;
    controllerCutoff += (controller - controllerCutoff) * smoothing;
    // The keytrack term moves the cutoff with the played log pitch (relative to middle C), in
    // full at "LPF Keytrack" 100 %, so a keytracked filter keeps its place among the harmonics.
    const float l = std::exp(s.cutoff + velocityCutoff * (v1.cutoff + v2.cutoff) + filterLevel * s.filterEnvAmount +
                             s.keytrack * currentPitch + slots[kSlotCutoff] + controllerCutoff * kAnaloguePolyLn2000);
    resonatorLimit = 1.95f - 0.95f * s.resonance;
    const float k = std::min(l > 1.5f ? 1.3515f : l - 0.044f * l * l * l, resonatorLimit);
    const float lp = l * s.filterDriveShape;
    const float g =
        std::min(lp > 0.4f ? (lp - 0.4f) * 0.22f + 0.862f : lp * ((lp * lp - lp) * 17.2f + kAnaloguePolyTwoPi), 1.0f);
    if (firstTick) {
        resonatorK = k;
        onePole = g;
        resonatorKStep = onePoleStep = 0.0f;
    } else {
        resonatorKStep = (k - resonatorK) * inversePeriod;
        onePoleStep = (g - onePole) * inversePeriod;
    }
    slope += (s.slope - slope) * smoothing;
    resonatorGain = (s.filterDrive - s.resonance) * 0.5f;

    float gain = s.gain;
    for (const AnaloguePolyRoute* r : {&v1, &v2})
        gain = gain * r->first * velocityValue + (1.0f - r->first) * gain;
    ampGainSmoothed += (gain - ampGainSmoothed) * smoothing;
    const float target = ampGainSmoothed * std::max(slots[kSlotLevel], 0.0f) * ampLevel;
    if (target < 1e-6f) {
        ampGain = 0.0f;
        ampGainStep = 0.0f;
    } else {
        ampGainStep = (target - ampGain) * inversePeriod;
    }
    if (firstTick) {
        pan = panTarget;
        panStep = 0.0f;
    } else {
        panStep = (panTarget - pan) * inversePeriod;
    }
    width += (s.width - width) * smoothing;
    ampShape += (s.ampShape - ampShape) * (firstTick ? 1.0f : 0.3f * inversePeriod);
    mixerDrive += (s.mixerDrive - mixerDrive) * smoothing;
    mixerDriveExtra += (s.mixerDriveExtra - mixerDriveExtra) * smoothing;
}

void AnaloguePolyVoice::tick(const AnaloguePolySettings& s, int voiceState) noexcept {
    stepEnvelope(filterLevel, filterStage, s.filterEnv, killCoefficient);
    stepEnvelope(ampLevel, ampStage, s.ampEnv, killCoefficient);
    tickModulation(s);
    tickPitches(s, voiceState);
    tickShapesAndLevels(s);
    tickFilterAndAmp(s);
    if (firstTick)
        eqCountdown = 0;
}

// Inlined into the two sample loops that run it.
[[gnu::always_inline]] inline float AnaloguePolyVoice::processOsc2Eq(const AnaloguePolySettings& s, float o2,
                                                                     bool pitchRoute, bool settled) noexcept {
    // Settled (each value at its target): the moves would add 0.
    if (!settled) {
        const float move = 10.0f * s.inverseRate;
        eqFreqPosition += std::clamp(eqFreqTarget - eqFreqPosition, -move, move);
        eqGain += std::clamp(eqGainTarget - eqGain, -move, move);
        eqDrive += std::clamp(s.eqDrive - eqDrive, -0.01f, 0.01f);
    }
    if (--eqCountdown <= 0) {
        eqCountdown = 8;
        // 25 Hz to 10 kHz along the row's exponential curve.
        const float hz = analoguePolyEqHertz(eqFreqPosition);
        const float k = s.eqKeytrack;
        // Also held below 0.45 of the sample rate, where a peaking design still stands (this
        // only bites below about 22 kHz).
        const float design =
            std::clamp((1.0f - k + osc2Frequency / 0.002f * k) * hz, 25.0f, std::min(10000.0f, 0.45f * s.sampleRate));
        // Under an audio-rate pitch route the design frequency is smoothed once per design,
        // by 0.04 (about eight samples of a 0.005 per-sample smoothing), as it is only read here.
        eqDesign = pitchRoute ? eqDesign + (design - eqDesign) * 0.04f : design;
        // A settled equaliser (same frequency, gain and rate as its last design) keeps its
        // coefficients: the design would give the same ones.
        if (firstTick || eqDesign != eqDesignedFrequency || eqGain != eqDesignedGain ||
            s.sampleRate != eqDesignedRate) {
            eqDesignedFrequency = eqDesign;
            eqDesignedGain = eqGain;
            eqDesignedRate = s.sampleRate;
            // The equaliser's coefficients glide to each design within about eight samples.
            equaliser.setPeak(firstTick, eqDesign, std::sqrt(eqGain), 5.0f, 1.0f, s.sampleRate);
            equaliser.setSmoothingRate(100.0f);
        }
    }
    const float y = equaliser.processSampleSmoothed(o2);
    const float a = polyVoiceSoftKnee((y + eqPrevious) * 0.5f * eqDrive);
    const float b = polyVoiceSoftKnee(y * eqDrive);
    eqPrevious = y;
    return (a + b) * 0.5f / 1.5f;
}

// The amplifier's shaping stage and the doubling delay: inlined into the chain that runs them
// every sample (their calls cost a tenth of the doubling's work).
[[gnu::always_inline]] inline float AnaloguePolyVoice::processAmp(const AnaloguePolySettings& s,
                                                                  float filtered) noexcept {
    ampGain = std::max(ampGain + ampGainStep, 0.0f);
    const float x = filtered * ampGain;
    ampFollower += (x + 1e-8f - ampFollower) * 4398.23f * s.inverseRate;
    const float g = ampLimiter.process(5.0f * ampFollower - 0.1f, 0.4f);
    const float p = ampShape;
    const float c3 = p > 0.5f ? (2.0f - 2.0f * p) * 2.0833333f : 2.0833333f;
    const float y = x + (0.1f - 0.001f * c3 - c3 * g * g * g + g - ampFollower) * p;
    const float out = y - dcState;
    dcState += (y - dcState) * 100.0f * s.inverseRate;
    return out;
}

[[gnu::always_inline]] inline float AnaloguePolyVoice::processDoubling(float x) noexcept {
    ring[writeIndex] = x;
    auto readAt = [this](float position) noexcept {
        const int i0 = std::clamp(static_cast<int>(position), 0, kRingSize - 1);
        const float frac = position - static_cast<float>(i0);
        const int i1 = i0 + 1 < kRingSize ? i0 + 1 : 0;
        return ring[i0] + (ring[i1] - ring[i0]) * frac;
    };
    auto advance = [this](float position) noexcept {
        position += readIncrement;
        if (position >= static_cast<float>(kRingSize))
            position -= static_cast<float>(kRingSize);
        return std::clamp(position, 0.0f, static_cast<float>(kRingSize) - 1e-3f);
    };
    float delay = static_cast<float>(writeIndex) - readPosition;
    if (delay < 0.0f)
        delay += static_cast<float>(kRingSize);
    if (!crossfading && delay >= maxDelay) {
        // A second head at half the delay takes over through a quarter-second crossfade.
        crossfading = true;
        crossfade = 0.0f;
        secondPosition = readPosition + halfDelay;
        if (secondPosition >= static_cast<float>(kRingSize))
            secondPosition -= static_cast<float>(kRingSize);
    }
    float out = readAt(readPosition);
    readPosition = advance(readPosition);
    if (crossfading) {
        out += (readAt(secondPosition) - out) * crossfade;
        secondPosition = advance(secondPosition);
        crossfade += crossfadeStep;
        if (crossfade >= 1.0f) {
            crossfading = false;
            readPosition = secondPosition;
        }
    }
    writeIndex = writeIndex + 1 < kRingSize ? writeIndex + 1 : 0;
    return out;
}

// One sample after the oscillators: the mixer with its drive, the one-pole chain and the
// resonator, the amplifier, the doubling and the pan; the result in lastLeft and lastRight.
// `cutoffFactor` scales this sample's filter coefficients when `cutoffRoute`.
[[gnu::always_inline]] inline void AnaloguePolyVoice::processChain(const AnaloguePolySettings& s, float o1,
                                                                    float subSample, float o2, float n,
                                                                    bool cutoffRoute, float cutoffFactor) noexcept {
    for (int j = 0; j < 4; ++j)
        level[j] += levelStep[j];
    const float mix = subSample * level[3] + (level[1] + level[2] * o1) * o2 + level[0] * o1;
    mixFollower += (mix + 1e-8f - mixFollower) * 3000.0f * s.inverseRate;
    const float e = mixerDriveExtra * mixFollower;
    const float x = ((mixFollower * mixFollower + e) * 10.0f + mixFollower) * mixerDrive;
    const float u = (mix + mixLimiter.process(x, 0.5f) - e) * 0.17f;

    // One-pole chain with the picked slope.
    onePole = std::min(onePole + onePoleStep, 1.0f);
    resonatorK = std::min(resonatorK + resonatorKStep, resonatorLimit);
    chain[0] = u;
    // The audio-rate cutoff route scales this sample's coefficients only.
    const float gChain = cutoffRoute ? std::min(onePole * cutoffFactor, 1.0f) : onePole;
    const float kRes = cutoffRoute ? std::min(resonatorK * cutoffFactor, resonatorLimit) : resonatorK;
    for (int j = 1; j < 5; ++j)
        chain[j] += (chain[j - 1] - chain[j]) * gChain;
    const int whole = std::clamp(static_cast<int>(slope), 0, 3);
    const float c =
        chain[whole] + (chain[whole + 1] - chain[whole]) * (slope - static_cast<float>(whole)) + 1e-5f * n;
    const float r = s.resonance, d = resonatorGain;
    const float s1 = polyVoiceSat(resonatorS + kRes * (d * c - r * resonatorS - resonatorB));
    const float s2 = polyVoiceSat(s1 + kRes * (d * c - r * s1 - resonatorB - kRes * s1));
    resonatorB += kRes * s1 + kRes * s2;
    resonatorS = s2;
    float resonated = s2;
    if (s.filterDriveHigh > 0.0f) {
        // The upper half of the saturation drives the resonator signal into a slope-following
        // gain limit and an offset soft limiter; its result replaces the resonator signal the
        // output reads, scaled back so that the stage is transparent to small signals.
        const float drive = 5.0f * s.filterDriveHigh;
        const float h = s2 * drive;
        highFollower +=
            (std::fabs(h - highPrevious) * s.sampleRate * 1.3e-4f + 0.5f - highFollower) * 300.0f * s.inverseRate;
        highPrevious = h;
        const float limited = h * 0.5f / std::max(highFollower, 1e-6f);
        resonated = (highLimiter.process(limited + 0.2f, 0.4f) - 0.2f) / drive;
    }
    const float filtered = (c + resonated) * 12.0f;

    const float voiceSample = processAmp(s, filtered);
    const float doubled = doubling ? processDoubling(voiceSample) : voiceSample;
    pan += panStep;
    const float mid = (doubled * (1.0f - pan) + voiceSample * pan) * 0.5f;
    const float side = (voiceSample * pan - doubled * (1.0f - pan)) * 0.5f * width;
    lastLeft = mid + side;
    lastRight = mid - side;
}

bool AnaloguePolyVoice::render(const AnaloguePolySettings& s, float* left, float* right, int frames,
                               int voiceState) noexcept {
    const bool audioRoute = (s.modSource == 3 || s.modSource == 4) && std::fabs(s.modDepthValue - 0.5f) > 0.005f;
    if (!audioRoute) {
        // Without an audio-rate route the oscillators' settings only move at the control tick:
        // each stretch between two ticks is rendered stage by stage.
        for (int i = 0; i < frames;) {
            if (--tickCountdown <= 0) {
                tickCountdown = period;
                tick(s, voiceState);
                firstTick = false;
            }
            const int count = std::min(frames - i, static_cast<int>(tickCountdown));
            renderPiece(s, left != nullptr ? left + i : nullptr, right != nullptr ? right + i : nullptr, count);
            tickCountdown -= count - 1;
            i += count;
        }
        return finishRender();
    }
    // An audio-rate route reads the oscillators' last outputs every sample.
    const bool pitchRoute = s.modDestination == kSlotPitch || s.modDestination == kSlotOsc2Pitch;
    for (int i = 0; i < frames; ++i) {
        if (--tickCountdown <= 0) {
            tickCountdown = period;
            tick(s, voiceState);
            firstTick = false;
        }
        const float n = noise.nextUnipolar() - 0.5f;
        float f1[5] = {osc1Frequency[0], osc1Frequency[1], osc1Frequency[2], osc1Frequency[3], osc1Frequency[4]};
        float f2 = osc2Frequency;
        float cutoffFactor = 1.0f;
        {
            const float* src = s.modSource == 3 ? source1 : source2;
            const float u = (src[0] + src[1]) * s.modDepth * 0.125f;
            const float factor = analoguePolyExpFactor(u);
            switch (s.modDestination) {
            case kSlotPitch:
            case kSlotOsc1Pitch:
                for (float& f : f1)
                    f = polyVoiceCap(f * factor);
                if (s.modDestination == kSlotPitch)
                    f2 = polyVoiceCap(f2 * factor);
                break;
            case kSlotOsc2Pitch: f2 = polyVoiceCap(f2 * factor); break;
            case kSlotCutoff: cutoffFactor = factor; break;
            case kSlotOsc1Shape: {
                const float x = std::clamp(osc1Position + u, -1.0f, 1.99f);
                if (quad)
                    quadOsc.setShape(x);
                else
                    osc1.setShape(x);
                break;
            }
            default: break;
            }
        }
        float wrap = -1.0f;
        const float o1 = quad ? quadOsc.process(f1[0], f1[1], f1[2], f1[3], f1[4], &wrap) : osc1.process(f1[0], &wrap);
        const float subSample = sub.process(f1[0] * 0.5f, nullptr);
        // The stage resets on any wrap position it is handed: without sync it gets none.
        const float raw2 = osc2.process(f2, n, s.osc2Sync ? wrap : -1.0f, f1[0], s.osc2Sync);
        const float o2 = processOsc2Eq(s, raw2, pitchRoute, false);
        source1[1] = source1[0];
        source1[0] = o1;
        source2[1] = source2[0];
        source2[0] = o2;
        processChain(s, o1, subSample, o2, n, s.modDestination == kSlotCutoff, cutoffFactor);
        if (left != nullptr) {
            left[i] += lastLeft;
            right[i] += lastRight;
        }
    }
    return finishRender();
}

bool AnaloguePolyVoice::finishRender() noexcept {
    oscillatorsStill = osc1Frequency[0] + osc2Frequency < 1e-6f;
    if (oscillatorsStill)
        ampLevel += (0.0f - ampLevel) * 0.055367f;
    if (std::fabs(dcState) < 1e-8f)
        dcState = 0.0f;
    return ampLevel + std::fabs(dcState) >= 1e-6f;
}

// `count` samples within one control tick, without audio-rate routes: oscillator 1 (or the
// quad) and the sub over the piece, then oscillator 2 with its equaliser sample by sample (it
// follows oscillator 1's wraps), then the rest of the chain; each sample takes the operations
// the sample-by-sample loop takes, in its order.
void AnaloguePolyVoice::renderPiece(const AnaloguePolySettings& s, float* left, float* right, int count) noexcept {
    constexpr int kRun = 64;
    float o1[kRun], subs[kRun], o2[kRun], noises[kRun], wraps[kRun];
    for (int start = 0; start < count; start += kRun) {
        const int length = std::min(count - start, kRun);
        if (quad)
            quadOsc.run(osc1Frequency, o1, wraps, length);
        else
            osc1.run(osc1Frequency[0], o1, wraps, length);
        sub.run(osc1Frequency[0] * 0.5f, subs, nullptr, length);
        // The equaliser's frequency, gain and drive at their targets (which hold until the next
        // tick) stay there: their moves are left out (the sign of a zero position aside, which
        // its exponential curve does not see).
        const bool eqSettled =
            eqFreqPosition == eqFreqTarget && eqGain == eqGainTarget && eqDrive == s.eqDrive;
        for (int k = 0; k < length; ++k) {
            noises[k] = noise.nextUnipolar() - 0.5f;
            // The stage resets on any wrap position it is handed: without sync it gets none.
            const float raw2 =
                osc2.process(osc2Frequency, noises[k], s.osc2Sync ? wraps[k] : -1.0f, osc1Frequency[0], s.osc2Sync);
            o2[k] = processOsc2Eq(s, raw2, false, eqSettled);
        }
        source1[1] = length > 1 ? o1[length - 2] : source1[0];
        source1[0] = o1[length - 1];
        source2[1] = length > 1 ? o2[length - 2] : source2[0];
        source2[0] = o2[length - 1];
        for (int k = 0; k < length; ++k) {
            processChain(s, o1[k], subs[k], o2[k], noises[k], false, 1.0f);
            if (left != nullptr) {
                left[start + k] += lastLeft;
                right[start + k] += lastRight;
            }
        }
    }
}

} // namespace Vantor::Q6Z::AnaloguePoly
