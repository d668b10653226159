/*
 * Opens or closes a stereo signal by comparing a key level with a threshold. The key is the louder
 * input channel, or the louder channel after band filtering, and both channels share one gain that
 * moves between an open and a closed level. setParameter feeds applyParameter, which sets
 * coefficients and targets; process glides the two levels and runs the gain frame by frame. For
 * blocks that fall silent, silentBlock advances the hold and the gain in one calculation instead.
 */
#include "dsp/core/dynamics/Gate.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

// applyParameter converts through these types, so their ranges shape the sound as well as the
// text. The exception is the range type, since that control is computed from the normalised value
// directly.
const xrParameterTypeFloat kGateThresholdType("%.1f", "dB", 0, 0, true, -60.0f, 0.0f);
const xrParameterTypeExp kGateAttackType("s", nullptr, 0.00001f, 1.0f);
const xrParameterTypeExp kGateHoldType("s", nullptr, 0.001f, 10.0f);
const xrParameterTypeBiPercent kGateRangeType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeExp kHighpassType("Hz", nullptr, 20.0f, 20000.0f);
const xrParameterTypeExp kLowpassType("Hz", nullptr, 20.0f, 20000.0f);

const xrParameterTypeString& keyFilterType() {
    static const xrParameterTypeString type("Out|In|Listen", -1);
    return type;
}

const xrParameterEntry* gateTable() {
    // Hold and Release share one type, so a change to its limits moves both controls.
    static const xrParameterEntry rows[Gate::kNumParameters] = {
        {"Thresh", "Threshold", &kGateThresholdType, nullptr, 0, 0, 0.5f, 0},
        {"Attack", "Attack", &kGateAttackType, nullptr, 1, 0, 0.0f, 0},
        {"Hold", "Hold", &kGateHoldType, nullptr, 2, 0, 0.5f, 0},
        {"Release", "Release", &kGateHoldType, nullptr, 3, 0, 0.25f, 0},
        {"Range", "Range", &kGateRangeType, nullptr, 4, 0, 1.0f, 0},
        {"Highpass", "Highpass", &kHighpassType, nullptr, 5, 0, 0.0f, 0},
        {"Lowpass", "Lowpass", &kLowpassType, nullptr, 6, 0, 1.0f, 0},
        {"KeyFilter", "Key Filter", &keyFilterType(), nullptr, 7, 0, 0.0f, 0},
    };
    return rows;
}

} // namespace

Gate::Gate(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(gateTable(), kNumParameters, kNumParameters);
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    open = openTarget;
    closed = closedTarget;
}

Gate::~Gate() = default;

const void* Gate::getProperty(uint64_t id, int64_t& size) {
    if (id == 9) {
        size = 4;
        // This hands out the live member, not a copy, so a kept pointer shows the state of later
        // blocks too.
        return &gateState;
    }
    size = 0;
    return nullptr;
}

bool Gate::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    keyLeft[0] = keyLeft[1] = keyRight[0] = keyRight[1] = 0.0f;
    crossoverLeft.reset();
    crossoverRight.reset();
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    // The gate starts shut and has to be opened by the key.
    gain = 0.0f;
    open = openTarget;
    closed = closedTarget;
    // The real argument is a frequency ratio and not negative, so -1 cannot match it and the next
    // sounding block tunes both crossovers.
    appliedHighpassArgument = -1.0f;
    gateState = 0;
    return true;
}

void Gate::setParameter(int64_t index, float value) noexcept {
    // Applied only once stored: an index outside the table or a value that is not finite
    // (which the base refuses) changes nothing.
    if (storeParameter(index, value))
        applyParameter(index, value);
}

void Gate::applyParameter(int64_t index, float x) noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kThreshold:
        threshold = std::pow(10.0f, kGateThresholdType.normalisedToPlain(x) / 20.0f);
        break;
    case kAttack:
        // The time in seconds is the time constant: after that long the gain has covered about 63%
        // of the way. The lowest settings use 1, which opens the gate within one frame.
        attackCoefficient = x < 0.001f ? 1.0f : 1.0f - std::exp(-1.0f / (kGateAttackType.normalisedToPlain(x) * rate));
        break;
    case kHold:
        // Hold is counted in frames: 0.5 s at 44100 Hz gives 22050.
        holdLength = static_cast<int32_t>(kGateHoldType.normalisedToPlain(x) * rate);
        break;
    case kRelease:
        releaseCoefficient = 1.0f - std::exp(-1.0f / (kGateHoldType.normalisedToPlain(x) * rate));
        break;
    case kRange: {
        // The sign of r decides which level is lowered. Control 0.75 gives r = 0.5, open 1 and
        // closed 0.25; control 0.25 gives r = -0.5, closed 1 and open 0.25, so a loud key ducks
        // the signal. At 0.5 both levels are 1 and the gate has no effect.
        const float r = 2.0f * x - 1.0f;
        if (r > 0.0f) {
            openTarget = 1.0f;
            closedTarget = std::max(1e-8f, (1.0f - r) * (1.0f - r));
        } else {
            closedTarget = 1.0f;
            openTarget = std::max(1e-8f, (r + 1.0f) * (r + 1.0f));
        }
        break;
    }
    case kHighpass:
        highpassArgument = 2.0f * kHighpassType.normalisedToPlain(x) / rate;
        break;
    case kLowpass:
        // At the top of the control the coefficient is 1, with which the low-pass in keyBand hands
        // its input straight through.
        lowpassCoefficient = x > 0.999f ? 1.0f : onePoleCoefficient(kLowpassType.normalisedToPlain(x) / rate);
        break;
    case kKeyFilter:
        keyMode = std::clamp(keyFilterType().normalisedToIndex(x), 0, 2);
        break;
    default:
        break;
    }
}

void Gate::silentBlock(int frames) noexcept {
    open = openTarget;
    closed = closedTarget;
    // The gain stands still while the hold outlasts the block. Otherwise only the frames after the
    // hold count: a countdown of 100 in a block of 256 leaves 156.
    if (holdCountdown > frames) {
        holdCountdown -= frames;
        return;
    }
    const int remaining = frames - holdCountdown;
    holdCountdown = 0;
    if (gain != closed) {
        const float c = closed <= gain ? releaseCoefficient : attackCoefficient;
        // Repeating the per-frame step n times shrinks the distance to the closed level by (1 - c)
        // to the power n, so one call to pow replaces the loop. If the hold ends exactly with the
        // block, n is 0 and the gain stays put.
        gain = closed + (gain - closed) * std::pow(1.0f - c, static_cast<float>(remaining));
        // Within 1e-8 above the closed level, or anywhere below it, the gain settles on it.
        if (gain - closed < 1e-8f)
            gain = closed;
    }
}

// s1 must be updated before s2, which uses the new value. With coefficient 1, s2 = 0.2 and input
// 0.5, s1 becomes 0.3 and s2 becomes 0.5, the input itself apart from the tiny offset.
float Gate::keyBand(float x, float& s1, float& s2, AllpassCrossover& crossover) noexcept {
    s1 += (x + 1e-8f - s1 - s2) * lowpassCoefficient;
    s2 += s1 * lowpassCoefficient;
    double low = 0.0, high = 0.0;
    crossover.process(s2, low, high);
    return static_cast<float>(high);
}

void Gate::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // A hold shortened while it is counting takes effect at once. This comes before the silence
    // check so that silentBlock sees the shorter count too.
    if (holdCountdown > holdLength)
        holdCountdown = holdLength;
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        silentBlock(frames);
        return;
    }
    // The crossovers are retuned here only when the argument has moved; a change made during
    // silence waits for the next sounding block.
    if (highpassArgument != appliedHighpassArgument) {
        appliedHighpassArgument = highpassArgument;
        crossoverLeft.setFrequency(appliedHighpassArgument);
        crossoverRight.setFrequency(appliedHighpassArgument);
    }
    const auto stepTowards = [this](float target, float& current) {
        const float step = (target - current) * smoothingCoefficient;
        if (std::fabs(step) >= 1e-6f)
            return step;
        current = target;
        return 0.0f;
    };
    const float openStep = stepTowards(openTarget, open);
    const float closedStep = stepTowards(closedTarget, closed);

    bool triggered = false;
    for (int i = offset; i < offset + frames; ++i) {
        const float left = inputs[0][i];
        const float right = inputs[1][i];
        float highLeft = 0.0f, highRight = 0.0f, key;
        if (keyMode == kKeyOut) {
            key = std::max(std::fabs(left), std::fabs(right));
        } else {
            highLeft = keyBand(left, keyLeft[0], keyLeft[1], crossoverLeft);
            highRight = keyBand(right, keyRight[0], keyRight[1], crossoverRight);
            key = std::max(std::fabs(highLeft), std::fabs(highRight));
        }
        // Each frame above the threshold reloads the hold, so it counts from the last such frame.
        // With a hold of 3, three more frames move towards open and the fourth starts the release.
        if (key > threshold) {
            holdCountdown = holdLength;
            gain += (open - gain) * attackCoefficient;
            triggered = true;
        } else if (holdCountdown != 0) {
            --holdCountdown;
            gain += (open - gain) * attackCoefficient;
        } else {
            gain += (closed - gain) * releaseCoefficient;
        }
        open += openStep;
        closed += closedStep;
        // Listening sends out the filtered key without the gain, which still runs underneath and
        // is current when the mode changes back.
        if (keyMode == kKeyListen) {
            outputs[0][i] = highLeft;
            outputs[1][i] = highRight;
        } else {
            outputs[0][i] = left * gain;
            outputs[1][i] = right * gain;
        }
    }
    // The low-pass does not run in this mode, so its memory is emptied; otherwise old signal would
    // leak into the key when the filter is switched in.
    if (keyMode == kKeyOut)
        keyLeft[0] = keyLeft[1] = keyRight[0] = keyRight[1] = 0.0f;
    gateState = triggered ? 2 : (holdLength != 0 ? 1 : 0);
}

} // namespace Vantor::Q6Z
