/*
 * Multiplies both channels by a gain that dips and recovers in time with the song position.
 * process counts samples down to the next grid point, starts a cycle there through trigger, and
 * then for each frame takes a shape between 0 and 1 from shapeValue, scales it by span above
 * baseLevel and lets advancePhase move through attack, hold, release and idle. The shape and gain
 * of one frame feed the next, so these steps must keep their order. Parameter changes alter the
 * increments at once, while a new depth waits for the next trigger or prepare.
 */
#include "dsp/core/dynamics/Pumper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TempoDivisions.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kPumperPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiSquared kShiftType("%.1f", "ms", 0, 0, true, -100.0f, 100.0f);

const xrParameterTypeString& speedType() {
    return sharedBarDivisionType();
}

// Indexed by the speed setting, so the entries must follow the order of the shared division list.
// 0.25 is one trigger in four beats, 1.5 one every two thirds of a beat.
constexpr float kTriggersPerBeat[11] = {0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f};

const xrParameterEntry* pumperTable() {
    // Built on the first call, so speedType() is asked then and not during static initialisation,
    // whose order across files is not fixed.
    static const xrParameterEntry rows[Pumper::kNumParameters] = {
        {"Depth", "Depth", &kPumperPercent, nullptr, 0, 0, 0.8f, 0},
        {"AttackTime", "Attack Time", &kPumperPercent, nullptr, 1, 0, 0.05f, 0},
        {"HoldTime", "Hold Time", &kPumperPercent, nullptr, 2, 0, 0.1f, 0},
        {"ReleaseTime", "Release Time", &kPumperPercent, nullptr, 3, 0, 0.6f, 0},
        {"ReleaseShape", "Release Shape", &kPumperPercent, nullptr, 4, 0, 0.1f, 0},
        {"Shift", "Trigger Offset", &kShiftType, nullptr, 5, 0, 0.5f, 0},
        {"Speed", "Speed", &speedType(), nullptr, 6, 0, 0.3f, 0},
    };
    return rows;
}

} // namespace

Pumper::Pumper(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(pumperTable(), kNumParameters, kNumParameters);
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
}

Pumper::~Pumper() = default;

const void* Pumper::getProperty(uint64_t id, int64_t& size) {
    if (id == 8) {
        size = 4;
        return &changeCounter;
    }
    if (id == 9 || id == static_cast<uint64_t>(fourCharCode("cPos"))) {
        size = 4;
        return &timeSinceTrigger;
    }
    size = 0;
    return nullptr;
}

bool Pumper::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // The stream in use (the one just given, else the one recorded before).
    if (stream != nullptr && stream->sampleRate > 0.0f) {
        rate = stream->sampleRate;
        if (stream->tempo > 0.0) {
            samplesPerBeat = static_cast<float>(rate * 60.0 / stream->tempo);
            beatsPerSecond = static_cast<float>(stream->tempo / 60.0);
        }
    }
    // Must come after the new rate is stored, because the stage increments are derived from it.
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    baseLevel = depthLevel;
    gain = 1.0f;
    span = 1.0f - baseLevel;
    return true;
}

void Pumper::update(int flags, double value) {
    // Refreshed first, since gridDistance below converts beats to samples with it.
    if (stream != nullptr && stream->tempo > 0.0)
        samplesPerBeat = static_cast<float>(rate * 60.0 / stream->tempo);
    if (value < -0.01 || value > 0.01 || (flags & 6) != 0) {
        // Large enough to pass the spacing test in process, so the next grid point triggers even
        // if the last trigger was recent. At 120 BPM and 44.1 kHz it counts as about 45 beats.
        samplesSinceTrigger = 1000000;
        samplesToGrid = gridDistance(0);
    }
}

void Pumper::setParameter(int64_t index, float value) noexcept {
    // Applied only once stored: an index outside the table or a value that is not finite
    // (which the base refuses) changes nothing.
    if (storeParameter(index, value))
        applyParameter(index, value);
}

void Pumper::applyParameter(int64_t index, float x) noexcept {
    switch (index) {
    case kDepth:
        // Squared for a finer range at deep settings: 0.8 gives a gain of 0.04, 0 gives 1 and no
        // ducking.
        depthLevel = (1.0f - x) * (1.0f - x);
        break;
    case kAttackTime:
        // Phase per sample, the inverse of the stage length. The added constants here and below
        // keep the length above zero: an attack setting of 0 lasts 1 ms, 0.05 lasts 6 ms and 1
        // lasts 101 ms.
        increments[kAttack] = 1.0f / ((x + 0.01f) * 0.1f * rate);
        break;
    case kHoldTime:
        increments[kHold] = 1.0f / ((x * x + 0.001f) * 0.5f * rate);
        break;
    case kReleaseTime:
        increments[kRelease] = 1.0f / ((x * x + 0.01f) * rate);
        break;
    case kReleaseShape:
        // From 1 to 100; larger exponents make the gain recover earlier in the release.
        releaseExponent = std::pow(100.0f, x);
        break;
    case kShift:
        triggerOffsetMs = kShiftType.normalisedToPlain(x);
        break;
    case kSpeed:
        triggersPerBeat = kTriggersPerBeat[std::clamp(speedType().normalisedToIndex(x), 0, 10)];
        break;
    default:
        return;
    }
    // Counts changes to the settings that form the envelope curve; kShift and kSpeed only move the
    // triggers.
    if (index <= kReleaseShape)
        ++changeCounter;
}

int64_t Pumper::gridDistance(int frame) const noexcept {
    double beatsPerSample = 0.0, p = 0.0;
    if (stream != nullptr) {
        beatsPerSample = stream->beatsPerSample;
        p = static_cast<double>(frame) * beatsPerSample + (stream->songPosition - stream->positionOffset);
        // A position before the reference wraps by whole bars (one step without a bar length).
        const double wrap = stream->beatsPerBar > 0.0 ? stream->beatsPerBar : 1.0 / triggersPerBeat;
        if (p < 0.0)
            p = std::fmod(p, wrap) + wrap;
        if (!std::isfinite(p))
            p = 0.0;
    }
    const double step = 1.0 / static_cast<double>(triggersPerBeat);
    // Near position zero the distance is 0, so the start of the song triggers instead of waiting a
    // whole step. With two triggers per beat at position 1.25, 0.25 beat remains: 5512 samples at
    // 22050 per beat.
    const double d = p < 1e-6 ? 0.0 : step - std::fmod(p, step);
    const double samples = std::trunc(d * static_cast<double>(samplesPerBeat)) +
                           std::trunc(static_cast<double>(triggerOffsetMs) * rate * 0.001);
    // A negative offset can make the sum zero or less; the minimum of 1 makes process ask again on
    // the next frame.
    return samples < 1.0 ? 1 : static_cast<int64_t>(samples);
}

void Pumper::trigger() noexcept {
    baseLevel = depthLevel;
    // If the depth was made shallower, the gain may lie below the new level. Lifting it first
    // keeps span from going negative, which would turn the attack into a rise.
    if (depthLevel > gain)
        gain = depthLevel;
    span = gain - depthLevel;
    stage = kAttack;
    phase = 0.0f;
    timeSinceTrigger = 0.0f;
    samplesSinceTrigger = 0;
}

float Pumper::shapeValue() noexcept {
    switch (stage) {
    case kAttack:
        // Falls from 1 to 0.01 as phase goes from 0 to 1. The min with the previous shape keeps
        // the attack from ever rising.
        return std::min(shape, std::exp(logPoint9 * curveConstant * phase));
    case kHold:
        return holdLevel;
    case kRelease: {
        // The costly curve is evaluated about once in 20 samples, and the values between are
        // interpolated linearly.
        if (releaseSubPhase >= 1.0f) {
            releaseStart = releaseTarget;
            // The part of the release left at the end of this segment. It is held at zero because
            // pow of a negative base with a fractional exponent is not a number.
            const float ahead = std::max(0.0f, 1.0f - (phase + 20.0f * increments[kRelease]));
            releaseTarget = std::pow(0.9f, curveConstant * std::pow(ahead, releaseExponent));
            releaseSubPhase = 0.0f;
        }
        const float v = releaseStart * (1.0f - releaseSubPhase) + releaseTarget * releaseSubPhase;
        releaseSubPhase += 0.05f;
        return v;
    }
    default:
        return 1.0f;
    }
}

void Pumper::advancePhase() noexcept {
    // In idle the increment is 0, so phase stays below 1 and the stage lasts until a trigger.
    if (phase < 1.0f) {
        phase += increments[stage];
        return;
    }
    switch (stage) {
    case kAttack:
        stage = kHold;
        // Hold multiplies this by 0.01, which nearly continues the attack's end: from unity with a
        // depth level of 0.04, the attack ends at 0.0496 and hold gives about 0.0495.
        span = 1.0f - gain;
        break;
    case kHold:
        stage = kRelease;
        span = 1.0f - baseLevel;
        releaseStart = releaseInitial;
        releaseTarget = releaseInitial;
        // Makes the first release sample compute a target at once.
        releaseSubPhase = 1.0f;
        break;
    default: // release and idle end idle
        stage = kIdle;
        span = 1.0f - baseLevel;
        break;
    }
    phase = 0.0f;
}

void Pumper::process(float** inputs, float** outputs, int frames, uint64_t* /*status*/, int offset) noexcept {
    const double beatsPerSample = stream != nullptr ? stream->beatsPerSample : 0.0;
    const double minimumSpacing = 0.1 / static_cast<double>(triggersPerBeat);
    for (int i = offset; i < offset + frames; ++i) {
        if (samplesToGrid <= 0) {
            samplesToGrid = gridDistance(i);
            // The distance is truncated, so the count can end just before the grid point and be
            // taken again a frame later. Requiring a tenth of a step since the last trigger stops
            // a second one there. Without a stream the product is 0 and nothing triggers.
            if (static_cast<double>(samplesSinceTrigger) * beatsPerSample > minimumSpacing)
                trigger();
        }
        shape = shapeValue();
        gain = shape * span + baseLevel;
        outputs[0][i] = inputs[0][i] * gain;
        outputs[1][i] = inputs[1][i] * gain;
        advancePhase();
        --samplesToGrid;
        // Saturates instead of overflowing after many hours without a trigger.
        if (samplesSinceTrigger < std::numeric_limits<int32_t>::max())
            ++samplesSinceTrigger;
    }
    // In seconds, advanced once per call and not per frame.
    timeSinceTrigger += static_cast<float>(frames) / rate;
}

} // namespace Vantor::Q6Z
