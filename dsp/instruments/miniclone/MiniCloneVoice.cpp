/*
 * Renders one monosynth voice by adding samples into the caller's buffers. A start or note change
 * derives pitch, glide and modulation sources from the event, and render then fills a noise block
 * and runs the per-sample loop, split in two when a stored note change falls inside the block. The
 * loop reads the shared Settings and eases its own current values towards targets copied from them
 * at each control tick. The caller must have filled the scratch LFO buffer before render, and a
 * block may not exceed Scratch::kFrames.
 */
#include "dsp/instruments/miniclone/MiniCloneVoice.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/miniclone/MiniCloneParameters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Vantor::Q6Z::MiniClone {

namespace {

// Base frequency in Hz (middle C) for the third oscillator when it does not follow the keyboard.
constexpr float kMiniOsc3FreeBase = 261.63f;
// 69 + 12 x log2(40 / 440): the bottom of the cutoff curve expressed as a note number.
constexpr float kMiniNoteOf40Hz = 27.48682f;
// 12 x log2(20000 / 40): the semitones the cutoff curve covers as its position goes from 0 to 1.
constexpr float kMiniCutoffSpan = 107.58942f;

// One subtraction is enough only for inputs below 2, for example 1.3 becomes 0.3.
float miniWrapUnit(float x) noexcept {
    return x >= 1.0f ? x - 1.0f : x;
}

float miniFrequency(float pitch) noexcept {
    return 440.0f * std::exp2((pitch - 69.0f) / 12.0f);
}

bool miniLanesDiffer(const float (&a)[4], const float (&b)[4], int lanes) noexcept {
    for (int i = 0; i < lanes; ++i)
        if (a[i] != b[i])
            return true;
    return false;
}

// Exponential smoothing closes in on its target without reliably landing on it. Copying the target
// once within 1e-6 makes the exact comparison in miniLanesDiffer succeed, so the smoothing loops
// can switch off.
void miniSnap(float (&current)[4], const float (&target)[4]) noexcept {
    for (int i = 0; i < 4; ++i)
        if (std::fabs(current[i] - target[i]) <= 1e-6f)
            current[i] = target[i];
}

} // namespace

// Bend, glide and drift are left out here, because renderPart multiplies them in for each sample.
void Voice::recomputePitch(const Settings& s) noexcept {
    pitch = static_cast<float>(note) + detune * s.unisonDetune;
    frequency = miniFrequency(pitch);
}

// Shared by fresh starts (ageValue -1) and note changes (0). The glide source arrives twice, as a
// frequency for the oscillators and as a note number for keyboard tracking. Both glides end
// together because they share one countdown.
void Voice::setupNote(Settings& s, const MidiEventRecord& record, int32_t ageValue, float glideFrequency,
                      float glidePitch, float detuneSemitones) noexcept {
    note = record.data1 & 0x7F;
    detune = detuneSemitones;
    recomputePitch(s);
    int32_t n = 0;
    glideRatio = 1.0f;
    glideOffset = 0.0f;
    glideOffsetStep = 0.0f;
    glideRatioStep = 0.0f;
    if (glideFrequency != 0.0f && s.glideMode != 0) {
        // The glide lasts longer the wider the interval, with a different time per semitone up and
        // down. The downward factor is negative so that its product with a negative diff stays
        // positive. Twelve semitones up at glideRate 0.01 and 44.1 kHz give about 320 samples,
        // with a starting ratio of 0.5 when there is no detune.
        const int diff = note - static_cast<int>(glidePitch);
        const double perSemitone = diff >= 0 ? 0.06046511 : -0.09767441;
        n = static_cast<int32_t>(static_cast<double>(s.glideRate) * perSemitone * diff * s.sampleRate);
        glideRatio = glideFrequency / frequency;
        glideOffset = glidePitch - static_cast<float>(note);
        // A zero length, as for a repeated note, would divide by zero. With both steps left at 0,
        // the first gliding sample lands on ratio 1 and offset 0.
        if (n != 0) {
            glideRatioStep = (1.0f - glideRatio) / static_cast<float>(n);
            glideOffsetStep = -glideOffset / static_cast<float>(n);
        }
    }
    glideCountdown = n;
    // This becomes the glide source for whichever note starts next, so it is written even when
    // this note does not glide.
    s.lastFrequency = frequency;
    s.lastNote = static_cast<uint8_t>(note);
    age = ageValue;
    // The scale makes (1 + v) x v reach 1 at full velocity: 127 gives v = 0.618 and 1.618 x 0.618
    // = 1. Velocity 64 gives about 0.41.
    const float v = static_cast<float>(record.data2) * 0.0048664f;
    sources[7] = (1.0f + v) * v;
    sources[9] = fastRandomUnipolar();
    // Only a fresh start clears the filter, feedback and DC blocker memory. A note change keeps
    // them so the running sound continues without a jump. The countdown of 1 makes the very first
    // sample run a control tick.
    if (ageValue == -1) {
        controlCountdown = 1;
        feedbackSample = 0.0f;
        modern = ModernFilter{};
        classic = ClassicFilter{};
        dcInput = dcOutput = 0.0f;
        const float m = 20.0f * s.inverseRate;
        dcCoefficient = ((1.448f * m - 3.482f) * m + 2.897f) * m;
    }
}

// With jump, the current values take the targets at once, so a new voice does not fade in from old
// levels. Without it they glide there from where they are.
void Voice::refreshTargets(const Settings& s, bool jump) noexcept {
    for (int i = 0; i < 4; ++i) {
        mixerTarget[i] = s.mixerLevels[i];
        filterTarget[i] = s.cutoffReso[i];
        gainsTarget[i] = s.outputGains[i];
        if (jump) {
            mixerCurrent[i] = mixerTarget[i];
            filterCurrent[i] = filterTarget[i];
            gainsCurrent[i] = gainsTarget[i];
            filterSlew[i] = 0.0099f;
        }
    }
    mixerActive = miniLanesDiffer(mixerCurrent, mixerTarget, 4);
    // Only the first two lanes count, cutoff and resonance, since renderPart reads no others.
    filterActive = miniLanesDiffer(filterCurrent, filterTarget, 2);
    gainsActive = miniLanesDiffer(gainsCurrent, gainsTarget, 4);
}

void Voice::start(Settings& s, const MidiEventRecord& record, float glideFrequency, float glidePitch,
                  float detuneSemitones) noexcept {
    setupNote(s, record, -1, glideFrequency, glidePitch, detuneSemitones);
    const float r1 = fastRandomUnipolar();
    const std::array<float, 4> r4 = fastRandomUnipolar4();
    const std::array<float, 4> b4 = fastRandomBipolar4();
    // The shape, width offset and phase must be set before setOscillatorWaveform runs below,
    // because it shifts the phase relative to the old shape and adds the offset to the nominal
    // width.
    for (int lane = 0; lane < OscillatorBank::kLanes; ++lane) {
        const auto l = static_cast<std::size_t>(lane);
        bank.shape[lane] = 0;
        // The lanes share one random phase and differ by a small spread that grows with analog. At
        // analog 1 the largest sum is 0.8 + 1.05 x 0.19 = 0.9995, and at 0 the spread is at most
        // 0.0095.
        bank.phase[lane] = miniWrapUnit(r1 * 0.8f + (s.analog + 0.05f) * r4[l] * 0.19f);
        bank.width[lane] = 0.5f;
        bank.widthOffset[lane] = s.analog * b4[l] * 0.05f;
        drift[lane] = 0.0f;
        // The middle position maps to zero drift in controlTick, so a voice starts in tune.
        driftPosition[lane] = 0.5f;
        driftVelocity[lane] = 0.0f;
        driftFactor[lane] = 1.0f;
    }
    for (int lane = 0; lane < 3; ++lane)
        setOscillatorWaveform(bank, lane, s.oscWaveform[lane]);
    noiseType = 0;
    pinkState[0] = 0.0f;
    pinkState[1] = 0.01f;
    pinkState[2] = pinkState[3] = 0.0f;
    brownState = 0.0f;
    ampEnv.start(s.ampEnv, s.sampleRate);
    filterEnv.start(s.filterEnv, s.sampleRate);
    refreshTargets(s, true);
    vcaState = 0.0f;
    startDelay = 0;
    legatoDelay = 0;
}

// A positive delay only stores the request, and render calls back with delay 0 when the moment
// comes. A later request overwrites one still waiting.
void Voice::changeNote(Settings& s, const MidiEventRecord& record, int32_t delay, bool restart,
                       int32_t& state) noexcept {
    if (delay > 0) {
        pendingEvent = record;
        pendingRestart = restart;
        legatoDelay = delay;
        return;
    }
    legatoDelay = 0;
    // Both values must be read before setupNote replaces the frequency, note and glide state. A
    // change in mid-glide therefore continues from the pitch being heard.
    const float glideFrequency = frequency * glideRatio;
    const float glidePitch = static_cast<float>(note) + glideOffset;
    setupNote(s, record, 0, glideFrequency, glidePitch, detune);
    state = 4;
    if (restart) {
        vcaState = 0.0f;
        ampEnv.start(s.ampEnv, s.sampleRate);
        filterEnv.start(s.filterEnv, s.sampleRate);
    }
    refreshTargets(s, false);
}

void Voice::release() noexcept {
    ampEnv.release();
    filterEnv.release();
}

void Voice::kill(float seconds, float sampleRate) noexcept {
    age = 99999999;
    // The length is passed in samples, truncated: 0.005 s at 44.1 kHz gives 220.
    ampEnv.fastRelease(static_cast<int64_t>(seconds * sampleRate));
}

void Voice::setPressure(int value) noexcept {
    const float p = static_cast<float>(std::clamp(value, 0, 127));
    // A square law that reaches 1 at 127 and about 0.25 at 64. The small constant keeps the result
    // just above 0.
    sources[8] = p * p * 6.200012e-5f + 1e-8f;
}

void Voice::controlTick(const Settings& s) noexcept {
    for (int i = 0; i < 4; ++i) {
        mixerTarget[i] = s.mixerLevels[i];
        const float d = filterTarget[i] - s.cutoffReso[i];
        // The smoothing speed follows how far the target moved since it was last set. No movement
        // gives 0.0099, a move of 0.5 about 0.072 and a full move of 1 gives 1, so small steps are
        // smoothed far more heavily than large ones.
        filterSlew[i] = (d * d * d * d + 0.01f) * 0.990099f;
        filterTarget[i] = s.cutoffReso[i];
        gainsTarget[i] = s.outputGains[i];
    }
    miniSnap(mixerCurrent, mixerTarget);
    miniSnap(filterCurrent, filterTarget);
    miniSnap(gainsCurrent, gainsTarget);
    mixerActive = miniLanesDiffer(mixerCurrent, mixerTarget, 4);
    filterActive = miniLanesDiffer(filterCurrent, filterTarget, 2);
    gainsActive = miniLanesDiffer(gainsCurrent, gainsTarget, 4);
    // The noise buffer is filled before the sample loop, so a new colour is heard from the next
    // render call on.
    noiseType = s.noiseColor;
    // Analogue drift: a damped random walk per lane, reflected into 0..1 and shaped by a
    // smoothstep into at most +-0.56 % of pitch at full "Analog".
    const float t = s.inverseRate;
    const std::array<float, 4> b = fastRandomBipolar4();
    for (int lane = 0; lane < 4; ++lane) {
        float v = driftVelocity[lane] + b[static_cast<std::size_t>(lane)] * 10000.0f * t;
        v -= 2.0f * v * t;
        driftVelocity[lane] = v;
        float p = driftPosition[lane] + v * t;
        if (p >= 1.0f)
            p = 2.0f - p;
        if (p < 0.0f)
            p = -p;
        // Catches a step so large that one reflection does not bring it back into range.
        p = std::clamp(p, 0.0f, 1.0f);
        driftPosition[lane] = p;
        drift[lane] = (2.0f * (3.0f - 2.0f * p) * p * p - 1.0f) * 0.0056f;
        driftFactor[lane] = 1.0f + drift[lane] * s.analog;
    }
    for (int lane = 0; lane < 3; ++lane)
        setOscillatorWaveform(bank, lane, s.oscWaveform[lane]);
}

void Voice::fillNoise(float* out, int frames) noexcept {
    switch (noiseType) {
    case 1:
        for (int i = 0; i < frames; ++i) {
            const float w = fastRandomBipolar();
            const float next = brownState + 0.1f * w;
            // A step that would leave -1..1 is taken in the opposite direction instead: from 0.95,
            // a step of +0.08 gives 0.87.
            brownState = (next > 1.0f || next < -1.0f) ? brownState - 0.1f * w : next;
            out[i] = brownState;
        }
        return;
    case 2: {
        static constexpr float kPinkPole[4] = {0.99765f, 0.963f, 0.57f, 0.0f};
        static constexpr float kPinkGain[4] = {0.0990460f, 0.2965164f, 1.0526913f, 0.1848f};
        for (int i = 0; i < frames; ++i) {
            // Sums four one-pole filtered noises with different corner frequencies. The last pole
            // is 0, so that lane is plain white noise, one sample late.
            out[i] = (pinkState[0] + pinkState[1] + pinkState[2] + pinkState[3]) * 0.125f;
            const std::array<float, 4> w = fastRandomBipolar4();
            for (int k = 0; k < 4; ++k)
                pinkState[k] = pinkState[k] * kPinkPole[k] + w[static_cast<std::size_t>(k)] * kPinkGain[k];
        }
        return;
    }
    default:
        for (int i = 0; i < frames; ++i)
            out[i] = fastRandomBipolar() * 0.5f;
        return;
    }
}

// Renders samples from..to-1 with one fixed state. The order inside the loop matters: h and the
// feedback use the previous sample's values, which is what lets an oscillator or envelope modulate
// the stage that produces it.
void Voice::renderPart(Settings& s, Scratch& scratch, float* left, float* right, int from, int to,
                       int32_t state) noexcept {
    if (to <= from)
        return;
    ampEnv.render(scratch.ampEnv + from, to - from);
    filterEnv.render(scratch.filterEnv + from, to - from);
    // Per-sample smoothing fractions: about 0.023 at 44.1 kHz for the mixer, a time constant near
    // 1 ms, and a tenth of that for the gains.
    const float mixerStep = 1000.0f * s.inverseRate;
    const float gainsStep = 100.0f * s.inverseRate;
    const float vcaStep = 1000.0f * s.inverseRate;
    const bool pitchModulated = s.pitchModBypass[0] < 0.5f || s.pitchModBypass[1] < 0.5f || s.pitchModBypass[2] < 0.5f;
    const float resonanceNoise = s.analog * 0.001f + 0.001f;
    const int source1 = std::clamp(s.modSource1, 0, kSourceCount - 1);
    const int source2 = std::clamp(s.modSource2, 0, kSourceCount - 1);
    for (int j = from; j < to; ++j) {
        if (--controlCountdown <= 0) {
            controlCountdown = kControlPeriod;
            controlTick(s);
        }
        const float s1 = sources[source1];
        const float h = (s1 + (sources[source2] - s1) * s.modMix) * s.modWheelAmount;
        if (state >= 2 && glideCountdown >= 0) {
            // Computed from the countdown rather than accumulated, so rounding errors do not build
            // up and the last step lands exactly on offset 0 and ratio 1.
            glideOffset = -static_cast<float>(glideCountdown) * glideOffsetStep;
            glideRatio = 1.0f - static_cast<float>(glideCountdown) * glideRatioStep;
            --glideCountdown;
        }
        const float u = pitchModulated ? pitchModFactor(h) : 1.0f;
        const float common = glideRatio * s.bendRatio;
        const float base[4] = {frequency, frequency, s.osc3Keyboard ? frequency : kMiniOsc3FreeBase, 0.0f};
        float dt[OscillatorBank::kLanes];
        for (int lane = 0; lane < OscillatorBank::kLanes; ++lane) {
            // A bypass of 1 gives a factor of 1 and a bypass of 0 gives u, without a branch per
            // lane.
            const float modulation = (1.0f - u) * s.pitchModBypass[lane] + u;
            // bendRatio already contains the division by the sample rate, so dt is in cycles per
            // sample. Lane 3 has base 0 and stands still.
            dt[lane] =
                base[lane] * s.oscRangeFactor[lane] * s.oscPitchRatio[lane] * common * modulation * driftFactor[lane];
        }
        stepOscillatorBank(bank, dt);
        const float o1 = bank.output(0), o2 = bank.output(1), o3 = bank.output(2);
        const float noise = scratch.noise[j];
        sources[0] = o1;
        sources[1] = o2;
        sources[2] = o3;
        sources[3] = scratch.lfo[j];
        sources[4] = noise;
        sources[5] = scratch.ampEnv[j];
        sources[6] = scratch.filterEnv[j];
        if (mixerActive)
            for (int i = 0; i < 4; ++i)
                mixerCurrent[i] += (mixerTarget[i] - mixerCurrent[i]) * mixerStep;
        if (filterActive)
            for (int i = 0; i < 4; ++i)
                filterCurrent[i] += (filterTarget[i] - filterCurrent[i]) * filterSlew[i] * mixerStep;
        if (gainsActive)
            for (int i = 0; i < 4; ++i)
                gainsCurrent[i] += (gainsTarget[i] - gainsCurrent[i]) * gainsStep;
        const float mix = mixerCurrent[0] * o1 + mixerCurrent[1] * o2 + mixerCurrent[2] * o3 + mixerCurrent[3] * noise;
        const float f = saturate(feedbackSample * gainsCurrent[0]);
        float sum = f + mix;
        // Blends between the clean sum at 0 and the saturated one at 1.
        sum += gainsCurrent[3] * (saturate(sum) - sum);
        // Dividing by the span turns semitones into cutoff curve positions, so full tracking moves
        // the cutoff one semitone per key. The neutral point lies an octave above the 40 Hz note,
        // and pitch 69 adds about 0.274.
        const float keyTrack = (glideOffset + pitch - kMiniNoteOf40Hz - 12.0f + s.bendSemitones) / kMiniCutoffSpan;
        const float c = std::clamp(s.filterModOn * h + scratch.filterEnv[j] * s.contour + filterCurrent[0] +
                                       keyTrack * s.keyboardTracking,
                                   0.0f, 1.0f);
        const float fc = std::clamp(cutoffHertz(c), 40.0f, 20000.0f);
        const float resonance = filterCurrent[1];
        inputNudge = -inputNudge;
        const float x = sum + fastRandomBipolar() * resonanceNoise * resonance + inputNudge;
        const float y = (s.classicFilter ? classic.process(x, fc, s.inverseRate, resonance)
                                         : modern.process(x, fc, s.inverseRate, resonance)) *
                        gainsCurrent[1];
        // A one-pole high-pass: a constant input cancels in the difference and what remains decays
        // towards 0.
        dcOutput = (dcOutput + y - dcInput) * (1.0f - dcCoefficient);
        dcInput = y;
        vcaState += (h * s.vcaModOn - vcaState) * vcaStep;
        // With VCA modulation off the factor is 1, and with it fully on the factor is the smoothed
        // h alone.
        const float amplitude = (vcaState + 1.0f - s.vcaModOn) * scratch.ampEnv[j];
        const float z = dcOutput * amplitude;
        // Taken before the volume, so turning the voice down does not weaken its feedback.
        feedbackSample = z;
        const float out = gainsCurrent[2] * z;
        if (left != nullptr)
            left[j] += out;
        if (right != nullptr)
            right[j] += out;
    }
    lastAmp = scratch.ampEnv[to - 1];
}

bool Voice::render(Settings& s, Scratch& scratch, float* left, float* right, int frames, int32_t& state) noexcept {
    if (frames <= 0)
        return ampEnv.finished == 0;
    // A delayed start uses up whole blocks without rendering or ageing. A delay of 300 with blocks
    // of 256 skips one block and begins at sample 44 of the next.
    if (startDelay >= frames) {
        startDelay -= frames;
        return true;
    }
    int from = 0;
    if (startDelay > 0) {
        from = startDelay;
        startDelay = 0;
    }
    ++age;
    fillNoise(scratch.noise + from, frames - from);
    // The old note sounds up to the cut and the new one after it. changeNote sets state to 4, so
    // the second part glides. When the cut falls on the block's end, the second renderPart has
    // nothing to do and returns.
    if (legatoDelay > 0 && legatoDelay <= frames - from) {
        const int cut = from + legatoDelay;
        renderPart(s, scratch, left, right, from, cut, state);
        changeNote(s, pendingEvent, 0, pendingRestart, state);
        from = cut;
    } else if (legatoDelay > 0) {
        legatoDelay -= frames - from;
    }
    renderPart(s, scratch, left, right, from, frames, state);
    return ampEnv.finished == 0;
}

} // namespace Vantor::Q6Z::MiniClone
