/*
 * Renders a mono signal to two channels by reading one circular line at two moving delays. For
 * each sample the LFO advances, the shaped input is written at writeIndex, both taps are read
 * relative to that cell, and only then does writeIndex move on. setMode changes targets only;
 * process glides the working depth, delays and wet level towards them, while prepare and
 * processNoiseOnly jump straight to them. prepare has to run before audio, since the line's size,
 * the filter coefficient and the delays in samples all depend on the rate.
 */
#include "dsp/effects/modulation/TwoModeChorusKernel.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

struct ModeSetting {
    float rate;     // Hz
    float depth;
    float shortest; // scale of 1.66 ms
    float longest;  // scale of 5.35 ms
};

constexpr ModeSetting kTwoModeSettings[4] = {
    {0.0f, 0.0f, 0.0f, 0.0f}, // both off: nothing changes
    {0.513f, 1.0f, 1.0f, 1.0f},
    {0.863f, 1.0f, 1.0f, 1.0f},
    {9.75f, 0.25f, 0.5f, 0.681f},
};

// Single-precision (x + 1) - 1: flushes magnitudes below about 3e-8 to zero (IEEE arithmetic
// keeps the compiler from folding it; the build never uses fast-math).
inline float flushed(float x) noexcept { return (x + 1.0f) - 1.0f; }

// Moves the state by the share c of its distance to the input. Flushing the result lets a decaying
// filter reach exact zero instead of lingering in denormal numbers, which can be slow to compute.
inline float onePole(float state, float input, float c) noexcept { return flushed(state + (input - state) * c); }

} // namespace

void TwoModeChorusKernel::prepare(float sampleRate, float inverse) {
    rate = sampleRate;
    inverseRate = inverse;
    const float f = 20000.0f * inverseRate;
    // One-pole coefficient for a 20 kHz corner, with 0.15915494 as 1/(2π). At 44.1 kHz f is 0.4535
    // and c about 0.74; c stays below 1 at any positive rate, so the filters cannot overshoot.
    c = f / (0.15915494f + f);
    stage1 = stage2 = 0.0f;
    stage3[0] = stage3[1] = stage4[0] = stage4[1] = 0.0f;
    phase = 0.0f;
    on = mode != 0 ? 1.0f : 0.0f;
    // A mode kept from before is converted to the new rate, and the working values jump to their
    // targets so that playback does not open with a delay glide.
    if (mode != 0) {
        setMode(mode);
        depth = targetDepth;
        shortest = targetShortest;
        longest = targetLongest;
    }
    // Starts settled: with both switches off the wet level is 0 at once. (Starting from the
    // dry/wet value instead would run the chorus on the left channel with up to 1.75 times
    // gain for the first 10 ms after every prepare, which the engine does at each voice start.)
    wet = settledWet();
    // Written as a negated comparison so that a NaN rate also ends up without a line.
    if (!(sampleRate >= 1.0f)) {
        line.clear(); // no line: process leaves the block as it came
    } else {
        // Room for the longest delay of 5.35 ms plus 16 spare cells: at 44.1 kHz, 235.9 + 16 gives
        // 251 cells.
        line.assign(static_cast<size_t>(0.00535f * sampleRate + 16.0f), 0.0f);
    }
    writeIndex = 0;
}

// The mask keeps the table index within 0 to 3. Switching to mode 0 leaves the targets and LFO
// step alone, so the old sweep carries on while the wet level fades out.
void TwoModeChorusKernel::setMode(int32_t newMode) noexcept {
    mode = newMode & 3;
    on = mode != 0 ? 1.0f : 0.0f;
    if (mode == 0)
        return;
    const ModeSetting& m = kTwoModeSettings[mode];
    // The phase spans 2 units per cycle, hence the factor 2.
    increment = m.rate * 2.0f * inverseRate;
    targetDepth = m.depth;
    targetShortest = 0.00166f * rate * m.shortest;
    targetLongest = 0.00535f * rate * m.longest;
}

// The phase runs from -1 to 1 and its magnitude forms a triangle from 0 to 1. The curve p(3 - p)/2
// keeps both end points but bends the slopes: 0.5 becomes 0.625. A single subtraction is enough to
// wrap as long as the increment is below 2.
float TwoModeChorusKernel::advanceLfo() noexcept {
    phase += increment;
    if (phase >= 1.0f)
        phase -= 2.0f;
    const float p = std::fabs(phase);
    return p * (3.0f - p) * 0.5f;
}

void TwoModeChorusKernel::writeInput(float x) noexcept {
    // Rational approximation of tanh: 0.5 gives about 0.466, 1 gives 0.778 and 3 gives exactly 1.
    // Larger inputs are not clamped and rise slowly past 1.
    const float y = x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
    stage1 = onePole(stage1, y, c);
    stage2 = onePole(stage2, stage1, c);
    line[static_cast<size_t>(writeIndex)] = stage2;
}

// Delays count back from the cell just written, so this must run after writeInput and before
// writeIndex advances. As s rises the left delay grows and the right one shrinks by the same
// amount. With 251 cells, writeIndex 10 and a delay of 73.2, the position is -63.2 + 251 = 187.8,
// which blends cells 187 and 188 with weights 0.2 and 0.8.
TwoModeChorusKernel::Taps TwoModeChorusKernel::readTaps(float s) noexcept {
    const auto n = static_cast<int32_t>(line.size());
    const float span = longest - shortest;
    lastLeft = shortest + depth * s * span;
    lastRight = shortest + depth * (1.0f - s) * span;
    const auto read = [&](float d) noexcept {
        float position = static_cast<float>(writeIndex) - d;
        if (position < 0.0f)
            position += static_cast<float>(n);
        // Guards a delay beyond the line (or not finite): the read stays inside it.
        if (!(position >= 0.0f && position < static_cast<float>(n)))
            position = 0.0f;
        auto i0 = static_cast<int32_t>(position);
        const float frac = position - static_cast<float>(i0);
        if (i0 >= n)
            i0 = 0;
        const int32_t i1 = i0 + 1 >= n ? 0 : i0 + 1;
        const float v0 = line[static_cast<size_t>(i0)];
        return v0 + frac * (line[static_cast<size_t>(i1)] - v0);
    };
    return {read(lastLeft), read(lastRight)};
}

void TwoModeChorusKernel::glideDelays(float k) noexcept {
    shortest += (targetShortest - shortest) * k;
    longest += (targetLongest - longest) * k;
}

void TwoModeChorusKernel::feedSilence(int frames) noexcept {
    if (line.empty())
        return;
    const auto n = static_cast<int32_t>(line.size());
    for (int i = 0; i < frames; ++i) {
        line[static_cast<size_t>(writeIndex)] = 0.0f;
        if (++writeIndex >= n)
            writeIndex = 0;
    }
}

void TwoModeChorusKernel::process(const float* input, float* left, float* right, int frames, const float* noise,
                                  float level) noexcept {
    if (line.empty())
        return;
    const auto n = static_cast<int32_t>(line.size());
    const float e = settledWet();
    // Glides of 0.1 s (depth, delays) and 10 ms (wet); at most a full step at very low rates.
    const float k = std::min(1.0f, 10.0f * inverseRate);
    const float wetStep = std::min(1.0f, 100.0f * inverseRate);
    // The exact comparison works because the snap at the end of a block sets wet to its goal once
    // it is within 1e-6. In this state the outputs are not touched.
    if (wet == e && mode == 0) {
        for (int i = 0; i < frames; ++i) {
            advanceLfo();
            writeInput(noise != nullptr ? input[i] + noise[i] * level : input[i]);
            if (++writeIndex >= n)
                writeIndex = 0;
            glideDelays(k);
        }
        // Cleared so that the tap filters do not release an old signal when a mode is switched on
        // again.
        stage3[0] = stage3[1] = stage4[0] = stage4[1] = 0.0f;
    } else {
        for (int i = 0; i < frames; ++i) {
            // Taken before the outputs are written, since input and left may be the same buffer.
            const float x = noise != nullptr ? input[i] + noise[i] * level : input[i];
            const float s = advanceLfo();
            writeInput(x);
            const Taps taps = readTaps(s);
            depth += (targetDepth - depth) * k;
            glideDelays(k);
            wet += (e - wet) * wetStep;
            stage3[0] = onePole(stage3[0], taps.left, c);
            stage4[0] = onePole(stage4[0], stage3[0], c);
            stage3[1] = onePole(stage3[1], taps.right, c);
            stage4[1] = onePole(stage4[1], stage3[1], c);
            const float dry = 1.0f - wet;
            // The gain rises with the wet level: 1 at wet 0, about 1.656 at 0.5 and 1.75 at 1.
            const float g = 1.75f - 0.75f * dry * dry * dry;
            left[i] = ((stage4[0] - x) * wet + x) * g;
            right[i] = ((stage4[1] - x) * wet + x) * g;
            if (++writeIndex >= n)
                writeIndex = 0;
        }
    }
    const auto snap = [](float& value, float to) noexcept {
        if (std::fabs(to - value) < 1e-6f)
            value = to;
    };
    snap(wet, e);
    snap(depth, targetDepth);
    snap(shortest, targetShortest);
    snap(longest, targetLongest);
}

void TwoModeChorusKernel::processNoiseOnly(float* left, float* right, int frames, const float* noise,
                                           float level) noexcept {
    if (line.empty())
        return;
    const float e = settledWet();
    // No glide here: the level, depth and delays take their final values at once, so a later
    // process call starts out settled.
    wet = e;
    depth = targetDepth;
    shortest = targetShortest;
    longest = targetLongest;
    if (mode == 0)
        return;
    const auto n = static_cast<int32_t>(line.size());
    for (int i = 0; i < frames; ++i) {
        const float x = noise[i] * level;
        const float s = advanceLfo();
        writeInput(x);
        const Taps taps = readTaps(s);
        stage3[0] = onePole(stage3[0], taps.left, c);
        stage4[0] = onePole(stage4[0], stage3[0], c);
        stage3[1] = onePole(stage3[1], taps.right, c);
        stage4[1] = onePole(stage4[1], stage3[1], c);
        left[i] = (stage4[0] - x) * e + x;
        right[i] = (stage4[1] - x) * e + x;
        if (++writeIndex >= n)
            writeIndex = 0;
    }
}

} // namespace Vantor::Q6Z
