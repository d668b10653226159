#include "dsp/effects/delays/FilterTapModulation.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

constexpr int32_t kFilterTapGuardCells = 2;
constexpr float kFilterTapLn4 = 1.38629f;

} // namespace

void FilterTapModulation::allocate(float rate) {
    lineLength = std::max(4, static_cast<int32_t>(rate));
    const auto cells = static_cast<size_t>(lineLength + kFilterTapGuardCells);
    zeroBuffer(line, cells);
    writeIndex = 0;
    phase = 0.0f;
    randomPrevious = randomNext = 0.0f;
    pitchOffset = 0.0f;
    // A window of 66 ms; the two reads stay inside the line.
    halfWindow = std::clamp(static_cast<int32_t>(0.033f * rate), 1, (lineLength - 2) / 2);
    inverseHalfWindow = 1.0f / static_cast<float>(halfWindow);
}

void FilterTapModulation::setDepth(float x, float rate) noexcept {
    const float w = std::exp((0.5f - x) * kFilterTapLn4);
    ratioStep = 1.0f - w;
    ratioSpan = w - 1.0f / w;
    const float t = 1.0f - 2.0f * x;
    depthGlide.target = t * t * t * t * rate;
}

void FilterTapModulation::beginBlock(float k) noexcept {
    depthGlide.step = (depthGlide.target - depthGlide.current) * k;
    if (std::fabs(depthGlide.step) < 1e-6f) {
        depthGlide.current = depthGlide.target;
        depthGlide.step = 0.0f;
    }
    if (increment == 0.0f)
        phase = 0.5f;
}

void FilterTapModulation::endBlock() noexcept {
    if (modeIndex == kOff)
        depthGlide.current = depthGlide.target;
}

void FilterTapModulation::advanceWrite() noexcept {
    if (writeIndex <= 0) {
        writeIndex = lineLength;
        line[static_cast<size_t>(lineLength)] = line[0];
        line[static_cast<size_t>(lineLength) + 1] = line[1];
    }
    --writeIndex;
}

float FilterTapModulation::lfo() noexcept {
    phase += increment;
    if (phase >= 1.0f) {
        phase -= 1.0f;
        if (modeIndex == kSampleHold) {
            randomPrevious = randomNext;
            // Any uniform source in [0, 1) serves; the library's per-thread generator is
            // real-time safe.
            randomNext = fastRandomUnipolar();
        }
        if (!(phase < 1.0f))
            phase = 0.0f; // a rate of a whole cycle or more per frame
    }
    const float tri = phase <= 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase;
    switch (modeIndex) {
    case kSquare: return tri;
    case kSampleHold: return randomPrevious + (randomNext - randomPrevious) * phase;
    case kSaw: return 4.0f * (phase * phase - phase) + 1.0f;
    default: return (3.0f - 2.0f * tri) * tri * tri; // Sine, and the pitch sweep
    }
}

float FilterTapModulation::modulate(float sample) noexcept {
    advanceWrite();
    line[static_cast<size_t>(writeIndex)] = sample;
    const float value = lfo();
    if (modeIndex != kPitch) {
        depthGlide.current += depthGlide.step;
        // At most one cell short of the whole line: an offset of the full line would wrap onto
        // the sample just written (no delay instead of the longest).
        const float o = std::clamp(value * depthGlide.current, 0.0f, static_cast<float>(lineLength - 1));
        const auto k = static_cast<int32_t>(o);
        return readAt(wrapped(writeIndex + k), o - static_cast<float>(k)) + 1e-8f;
    }
    const float window = 2.0f * static_cast<float>(halfWindow);
    pitchOffset += value * ratioSpan + ratioStep;
    if (pitchOffset < 0.0f)
        pitchOffset += window;
    else if (pitchOffset > window)
        pitchOffset -= window;
    pitchOffset = std::clamp(pitchOffset, 0.0f, window); // a step larger than the window
    const auto k = static_cast<int32_t>(pitchOffset);
    const float frac = pitchOffset - static_cast<float>(k);
    const int32_t a = wrapped(writeIndex + k);
    const int32_t b = wrapped(k < halfWindow ? a + halfWindow : a - halfWindow);
    const float readA = readAt(a, frac), readB = readAt(b, frac);
    const float e = std::fabs(pitchOffset * inverseHalfWindow - 1.0f);
    return readA + (3.0f - 2.0f * e) * e * e * (readB - readA) + 1e-8f;
}

} // namespace Vantor::Q6Z
