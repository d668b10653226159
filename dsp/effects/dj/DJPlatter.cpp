/*
 * Records the input into a stereo ring and plays it back along a programmed speed curve, blended
 * with the live signal. setParameter turns the normalised values into steps and exponents, and a
 * switch-on from the fully dry state leaves a flag that process answers with restart at the start
 * of the next block. For each sample process then moves the crossfade, smooths speed and level
 * towards their targets, writes the ring, reads it while "On" and lets advanceSpeedProgramme
 * choose the next targets. prepare must come first: it sizes the ring and replays the stored
 * values, since most derived steps depend on the sample rate.
 */
#include "dsp/effects/dj/DJPlatter.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

constexpr float kPlatterRingSeconds = 18.5f;
// Inverse of the write scale, so levels survive the ring: 1.0 is stored as 3276 and comes back as
// about 0.9998, the loss being the truncation.
constexpr float kPlatterReadScale = 10.0f / 32768.0f;
constexpr float kPlatterWriteScale = 3276.8f;
constexpr float kPlatterBeatCounts[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
constexpr float kPlatterSpinupSeconds[] = {0.7f, 0.3f, 0.1f};

const xrParameterTypeOnOff kPlatterOnType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeBiPercent kPlatterCurveType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeFloat kPlatterStartSpeedType("%.0f", "%", 0, 0, true, 100.0f, 800.0f);
const xrParameterTypeFloat kPlatterHighPassType("%.0f", "Hz", 0, 0, true, 20.0f, 80.0f);

// A function-local static is built on the first call, so the row table can use it without
// depending on the order in which globals are constructed.
const xrParameterTypeString& platterModeType() {
    static const xrParameterTypeString type("Backspin|Stop", -1);
    return type;
}
const xrParameterTypeString& platterBeatsType() {
    static const xrParameterTypeString type("Beats 1/4|Beats 1/2|Beats 1|Beats 2|Beats 4|Beats 8", -1);
    return type;
}
const xrParameterTypeString& platterSpinupType() {
    static const xrParameterTypeString type("Slow|Mid|Fast", -1);
    return type;
}
const xrParameterTypeString& platterNoValueType() {
    static const xrParameterTypeString type("--", -1);
    return type;
}

// The order must follow the Parameter enum, because rows are looked up by index (the constructor
// takes row kStartSpeed). The table is static, so the pointers handed out stay valid.
const xrParameterEntry* platterRows() {
    static const xrParameterEntry rows[DJPlatter::kNumValues] = {
        {"On", "On", &kPlatterOnType, nullptr, 0, 0, 0.0f, 0},
        {"Mode", "Mode", &platterModeType(), nullptr, 0, 0, 0.0f, 0},
        {"Beats", "Beats", &platterBeatsType(), nullptr, 0, 0, 0.5f, 0},
        {"Spinup", "Spinup", &platterSpinupType(), nullptr, 0, 0, 0.0f, 0},
        {"Curve", "Curve", &kPlatterCurveType, nullptr, 0, 0, 0.5f, 0},
        {"StartSpeed", "StartSpeed", &kPlatterStartSpeedType, nullptr, 0, 0, 0.1428f, 0},
        {"HP", "HP", &kPlatterHighPassType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// A tempo that is not a positive number counts as 120 bpm.
double platterTempo(const xrStreamInfo* stream) noexcept {
    // Written as !(tempo > 0) so that NaN fails the test as well as zero and negative tempi;
    // isfinite then catches infinity.
    if (stream == nullptr || !(stream->tempo > 0.0) || !std::isfinite(stream->tempo))
        return 120.0;
    return stream->tempo;
}

} // namespace

DJPlatter::DJPlatter(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    stopStartSpeedRow = platterRows()[kStartSpeed];
    stopStartSpeedRow.type = &platterNoValueType();
    setParameterTable(platterRows(), kNumEntries, kNumValues);
}

DJPlatter::~DJPlatter() = default;

int16_t DJPlatter::toRingValue(float x) noexcept {
    float v = x * kPlatterWriteScale;
    // Saturated (and NaN stored as 0): the conversion of a value outside the 16-bit range would
    // wrap a loud sample to the other sign.
    if (!(v == v))
        v = 0.0f;
    v = std::clamp(v, -32768.0f, 32767.0f);
    return static_cast<int16_t>(v);
}

// The "--" row is this instance's copy: patching the shared table would make one platter's mode
// show in every other platter's row (and race with a reader on another thread).
const xrParameterEntry* DJPlatter::getParameterInfo(int64_t index) const noexcept {
    if (index == kStartSpeed && values != nullptr && values[kMode] > 0.5f)
        return &stopStartSpeedRow;
    return xrDSP::getParameterInfo(index);
}

// The step takes the phase from 0 to 1 over the chosen beats. At 120 bpm, "Beats 1" lasts 0.5 s,
// so at 48 kHz the step is 1 / 24000. A change during a run keeps the phase reached and alters
// only the pace from there.
void DJPlatter::applyBeats() noexcept {
    beatSeconds = static_cast<float>(60.0 / platterTempo(stream)) * kPlatterBeatCounts[beatsIndex];
    phaseStep = sampleRate > 0.0f ? 1.0f / (beatSeconds * sampleRate) : 0.0f;
}

// The pull goes from +1 to −startSpeed, a distance of startSpeed + 1. With a start speed of 2 and
// "Slow" (0.7 s) at 48 kHz, that is 3 / 33600, about 0.00009 a sample. It therefore has to be
// recomputed whenever the start speed changes.
void DJPlatter::applySpinup() noexcept {
    const int option = std::clamp(platterSpinupType().normalisedToIndex(values[kSpinup]), 0, 2);
    const float t = kPlatterSpinupSeconds[option];
    spinUpStep = sampleRate > 0.0f ? (startSpeed + 1.0f) / (t * sampleRate) : 0.0f;
}

void DJPlatter::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    const float x = value;
    switch (index) {
    case kOn:
        if (x > 0.5f && !on) {
            // A new run is requested only from the fully dry, resting state. Switching on again
            // while the fade-out is still counting down keeps the current phase and speed
            // programme and just turns the fade round.
            if (wetLevel == 0.0f && wetStep == 0.0f)
                restartPending = true;
            wetStep = fadeRate;
        } else if (x <= 0.5f && on) {
            wetStep = -fadeRate;
        }
        on = x > 0.5f;
        break;
    case kMode: {
        const int previous = mode;
        mode = std::clamp(platterModeType().normalisedToIndex(x), 0, 1);
        setParameter(kBeats, values[kBeats]);
        setParameter(kStartSpeed, values[kStartSpeed]);
        setParameter(kSpinup, values[kSpinup]);
        // Comes after the replayed rows and overwrites "Curve": backspin gets an exponent of about
        // 1.33, stop one of 0.75.
        setParameter(kCurve, mode == kBackspin ? 0.666667f : 0.333333f);
        // Row 5's text depends on the mode: hosts showing it ask for it again.
        if (mode != previous && observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kStartSpeed, nullptr, 0, 0.0f);
        break;
    }
    case kBeats:
        beatsIndex = std::clamp(platterBeatsType().normalisedToIndex(x), 0, 5);
        applyBeats();
        break;
    case kSpinup: applySpinup(); break;
    // The centre gives exponent 1, a straight run. Above it the exponent rises to 4 (x = 1), so
    // the speed holds longer before dropping; below it falls to 1/4 (x = 0), so the speed drops
    // early. For x = 0.666667, d is 1/3 and the exponent 3/9 + 1 = 1.33.
    case kCurve:
        if (x > 0.5f) {
            const float d = (x - 0.5f) * 2.0f;
            curveExponent = 3.0f * d * d + 1.0f;
        } else {
            const float a = (0.5f - x) * 2.0f;
            curveExponent = 1.0f / (3.0f * a * a + 1.0f);
        }
        break;
    case kStartSpeed:
        startSpeed = kPlatterStartSpeedType.normalisedToPlain(x) * 0.01f;
        // The spin-up step contains the start speed, so it is derived again.
        setParameter(kSpinup, values[kSpinup]);
        break;
    // Stores the cut-off without touching the filter: restart and prepare design it, so a run in
    // progress keeps the cut-off it began with.
    default: highPassFrequency = kPlatterHighPassType.normalisedToPlain(x); break;
    }
}

void DJPlatter::update(int, double) {
    applyBeats();
}

bool DJPlatter::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const auto n = static_cast<int32_t>(sampleRate * kPlatterRingSeconds);
    // Reallocates only when the length changes: 44.1 kHz needs 815850 samples a channel. The
    // length is zeroed before allocating, so it never describes a buffer that is not there. With a
    // length of 0, process passes the input through.
    if (n != ringLength) {
        ringLeft.reset();
        ringRight.reset();
        ringLength = 0;
        if (n > 0) {
            ringLeft = std::make_unique<int16_t[]>(static_cast<size_t>(n));
            ringRight = std::make_unique<int16_t[]>(static_cast<size_t>(n));
            ringLength = n;
        }
    }
    if (ringLength > 0) {
        std::fill_n(ringLeft.get(), ringLength, int16_t{0});
        std::fill_n(ringRight.get(), ringLength, int16_t{0});
    }
    writeIndex = 0;
    readPosition = 0.0;
    fadeRate = sampleRate > 0.0f ? 1.0f / (0.005f * sampleRate) : 0.0f;
    restartPending = false;
    smoothing = sampleRate > 0.0f ? onePoleCoefficient(100.0f / sampleRate) : 1.0f;
    targetSpeed = speed = 1.0f;
    // Replays every stored value now that sampleRate and fadeRate are known; the fades this may
    // start are overwritten below, so an effect that is on begins fully wet.
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    if (sampleRate > 0.0f)
        highPass.setOnePoleHighPass(true, highPassFrequency, sampleRate);
    wetLevel = on ? 1.0f : 0.0f;
    // The phase stands still until update or a change of "Beats" or "Mode" sets its step.
    phaseStep = 0.0f;
    wetStep = 0.0f;
    phase = 0.0f;
    speedScale = 1.0f;
    // No spin-up carries over a prepare (nor its speed into the next run).
    spinningUp = false;
    targetLevel = level = 1.0f;
    return true;
}

void DJPlatter::setRingPositions(int32_t write, double read) noexcept {
    // Without a ring the upper bound would be −1, below the lower bound of 0, which std::clamp
    // does not allow.
    if (ringLength <= 0)
        return;
    writeIndex = std::clamp(write, 0, ringLength - 1);
    readPosition = std::clamp(read, 0.0, static_cast<double>(ringLength - 1));
}

void DJPlatter::restart() noexcept {
    restartPending = false;
    // The next cell to be written is also the first to be read. As process writes before it reads,
    // playback starts on the current input sample, with no jump in time.
    readPosition = static_cast<double>(writeIndex);
    float v = 1.0f;
    if (mode == kBackspin) {
        spinUpSpeed = 1.0f;
        v = -startSpeed;
        spinningUp = true;
    } else {
        // A spin-up cut short by "On" going off would otherwise carry into this stop's first
        // sample (its speed pulled towards the old spin-up value).
        spinningUp = false;
    }
    // speedScale is the speed the curve starts from: 1 for a stop, −startSpeed for a backspin.
    // advanceSpeedProgramme multiplies the falling curve by it, and also uses it as the end mark
    // of the spin-up.
    speedScale = targetSpeed = v;
    phase = 0.0f;
    targetLevel = level = 1.0f;
    highPass.setOnePoleHighPass(true, highPassFrequency, sampleRate);
}

// Chooses the next target speed in two stages. During a spin-up the target falls in a straight
// line and the phase waits; once the next value would pass speedScale, the curve takes over. The
// curve is 1 − phase^c: halfway through a stop (c = 0.75) it gives about 0.41, and halfway through
// a backspin from −2 (c = 1.33) about 0.60 × −2 = −1.2.
void DJPlatter::advanceSpeedProgramme() noexcept {
    if (spinningUp) {
        targetSpeed = spinUpSpeed;
        spinUpSpeed -= spinUpStep;
        if (speedScale > spinUpSpeed)
            spinningUp = false;
        return;
    }
    phase += phaseStep;
    float s = 0.0f;
    if (phase < 1.0f) {
        s = 1.0f - std::pow(phase, curveExponent);
        // Just before phase 1 the power can round to 1 and leave a speed of exactly 0, so the
        // fade-out starts here too.
        if (s == 0.0f)
            targetLevel = 0.0f;
    } else {
        targetLevel = 0.0f;
    }
    targetSpeed = s * speedScale;
}

float DJPlatter::readRing(const int16_t* ring, int32_t index, int32_t next, float fraction) const noexcept {
    const float a = static_cast<float>(ring[index]);
    const float b = static_cast<float>(ring[next]);
    return (a + (b - a) * fraction) * kPlatterReadScale;
}

void DJPlatter::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (ringLength <= 0) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    // The ring records whatever comes, so nothing counts a tail: the output sounds when it does.
    if (status != nullptr && (*status & kInputSilent) == 0)
        *status &= ~kOutputSilent;
    if (restartPending)
        restart();
    // The one-pole smoothing only approaches its target; snapping the last 1e-6 once a block ends
    // the approach exactly.
    if (std::fabs(targetSpeed - speed) < 1e-6f)
        speed = targetSpeed;
    if (std::fabs(targetLevel - level) < 1e-6f)
        level = targetLevel;

    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    const auto length = static_cast<double>(ringLength);
    for (int i = 0; i < frames; ++i) {
        const float xL = inL[i];
        const float xR = inR[i];
        wetLevel += wetStep;
        speed += (targetSpeed - speed) * smoothing;
        // The step must return to 0 at either end: a zero step with a zero level is what
        // setParameter recognises as fully dry.
        if (wetStep > 0.0f && wetLevel >= 1.0f) {
            wetLevel = 1.0f;
            wetStep = 0.0f;
        } else if (wetStep < 0.0f && wetLevel <= 0.0f) {
            wetLevel = 0.0f;
            wetStep = 0.0f;
        }
        // Recording goes on while "On" is off, so a backspin finds past audio behind the read
        // position as soon as it starts.
        ringLeft[static_cast<size_t>(writeIndex)] = toRingValue(xL);
        ringRight[static_cast<size_t>(writeIndex)] = toRingValue(xR);
        if (++writeIndex >= ringLength)
            writeIndex = 0;

        if (on) {
            // The read uses the position before this sample's step; the stepped one is wrapped and
            // kept for the next sample. From 0.5 at speed −2 it becomes −1.5, then length − 1.5.
            const double p = readPosition;
            double next = p + static_cast<double>(speed);
            // A speed may exceed the ring only by a finite amount; the loops end within a few turns.
            while (next >= length)
                next -= length;
            while (next < 0.0f)
                next += length;
            readPosition = next;
            // Adding the length to a tiny negative position can round to the length itself. The
            // index is then held at the last cell, the fraction becomes 1 and the interpolation
            // lands on cell 0, which is the same place on the ring.
            const auto index = std::clamp(static_cast<int32_t>(p), 0, ringLength - 1);
            const int32_t following = index + 1 < ringLength ? index + 1 : 0;
            const auto fraction = static_cast<float>(p - static_cast<double>(index));
            // The library's own host does not flush denormals: a ±1e-18 offset keeps the
            // high-pass's state out of them as the played signal fades (far below hearing).
            const float guard = denormalGuard.next();
            float playedL = readRing(ringLeft.get(), index, following, fraction) + guard;
            float playedR = readRing(ringRight.get(), index, following, fraction) + guard;
            highPass.processOnePoleStereo(&playedL, &playedR, playedL, playedR);
            level += (targetLevel - level) * smoothing;
            const float dry = 1.0f - wetLevel;
            // The run's level scales the playback alone. When a run has ended with the crossfade
            // fully wet, the output is silence and not the live input, until "On" goes off.
            const float wet = level * wetLevel;
            outL[i] = xL * dry + wet * playedL;
            outR[i] = xR * dry + wet * playedR;
        } else {
            outL[i] = xL;
            outR[i] = xR;
        }
        // The programme keeps moving during the fade-out as well, so switching back on in that
        // time continues from the later phase.
        if (on || wetStep != 0.0f)
            advanceSpeedProgramme();
    }
}

} // namespace Vantor::Q6Z
