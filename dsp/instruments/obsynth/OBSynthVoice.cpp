/*
 * Works out what a sounding note needs beyond its raw samples: pitch, glide, pan, envelope times,
 * LFO state, smoothing targets and per-block terms. bind has to come first, because the note
 * methods read settings through a pointer that is null until then. start sets a voice up from a
 * note event, with pitch ahead of everything derived from it, while retrigger redoes only pitch,
 * glide, pan aim and controls. refreshControls writes targets; the lane kernel moves the current
 * values toward them and steps the glide and pan ramps, so the ramp formulas on both sides must
 * agree.
 */
#include "dsp/instruments/obsynth/OBSynthVoice.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/obsynth/OBSynthVoiceBatch.h"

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
    // With a = 1 the result is v itself, with a = -1 it is 1 - v. For a = 0.5 and v = 0.5 it gives
    // 0.75.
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
            // The unsigned product wraps modulo 2^32, which is defined behaviour and part of the
            // sequence.
            x = x * 1664525u + 1013904223u;
            // The upper 24 bits fit a float exactly, so the conversion does not round before
            // scaling to -0.94..0.98.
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
        // The kernel interpolates between entries j and j + 1 with j = trunc(100 * cutoff). At
        // cutoff 1 it reads entries 100 and 101, so the extra one keeps that read inside the
        // table.
        t[101] = t[100];
        return t;
    }();
    return table.data();
}

} // namespace

float OBSynthVoice::calibration(int row, int col) noexcept {
    // Rows clamp while columns wrap: row 25 reads row 20, column 33 reads column 1.
    return obCalibrationTable()[static_cast<std::size_t>(std::clamp(row, 0, 20) * 32 + (col & 31))];
}

void OBSynthVoice::panGains(float p, float& left, float& right) noexcept {
    // The two curves mirror each other: right at p equals left at 1 - p. The kernel has the same
    // formulas inline, so a change here must be made there too.
    left = 1.0f + (p - 3.0f) * p * p * 0.5f;
    right = (3.0f - p * p) * p * 0.5f;
}

void OBSynthVoice::bind(OBSynthSettings* settings_, int column_) noexcept {
    settings = settings_;
    column = column_ & 31;
    // Both tables are built on their first call, so asking for them here means a later note only
    // reads them.
    cutoffTable = obCutoffTable();
    (void)obCalibrationTable();
}

void OBSynthVoice::setPitch(const Q6NoteOn& e) noexcept {
    noteNumber = e.note;
    velocity = static_cast<float>(e.velocity) / 127.0f;
    key = static_cast<float>(noteNumber) / 127.0f;
    pressure = 0.0f;
    // Shared by all voices of the synth, unlike the members set around it.
    settings->lastNote = noteNumber;
    const float r = fastRandomBipolar();
    // Note 69 gives 440 Hz and 12 notes more double it; the random draw adds a detune of 0.0005
    // semitone times its value.
    baseFrequency = 440.0f * std::exp2((static_cast<float>(noteNumber) - 69.0f + 0.0005f * r) / 12.0f);
}

// Needs the new noteNumber and baseFrequency, so setPitch runs before it. A glide starts from the
// settings' glideFrequency and glideNote, and a glideFrequency of 0 turns it off.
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
        // A count of 0 still gives the kernel one glide step, which writes ratio 1 and offset 0;
        // after that the count is -1 and the glide is idle.
        glideRemaining = 0;
        glideLength = 0;
        glideRatio = 1.0f;
        glideOffset = 0.0f;
        return;
    }
    const float k = cal(5) * s.glideSpread + 1.0f;
    // A fixed-time glide takes the same time as a 43-semitone one. With k and glideTime at 1 that
    // is 43 * 0.060465112 = 2.6 seconds, against about 0.73 for an octave in the other mode.
    const float distance =
        s.glideFixedTime ? 43.0f : std::fabs(static_cast<float>(noteNumber) - std::trunc(s.glideNote));
    glideLength = static_cast<int64_t>(k * s.glideTime * 0.060465112f * distance * voiceRate());
    glideRemaining = glideLength;
    // Going from 220 to 440 Hz the ratio starts at 0.5 and the step is 0.5 / length. The kernel
    // computes 1 - step * remaining, which gives 0.5 at the full count and exactly 1 at 0.
    glideRatio = s.glideFrequency / baseFrequency;
    // The same ramp in semitones, which the kernel adds to the filter's key tracking so that the
    // cutoff slides with the pitch.
    glideOffset = s.glideNote - static_cast<float>(noteNumber);
    if (glideLength > 0) {
        glideRatioStep = (1.0f - glideRatio) / static_cast<float>(glideLength);
        glideOffsetStep = -glideOffset / static_cast<float>(glideLength);
    }
}

void OBSynthVoice::aimPan(int64_t length) noexcept {
    spreadPosition = settings->nextSpreadPosition();
    // A spread of 0 puts each voice at the centre, 0.5; at spread 1, positions -1 and 1 land on 0
    // and 1.
    panTarget = (n(OBSynthRows::kPanSpread) * spreadPosition + 1.0f) * 0.5f;
    if (length > 0) {
        panStep = (panTarget - panCurrent) / static_cast<float>(length);
        panRemaining = length;
    } else {
        panCurrent = panTarget;
        panStep = 0.0f;
        // A negative count makes the kernel skip the ramp.
        panRemaining = -1;
    }
    settings->lastPanTarget = panTarget;
}

void OBSynthVoice::refreshLevelScalers() noexcept {
    for (int k = 0; k < 4; ++k) {
        // The product y runs from -1 to 1 for rows in 0..1, and a row at 0.5 switches tracking
        // off. The curve gives e = 0.5, 1 and 2 at y = -1, 0 and 1, so the cubed level runs from
        // 1/8 to 8. The four rows must stay consecutive, in mixer order.
        const float y = (2.0f * key - 1.0f) * (2.0f * n(OBSynthRows::kKeyTrackOsc1LevelAmount + k) - 1.0f);
        const float e = 1.0f + 0.25f * y * (3.0f + y);
        levelScaler[k] = e * e * e * obVelScale(velocity, 2.0f * n(OBSynthRows::kVelocityOsc1LevelAmount + k) - 1.0f);
    }
}

void OBSynthVoice::refreshFilterFactors() noexcept {
    // Only resonance takes its key offset here; the kernel adds cutoff tracking per sample because
    // it follows bend and glide. The new factors act from the next refreshControls.
    filterOffset[1] = (2.0f * key - 1.0f) * (2.0f * n(OBSynthRows::kKeyTrackResonanceAmount) - 1.0f);
    filterMultiplier[0] = obVelScale(velocity, 2.0f * n(OBSynthRows::kVelocityCutoffAmount) - 1.0f);
    filterMultiplier[1] = obVelScale(velocity, 2.0f * n(OBSynthRows::kVelocityResonanceAmount) - 1.0f);
}

void OBSynthVoice::refreshKeyPan() noexcept {
    // Note 64 is the centre. Note 127 with the row at 1 shifts the pan by 63 / 127, about 0.5,
    // before the calibration offset.
    keyPan =
        (static_cast<float>(noteNumber) - 64.0f) * (2.0f * n(OBSynthRows::kKeyTrackVoicePanAmount) - 1.0f) / 127.0f +
        cal(1) * settings->panSpread;
}

// A voice whose spread ramp has ended (count below 1) moves to the new target at once; taking
// (target - current) / count over a finished ramp would leave it where it was for good.
void OBSynthVoice::retargetPan(float spread) noexcept {
    panTarget = (spreadPosition * spread + 1.0f) * 0.5f;
    if (panRemaining > 0) {
        // The kernel places the pan at target - remaining * step, so this step makes the ramp
        // carry on from panCurrent without a jump.
        panStep = (panTarget - panCurrent) / static_cast<float>(panRemaining);
    } else {
        panCurrent = panTarget;
        panStep = 0.0f;
    }
}

void OBSynthVoice::refreshLfoStep() noexcept {
    const float hz = settings->voiceLfoHz / voiceRate() * (cal(6) * settings->lfoSpread + 1.0f);
    // The step is twice the cycles per sample, so one cycle spans 2 in phase. The cap of 0.5
    // limits the step to 1, half a cycle.
    voiceLfo.step = 2.0f * std::min(0.5f, hz);
}

void OBSynthVoice::setEnvelopeTimes(int e) noexcept {
    const OBSynthSettings& s = *settings;
    // A copy, so the voice's own key, velocity and calibration changes stay out of the shared
    // settings.
    OBSynthEnvelopeTimes t = s.envelopes[e];
    const float ec = s.envelopeSpread;
    const float kt = 1.0f - 2.0f * key;
    // Key 0 adds the full tracking amount, key 1 subtracts it, and full velocity adds nothing. The
    // floor keeps a large negative amount from giving a zero or negative time.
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
    // Only the looping and one-shot modes follow the tempo, and sync index 0 means free running.
    // Stages totalling 2 s against a division of 0.5 s get a scale of 0.25; a total of 0 keeps
    // scale 1.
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
        // The times were just worked out, so a mark left from before has nothing more to apply.
        envelopeChanged[e] = false;
    }
    const OBSynthVoiceLfo& shared = s.voiceLfo;
    voiceLfo.directionScale = shared.directionScale;
    voiceLfo.directionOffset = shared.directionOffset;
    // Clearing the shape first makes setShape start from 0 whatever the last note left.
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
    // The fade-in starts at 0 and grows by 1/R per value; a ramp of no length reaches full depth
    // after the first value (a step of 1 in place of 1/0).
    voiceLfo.rampLevel = 0.0f;
    voiceLfo.rampStep = ramp > 0 ? 1.0f / static_cast<float>(ramp) : 1.0f;
    lastOutputLeft = lastOutputRight = 0.0f;
}

void OBSynthVoice::start(const Q6NoteOn& e) noexcept {
    OBSynthSettings& s = *settings;
    setPitch(e);
    unisonOffset = kUnisonOffsets[e.spare & 7];
    setupGlide(s.heldKeys > 1);
    // The scaled draw lies in 0..0.8, and all three oscillators share it, oscillator 2 with its
    // calibration offset. The draws from the shared generator happen in a fixed order, phase
    // before drift.
    const float u = static_cast<float>(static_cast<double>(s.nextRandom()) * 0x1p-32) * 0.8f;
    // Oscillator 2 may start a little below 0: the lane step reads its phase modulo 1.
    const float phases[3] = {u, u + cal(2) * s.phaseSpread, u};
    std::copy(std::begin(phases), std::end(phases), std::begin(oscillatorPhase));
    std::fill(std::begin(oscillatorTriangle), std::end(oscillatorTriangle), 0.0f);
    std::fill(std::begin(previousOut), std::end(previousOut), 0.0f);
    refreshKeyPan();
    // Sets the ramp's starting point, so it must precede aimPan: the voice moves from the last
    // aimed pan position to its own.
    panCurrent = panTarget = s.lastPanTarget;
    aimPan(static_cast<int64_t>(s.oversampling) * s.panSpreadTime);
    driftX = driftY = driftZ = 1.0f;
    // The random part varies the step by up to a quarter, so voices starting from the same drift
    // state move apart.
    driftStep =
        (0.1f + 0.025f * static_cast<float>(static_cast<double>(s.nextRandom()) * 0x1p-32)) * 2.91f / s.sampleRate;
    // Full velocity gives 0. At velocity 0 with the row at 1 the term is -1, which the kernel's
    // 2^(4x) turns into four octaves down.
    velocityPitch[0] = (2.0f * n(OBSynthRows::kVelocityOsc1PitchAmount) - 1.0f) * (velocity - 1.0f);
    velocityPitch[1] = (2.0f * n(OBSynthRows::kVelocityOsc2PitchAmount) - 1.0f) * (velocity - 1.0f);
    refreshLevelScalers();
    filterOffset[0] = filterOffset[2] = filterOffset[3] = 0.0f;
    filterMultiplier[2] = filterMultiplier[3] = 1.0f;
    refreshFilterFactors();
    startModulators();
    refreshControls();
    // The refresh has computed the targets from the scalers and factors above; copying them starts
    // the note at its own levels instead of sliding from the previous note's.
    std::copy(std::begin(mixerTarget), std::end(mixerTarget), std::begin(mixerCurrent));
    std::copy(std::begin(filterTarget), std::end(filterTarget), std::begin(filterCurrent));
    std::copy(std::begin(incTarget), std::end(incTarget), std::begin(incCurrent));
    mixerSmoothing = filterSmoothing = incSmoothing = false;
    smoothedWheel = s.scaledModWheel;
    // The kernel counts down before it tests, so the first sample already runs a control tick.
    controlCounter = 1;
}

void OBSynthVoice::retrigger(const Q6NoteOn& e) noexcept {
    const OBSynthSettings& s = *settings;
    setPitch(e);
    // Passing true makes mode 1 glide on each retrigger, while start asks for more than one held
    // key.
    setupGlide(true);
    // At least 1 ms of ramp, so a sounding voice does not jump in pan.
    const auto minimum = static_cast<int64_t>(s.sampleRate * 0.001f);
    aimPan(static_cast<int64_t>(s.oversampling) * std::max(s.panSpreadTime, minimum));
    refreshControls();
    // The increment takes the new pitch at once because glideRatio already carries the slide;
    // smoothing it as well would bend the pitch twice.
    std::copy(std::begin(incTarget), std::end(incTarget), std::begin(incCurrent));
}

void OBSynthVoice::noteOff(const Q6NoteOn&) noexcept {
    for (OBSynthEnvelope& e : envelopes)
        e.release();
}

void OBSynthVoice::stopFast() noexcept {
    // Only the amp envelope is stopped, over 0.05 s in voice samples (4800 at 48000 Hz and
    // oversampling 2); prepareLane reads its done flag to tell whether the voice still sounds.
    envelopes[0].stop(static_cast<int64_t>(static_cast<float>(settings->oversampling) * settings->sampleRate * 0.05f));
}

void OBSynthVoice::refreshControls() noexcept {
    const OBSynthSettings& s = *settings;
    // A value within 1e-6 of its new target takes it; smoothing runs while any lane differs.
    auto snap = [](float& current, float target) {
        if (std::fabs(current - target) < 1e-6f)
            current = target;
        return current != target;
    };
    mixerSmoothing = false;
    for (int k = 0; k < 4; ++k) {
        mixerTarget[k] = s.mixer[k] * levelScaler[k];
        // snap stands first in the || so that it runs for each lane; the other way round, a true
        // flag would skip it.
        mixerSmoothing = snap(mixerCurrent[k], mixerTarget[k]) || mixerSmoothing;
    }
    filterSmoothing = false;
    for (int k = 0; k < 4; ++k) {
        const float d = filterTarget[k] - s.filter[k];
        // A change of 1 gives speed 1 and no change about 0.0099, so large moves are smoothed much
        // faster than small ones. The difference needs the previous target, so it is taken before
        // the next statement replaces it.
        filterSpeed[k] = (d * d * d * d + 0.01f) * 0.990099f;
        filterTarget[k] = obClamp01(s.filter[k] * filterMultiplier[k] + filterOffset[k]);
        filterSmoothing = snap(filterCurrent[k], filterTarget[k]) || filterSmoothing;
    }
    const float plain = 1.0f / voiceRate();
    // In mode 2 oscillator 1 ignores the bend, in mode 1 oscillator 2 does. bendFactor replaces 1
    // / voiceRate, so it has to include that division.
    const float f1 = s.bendOscMode == 2 ? plain : s.bendFactor;
    const float f2 = s.bendOscMode == 1 ? plain : s.bendFactor;
    const float kf = n(OBSynthRows::kOsc2KeyboardFollow);
    incTarget[0] = s.osc1Ratio * baseFrequency * f1;
    // With keyboard follow at 0 oscillator 2 stays at 329.63 Hz whatever the key; at 0.5 and a 440
    // Hz note it gets 384.81 Hz.
    incTarget[1] = s.osc2Ratio * s.osc2Detune * ((1.0f - kf) * 329.62753f + baseFrequency * kf) * f2 * s.osc2LfoFactor;
    const bool moving0 = snap(incCurrent[0], incTarget[0]);
    const bool moving1 = snap(incCurrent[1], incTarget[1]);
    incSmoothing = moving0 || moving1;
}

void OBSynthVoice::applyEnvelopeChanges() noexcept {
    for (int e = 0; e < 3; ++e)
        if (envelopeChanged[e]) {
            // Runs on the control tick, so several marks within 64 samples cost one recalculation.
            setEnvelopeTimes(e);
            envelopeChanged[e] = false;
        }
}

OBSynthVoice::BlockTerms OBSynthVoice::blockTerms() const noexcept {
    namespace T = OBSynthRows;
    const OBSynthSettings& s = *settings;
    BlockTerms b;
    b.smoothing = 1000.0f / voiceRate();
    // Read once per block: a filterSpeed changed by a control tick inside the block takes effect
    // in the next one.
    for (int k = 0; k < 4; ++k)
        b.filterCoefficient[k] = filterSpeed[k] * b.smoothing;
    b.gain = s.outputGain * 0.125f;
    b.sync = n(T::kOscSync) > 0.5f;
    b.fltEnvDepth =
        obVelScale(velocity, 2.0f * n(T::kVelocityFltEnvAmount) - 1.0f) * (2.0f * n(T::kFltEnvAmount) - 1.0f);
    b.env3DepthAll = obVelScale(velocity, 2.0f * n(T::kVelocityEnv3Amount) - 1.0f) * (2.0f * n(T::kEnv3Amount) - 1.0f);
    // Below shape 0.5 the width is held at one half, and the pulse width row counts only from
    // there up.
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

bool OBSynthVoice::render(float* left, float* right, int frames) noexcept {
    // The buffers may lack this voice's samples until the batch's finish has run.
    return settings->batch->add(*this, left, right, frames);
}

bool OBSynthVoice::prepareLane(const OBSynthLaneInputs& in, int lane, int frames) noexcept {
    namespace T = OBSynthRows;
    // The envelopes, the noise and the voice LFO straight into the voice's rows, in the order
    // of the lone voice's render (the noise and a random LFO shape draw from the same generator).
    using In = OBSynthLaneInputs;
    envelopes[0].renderBlock(in.row(In::kAmp, lane), frames);
    envelopes[1].renderBlock(in.row(In::kFilterEnvelope, lane), frames);
    envelopes[2].renderBlock(in.row(In::kEnv3, lane), frames);
    fastRandomFillBipolar(in.row(In::kNoise, lane), frames);
    voiceLfo.nextBlock(in.row(In::kVoiceLfo, lane), frames);
    const OBSynthEnvelope& ampEnvelope = envelopes[0];
    // Being held adds 1, so a held voice sustaining at 0.7 reports 1.7 and a released one at 0.3
    // reports 0.3.
    stealLevel =
        (held ? 1.0f : 0.0f) + (ampEnvelope.stage == OBSynthEnvelope::kSustain ? n(T::kEnv1Sustain) : ampEnvelope.last);
    return !ampEnvelope.done;
}

} // namespace Vantor::Q6Z::OBSynth
