/*
 * Renders one J106 note and adds it to the output. Note events set pitch, glide, envelopes and the
 * LFO delay; render then runs oscillators, noise, filter and VCA for each sample, with the
 * settings the synth shares among its voices. Cutoff, resonance and drive follow their shared
 * targets with smoothing, and refreshControls picks up new targets at a fixed sample interval. The
 * envelope scratch buffers and the glide memory are shared too, so voices must render one after
 * another. bind has to supply the settings before a note starts.
 */
#include "dsp/instruments/j106/J106Voice.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/j106/J106Parameters.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::J106 {

namespace {

constexpr float kJ106Pi = 3.14159265f;
// Note number of 40 Hz, and the cutoff range 40..90000 Hz in semitones.
constexpr float kJ106CutoffBaseNote = 27.48682f;
// This is 12 * log2(90000 / 40). Dividing semitones by it yields a distance on the 0..1 cutoff
// scale; an octave is 12 / 133.63, about 0.09.
constexpr float kJ106CutoffRange = 133.62851f;
constexpr int kJ106ControlPeriod = 64;
constexpr float kJ106Snap = 1e-6f;

// Band-limiting correction near a wrap of phase p with increment d.
inline float j106Blep(float p, float d) noexcept {
    if (p < d) {
        const float t = p / d - 1.0f;
        return -t * t;
    }
    if (p > 1.0f - d) {
        const float t = (p - 1.0f) / d + 1.0f;
        return t * t;
    }
    return 0.0f;
}

// Subtracts one cycle at most, so the sum passed in must not exceed 2. A phase of exactly 1.0 is
// left as it is.
inline float j106Wrap(float p) noexcept {
    return p > 1.0f ? p - 1.0f : p;
}

} // namespace

// Equal temperament with note 69 at 440 Hz. The random detune is scaled to 0.005 semitones at full
// analogue and is drawn anew at each call, so the result should be stored rather than recomputed
// for the same note.
float J106Voice::noteFrequency(int n) const noexcept {
    const float r = fastRandomBipolar();
    return 440.0f * std::exp2((r * shared->analogue * 0.005f + static_cast<float>(n) - 69.0f) / 12.0f);
}

// Needs noteNumber and frequency to be those of the note glided to. A zero glideFrequency means no
// pitch has been recorded yet, so a first note starts on pitch. Going from 220 Hz (note 57) to 440
// Hz (note 69) gives a ratio of 0.5 and an offset of -12; at 0.01 s and 44100 Hz, both are spread
// over about 441 steps. The ratio drives the oscillators, the offset the filter's key tracking.
void J106Voice::setupGlide(bool atStart) noexcept {
    const J106Settings& s = *shared;
    const bool glides =
        s.glideFrequency != 0.0f && (s.glideMode == 2 || (s.glideMode == 1 && (!atStart || s.heldKeys > 1)));
    if (!glides) {
        glideOffset = 0.0f;
        glideRatio = 1.0f;
        semitoneStep = ratioStep = 0.0f;
        stepsLeft = 0;
        return;
    }
    const auto steps = static_cast<int32_t>(s.glideTime * s.sampleRate);
    glideRatio = s.glideFrequency / frequency;
    glideOffset = s.glidePitch - static_cast<float>(noteNumber);
    // With zero steps both slopes are 0, and render's next glide step sets the ratio to 1 and the
    // offset to 0, so the note lands on pitch at once.
    ratioStep = steps > 0 ? (1.0f - glideRatio) / static_cast<float>(steps) : 0.0f;
    semitoneStep = steps > 0 ? -glideOffset / static_cast<float>(steps) : 0.0f;
    stepsLeft = steps;
}

// The LFO stays silent for the delay, then fades in from 0 to 1 over the ramp. A zero ramp length
// must skip the division and start at full level.
void J106Voice::startLfoDelay() noexcept {
    delayLength = delayCountdown = shared->lfoDelayLength;
    rampLength = shared->lfoRampLength;
    if (rampLength > 0) {
        rampIncrement = 1.0f / static_cast<float>(rampLength);
        rampLevel = 0.0f;
    } else {
        rampLevel = 1.0f;
        rampIncrement = 0.0f;
    }
}

void J106Voice::start(const Q6NoteOn& event) noexcept {
    J106Settings& s = *shared;
    noteNumber = event.note;
    velocity = static_cast<float>(event.velocity) / 127.0f;
    s.lastNote = noteNumber;
    frequency = noteFrequency(noteNumber);
    // Has to follow the new frequency, because the starting ratio is measured against it.
    setupGlide(true);
    // The lanes share one start phase, which is 0 when analogue is 0. The sub-oscillator starts a
    // quarter cycle later, so its phase may need wrapping: 0.8 + 0.25 becomes 0.05.
    const float p0 = fastRandomUnipolar() * 0.8f * s.analogue;
    float sub = p0 + 0.25f;
    if (sub > 1.0f)
        sub -= 1.0f;
    for (int lane = 0; lane < 4; ++lane) {
        sawPhase[lane] = pulsePhase[lane] = p0;
        subPhase[lane] = sub;
    }
    filter.clear();
    std::fill(controlCurrent, controlCurrent + 4, 0.0f);
    std::fill(controlTarget, controlTarget + 4, 0.0f);
    // Current and target start equal, so a reused voice does not sweep in from the previous note's
    // cutoff or resonance.
    controlCurrent[0] = controlTarget[0] = s.cutoffTarget;
    controlCurrent[1] = controlTarget[1] = s.resonanceTarget;
    controlSmoothing = false;
    driveCurrent = driveTarget = s.driveGain;
    driveSmoothing = false;
    lastOutputLeft = lastOutputRight = 0.0f;
    envelope1 = J106Envelope{};
    envelope2 = J106Envelope{};
    envelope1.start(s.envelope1, false, s.sampleRate);
    envelope2.start(s.envelope2, false, s.sampleRate);
    gateLevel = gateFactor = 1.0f;
    startLfoDelay();
    // The first rendered sample counts this down to 0 and refreshes the controls immediately.
    controlCountdown = 1;
}

void J106Voice::retrigger(const Q6NoteOn& event) noexcept {
    noteNumber = event.note;
    velocity = static_cast<float>(event.velocity) / 127.0f;
    // The frequency stays; the glide starts again from the synth's glide memory (the voice that
    // started last), in both glide modes whatever keys are held.
    setupGlide(false);
    // Phases, filter state and smoothed controls are left running, unlike in start, so the
    // waveform continues through the retrigger.
    envelope1.start(shared->envelope1, true, shared->sampleRate);
    envelope2.start(shared->envelope2, true, shared->sampleRate);
    gateLevel = gateFactor = 1.0f;
    startLfoDelay();
}

// Serves both legato and glideTo. The envelopes and the gate carry on untouched, and claiming
// lastNote makes this voice the one that records the glide memory.
void J106Voice::changePitch(const Q6NoteOn& event) noexcept {
    noteNumber = event.note;
    velocity = static_cast<float>(event.velocity) / 127.0f;
    shared->lastNote = noteNumber;
    frequency = noteFrequency(noteNumber);
    setupGlide(false);
}

void J106Voice::noteOff(const Q6NoteOn&) noexcept {
    envelope1.release();
    envelope2.release();
    gateFactor = shared->gateReleaseFactor;
}

void J106Voice::stopFast() noexcept {
    // 50 ms in samples, about 2205 at 44100 Hz. The gate has no fade length, so it takes its usual
    // release factor instead.
    const auto samples = static_cast<int64_t>(shared->sampleRate * 0.001f * 50.0f);
    envelope1.fadeOut(samples);
    envelope2.fadeOut(samples);
    gateFactor = shared->gateReleaseFactor;
}

void J106Voice::setStageTime(int envelope, int stage, int64_t samples) noexcept {
    (envelope == 0 ? envelope1 : envelope2).setStageTime(stage, samples);
}

void J106Voice::setSustainLevel(int envelope, float level) noexcept {
    (envelope == 0 ? envelope1 : envelope2).setSustainLevel(level);
}

void J106Voice::setLfoDelay(int32_t length) noexcept {
    // Shifts the countdown by the change in length, so the time already waited still counts. With
    // 400 of 1000 samples left, a new length of 700 leaves 100, and 500 opens the LFO at once. A
    // delay that has run out is not started again.
    if (delayCountdown > 0)
        delayCountdown = std::max(0, delayCountdown + length - delayLength);
    delayLength = length;
}

void J106Voice::setLfoRamp(int32_t length) noexcept {
    rampLength = length;
    if (length == 0) {
        rampLevel = 1.0f;
        rampIncrement = 0.0f;
    } else {
        rampIncrement = 1.0f / static_cast<float>(length);
    }
}

void J106Voice::refreshControls() noexcept {
    const float fresh[4] = {shared->cutoffTarget, shared->resonanceTarget, 0.0f, 0.0f};
    for (int lane = 0; lane < 4; ++lane) {
        const float moved = controlTarget[lane] - fresh[lane];
        const float moved2 = moved * moved;
        // 0.990099 is 1/1.01, so a target that moved the full 0..1 range gives a coefficient of 1
        // and an unmoved one about 0.0099. The fourth power keeps small moves close to the slow
        // end.
        controlCoefficient[lane] = (moved2 * moved2 + 0.01f) * 0.990099f;
        controlTarget[lane] = fresh[lane];
        if (std::fabs(controlCurrent[lane] - controlTarget[lane]) < kJ106Snap)
            controlCurrent[lane] = controlTarget[lane];
    }
    // An exponential approach gets close without landing; the snap above ends it so this flag can
    // clear. Lanes 2 and 3 have a fixed target of 0 and need no check.
    controlSmoothing = controlCurrent[0] != controlTarget[0] || controlCurrent[1] != controlTarget[1];
    driveTarget = shared->driveGain;
    if (std::fabs(driveCurrent - driveTarget) < kJ106Snap)
        driveCurrent = driveTarget;
    driveSmoothing = driveCurrent != driveTarget;
}

void J106Voice::updateFilter(float cutoffHz) noexcept {
    // Sine and cosine of w by short polynomials (w stays below pi / 4 at 44.1 kHz).
    const float w = kJ106Pi * cutoffHz * shared->inverseRate * 0.5f;
    const float w2 = w * w;
    const float sine = w * (1.0f - w2 / 6.0f * (1.0f - w2 / 20.0f * (1.0f - w2 / 42.0f)));
    const float cosine = 1.0f - w2 / 2.0f * (1.0f - w2 / 12.0f * (1.0f - w2 / 30.0f));
    // These are sin(2w) and 1 - cos(2w). The angle 2w is pi * cutoff / rate, which suits a section
    // that runs twice per sample. Resonance 0 gives k = 2, and 0.735 lowers it to 0.53.
    const float bigW = 2.0f * sine * cosine;
    const float s2 = 2.0f * sine * sine;
    filter.k = 2.0f - 2.0f * controlCurrent[1];
    const float kw = filter.k * bigW;
    const float norm = 1.0f / (kw + 2.0f);
    filter.l = bigW * norm;
    filter.m = -(s2 + kw) * norm;
    filter.o = s2 * norm;
}

bool J106Voice::render(float* left, float* right, int frames) noexcept {
    J106Settings& s = *shared;
    const float* e1 = s.envelope1Buffer;
    const float* e2 = s.envelope2Buffer;
    // The buffers belong to the shared settings and the next voice overwrites them, so they must
    // be filled here and read within this call.
    envelope1.render(s.envelope1Buffer, frames);
    envelope2.render(s.envelope2Buffer, frames);
    const float ts = s.inverseRate;
    // Gives the drive smoothing a time constant of about 1 ms at any sample rate: about 0.0227 per
    // sample at 44100 Hz.
    const float k = 1000.0f * ts;
    float laneSmoothing[4];
    for (int lane = 0; lane < 4; ++lane)
        laneSmoothing[lane] = k * controlCoefficient[lane];
    // Sensitivity 0 yields 1 whatever the velocity; sensitivity 0.5 at velocity 0.5 yields 0.75.
    const float vf = s.filterVelocity * (velocity - 1.0f) + 1.0f;
    const float af = (s.ampVelocity * (velocity - 1.0f) + 1.0f) * s.volume * 0.25f;
    const float dp = std::clamp(s.lfoPitchDepth + s.wheelToPitch * s.modWheel, 0.0f, 1.0f);
    const float df = std::clamp(s.filterLfoAmount + s.wheelToFilter * s.modWheel, 0.0f, 1.0f);
    const float fb = s.bendToFilter * s.rawBend;
    const float* table = j106PitchModTable();
    float v = 0.0f;
    float e = 0.0f;
    for (int i = 0; i < frames; ++i) {
        if (--controlCountdown <= 0) {
            controlCountdown = kJ106ControlPeriod;
            refreshControls();
        }
        float depth = 0.0f;
        if (delayCountdown > 0) {
            --delayCountdown;
        } else {
            rampLevel += rampIncrement;
            if (rampLevel >= 1.0f) {
                rampLevel = 1.0f;
                rampIncrement = 0.0f;
            }
            depth = rampLevel;
        }
        const float lv = s.lfo[i] * depth;
        const float lu = (lv + 1.0f) * 0.5f;
        // A released note that is no longer sustained stops gliding and keeps its current pitch.
        // Deriving both values from the steps left, not by accumulation, makes the glide end on
        // exactly 1 and 0.
        if ((held || sustained) && stepsLeft >= 0) {
            glideOffset = -static_cast<float>(stepsLeft) * semitoneStep;
            glideRatio = 1.0f - static_cast<float>(stepsLeft) * ratioStep;
            --stepsLeft;
        }
        // The LFO value and the depth both lie in -1..1; the clamp only keeps the table read
        // inside its 1024 entries should a value ever stray outside.
        const float x = std::clamp((lv * dp + 1.0f) * 0.5f * 976.0f, 0.0f, 976.0f);
        // A centred LFO gives x = 488 and a factor of 1. At the top j is 976, so the read reaches
        // entry 977.
        const auto j = static_cast<int>(x);
        const float pm = table[j] + (table[j + 1] - table[j]) * (x - static_cast<float>(j));
        const float base = glideRatio * s.pitchFactor * frequency * pm;
        const float w = 0.47f * (lu * s.pwmLfo + s.pwmManual + e1[i] * s.pwmEnv1 + e2[i] * s.pwmEnv2) + 0.5f;
        float osc = 0.0f;
        for (int lane = 0; lane < 4; ++lane) {
            // pitchFactor already contains 1/fs, so d is in cycles per sample; the cap at 0.5 is
            // the Nyquist limit.
            const float d = std::min(0.5f, base * s.laneRatio[lane]);
            const float p = sawPhase[lane];
            const float saw = 2.0f * p - 1.0f - j106Blep(p, d);
            sawPhase[lane] = j106Wrap(p + d);
            const float q = pulsePhase[lane];
            const float qw = j106Wrap(q + w);
            // The pulse is high for the fraction w of the cycle, and subtracting 2w removes the
            // offset this would cause. The falling edge is at the wrap of q, the rising edge at
            // the wrap of qw, hence the opposite signs of the corrections.
            const float pulse = (q >= 1.0f - w ? 2.0f : 0.0f) - 2.0f * w - j106Blep(q, d) + j106Blep(qw, d);
            pulsePhase[lane] = j106Wrap(q + d);
            const float half = d * 0.5f;
            const float sp = subPhase[lane];
            const float sh = j106Wrap(sp + 0.5f);
            const float sub = (sp >= 0.5f ? -1.0f : 1.0f) + j106Blep(sp, half) - j106Blep(sh, half);
            subPhase[lane] = j106Wrap(sp + half);
            osc += s.laneGain[lane] * (saw * s.sawOn + pulse * s.pulseOn + sub * s.subGain);
        }
        osc += s.noise[i] * s.noiseLevel;
        if (controlSmoothing)
            for (int lane = 0; lane < 4; ++lane)
                controlCurrent[lane] += (controlTarget[lane] - controlCurrent[lane]) * laneSmoothing[lane];
        // Modulation adds up on the 0..1 cutoff scale, so equal amounts are equal musical
        // intervals. At full tracking note 60 contributes (60 - 27.49 - 12) / 133.63, about 0.15.
        float c = ((static_cast<float>(noteNumber) - kJ106CutoffBaseNote - 12.0f + s.bendSemitones + glideOffset) /
                   kJ106CutoffRange) *
                      s.keyTracking +
                  controlCurrent[0] + s.envelopeAmount * e1[i] + lv * df + fb;
        c = std::clamp(c * vf, 0.0f, 1.0f);
        updateFilter(std::clamp(j106CutoffHz(c), 40.0f, 22000.0f));
        if (driveSmoothing)
            driveCurrent += (driveTarget - driveCurrent) * k;
        // Dividing by the drive afterwards restores the level, leaving a change in how hard the
        // soft clipping is hit. The drive must therefore not be zero.
        const float y = filter.process(osc * driveCurrent, s.saturation, s.inverseSaturation) / driveCurrent;
        v = gateLevel * s.vcaGate + e1[i] * s.vcaEnv1 + e2[i] * s.vcaEnv2;
        e = y * v * af;
        left[i] += e;
        right[i] += e;
        // The tiny addend keeps a decaying gate from sinking into denormal floats. At factor 1 it
        // is lost in rounding and the level stays exactly 1.
        gateLevel = static_cast<float>((static_cast<double>(gateLevel) + 1e-24) * static_cast<double>(gateFactor));
    }
    bool finished;
    // The source that drives the VCA decides when the note ends; the gate counts as finished below
    // 1e-6, or -120 dB.
    if (s.vcaEnv1 != 0.0f)
        finished = envelope1.isFinished();
    else if (s.vcaEnv2 != 0.0f)
        finished = envelope2.isFinished();
    else
        finished = gateLevel < 1e-6f;
    // Held voices rank a full unit above released ones of equal level in getLevel.
    priority = v + (held ? 1.0f : 0.0f);
    lastOutputLeft = lastOutputRight = e;
    // Stores the pitch actually reached, even in mid-glide, so the next note glides on from there.
    if (noteNumber == s.lastNote) {
        s.glideFrequency = glideRatio * frequency;
        s.glidePitch = static_cast<float>(noteNumber) + glideOffset;
    }
    return !finished;
}

} // namespace Vantor::Q6Z::J106
