#include "dsp/instruments/obsynth/OBSynthVoice.h"

#include "dsp/core/base/Q6Random.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Vantor::Q6Z::OBSynth {

namespace {

inline float obClamp01(float x) noexcept {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// velScale(v, a): 1 - a(1 - v) for a >= 0, 1 + a v below.
inline float obVelScale(float v, float a) noexcept {
    return a >= 0.0f ? 1.0f - a * (1.0f - v) : 1.0f + a * v;
}

// 21 rows of 32 fixed offsets in -0.94..0.98. Rows 0 and 1 begin with the values the pitch and
// pan calibration were tuned with; the rest come from a fixed integer generator, so every build
// and platform has the same table.
const std::array<float, 21 * 32>& obCalibrationTable() noexcept {
    static const std::array<float, 21 * 32> table = [] {
        std::array<float, 21 * 32> t{};
        uint32_t x = 0x2545F491u;
        for (float& v : t) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>(x >> 8) * (1.0f / 16777216.0f) * 1.92f - 0.94f;
        }
        const float row0[6] = {-0.111f, -0.310f, 0.714f, 0.114f, 0.004f, -0.411f};
        const float row1[6] = {-0.200f, 0.100f, -0.249f, -0.075f, 0.457f, 0.165f};
        for (int i = 0; i < 6; ++i) {
            t[static_cast<std::size_t>(i)] = row0[i];
            t[static_cast<std::size_t>(32 + i)] = row1[i];
        }
        return t;
    }();
    return table;
}

// The cutoff row's curve as a 102-entry table (the last entry repeated).
const float* obCutoffTable() noexcept {
    static const std::array<float, 102> table = [] {
        std::array<float, 102> t{};
        for (int i = 0; i <= 100; ++i)
            t[static_cast<std::size_t>(i)] = obSynthCutoffHz(static_cast<float>(i) * 0.01f);
        t[101] = t[100];
        return t;
    }();
    return table.data();
}

} // namespace

float OBSynthVoice::calibration(int row, int col) noexcept {
    return obCalibrationTable()[static_cast<std::size_t>(std::clamp(row, 0, 20) * 32 + (col & 31))];
}

void OBSynthVoice::panGains(float p, float& left, float& right) noexcept {
    left = 1.0f + (p - 3.0f) * p * p * 0.5f;
    right = (3.0f - p * p) * p * 0.5f;
}

void OBSynthVoice::bind(OBSynthSettings* settings_, int column_) noexcept {
    settings = settings_;
    column = column_ & 31;
    cutoffTable = obCutoffTable();
    (void)obCalibrationTable();
}

void OBSynthVoice::setPitch(const Q6NoteOn& e) noexcept {
    noteNumber = e.note;
    velocity = static_cast<float>(e.velocity) / 127.0f;
    key = static_cast<float>(noteNumber) / 127.0f;
    pressure = 0.0f;
    settings->lastNote = noteNumber;
    const float r = fastRandomBipolar();
    baseFrequency = 440.0f * std::exp2((static_cast<float>(noteNumber) - 69.0f + 0.0005f * r) / 12.0f);
}

void OBSynthVoice::setupGlide(bool allowed) noexcept {
    const OBSynthSettings& s = *settings;
    bool glide = false;
    if (s.glideFrequency != 0.0f) {
        switch (s.glideMode) {
        case 1: glide = allowed; break;
        case 2: glide = s.samplesSinceNoteOn > s.glideThreshold; break;
        case 3: glide = s.stoleVoice; break;
        default: break;
        }
    }
    glideRatioStep = glideOffsetStep = 0.0f;
    if (!glide) {
        glideRemaining = 0;
        glideLength = 0;
        glideRatio = 1.0f;
        glideOffset = 0.0f;
        return;
    }
    const float k = cal(5) * s.glideSpread + 1.0f;
    const float distance =
        s.glideFixedTime ? 43.0f : std::fabs(static_cast<float>(noteNumber) - std::trunc(s.glideNote));
    glideLength = static_cast<int64_t>(k * s.glideTime * 0.060465112f * distance * voiceRate());
    glideRemaining = glideLength;
    glideRatio = s.glideFrequency / baseFrequency;
    glideOffset = s.glideNote - static_cast<float>(noteNumber);
    if (glideLength > 0) {
        glideRatioStep = (1.0f - glideRatio) / static_cast<float>(glideLength);
        glideOffsetStep = -glideOffset / static_cast<float>(glideLength);
    }
}

void OBSynthVoice::aimPan(int64_t length) noexcept {
    spreadPosition = settings->nextSpreadPosition();
    panTarget = (n(OBSynthRows::kPanSpread) * spreadPosition + 1.0f) * 0.5f;
    if (length > 0) {
        panStep = (panTarget - panCurrent) / static_cast<float>(length);
        panRemaining = length;
    } else {
        panCurrent = panTarget;
        panStep = 0.0f;
        panRemaining = -1;
    }
    settings->lastPanTarget = panTarget;
}

void OBSynthVoice::refreshLevelScalers() noexcept {
    for (int k = 0; k < 4; ++k) {
        const float y = (2.0f * key - 1.0f) * (2.0f * n(OBSynthRows::kKeyTrackOsc1LevelAmount + k) - 1.0f);
        const float e = 1.0f + 0.25f * y * (3.0f + y);
        levelScaler[k] = e * e * e * obVelScale(velocity, 2.0f * n(OBSynthRows::kVelocityOsc1LevelAmount + k) - 1.0f);
    }
}

void OBSynthVoice::refreshFilterFactors() noexcept {
    filterOffset[1] = (2.0f * key - 1.0f) * (2.0f * n(OBSynthRows::kKeyTrackResonanceAmount) - 1.0f);
    filterMultiplier[0] = obVelScale(velocity, 2.0f * n(OBSynthRows::kVelocityCutoffAmount) - 1.0f);
    filterMultiplier[1] = obVelScale(velocity, 2.0f * n(OBSynthRows::kVelocityResonanceAmount) - 1.0f);
}

void OBSynthVoice::refreshKeyPan() noexcept {
    keyPan =
        (static_cast<float>(noteNumber) - 64.0f) * (2.0f * n(OBSynthRows::kKeyTrackVoicePanAmount) - 1.0f) / 127.0f +
        cal(1) * settings->panSpread;
}

void OBSynthVoice::retargetPan(float spread) noexcept {
    panTarget = (spreadPosition * spread + 1.0f) * 0.5f;
    if (panRemaining > 0) {
        panStep = (panTarget - panCurrent) / static_cast<float>(panRemaining);
    } else {
        panCurrent = panTarget;
        panStep = 0.0f;
    }
}

void OBSynthVoice::refreshLfoStep() noexcept {
    const float hz = settings->voiceLfoHz / voiceRate() * (cal(6) * settings->lfoSpread + 1.0f);
    voiceLfo.step = 2.0f * std::min(0.5f, hz);
}

void OBSynthVoice::setEnvelopeTimes(int e) noexcept {
    const OBSynthSettings& s = *settings;
    OBSynthEnvelopeTimes t = s.envelopes[e];
    const float ec = s.envelopeSpread;
    const float kt = 1.0f - 2.0f * key;
    t.attack =
        std::max(t.attack + kt * s.keyTrackEnvelopeTime[e] + (1.0f - velocity) * s.velocityEnvelopeTime[e], 0.001f);
    t.decay = std::max(t.decay + kt * s.keyTrackEnvelopeTime[3 + e] + (1.0f - velocity) * s.velocityEnvelopeTime[3 + e],
                       0.001f);
    if (e == 0)
        t.delay = 0.0f;
    else
        t.delay *= cal(7 + e - 1) * ec + 1.0f;
    t.attack *= cal(10 + e) * ec + 1.0f;
    t.decay *= cal(12 + e) * ec + 1.0f;
    t.sustain *= cal(15 + e) * ec + 1.0f;
    t.release *= cal(18 + e) * ec + 1.0f;
    t.timeScale = 1.0f;
    if ((t.mode == OBSynthEnvelope::kLoop || t.mode == OBSynthEnvelope::kOneShot) && t.syncIndex > 0) {
        const float total = t.release + t.decay + t.attack + t.delay;
        const double division = s.secondsPerBeat / obSynthDivisionMultiplier(t.syncIndex - 1);
        if (total > 0.0f)
            t.timeScale = static_cast<float>(division / total);
    }
    envelopes[e].setTimes(t, voiceRate());
}

void OBSynthVoice::startModulators() noexcept {
    const OBSynthSettings& s = *settings;
    for (int e = 0; e < 3; ++e) {
        envelopes[e].model = s.envelopeModel[e];
        setEnvelopeTimes(e);
        envelopes[e].start();
        envelopeChanged[e] = false;
    }
    const OBSynthVoiceLfo& shared = s.voiceLfo;
    voiceLfo.directionScale = shared.directionScale;
    voiceLfo.directionOffset = shared.directionOffset;
    voiceLfo.shape = 0;
    voiceLfo.setShape(shared.shape);
    voiceLfo.oneShot = shared.oneShot;
    voiceLfo.depth = shared.depth;
    refreshLfoStep();
    const float rate = voiceRate();
    voiceLfo.delay = static_cast<int64_t>(s.voiceLfoDelaySeconds * rate);
    const auto ramp = static_cast<int64_t>(s.voiceLfoRampSeconds * rate);
    std::copy(std::begin(shared.steps), std::end(shared.steps), std::begin(voiceLfo.steps));
    voiceLfo.stepCount = shared.stepCount;
    voiceLfo.phase = -1.0f;
    voiceLfo.pendingJump = 0.0f;
    voiceLfo.oneShotFinished = false;
    // A ramp of no length starts at full depth.
    voiceLfo.rampLevel = ramp > 0 ? 0.0f : 1.0f;
    voiceLfo.rampStep = ramp > 0 ? 1.0f / static_cast<float>(ramp) : 0.0f;
    lastOutputLeft = lastOutputRight = 0.0f;
}

void OBSynthVoice::start(const Q6NoteOn& e) noexcept {
    OBSynthSettings& s = *settings;
    setPitch(e);
    unisonOffset = kUnisonOffsets[e.spare & 7];
    setupGlide(s.heldKeys > 1);
    const float u = static_cast<float>(static_cast<double>(s.nextRandom()) * 0x1p-32) * 0.8f;
    float second = u + cal(2) * s.phaseSpread;
    second -= std::floor(second);
    bank.phase = Halvern::Dsp::FloatLanes{u, second, u, 0.0f};
    bank.triangle = Halvern::Dsp::FloatLanes{};
    std::fill(std::begin(previousOut), std::end(previousOut), 0.0f);
    refreshKeyPan();
    panCurrent = panTarget = s.lastPanTarget;
    aimPan(static_cast<int64_t>(s.oversampling) * s.panSpreadTime);
    driftX = driftY = driftZ = 1.0f;
    driftStep =
        (0.1f + 0.025f * static_cast<float>(static_cast<double>(s.nextRandom()) * 0x1p-32)) * 2.91f / s.sampleRate;
    velocityPitch[0] = (2.0f * n(OBSynthRows::kVelocityOsc1PitchAmount) - 1.0f) * (velocity - 1.0f);
    velocityPitch[1] = (2.0f * n(OBSynthRows::kVelocityOsc2PitchAmount) - 1.0f) * (velocity - 1.0f);
    refreshLevelScalers();
    filterOffset[0] = filterOffset[2] = filterOffset[3] = 0.0f;
    filterMultiplier[2] = filterMultiplier[3] = 1.0f;
    refreshFilterFactors();
    startModulators();
    refreshControls();
    std::copy(std::begin(mixerTarget), std::end(mixerTarget), std::begin(mixerCurrent));
    std::copy(std::begin(filterTarget), std::end(filterTarget), std::begin(filterCurrent));
    std::copy(std::begin(incTarget), std::end(incTarget), std::begin(incCurrent));
    mixerSmoothing = filterSmoothing = incSmoothing = false;
    smoothedWheel = s.scaledModWheel;
    controlCounter = 1;
}

void OBSynthVoice::retrigger(const Q6NoteOn& e) noexcept {
    const OBSynthSettings& s = *settings;
    setPitch(e);
    setupGlide(true);
    const auto minimum = static_cast<int64_t>(s.sampleRate * 0.001f);
    aimPan(static_cast<int64_t>(s.oversampling) * std::max(s.panSpreadTime, minimum));
    refreshControls();
    std::copy(std::begin(incTarget), std::end(incTarget), std::begin(incCurrent));
}

void OBSynthVoice::noteOff(const Q6NoteOn&) noexcept {
    for (OBSynthEnvelope& e : envelopes)
        e.release();
}

void OBSynthVoice::stopFast() noexcept {
    envelopes[0].stop(static_cast<int64_t>(static_cast<float>(settings->oversampling) * settings->sampleRate * 0.05f));
}

void OBSynthVoice::setSustain(bool on) noexcept {
    sustained = on;
    if (!on && !held && !released) {
        Q6NoteOn off;
        off.status = 0x20;
        off.note = static_cast<uint8_t>(noteNumber);
        noteOff(off);
    }
}

void OBSynthVoice::refreshControls() noexcept {
    const OBSynthSettings& s = *settings;
    mixerSmoothing = false;
    for (int k = 0; k < 4; ++k) {
        mixerTarget[k] = s.mixer[k] * levelScaler[k];
        mixerSmoothing = mixerSmoothing || mixerCurrent[k] != mixerTarget[k];
    }
    filterSmoothing = false;
    for (int k = 0; k < 4; ++k) {
        const float d = filterTarget[k] - s.filter[k];
        filterSpeed[k] = (d * d * d * d + 0.01f) * 0.990099f;
        filterTarget[k] = obClamp01(s.filter[k] * filterMultiplier[k] + filterOffset[k]);
        filterSmoothing = filterSmoothing || filterCurrent[k] != filterTarget[k];
    }
    const float plain = 1.0f / voiceRate();
    const float f1 = s.bendOscMode == 2 ? plain : s.bendFactor;
    const float f2 = s.bendOscMode == 1 ? plain : s.bendFactor;
    const float kf = n(OBSynthRows::kOsc2KeyboardFollow);
    incTarget[0] = s.osc1Ratio * baseFrequency * f1;
    incTarget[1] = s.osc2Ratio * s.osc2Detune * ((1.0f - kf) * 329.62753f + baseFrequency * kf) * f2 * s.osc2LfoFactor;
    incSmoothing = incCurrent[0] != incTarget[0] || incCurrent[1] != incTarget[1];
}

void OBSynthVoice::applyEnvelopeChanges() noexcept {
    for (int e = 0; e < 3; ++e)
        if (envelopeChanged[e]) {
            setEnvelopeTimes(e);
            envelopeChanged[e] = false;
        }
}

OBSynthVoice::BlockTerms OBSynthVoice::blockTerms() const noexcept {
    namespace T = OBSynthRows;
    const OBSynthSettings& s = *settings;
    BlockTerms b;
    b.smoothing = 1000.0f / voiceRate();
    for (int k = 0; k < 4; ++k)
        b.filterCoefficient[k] = filterSpeed[k] * b.smoothing;
    b.gain = s.outputGain * 0.125f;
    b.sync = n(T::kOscSync) > 0.5f;
    b.fltEnvDepth =
        obVelScale(velocity, 2.0f * n(T::kVelocityFltEnvAmount) - 1.0f) * (2.0f * n(T::kFltEnvAmount) - 1.0f);
    b.env3DepthAll = obVelScale(velocity, 2.0f * n(T::kVelocityEnv3Amount) - 1.0f) * (2.0f * n(T::kEnv3Amount) - 1.0f);
    b.widthBase1 = n(T::kOsc1Shape) >= 0.5f ? 0.95f * n(T::kOsc1PW) : 0.5f;
    b.widthBase2 = n(T::kOsc2Shape) >= 0.5f ? 0.95f * n(T::kOsc2PW) : 0.5f;
    b.widthCal1 = cal(3) * s.widthSpread * n(T::kOsc1PW) * (1.05f - n(T::kOsc1PW));
    b.widthCal2 = cal(3) * s.widthSpread * n(T::kOsc2PW) * (1.05f - n(T::kOsc2PW));
    b.modeFactor = pressure * s.touchFilterMode +
                   obVelScale(velocity, 2.0f * n(T::kVelocityFilterModeAmount) - 1.0f) * n(T::kFltMode);
    b.bandFactor =
        pressure * s.touchBandPass + obVelScale(velocity, 2.0f * n(T::kVelocityFilterModeBPMixAmount) - 1.0f);
    b.globalLfoGain = 1.0f + pressure * n(T::kAftertouchGlobalLfoAmount);
    b.voiceLfoGain = 1.0f + pressure * n(T::kAftertouchVoiceLfoAmount);
    b.pitchCal = cal(0) * s.pitchSpread;
    b.cutoffCal = cal(4) * s.cutoffSpread;
    b.touchCutoff = pressure * s.touchCutoff;
    b.touchResonance = pressure * s.touchResonance;
    b.wheelDetune = 2.0f * n(T::kModWheelUnisonDetuneAmount) - 1.0f;
    b.shape1 = n(T::kOsc1Shape);
    b.shape2 = n(T::kOsc2Shape);
    b.subShape = n(T::kSubShape);
    b.drift = s.pitchStability;
    b.rate = voiceRate();
    return b;
}

// The helpers below run once a voice sample, in the order render calls them; inlined, so the
// sample loop keeps its values in registers as one body would.
[[gnu::always_inline]] inline OBSynthVoice::SampleMods OBSynthVoice::advanceModulators(const BlockTerms& b, int i,
                                                                                       float& mw) noexcept {
    namespace T = OBSynthRows;
    const OBSynthSettings& s = *settings;
    SampleMods m;
    m.env3 = s.env3Envelope[i] * b.env3DepthAll;
    mw = ((0.8f * mw + 0.2f * s.scaledModWheel) + 1.0f) - 1.0f;
    m.wheel = mw;
    if (--controlCounter <= 0) {
        controlCounter = kControlPeriod;
        refreshControls();
        applyEnvelopeChanges();
    }
    m.globalLfo = s.globalLfo[i] * b.globalLfoGain * (1.0f + (m.env3 - 1.0f) * s.env3Depth[T::kEnv3Lfo]);
    m.voiceLfo = voiceLfo.next() * b.voiceLfoGain;
    if (glideRemaining >= 0) {
        glideRatio = 1.0f - glideRatioStep * static_cast<float>(glideRemaining);
        glideOffset = -static_cast<float>(glideRemaining) * glideOffsetStep;
        --glideRemaining;
    }
    const float dx = driftStep * (-driftY - driftZ);
    const float dy = driftStep * (driftX + 0.15f * driftY);
    const float dz = driftStep * (0.2f + driftZ * (driftX - 10.0f));
    driftX += dx;
    driftY += dy;
    driftZ += dz;
    return m;
}

[[gnu::always_inline]] inline void OBSynthVoice::smoothControls(const BlockTerms& b) noexcept {
    if (mixerSmoothing) {
        bool moving = false;
        for (int k = 0; k < 4; ++k) {
            mixerCurrent[k] += (mixerTarget[k] - mixerCurrent[k]) * b.smoothing;
            if (std::fabs(mixerCurrent[k] - mixerTarget[k]) < 1e-6f)
                mixerCurrent[k] = mixerTarget[k];
            moving = moving || mixerCurrent[k] != mixerTarget[k];
        }
        mixerSmoothing = moving;
    }
    if (filterSmoothing) {
        bool moving = false;
        for (int k = 0; k < 4; ++k) {
            filterCurrent[k] += (filterTarget[k] - filterCurrent[k]) * b.filterCoefficient[k];
            if (std::fabs(filterCurrent[k] - filterTarget[k]) < 1e-6f)
                filterCurrent[k] = filterTarget[k];
            moving = moving || filterCurrent[k] != filterTarget[k];
        }
        filterSmoothing = moving;
    }
}

// 2^(4 x) for oscillator `o`'s pitch offset x (in units of 48 semitones); an offset equal to
// the last one takes the last result (the same value: most samples' offsets stand still).
[[gnu::always_inline]] inline float OBSynthVoice::pitchFactor(int o, float x) noexcept {
    if (x != pitchOffset[o]) {
        pitchOffset[o] = x;
        pitchValue[o] = std::exp2(4.0f * x);
    }
    return pitchValue[o];
}

// The increments of the four lanes (oscillators 1 and 2, the sub an octave under 1, the noise
// lane's drift), after the pitch modulation, unison, drift and glide.
[[gnu::always_inline]] inline void OBSynthVoice::oscillatorIncrements(const BlockTerms& b, const SampleMods& m,
                                                                      OBSynthOscillatorInputs& in) noexcept {
    namespace T = OBSynthRows;
    const OBSynthSettings& s = *settings;
    const float* e3 = s.env3Depth;
    const float* gl = s.globalLfoDepth;
    const float* vl = s.voiceLfoDepth;
    const float* xm = s.xmodDepth;
    const float unison = std::clamp(b.wheelDetune * m.wheel * s.unisonWheelFactor + s.unisonDetune, 0.0f, 2.0f);
    const float common = unison * unisonOffset + b.pitchCal;
    const float pitch1 = pitchFactor(0, e3[T::kEnv3Osc1Pitch] * m.env3 + vl[T::kVlfoOsc1Pitch] * m.voiceLfo +
                                            gl[T::kGlfoOsc1Pitch] * m.globalLfo +
                                            xm[T::kXModOsc1Pitch] * previousOut[1] + common + velocityPitch[0]);
    const float pitch2 = pitchFactor(1, e3[T::kEnv3Osc2Pitch] * m.env3 + vl[T::kVlfoOsc2Pitch] * m.voiceLfo +
                                            gl[T::kGlfoOsc2Pitch] * m.globalLfo + common + velocityPitch[1]);
    if (incSmoothing) {
        for (int k = 0; k < 2; ++k) {
            incCurrent[k] += (incTarget[k] - incCurrent[k]) * b.smoothing;
            if (std::fabs(incCurrent[k] - incTarget[k]) < 1e-6f)
                incCurrent[k] = incTarget[k];
        }
        incSmoothing = incCurrent[0] != incTarget[0] || incCurrent[1] != incTarget[1];
    }
    const float xs = 0.05757f * driftX * b.drift;
    const float ys = 0.06028f * driftY * b.drift;
    in.increment =
        Halvern::Dsp::FloatLanes{pitch1 * incCurrent[0] * (1.0f + xs), pitch2 * incCurrent[1] * (1.0f + ys),
                                 0.5f * pitch1 * incCurrent[0] * (1.0f + xs), incCurrent[1] * (1.0f + b.drift)} *
        glideRatio;
}

// Shapes, pulse widths and phase offsets of the lanes.
[[gnu::always_inline]] inline void OBSynthVoice::oscillatorShapes(const BlockTerms& b, const SampleMods& m,
                                                                  OBSynthOscillatorInputs& in) const noexcept {
    namespace T = OBSynthRows;
    const OBSynthSettings& s = *settings;
    const float* e3 = s.env3Depth;
    const float* gl = s.globalLfoDepth;
    const float* vl = s.voiceLfoDepth;
    const float* xm = s.xmodDepth;
    const float glfo = m.globalLfo, vlfo = m.voiceLfo, env3v = m.env3, mw = m.wheel;
    const float p1 = obClamp01(b.shape1 + xm[T::kXModOsc1Shape] * previousOut[1] + gl[T::kGlfoOsc1Shape] * glfo +
                               vl[T::kVlfoOsc1Shape] * vlfo + e3[T::kEnv3Osc1Shape] * env3v);
    const float p2 = obClamp01(b.shape2 + gl[T::kGlfoOsc2Shape] * glfo + vl[T::kVlfoOsc2Shape] * vlfo +
                               e3[T::kEnv3Osc2Shape] * env3v);
    const float w1 = p1 > 0.5f ? std::clamp(xm[T::kXModOsc1PW] * previousOut[1] + gl[T::kGlfoOsc1PW] * glfo +
                                                vl[T::kVlfoOsc1PW] * vlfo + s.wheelWidth1 * mw + b.widthCal1 +
                                                e3[T::kEnv3Osc1PW] * env3v + b.widthBase1,
                                            0.0f, 0.95f)
                               : b.widthBase1;
    const float w2 = p2 > 0.5f ? std::clamp(gl[T::kGlfoOsc2PW] * glfo + vl[T::kVlfoOsc2PW] * vlfo + s.wheelWidth2 * mw +
                                                b.widthCal2 + e3[T::kEnv3Osc2PW] * env3v + b.widthBase2,
                                            0.0f, 0.95f)
                               : b.widthBase2;
    in.shape = Halvern::Dsp::FloatLanes{p1, p2, b.subShape, 0.5f};
    in.width = Halvern::Dsp::FloatLanes{w1, w2, 0.5f, 0.5f};
    in.phaseOffset = Halvern::Dsp::FloatLanes{xm[T::kXModOsc1Phase] * previousOut[1],
                                              xm[T::kXModOsc2Phase] * previousOut[0], s.subPhase, 0.5f};
}

// The mixer: oscillator 1 (ring-modulated by 2 as set), 2, the sub and the noise at their
// modulated levels; the sources are kept for the next sample's cross-modulation.
[[gnu::always_inline]] inline float OBSynthVoice::mixSources(Halvern::Dsp::FloatLanes out, float noise,
                                                             const SampleMods& m) noexcept {
    namespace T = OBSynthRows;
    const OBSynthSettings& s = *settings;
    const float* e3 = s.env3Depth;
    const float* gl = s.globalLfoDepth;
    const float* vl = s.voiceLfoDepth;
    const float t[4] = {obSynthRing(out[0], out[1], s.xmodDepth[T::kXModOsc1Level]), out[1], out[2], noise};
    float mix = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const float terms = 1.0f + m.env3 * e3[T::kEnv3Osc1Level + k] + m.globalLfo * gl[T::kGlfoOsc1Level + k] +
                            m.voiceLfo * vl[T::kVlfoOsc1Level + k];
        mix += std::max(0.0f, terms * mixerCurrent[k]) * t[k];
    }
    mix *= 0.066666f;
    std::copy(std::begin(t), std::end(t), std::begin(previousOut));
    return mix;
}

// The filter's modulated cutoff, resonance, mode and band-pass mix, and one filter sample.
[[gnu::always_inline]] inline float OBSynthVoice::filterSample(const BlockTerms& b, const SampleMods& m, float mix,
                                                               float osc2, float noise, int i) noexcept {
    namespace T = OBSynthRows;
    const OBSynthSettings& s = *settings;
    const float* e3 = s.env3Depth;
    const float* gl = s.globalLfoDepth;
    const float* vl = s.voiceLfoDepth;
    const float* xm = s.xmodDepth;
    const float glfo = m.globalLfo, vlfo = m.voiceLfo, env3v = m.env3, mw = m.wheel;
    const float keyTrack = (static_cast<float>(noteNumber) - 27.48682f - 12.0f + s.bendSemitones + glideOffset) /
                           107.58942f * s.keyTrackCutoff;
    const float cutoff = obClamp01(filterCurrent[0] + b.fltEnvDepth * s.filterEnvelope[i] + xm[T::kXModCutoff] * osc2 +
                                   gl[T::kGlfoCutoff] * glfo + vl[T::kVlfoCutoff] * vlfo + s.wheelCutoff * mw +
                                   e3[T::kEnv3Cutoff] * env3v + b.touchCutoff + keyTrack + b.cutoffCal);
    const float at = 100.0f * cutoff;
    const int j = static_cast<int>(at);
    const float hz = cutoffTable[j] + (cutoffTable[j + 1] - cutoffTable[j]) * (at - static_cast<float>(j));
    const float fc = std::clamp(hz, 40.0f, 20000.0f) / b.rate;
    const float resonance = obClamp01(filterCurrent[1] + e3[T::kEnv3Resonance] * env3v + vl[T::kVlfoResonance] * vlfo +
                                      s.wheelResonance * mw + b.touchResonance);
    const float mode =
        obClamp01(b.modeFactor + s.env3FilterMode * env3v + xm[T::kXModFilterMode] * osc2 +
                  gl[T::kGlfoFilterMode] * glfo + vl[T::kVlfoFilterMode] * vlfo + s.wheelFilterMode * mw);
    const float band = obClamp01(filterCurrent[2] * b.bandFactor + xm[T::kXModBandPass] * osc2 +
                                 gl[T::kGlfoBandPass] * glfo + vl[T::kVlfoBandPass] * vlfo + s.wheelBandPass * mw);
    const float x = obSynthFilterInput(mix, fc, resonance, noise, (i & 1) != 0);
    // The filter's terms are worked out again only when their controls move.
    if (fc != filterKey[0] || resonance != filterKey[1] || filterCurrent[3] != filterKey[2]) {
        filterKey[0] = fc;
        filterKey[1] = resonance;
        filterKey[2] = filterCurrent[3];
        filterTerms = OBSynthFilter<float>::coefficients(fc, resonance, filterCurrent[3]);
    }
    return filter.process(x, filterTerms, mode, band, filterCurrent[3]);
}

// The pan position (moving toward its target while a spread glide runs) and its two gains.
[[gnu::always_inline]] inline void OBSynthVoice::panSample(const SampleMods& m, float& left, float& right) noexcept {
    namespace T = OBSynthRows;
    const OBSynthSettings& s = *settings;
    if (panRemaining >= 0) {
        panCurrent = panTarget - static_cast<float>(panRemaining) * panStep;
        --panRemaining;
    }
    const float p = obClamp01(s.globalLfoDepth[T::kGlfoPan] * m.globalLfo + keyPan +
                              s.voiceLfoDepth[T::kVlfoPan] * m.voiceLfo + panCurrent);
    panGains(p, left, right);
}

bool OBSynthVoice::render(float* left, float* right, int frames) noexcept {
    namespace T = OBSynthRows;
    OBSynthSettings& s = *settings;
    float* amp = s.ampEnvelope;
    envelopes[0].renderBlock(amp, frames);
    envelopes[1].renderBlock(s.filterEnvelope, frames);
    envelopes[2].renderBlock(s.env3Envelope, frames);
    fastRandomFillBipolar(s.noise, frames);

    const BlockTerms b = blockTerms();
    float mw = smoothedWheel;
    float outLeft = 0.0f, outRight = 0.0f;
    OBSynthOscillatorInputs in;
    in.sync = b.sync;
    for (int i = 0; i < frames; ++i) {
        const SampleMods m = advanceModulators(b, i, mw);
        oscillatorIncrements(b, m, in);
        smoothControls(b);
        oscillatorShapes(b, m, in);
        const Halvern::Dsp::FloatLanes out = bank.process(in);
        const float noise = s.noise[i];
        const float mix = mixSources(out, noise, m);
        const float y = filterSample(b, m, mix, out[1], noise, i);
        const float a = y * b.gain * amp[i];
        float gl0 = 0.0f, gr0 = 0.0f;
        panSample(m, gl0, gr0);
        outLeft = a * gl0;
        outRight = a * gr0;
        left[i] += outLeft;
        right[i] += outRight;
    }
    lastOutputLeft = outLeft;
    lastOutputRight = outRight;
    smoothedWheel = mw;
    const OBSynthEnvelope& ampEnvelope = envelopes[0];
    stealLevel =
        (held ? 1.0f : 0.0f) + (ampEnvelope.stage == OBSynthEnvelope::kSustain ? n(T::kEnv1Sustain) : ampEnvelope.last);
    if (noteNumber == s.lastNote) {
        s.glideFrequency = glideRatio * baseFrequency;
        s.glideNote = static_cast<float>(noteNumber) + glideOffset;
    }
    return !ampEnvelope.done;
}

} // namespace Vantor::Q6Z::OBSynth
