/*
 * Turns left and right into a sum and a difference, splits the difference into three bands,
 * rescales them and rebuilds two channels, the right one read from a delay line. setParameter
 * computes target gains and a target delay and marks them dirty; process glides towards them and
 * works with fixed values once they are reached. prepare has to run first, since it sizes the
 * line, and process returns at once while the line is empty.
 */
#include "dsp/effects/eq_tone_distortion/StereoWidth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeFloat kWidthPercentType("%.0f", "%", 0, 0, true, 0.0f, 200.0f);
const xrParameterTypeSquared kWidthDelayType("%.1f", "ms", 0, 0, true, 0.0f, 8.0f);
const xrParameterTypedB kWidthLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
const xrParameterTypePan kWidthPanType("LCR", nullptr, 0, 0, true, 0.0f, 200.0f);
const StereoWidth::xrParameterTypeWidthAllpass kWidthAllpassType("Hz", nullptr, 63.0f, 16000.0f);
const xrParameterTypeExp kWidthPlainAllpassType("Hz", nullptr, 63.0f, 16000.0f);

const xrParameterEntry* stereoWidthTable() {
    static const xrParameterEntry rows[StereoWidth::kNumParameters] = {
        {"Width", "Width", &kWidthPercentType, nullptr, 0, 0, 0.5f, 0},
        {"Low", "Low", &kWidthPercentType, nullptr, 0, 0, 0.5f, 0},
        {"Mid", "Mid", &kWidthPercentType, nullptr, 0, 0, 0.5f, 0},
        {"High", "High", &kWidthPercentType, nullptr, 0, 0, 0.5f, 0},
        {"Delay", "Delay", &kWidthDelayType, nullptr, 0, 0, 0.0f, 0},
        {"LevelTrim", "Level Trim", &kWidthLevelType, nullptr, 0, 0, 0.5f, 0},
        {"PanTrim", "Pan Trim", &kWidthPanType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

} // namespace

// Above 0.99 the number is left empty and unitText supplies the word, so both methods must keep
// the same threshold.
void StereoWidth::xrParameterTypeWidthAllpass::valueText(char* buffer, std::size_t size, float x) const {
    if (x > 0.99f) {
        if (size > 0)
            buffer[0] = '\0';
        return;
    }
    xrParameterTypeExp::valueText(buffer, size, x);
}

void StereoWidth::xrParameterTypeWidthAllpass::unitText(char* buffer, std::size_t size, float x) const {
    if (x > 0.99f) {
        std::snprintf(buffer, size, "%s", "Off");
        return;
    }
    xrParameterTypeExp::unitText(buffer, size, x);
}

const StereoWidth::xrParameterTypeWidthAllpass& StereoWidth::allpassFrequencyType() noexcept {
    return kWidthAllpassType;
}

const xrParameterTypeExp& StereoWidth::plainAllpassFrequencyType() noexcept { return kWidthPlainAllpassType; }

StereoWidth::StereoWidth(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(stereoWidthTable(), kNumParameters, kNumParameters);
}

StereoWidth::~StereoWidth() = default;

void StereoWidth::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    xrDSP::setParameter(index, value);
    const float* v = values;
    switch (index) {
    case kWidth:
    case kLow:
    case kMid:
    case kHigh:
        // All three are redone because width scales each of them: width 0.5 with a band at 0.5
        // gives 1, and both at 1 give 4.
        targets[kLowGain] = 4.0f * v[kWidth] * v[kLow];
        targets[kMidGain] = 4.0f * v[kWidth] * v[kMid];
        targets[kHighGain] = 4.0f * v[kWidth] * v[kHigh];
        break;
    case kDelay: {
        // The square gives finer control over short delays: 0.5 means 2 ms, or 96 samples at 48
        // kHz. The floor makes the settled delay a whole number of samples, so interpolation
        // matters only during a glide.
        const float x = v[kDelay];
        // Never past the line (whose 10 ms hold the 8 ms range at any rate).
        delayTarget = std::min(std::floor(8.0f * x * x * 0.001f * sampleRate), static_cast<float>(std::max(length - 2, 0)));
        break;
    }
    default: {
        const float t = v[kLevelTrim], p = v[kPanTrim];
        // The bracket falls from 1 in the centre to 0.7071 at either end. With level 0.5 the
        // centre gives 0.5 per side, which undoes the doubling in sum plus side; fully right gives
        // 0 and 0.7071, about 3 dB above the centre.
        const float d = (1.0f - 0.5858f * std::fabs(p - 0.5f)) * 4.0f * t * t;
        targets[kRightGain] = p * d;
        targets[kLeftGain] = d - p * d;
        break;
    }
    }
    dirty = true;
}

bool StereoWidth::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    writeIndex = 0;
    const int size = static_cast<int>(0.01f * sampleRate);
    length = std::max(size, 2);
    zeroBuffer(line, static_cast<size_t>(length + 1));
    sideA = sideB = 0.0f;
    k280 = onePoleCoefficient(280.0f / sampleRate);
    k3600 = onePoleCoefficient(3600.0f / sampleRate);
    // Must follow the new rate and length, as the delay target is computed from both.
    for (int64_t i = 0; i < kNumParameters; ++i)
        StereoWidth::setParameter(i, values[i]);
    delay = delayTarget;
    gains = targets;
    return true;
}

void StereoWidth::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0 || line.empty())
        return;
    uint64_t none = 0;
    uint64_t& flags = status != nullptr ? *status : none;
    if (continueTail(flags, frames)) {
        flags &= ~kOutputSilent;
    } else {
        flags |= kOutputSilent;
        if (!dirty)
            return;
    }
    std::array<float, kNumGains> steps{};
    bool gliding = false;
    if (dirty) {
        dirty = false;
        if (std::fabs(delay - delayTarget) <= 0.01f)
            delay = delayTarget;
        else
            gliding = dirty = true;
        for (size_t g = 0; g < kNumGains; ++g) {
            const float step = (targets[g] - gains[g]) * smoothingCoefficient;
            if (std::fabs(step) < 1e-6f) {
                gains[g] = targets[g];
            } else {
                steps[g] = step;
                gliding = dirty = true;
            }
        }
    }
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    // writeIndex runs downwards, so older samples lie above it. With length 480, writeIndex 478
    // and delay 3.25, the index 481 wraps to 1 and the fraction is 0.25. One subtraction is enough
    // because the delay target stays within length - 2.
    auto readPosition = [this](int& index, float& fraction) {
        const int whole = static_cast<int>(delay);
        fraction = delay - static_cast<float>(whole);
        index = writeIndex + whole;
        if (index >= length)
            index -= length;
    };
    int readIndex = 0;
    float fraction = 0.0f;
    // A settled delay needs its position only once, as readIndex then steps down together with
    // writeIndex.
    if (!gliding)
        readPosition(readIndex, fraction);
    float* d = line.data();
    for (int i = 0; i < frames; ++i) {
        if (gliding) {
            for (size_t g = 0; g < kNumGains; ++g)
                gains[g] += steps[g];
            delay += (delayTarget - delay) * 0.3f * smoothingCoefficient;
            readPosition(readIndex, fraction);
        }
        const float L = inL[i], R = inR[i];
        const float S = L - R;
        // The tiny constant keeps both filter states from decaying into denormal numbers when the
        // input is silent.
        sideA += (S + 1e-8f - sideA) * k3600;
        sideB += (sideA - sideB) * k280;
        // The three parts add up to S again, so equal gains scale the side without colouring it.
        const float side = (S - sideA) * gains[kHighGain] + (sideA - sideB) * gains[kMidGain] + sideB * gains[kLowGain];
        const float sum = L + R;
        // Written before the read below, so a delay of 0 returns the current frame.
        d[writeIndex] = sum - side;
        // Keeps the guard copy current, so that readIndex + 1 needs no wrap when readIndex is
        // length - 1.
        if (writeIndex == 0)
            d[length] = d[0];
        outL[i] = (sum + side) * gains[kLeftGain];
        const float r0 = d[readIndex], r1 = d[readIndex + 1];
        outR[i] = (r0 + (r1 - r0) * fraction) * gains[kRightGain];
        writeIndex = writeIndex == 0 ? length - 1 : writeIndex - 1;
        readIndex = readIndex == 0 ? length - 1 : readIndex - 1;
    }
}

} // namespace Vantor::Q6Z
