/*
 * Moves the spectrum of a stereo signal by a fixed number of hertz and blends the result with the
 * input. setParameter stores targets for mode, feedback and mix, which process picks up, while a
 * new frequency reaches the oscillator at once. For each sample one oscillator, shared by both
 * channels, multiplies either the input itself or the two outputs of the channel's Hilbert
 * network. The limited result, with its DC estimate subtracted, feeds back into the next sample.
 * prepare supplies the DC coefficient and re-applies the parameters at the current sample rate.
 */
#include "dsp/effects/modulation/FrequencyShifter.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kShifterPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterTypeString& shifterModeType() {
    static const xrParameterTypeString type("Up|Down|Up & Down|Stereo", 3);
    return type;
}
// setParameter works out hertz with its own formula instead of asking this type, so both ends of
// the range here have to agree with that formula.
const xrParameterTypeExp& shifterFreqType() {
    static const xrParameterTypeExp type("Hz", nullptr, 0.01f, 10000.0f);
    return type;
}

const xrParameterEntry* shifterTable() {
    static const xrParameterEntry rows[FrequencyShifter::kNumParameters] = {
        {"Mode", "Mode", &shifterModeType(), "", 0, 0, 0.0f, 0},
        {"Freq", "Freq", &shifterFreqType(), "", 0, 0, 0.25f, 0},
        {"Feedback", "Feedback", &kShifterPercentType, "", 0, 0, 0.0f, 0},
        {"Mix", "Mix", &kShifterPercentType, "", 0, 0, 1.0f, 0},
    };
    return rows;
}

// sin(pi/2 x o) on -1..1 as a polynomial.
inline float quarterSine(float o) noexcept {
    const float o2 = o * o;
    return o * (1.570794821f + o2 * (-0.645920992f + o2 * (0.079487666f - 0.004362476f * o2)));
}

// Reads the wrapping 32-bit phase as a value from -1 to 1; 0x40000000 gives 0.5, and integer
// overflow is simply the start of the next cycle.
inline float signedUnit(uint32_t phase) noexcept {
    return static_cast<float>(static_cast<int32_t>(phase)) * 4.656612873e-10f; // 2^-31
}

inline float limitTwo(float y) noexcept { return std::clamp(y, -2.0f, 2.0f); }

} // namespace

FrequencyShifter::FrequencyShifter(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(shifterTable(), kNumParameters, kNumParameters);
}

FrequencyShifter::~FrequencyShifter() = default;

void FrequencyShifter::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kMode:
        requestedMode = std::clamp(shifterModeType().normalisedToIndex(x), 0, 3);
        break;
    case kFreq: {
        const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
        const float hz = 0.01f * std::pow(10.0f, 6.0f * x);
        // 2^31 phase steps are half a cycle, hence the factor 2: 10 Hz at 44.1 kHz gives r =
        // 0.00045 and an increment near 974,000. Below 2e-6 the oscillator stands still; the 0.996
        // cap keeps it under half the sample rate.
        float r = std::fabs(2.0f * hz / fs);
        if (r < 2e-6f)
            r = 0.0f;
        r = std::min(r, 0.996f);
        increment = static_cast<uint32_t>(static_cast<double>(r) * 2147483648.0);
        break;
    }
    case kFeedback:
        feedbackTarget = 0.95f * x;
        break;
    case kMix:
        mixTarget = x;
        break;
    default:
        break;
    }
}

void FrequencyShifter::clearNetworks() noexcept {
    for (HilbertAllpassPair& p : pairs)
        p.reset();
    fbValues[0] = fbValues[1] = dc[0] = dc[1] = 0.0f;
}

bool FrequencyShifter::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    clearNetworks();
    oscPhase = 0;
    sine = cosine = 0.0f;
    // Puts the corner of the DC blocker near 250 / 2π = 40 Hz, whatever the sample rate.
    dcK = 250.0f / (sampleRate > 0.0f ? sampleRate : 44100.0f);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    feedback = feedbackTarget;
    mixCurrent = mixTarget;
    mode = requestedMode;
    return true;
}

// Uses 2 sin² - 1 to get a full cycle from the quarter-wave polynomial. The squares hide the jump
// from 1 to -1 where the phase wraps, and the quarter-cycle offset puts the two results 90 degrees
// apart.
void FrequencyShifter::stepOscillator() noexcept {
    oscPhase += increment;
    const float c = quarterSine(signedUnit(oscPhase));
    const float s = quarterSine(signedUnit(oscPhase + 0x40000000u));
    cosine = 2.0f * c * c - 1.0f;
    sine = 2.0f * s * s - 1.0f;
}

void FrequencyShifter::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (status != nullptr) {
        if ((*status & kInputSilent) == 0) {
            tailCounter = tailLength;
        } else if (tailCounter <= 0) {
            *status |= kOutputSilent;
            // With nothing audible left, pending changes are taken over without a fade.
            feedback = feedbackTarget;
            mixCurrent = mixTarget;
            mode = requestedMode;
            return;
        } else {
            tailCounter -= frames;
        }
        *status &= ~kOutputSilent;
    }
    feedback = feedbackTarget;
    // A mode change fades the wet signal out, resets the networks once it is below 1 % and
    // fades it in again.
    const float goal = mode == requestedMode ? mixTarget : 0.0f;
    // One linear step per sample for the whole call; tiny steps snap to the goal so the glide
    // ends.
    float step = (goal - mixCurrent) * smoothingCoefficient;
    if (std::fabs(step) < 1e-6f) {
        mixCurrent = goal;
        step = 0.0f;
    }
    if (mixCurrent < 0.01f && mode != requestedMode) {
        mode = requestedMode;
        clearNetworks();
    }
    // The networks step once per input sample and at no other time, so the output does not
    // depend on how the stream is cut into calls. (A zero-input step after every call would
    // insert a zero into the networks' stream at each call boundary: a click per block.)
    for (HilbertAllpassPair& p : pairs)
        p.flipOffset();
    const float g = feedback;
    if (mode == kUpAndDown) {
        for (int i = offset; i < offset + frames; ++i) {
            stepOscillator();
            // Multiplying by the cosine alone yields both sidebands, so the networks are not
            // needed; the factor 2 gives each sideband the input's level. The wet gain falls as
            // feedback rises, to 0.335 at g = 0.95.
            for (int c = 0; c < 2; ++c) {
                const float x = inputs[c][i] + 1e-8f;
                const float y = limitTwo(cosine * (2.0f * x + g * fbValues[c]) - dc[c]);
                fbValues[c] = y;
                dc[c] += y * dcK;
                outputs[c][i] = x + mixCurrent * ((1.0f - 0.7f * g) * y - x);
            }
            mixCurrent += step;
        }
    } else {
        // The sign of the sine term selects the sideband. Stereo falls through to -1 on the left
        // and +1 on the right, so left moves like Down and right like Up.
        const float leftSign = mode == kUp ? 1.0f : -1.0f;
        const float rightSign = mode == kDown ? -1.0f : 1.0f;
        for (int i = offset; i < offset + frames; ++i) {
            const float x[2] = {inputs[0][i] + 1e-8f, inputs[1][i] + 1e-8f};
            for (int c = 0; c < 2; ++c)
                pairs[c].step(x[c] + g * fbValues[c]);
            stepOscillator();
            const float signs[2] = {leftSign, rightSign};
            for (int c = 0; c < 2; ++c) {
                const float y = limitTwo(pairs[c].outputB() * cosine + pairs[c].outputA() * signs[c] * sine - dc[c]);
                fbValues[c] = y;
                dc[c] += y * dcK;
                outputs[c][i] = x[c] + mixCurrent * (y - x[c]);
            }
            mixCurrent += step;
        }
    }
}

} // namespace Vantor::Q6Z
