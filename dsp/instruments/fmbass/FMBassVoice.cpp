#include "dsp/instruments/fmbass/FMBassVoice.h"

#include "dsp/instruments/fmbass/FMBassSineTable.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::FMBass {

namespace {

constexpr float kFMBassSemitone = 0.057762265f; // ln 2 / 12
constexpr float kFMBassDetune[7] = {0.0f, 0.5f, -0.5f, -0.37f, 0.37f, 0.24f, -0.24f};
constexpr float kFMBassSpread[7] = {0.0f, -0.5f, 0.5f, -0.25f, 0.25f, -0.4f, 0.4f};
// The pitch envelope is kept within ±4 (sixteen octaves, far beyond any musical use): the slope
// stages grow exponentially and would otherwise overflow the frequency.
constexpr float kFMBassPitchEnvLimit = 4.0f;
// The AM low-pass is a trapezoidal one-pole, whose tangent turns over at half the rate: its
// cutoff is held just below that (which lowers the 20 kHz limit only at rates below 40.8 kHz).
constexpr float kAmLowPassLimit = 0.49f;

// "Freq 1"/"Freq 2" positions to Hz: 10..16000 Hz exponential.
float fmBassPairHz(float position) noexcept {
    return 10.0f * std::exp(7.3777589f * std::clamp(position, 0.0f, 1.0f));
}

// The pair's distortion: a sine value pushed toward ±1 by the power P (P = 1 leaves it).
float fmBassShape(float s, float P) noexcept {
    if (P <= 1.0f)
        return s;
    return s > 0.0f ? 1.0f - std::pow(1.0f - s, P) : -(1.0f - std::pow(1.0f + s, P));
}

float fmBassVelocityCurve(int velocity) noexcept {
    const float v = 0.0048664f * static_cast<float>(velocity);
    return (v + 1.0f) * v;
}

} // namespace

float FMBassVoice::notePitch(int note) const noexcept {
    return static_cast<float>(note + settings->transpose - 84) * kFMBassSemitone;
}

void FMBassVoice::setUnison(const Q6NoteOn& event) noexcept {
    unisonIndex = settings->unisonOn ? std::min<int>(event.spare, 5) + 1 : 0;
    detune = kFMBassDetune[unisonIndex];
}

void FMBassVoice::start(const Q6NoteOn& event) noexcept {
    FMBassSettings& s = *settings;
    rate = s.rate;
    controlCounter = 1;
    kickEnabled = s.kickInOn;
    kickPending = kickEnabled;
    kickDone = !kickEnabled;
    kickSamples = 0;
    amShape = s.amShape;
    setUnison(event);

    velocityLinear = static_cast<float>(event.velocity - 1) / 126.0f;
    velocityCurve = fmBassVelocityCurve(event.velocity);
    ampVelocity = 1.0f - s.velocityToAmp + velocityCurve * s.velocityToAmp;
    harmVelocity = 1.0f - s.velocityToFm + velocityCurve * s.velocityToFm;

    for (FMBassNoise& n : noise)
        n.start(s.noiseColour, rate);
    noiseStereo = s.noiseStereo;

    contourPhase = 0.0f;
    for (LadderFilter& f : filter)
        f.setMode(s.filterMode);
    filtersTogether = true; // both cleared alike
    lastLogCutoff = kNoLogHz;
    // The mode and the rate may have changed: the next sample computes its coefficients afresh.
    coefficientCutoff = -1.0f;
    lastLogHz = kNoLogHz;
    resonanceCoefficient = onePoleCoefficient(1.0f / rate);
    resonance = s.filterResonance;
    cutoffPosition = s.filterCutoff;

    // Pitch and glide: the origin is the last note's pitch when gliding always, or when gliding
    // legato with overlapping keys in the legato or unison modes. The unison detune is part of
    // the target; a voice that does not glide starts on it.
    pitch = notePitch(event.note);
    const bool glides = s.glideMode == 2 || (s.glideMode == 1 && s.heldKeys >= 2 && (s.legatoPolyphony || s.unisonOn));
    glideTarget = pitch + kFMBassSemitone * s.unisonDetune * detune;
    glided = glides ? s.lastNotePitch : glideTarget;
    s.lastNotePitch = pitch;

    // Pitch envelope.
    pitchEnvStartLevel = s.pitchEnvInitLevel * std::fabs(s.pitchEnvInitLevel);
    pitchEnvValue = pitchEnvStartLevel;
    pitchEnvStage = 0;
    pitchEnvTime = 0.0f;

    // LFO: Free voices take the synth's running LFO; the first held note (or every note in First
    // Note mode) starts its own; other notes follow the most recent voice's LFO.
    const int lfoMode = s.lfo.getSyncMode();
    const bool onlyHeld = s.heldKeys <= 1;
    if (lfoMode == SyncLfo::kFree)
        lfoValue = lfo.copyVoice(s.synthLfo);
    else if (onlyHeld || lfoMode == SyncLfo::kFirstNote)
        lfoValue = lfo.startVoice(s.lfo, onlyHeld, false, rate, s.tempo, s.songPosition);
    else
        lfoValue = lfo.copyVoice(s.lastStartedLfo != nullptr ? *s.lastStartedLfo : s.synthLfo);
    s.lastStartedLfo = &lfo;
    randomValue =
        random.startVoice(s.random, onlyHeld ? 1 : 0, false, rate / static_cast<float>(s.controlPeriod), s.tempo, 0.0f);

    frequency = currentFrequency();
    const float hard = std::min(1.0f, s.amSoftHard + s.amEnvDepth);
    amLowPass.init(rate);
    amLowPass.setCutoff(std::min({20000.0f, std::exp2(9.0f * hard) * frequency, kAmLowPassLimit * rate}));
    for (OnePoleTpt& dc : dcBlock) {
        dc.init(rate);
        dc.setCutoff(20.0f);
    }

    fmEnv.startAttack(s.fmEnv);
    ampEnv.startAttack(s.ampEnv);
    amEnv.startDecay(1.0f, s.amEnvDecay, 0.0f);
    distEnv.startAttack(s.distortionEnv);
    filterEnv.startAttack(s.filterEnv);
    noiseEnv.startAttack(s.noiseEnv);

    levels[0] = s.fundamentalLevel;
    levels[1] = s.subLevel;
    levels[2] = s.octaveLevel;
    levels[3] = s.masterGain * s.expression;
    const float K = (s.velocityToKickIn * velocityCurve * velocityCurve + 1.0f - s.velocityToKickIn) * s.kickInLevel;
    kickLevel = K;
    kickCurve = K < 0.1f ? 10.0f * (0.1f - K) : 0.0f;
    power = 1.0f / (10.0f * s.amSoftHard + 1.0f);
    powerCoefficient = onePoleCoefficient(20.0f / rate);

    fundamentalPhase = subPhase = octavePhase = 0.0f;
    pairPhase[0] = pairPhase[1] = 0.0f;
    firstRestart = true;
    afterKick = false;
    reportedLevel = 1.0f;
}

void FMBassVoice::changeNote(const Q6NoteOn& event) noexcept {
    setUnison(event);
    pitch = notePitch(event.note);
    glideTarget = pitch + kFMBassSemitone * settings->unisonDetune * detune;
    if (settings->glideMode == 0)
        glided = glideTarget;
}

void FMBassVoice::noteOff(const Q6NoteOn&) noexcept {
    const FMBassSettings& s = *settings;
    ampEnv.release(s.ampEnv.release);
    fmEnv.release(s.fmEnv.release);
    filterEnv.release(s.filterEnv.release);
    amEnv.release(s.longRelease);
    distEnv.release(s.longRelease);
    noiseEnv.release(s.longRelease);
    pitchEnvStage = 2;
    pitchEnvTime = 0.0f;
    pitchEnvReleaseValue = pitchEnvValue;
}

void FMBassVoice::stopFast() noexcept {
    ampEnv.release(settings->stopCoefficient);
}

void FMBassVoice::controlTick() noexcept {
    const FMBassSettings& s = *settings;
    randomValue = random.next(s.songPosition, s.tempo);
    const auto slope = [this](float S) {
        const float grow = std::exp(pitchEnvTime) * 0.075f - 0.075f;
        if (std::fabs(pitchEnvTime) < 20.0f)
            pitchEnvTime += 1.0f / S;
        return grow;
    };
    switch (pitchEnvStage) {
    case 0:
        pitchEnvTime += 1.0f / s.pitchEnvInitTime;
        // The start segment falls from the init level itself (its square with sign is only
        // the value before the first tick, which the note's first sample runs).
        pitchEnvValue = (1.0f - std::min(pitchEnvTime, 1.0f)) * s.pitchEnvInitLevel;
        if (pitchEnvTime >= 1.0f) {
            pitchEnvStage = 1;
            pitchEnvTime = 0.0f;
        }
        break;
    case 1:
        if (s.pitchSlope >= 30000.0f) {
            pitchEnvValue = 0.0f;
        } else {
            const float grow = slope(s.pitchSlope);
            pitchEnvValue = s.pitchSlopeDown ? -grow : grow;
        }
        break;
    default:
        if (s.pitchSlopeRelease < 10000.0f) {
            const float grow = slope(s.pitchSlopeRelease);
            pitchEnvValue = pitchEnvReleaseValue + (s.pitchSlopeReleaseDown ? -grow : grow);
        } else {
            pitchEnvValue = pitchEnvReleaseValue;
        }
        break;
    }
    pitchEnvValue = std::clamp(pitchEnvValue, -kFMBassPitchEnvLimit, kFMBassPitchEnvLimit);
}

float FMBassVoice::currentFrequency() noexcept {
    const FMBassSettings& s = *settings;
    const float logHz = 2.7725887f * pitchEnvValue + glided + kFMBassSemitone * s.bendAmount +
                        lfoValue * s.lfoVibratoDepth * 0.6931472f + s.basePitch;
    // A held pitch (glide and envelopes settled, no vibrato) keeps the last exponential.
    if (logHz == lastLogHz)
        return lastFrequency;
    lastLogHz = logHz;
    // Below half the rate, so no phase (the octave runs at twice this) moves a cycle per sample.
    lastFrequency = std::fmin(rate * std::exp(logHz), 0.49f * rate);
    return lastFrequency;
}

void FMBassVoice::restartPair(float fmEnvelope) noexcept {
    const FMBassSettings& s = *settings;
    pairPhase[0] = pairPhase[1] = 0.0f;
    float plain[2] = {s.harm1, s.harm2};
    float modulated[2];
    for (int dest = 0; dest < 2; ++dest) {
        if (s.velocityFmDestination == dest)
            plain[dest] *= harmVelocity;
        float m = plain[dest];
        if (s.fmEnvDestination == dest)
            m += fmEnvelope * s.fmEnvDepth;
        if (s.lfoFmDestination == dest)
            m += lfoValue * s.lfoFmDepth;
        if (s.randomFmDestination == dest)
            m += randomValue * s.randomFmDepth;
        modulated[dest] = m;
    }
    pairFrequency[0] = fmBassPairHz(plain[0]);
    pairFrequency[1] = fmBassPairHz(modulated[0]);
    pairTarget[0] = fmBassPairHz(plain[1]);
    pairTarget[1] = fmBassPairHz(modulated[1]);
}

void FMBassVoice::startKickIn(float keytrack, float fmEnvelope) noexcept {
    const FMBassSettings& s = *settings;
    float position = s.harm1;
    if (s.velocityFmDestination == 0)
        position *= harmVelocity;
    if (s.fmEnvDestination == 0)
        position += fmEnvelope * s.fmEnvDepth;
    const float K0 = fmBassPairHz(position);
    float fs = std::min(16000.0f, std::max(0.0f, 1.0f + keytrack * s.kickInKeytrack) * s.kickInFrequency);
    if (fs == K0)
        fs = 1.0001f * K0;
    // A start of 0 Hz (a keytrack taking the whole frequency away) has no octave span.
    fs = std::max(fs, 1.0f);
    kickLength = std::max(s.kickInLength, 1.0f);
    kickOctaves = std::log2(fs / K0);
    kickEndFrequency = K0;
    kickM = std::exp2(kickOctaves);
    kickLambda = (kickOctaves / kickLength) * 0.6931472f;
    const float total = (K0 / rate) * (kickM - 1.0f) / kickLambda;
    kickStartPhase = 1.0f - (total - std::floor(total));
    kickPhase = kickStartPhase;
    kickSamples = 0;
    kickPending = false;
}

float FMBassVoice::kickInSample(float distortionPower) noexcept {
    const float wrapped = kickPhase - std::floor(kickPhase);
    float value = FMBassSineTable::get().lookup(wrapped) * 0.99f;
    if (settings->distortKickIn)
        value = fmBassShape(value, distortionPower);
    ++kickSamples;
    const auto n = static_cast<float>(kickSamples);
    kickPhase =
        (kickEndFrequency / rate) * (kickM - std::exp2(kickOctaves - (kickOctaves / kickLength) * n)) / kickLambda +
        kickStartPhase;
    const float ramp = (1.0f - n / kickLength) * 2.0f * kickLevel + n / kickLength;
    const float level = (kickCurve * ramp + 1.0f - kickCurve) * ramp;
    if (n >= kickLength) {
        kickDone = true;
        firstRestart = true;
        afterKick = true;
        fundamentalPhase = subPhase = octavePhase = contourPhase = 0.0f;
    }
    return level * value;
}

float FMBassVoice::contour(float f, float G, float fundamental, bool fundamentalWrapped, bool& cycleStart) noexcept {
    power += (1.0f / (10.0f * G + 1.0f) - power) * powerCoefficient;
    cycleStart = false;
    if (amShape == 1) {
        cycleStart = fundamentalWrapped;
        // power 1 (the settled soft contour) leaves the value as it is, so pow is skipped there.
        return fundamentalPhase < 0.25f && fundamental > 0.0f && power != 1.0f ? std::pow(fundamental, power)
                                                                               : fundamental;
    }
    contourPhase += f / rate;
    if (contourPhase >= 1.0f) {
        contourPhase -= 1.0f;
        cycleStart = true;
    }
    const float q = contourPhase;
    if (amShape == 0) {
        const float o = 1.0f - q; // falling ramp 1..0
        amLowPass.tick(o);
        const float l = amLowPass.outputs[FilterOutputs::kLowPass1];
        return l * o + (1.0f - o) * o;
    }
    const float t = q < 0.5f ? 4.0f * q - 1.0f : 3.0f - 4.0f * q;
    const float b = 1.0f - (t + 1.0f) * 0.5f;
    if (q >= 0.5f)
        return b;
    return power != 1.0f ? std::pow(std::max(b, 0.0f), power) : std::max(b, 0.0f);
}

float FMBassVoice::normalSection(float f, float keytrack, float distortionPower, float fmEnvelope, float& fundamental,
                                 float& octave, float& sub) noexcept {
    const FMBassSettings& s = *settings;
    const FMBassSineTable& table = FMBassSineTable::get();
    const float step = f / rate;
    fundamentalPhase += step;
    const bool wrapped = fundamentalPhase >= 1.0f;
    if (wrapped)
        fundamentalPhase -= 1.0f;
    subPhase += 0.5f * step;
    if (subPhase >= 1.0f)
        subPhase -= 1.0f;
    octavePhase += 2.0f * step;
    if (octavePhase >= 1.0f)
        octavePhase -= 1.0f;
    fundamental = table.lookup(fundamentalPhase);
    // A silent octave or sub sine is not read (its phase runs on, so it comes back in step).
    octave = octaveSounds ? table.lookup(octavePhase) : 0.0f;
    sub = subSounds ? table.lookup(subPhase) : 0.0f;

    const float G = std::min(1.0f, amEnv.level * s.amEnvDepth + s.amSoftHard);
    bool cycleStart = false;
    float b = contour(f, G, fundamental, wrapped, cycleStart);
    if (afterKick) {
        if (cycleStart) {
            afterKick = false;
        } else {
            const float m = std::min(1.0f, 2.0f * fundamentalPhase);
            b = b * m + (1.0f - m);
        }
    }
    if (cycleStart || firstRestart) {
        firstRestart = false;
        restartPair(fmEnvelope);
    }

    const float track = std::max(0.0f, 1.0f + keytrack * s.harmKeytrack);
    const float ka = std::min(16000.0f, track * pairFrequency[0]);
    const float kb = std::min(16000.0f, track * pairFrequency[1]);
    const float shapedA = fmBassShape(table.lookup(pairPhase[0]) * 0.99f, distortionPower);
    const float shapedB = fmBassShape(table.lookup(pairPhase[1]) * 0.99f, distortionPower);
    const float high = std::max(ka, kb);
    const float r = high > 0.0f ? std::min(ka, kb) / high : 1.0f;
    const float pair = shapedA * r + shapedB * (1.0f - r);
    for (int i = 0; i < 2; ++i) {
        pairPhase[i] += (i == 0 ? ka : kb) / rate;
        if (pairPhase[i] >= 1.0f)
            pairPhase[i] -= 1.0f;
        pairFrequency[i] += (pairTarget[i] - pairFrequency[i]) * s.slideCoefficient;
    }
    return b * pair;
}

void FMBassVoice::setFilterCoefficients(float cutoffHz) noexcept {
    // The coefficients depend on the cutoff and the resonance only: a settled filter keeps them.
    if (cutoffHz == coefficientCutoff && resonance == coefficientResonance)
        return;
    coefficientCutoff = cutoffHz;
    coefficientResonance = resonance;
    const float fc = std::clamp(cutoffHz / rate, 1e-6f, 0.49f);
    const float g = std::tan(3.14159265f * fc);
    const float a = 1.0f / (1.0f + g);
    const float G = g * a;
    const float k = filter[0].resonanceScale * resonance;
    const float G2 = G * G;
    const float taps[4] = {G2 * G * a, G2 * a, G * a, a};
    const float normalisation = 1.0f / (1.0f + k * G2 * G2);
    const float makeup = 1.0f + k * filter[0].compensationFactor;
    for (LadderFilter& f : filter)
        f.setCoefficients(G, k, normalisation, taps, makeup);
}

bool FMBassVoice::render(float* left, float* right, int frames) noexcept {
    FMBassSettings& s = *settings;
    // Level ramps toward this block's targets.
    const float targets[4] = {s.fundamentalLevel, s.subLevel, s.octaveLevel, s.masterGain * s.expression};
    float steps[4];
    for (int i = 0; i < 4; ++i) {
        steps[i] = (targets[i] - levels[i]) * s.smoothing;
        if (std::fabs(steps[i]) < 1e-6f) {
            steps[i] = 0.0f;
            levels[i] = targets[i];
        }
    }
    subSounds = levels[1] != 0.0f || steps[1] != 0.0f;
    octaveSounds = levels[2] != 0.0f || steps[2] != 0.0f;
    const float distance = std::fabs(cutoffPosition - s.filterCutoff);
    const float d2 = distance * distance;
    const float cutoffCoefficient = std::min(1.0f, (d2 * d2 + 0.01f) * 0.990099f * 1000.0f / rate);
    const float spread = s.unisonSpread * kFMBassSpread[unisonIndex] + 0.5f;
    unisonGain[0] = spread > 0.5f ? 1.0f - 2.0f * (spread - 0.5f) : 1.0f;
    unisonGain[1] = spread < 0.5f ? 2.0f * spread : 1.0f;
    if (s.unisonOn) {
        unisonGain[0] *= s.unisonGain;
        unisonGain[1] *= s.unisonGain;
    }

    for (int i = 0; i < frames; ++i) {
        for (int j = 0; j < 4; ++j)
            levels[j] += steps[j];
        if (--controlCounter <= 0) {
            controlCounter = s.controlPeriod;
            controlTick();
        }
        resonance += (s.filterResonance - resonance) * resonanceCoefficient;
        const float fmEnvelope = fmEnv.step();
        const float amp = ampEnv.step();
        amEnv.step();
        const float distortionEnvelope = distEnv.step();
        const float filterEnvelope = filterEnv.step();
        const float noiseEnvelope = noiseEnv.step();

        const float lfoRaw = lfo.next(0.0f, s.tempo);
        lfoValue = s.lfoModWheel ? lfoRaw * s.modWheel : lfoRaw;
        glided += (glideTarget - glided) * s.glideCoefficient;
        const float f = currentFrequency();
        frequency = f;
        // Only the saw contour runs the AM low-pass.
        if (amShape == 0) {
            const float G = std::min(1.0f, amEnv.level * s.amEnvDepth + s.amSoftHard);
            amLowPass.setCutoff(std::min({20000.0f, std::exp2(9.0f * G) * f, kAmLowPassLimit * rate}));
        }
        const float keytrack = f / 65.41f - 1.0f;

        const float drive = std::min(1.0f, distortionEnvelope * s.distortion);
        const float distortionPower = drive * drive * 100.0f + 1.0f;
        float H = 0.0f, F = 0.0f, O = 0.0f, S = 0.0f;
        if (!kickDone) {
            if (kickPending)
                startKickIn(keytrack, fmEnvelope);
            H = kickInSample(distortionPower);
        } else {
            H = normalSection(f, keytrack, distortionPower, fmEnvelope, F, O, S);
        }

        // Silent noise is not drawn: its generator and colour filters rest while "Noise Lev" is 0.
        const bool noiseOn = s.noiseLevel != 0.0f;
        const float nL = noiseOn ? noise[0].next() : 0.0f;
        const float nR = noiseOn && noiseStereo ? noise[1].next() : nL;

        cutoffPosition += (s.filterCutoff - cutoffPosition) * cutoffCoefficient;
        const float p = std::max(0.0f, cutoffPosition + (velocityLinear - 1.0f) * s.velocityToFilter);
        const float logCutoff = glided * s.filterKeytrack + lfoValue * s.lfoFilterDepth +
                                randomValue * s.randomFilterDepth + filterEnvelope * s.filterEnvAmount + 7.6009f * p +
                                2.9957323f;
        // A settled cutoff (the same log value as the last sample) keeps its exponential.
        if (logCutoff != lastLogCutoff) {
            lastLogCutoff = logCutoff;
            lastCutoffHz = std::exp(std::min(logCutoff, 12.0f));
        }
        setFilterCoefficients(lastCutoffHz);

        const float x = H + levels[2] * O + levels[1] * S + levels[0] * F;
        const float noiseGain = noiseEnvelope * s.noiseLevel;
        lastFilterInput[0] = (nL * noiseGain + x) * 0.3f;
        lastFilterInput[1] = (nR * noiseGain + x) * 0.3f;
        const float gain = ampVelocity * levels[3] * amp;
        float filtered[2];
        // Without stereo noise both channels take the same input, so while the two filters still
        // hold the same state one of them gives both outputs (the pair's lanes take process's
        // steps in its order: the same samples). The right filter takes the left's state when
        // the inputs part.
        const bool sameInput = !(noiseOn && noiseStereo);
        if (sameInput && filtersTogether) {
            filtered[0] = filtered[1] = filter[0].process(lastFilterInput[0]);
        } else {
            if (filtersTogether) {
                filtersTogether = false;
                std::copy(std::begin(filter[0].stage), std::end(filter[0].stage), std::begin(filter[1].stage));
                filter[1].feedbackSum = filter[0].feedbackSum;
            }
            LadderFilter::processPair(filter[0], filter[1], lastFilterInput[0], lastFilterInput[1], filtered[0],
                                      filtered[1]);
        }
        for (int c = 0; c < 2; ++c) {
            // The DC blocker's tick with only its high-pass output (its other slots are not read).
            OnePoleTpt& dc = dcBlock[c];
            const float y = unisonGain[c] * gain * filtered[c];
            const float v = (y - dc.state) * dc.G;
            const float low = dc.state + v;
            dc.state = low + v;
            (c == 0 ? left : right)[i] += y - low;
        }
    }
    reportedLevel = ampEnv.level + (held ? 1.0f : 0.0f);
    return ampEnv.level > 1e-6f;
}

} // namespace Vantor::Q6Z::FMBass
