/*
 * Produces a modulation signal by moving a phase from -1 to 1 and turning it into a shape value,
 * scaled by direction and depth. Each step first adds any pending jump, then wraps the phase; the
 * wrap is also where random shapes draw and a one-shot run ends. Single voice steps and blocks
 * advance the same fields, so calls to next and nextBlock may be mixed. The formulas stand in
 * shapeValue, shapedValue and shapeLanes, and a change to one must be made in the others to keep
 * their outputs equal.
 */
#include "dsp/instruments/obsynth/OBSynthVoiceLfo.h"

#include "dsp/core/base/Q6Random.h"

#include "dsp/core/kernels/FloatLanes.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace Vantor::Q6Z::OBSynth {

// The old held value becomes the start of the next line, so the kRandom2 line, which nears
// heldRandom at phase 1, continues from that same value after the wrap.
void OBSynthVoiceLfo::drawRandom() noexcept {
    previousRandom = heldRandom;
    heldRandom = fastRandomUnipolar();
}

void OBSynthVoiceLfo::setShape(int index) noexcept {
    // Storing the current shape again must not draw, or a repeated update would make the random
    // output jump.
    if (index == shape)
        return;
    shape = index;
    if (index == kRandom1 || index == kRandom2)
        drawRandom();
}

void OBSynthVoiceLfo::setDirection(int index) noexcept {
    static constexpr float kScale[3] = {1.0f, -1.0f, 2.0f};
    static constexpr float kOffset[3] = {0.0f, 0.0f, -1.0f};
    // An index outside 0..2 takes the nearest entry. With index 2 a shape value of 0.25 becomes
    // 0.25 * 2 - 1 = -0.5.
    const int i = index < 0 ? 0 : (index > 2 ? 2 : index);
    directionScale = kScale[i];
    directionOffset = kOffset[i];
}

float OBSynthVoiceLfo::shapeValue(float b) const noexcept {
    switch (shape) {
    // Starts at 0.5 for phase -1, peaks at 1 for -0.5, returns to 0.5 at 0 and bottoms at 0 for
    // phase 0.5.
    case kSine: return 0.5f - 2.0f * b * (1.0f - std::fabs(b));
    case kTriangle: return 1.0f - std::fabs(b);
    case kRampUp: return (b + 1.0f) * 0.5f;
    case kRampDown: return 1.0f - (b + 1.0f) * 0.5f;
    case kSquare: return b < 0.0f ? 0.0f : 1.0f;
    case kRandom1: return heldRandom;
    case kRandom2: return heldRandom + (previousRandom - heldRandom) * (1.0f - b) * 0.5f;
    case kPitchStepper: {
        const int count = static_cast<int>(stepCount);
        // With stepCount 4, phase 0.5 gives 1.5 * 4 * 0.5 = 3, the last of the four steps.
        int i = static_cast<int>((b + 1.0f) * stepCount * 0.5f);
        // The last phase value can reach the count itself: it reads the last step.
        i = i < 0 ? 0 : (i >= count ? count - 1 : i);
        // A count of 0 leaves -1 here and a count above 16 can pass the table's end, so the index
        // is bounded again to the 16 entries.
        return steps[i < 0 ? 0 : (i > 15 ? 15 : i)];
    }
    default: return 0.5f;
    }
}

float OBSynthVoiceLfo::nextGlobal() noexcept {
    float x = phase + pendingJump;
    pendingJump = 0.0f;
    if (x >= 1.0f) {
        if (oneShot)
            oneShotFinished = true;
        // One subtraction is enough only while step and jump together move the phase by no more
        // than 2; 1.25 becomes -0.75.
        x -= 2.0f;
        if (shape == kRandom1 || shape == kRandom2)
            drawRandom();
    }
    // The stored phase belongs to the next call and may be 1 or more until that call wraps it. It
    // keeps running after a one-shot has finished.
    phase = x + step;
    if (oneShotFinished)
        return lastOutput;
    lastOutput = (shapeValue(x) * directionScale + directionOffset) * depth;
    return lastOutput;
}

// shapeValue for a shape known at compile time (Shape 8: any other shape; kAnyShape: the shape
// chosen when the step runs).
template <int Shape>
[[gnu::always_inline]] inline float OBSynthVoiceLfo::shapedValue(float b) const noexcept {
    if constexpr (Shape == kAnyShape)
        return shapeValue(b);
    else if constexpr (Shape == kSine)
        return 0.5f - 2.0f * b * (1.0f - std::fabs(b));
    else if constexpr (Shape == kTriangle)
        return 1.0f - std::fabs(b);
    else if constexpr (Shape == kRampUp)
        return (b + 1.0f) * 0.5f;
    else if constexpr (Shape == kRampDown)
        return 1.0f - (b + 1.0f) * 0.5f;
    else if constexpr (Shape == kSquare)
        return b < 0.0f ? 0.0f : 1.0f;
    else if constexpr (Shape == kRandom1)
        return heldRandom;
    else if constexpr (Shape == kRandom2)
        return heldRandom + (previousRandom - heldRandom) * (1.0f - b) * 0.5f;
    else if constexpr (Shape == kPitchStepper)
        return shapeValue(b);
    else
        return 0.5f;
}

// next() with the shape fixed.
template <int Shape>
[[gnu::always_inline]] inline float OBSynthVoiceLfo::shapedNext() noexcept {
    // During the delay the phase, the pending jump and the ramp all stand still, so the cycle and
    // the fade-in begin together on the first sample after it.
    if (delay > 0) {
        --delay;
        return 0.0f;
    }
    float b = phase + pendingJump;
    pendingJump = 0.0f;
    if (b >= 1.0f) {
        if (oneShot)
            oneShotFinished = true;
        b -= 2.0f;
        if constexpr (Shape == kAnyShape) {
            if (shape == kRandom1 || shape == kRandom2)
                drawRandom();
        } else if constexpr (Shape == kRandom1 || Shape == kRandom2) {
            drawRandom();
        }
    }
    phase = b + step;
    if (oneShotFinished)
        return lastOutput;
    // The ramp scales the value before it advances, so a ramp starting at 0 makes the first sample
    // 0. lastOutput includes the ramp, so a finished one-shot holds the level its fade-in had
    // reached.
    lastOutput = (shapedValue<Shape>(b) * directionScale + directionOffset) * depth * rampLevel;
    rampLevel += rampStep;
    if (rampLevel > 1.0f)
        rampLevel = 1.0f;
    return lastOutput;
}

float OBSynthVoiceLfo::next() noexcept {
    return shapedNext<kAnyShape>();
}

// next() n times with the shape fixed. The steps after the start delay run on local copies of
// the state (the output buffer could otherwise alias it, which keeps every value in memory): the
// same operations in the same order. The random shapes and the stepper read and draw their
// held values as they go and take the member steps.
template <int Shape>
void OBSynthVoiceLfo::shapedBlock(float* out, int n) noexcept {
    int i = 0;
    for (; i < n && delay > 0; ++i) {
        --delay;
        out[i] = 0.0f;
    }
    if constexpr (Shape == kRandom1 || Shape == kRandom2 || Shape == kPitchStepper) {
        for (; i < n; ++i)
            out[i] = shapedNext<Shape>();
    } else {
        // Past the fade-in of a looping LFO the ramp stays at 1 (1 + a step of 0 or more,
        // capped at 1) and its product changes nothing: the phases run one by one and the
        // values four at a time.
        if (i < n && !oneShot && !oneShotFinished && rampLevel == 1.0f && rampStep >= 0.0f) {
            steadyBlock<Shape>(out + i, n - i);
            return;
        }
        float x = phase, jump = pendingJump, ramp = rampLevel, last = lastOutput;
        bool finished = oneShotFinished;
        const float advance = step, rampAdvance = rampStep, scale = directionScale, offset = directionOffset,
                    amount = depth;
        const bool once = oneShot;
        for (; i < n; ++i) {
            float b = x + jump;
            jump = 0.0f;
            if (b >= 1.0f) {
                if (once)
                    finished = true;
                b -= 2.0f;
            }
            x = b + advance;
            if (!finished) {
                last = (shapedValue<Shape>(b) * scale + offset) * amount * ramp;
                ramp += rampAdvance;
                if (ramp > 1.0f)
                    ramp = 1.0f;
            }
            out[i] = last;
        }
        // The locals must go back to the members, or the next step or block would repeat this
        // one's phases.
        phase = x;
        pendingJump = jump;
        rampLevel = ramp;
        lastOutput = last;
        oneShotFinished = finished;
    }
}

namespace {

using Halvern::Dsp::FloatLanes;
typedef int32_t LfoMaskLanes __attribute__((vector_size(16)));

// shapedValue of four phases (the shapes without held values).
template <int Shape>
inline FloatLanes shapeLanes(FloatLanes b) noexcept {
    // Clearing the sign bit of each lane gives the absolute value, as std::fabs does in the scalar
    // form.
    const FloatLanes magnitude = reinterpret_cast<FloatLanes>(reinterpret_cast<LfoMaskLanes>(b) & 0x7FFFFFFF);
    const FloatLanes zero{}, one = zero + 1.0f;
    if constexpr (Shape == OBSynthVoiceLfo::kSine)
        return 0.5f - 2.0f * b * (1.0f - magnitude);
    else if constexpr (Shape == OBSynthVoiceLfo::kTriangle)
        return 1.0f - magnitude;
    else if constexpr (Shape == OBSynthVoiceLfo::kRampUp)
        return (b + 1.0f) * 0.5f;
    else if constexpr (Shape == OBSynthVoiceLfo::kRampDown)
        return 1.0f - (b + 1.0f) * 0.5f;
    else if constexpr (Shape == OBSynthVoiceLfo::kSquare)
        return b < 0.0f ? zero : one;
    else
        return zero + 0.5f;
}

} // namespace

// Fills chunks in two passes, phases first and values second. The phase is a running float sum, so
// start + i * step would round differently from next(); only the values can be worked out in
// parallel. Delay, one-shot and ramp are ignored here, which holds only under the conditions
// shapedBlock checks before the call.
template <int Shape>
void OBSynthVoiceLfo::steadyBlock(float* out, int n) noexcept {
    constexpr int kChunk = 64;
    float x = phase, jump = pendingJump, last = lastOutput;
    const float advance = step, scale = directionScale, offset = directionOffset, amount = depth;
    for (int at = 0; at < n; at += kChunk) {
        const int m = n - at < kChunk ? n - at : kChunk;
        alignas(16) float phases[kChunk];
        alignas(16) float values[kChunk];
        for (int i = 0; i < m; ++i) {
            float b = x + jump;
            jump = 0.0f;
            if (b >= 1.0f)
                b -= 2.0f;
            x = b + advance;
            phases[i] = b;
        }
        // With 13 samples left, phases 13..15 become 0 so that the last group of four reads no
        // uninitialised floats. As 64 is a multiple of 4, the padding stays inside the arrays, and
        // only m values are copied out.
        for (int i = m; i < (m + 3) / 4 * 4; ++i)
            phases[i] = 0.0f;
        for (int i = 0; i < m; i += 4) {
            FloatLanes b;
            std::memcpy(&b, phases + i, sizeof b);
            const FloatLanes v = (shapeLanes<Shape>(b) * scale + offset) * amount;
            std::memcpy(values + i, &v, sizeof v);
        }
        std::memcpy(out + at, values, sizeof(float) * static_cast<std::size_t>(m));
        last = values[m - 1];
    }
    phase = x;
    pendingJump = jump;
    lastOutput = last;
}

void OBSynthVoiceLfo::nextBlock(float* out, int n) noexcept {
    // The shape is passed as a type, so its value is a constant that can select the shapedBlock
    // instance.
    auto run = [this, out, n](auto shape) { shapedBlock<decltype(shape)::value>(out, n); };
    switch (shape) {
    case kSine: run(std::integral_constant<int, kSine>{}); break;
    case kTriangle: run(std::integral_constant<int, kTriangle>{}); break;
    case kRampUp: run(std::integral_constant<int, kRampUp>{}); break;
    case kRampDown: run(std::integral_constant<int, kRampDown>{}); break;
    case kSquare: run(std::integral_constant<int, kSquare>{}); break;
    case kRandom1: run(std::integral_constant<int, kRandom1>{}); break;
    case kRandom2: run(std::integral_constant<int, kRandom2>{}); break;
    case kPitchStepper: run(std::integral_constant<int, kPitchStepper>{}); break;
    // Any other index, even -1, becomes 8, which gives the constant 0.5 of shapeValue's default
    // case.
    default: run(std::integral_constant<int, 8>{}); break;
    }
}

} // namespace Vantor::Q6Z::OBSynth
