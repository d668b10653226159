/*
 * Computes the control-rate modulation of the synth: repeating LFO shapes, the slow drift, the LFO
 * depth fade and the one-shot envelope. Each tick moves its struct by one control tick, so speeds
 * hold only if the caller ticks at the expected interval. AnaloguePolyLfo::tick turns a rate value
 * into a phase step with the sync helpers and reads analoguePolyShape, or hands over to
 * AnaloguePolyDrift for shape 6. The fade only maintains its factor; the LFO value is returned
 * without it.
 */
#include "dsp/instruments/analoguepoly/AnaloguePolyModulation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Vantor::Q6Z::AnaloguePoly {

namespace {

// Entry order must match the names in kPolySync: entry 9, "1/2T", is 4/3 beats and entry 10,
// "1/4", is 1 beat.
constexpr float kAnaloguePolySyncBeatTable[kAnaloguePolySyncCount] = {
    8.0f, 6.0f,  5.0f,        4.0f, 3.5f,   3.0f,        2.5f,  2.0f,    1.5f,        4.0f / 3.0f,
    1.0f, 0.75f, 2.0f / 3.0f, 0.5f, 0.375f, 1.0f / 3.0f, 0.25f, 0.1875f, 1.0f / 6.0f, 0.125f};

// Positions run from 0 to 499 and interpolation also reads the next entry, so index 500 must
// exist.
constexpr int kPumpEntries = 501;

// The "Pump" shape: held levels that jump low, dip and rise over the cycle.
std::array<float, kPumpEntries> buildAnaloguePolyPumpTable() noexcept {
    // Run r holds levels[r] from starts[r] up to, but not including, starts[r + 1]; the starts
    // must therefore ascend.
    static constexpr int starts[] = {12,  23,  35,  47,  58,  70,  81,  93,  105, 116, 128, 139, 151, 163,
                                     174, 186, 197, 209, 221, 232, 244, 256, 267, 279, 290, 302, 314, 325,
                                     337, 348, 360, 372, 383, 395, 406, 418, 430, 441, 453, 465, 476, 488};
    static constexpr float levels[] = {0.010343f, 0.011095f, 0.011898f, 0.012753f, 0.013665f, 0.014635f, 0.015668f,
                                       0.016767f, 0.017934f, 0.019177f, 0.020496f, 0.021898f, 0.023385f, 0.024963f,
                                       0.026636f, 0.028409f, 0.030285f, 0.032273f, 0.034378f, 0.036603f, 0.038955f,
                                       0.041441f, 0.044065f, 0.046832f, 0.049754f, 0.052834f, 0.056081f, 0.059499f,
                                       0.063098f, 0.066883f, 0.070863f, 0.075040f, 0.079431f, 0.084041f, 0.088876f,
                                       0.093945f, 0.099256f, 0.104816f, 0.110635f, 0.116713f, 0.123072f, 0.129715f};
    static_assert(std::size(starts) == std::size(levels));
    std::array<float, kPumpEntries> table{};
    // This level remains in entries 0 to 11 and in 499 and 500, which no run covers.
    table.fill(0.026254f);
    const int runs = static_cast<int>(std::size(starts));
    for (int r = 0; r < runs; ++r) {
        const int end = r + 1 < runs ? starts[r + 1] : 499;
        for (int i = starts[r]; i < end; ++i)
            table[static_cast<size_t>(i)] = levels[r];
    }
    return table;
}

const std::array<float, kPumpEntries>& analoguePolyPumpTable() noexcept {
    // Built once, on the first call, and shared by every later one.
    static const std::array<float, kPumpEntries> table = buildAnaloguePolyPumpTable();
    return table;
}

} // namespace

float analoguePolySyncBeats(int index) noexcept {
    return kAnaloguePolySyncBeatTable[std::clamp(index, 0, kAnaloguePolySyncCount - 1)];
}

int analoguePolySyncIndex(float r) noexcept {
    const float w = std::clamp(r, 0.0f, 1.0f);
    // Adding 0.5 rounds to the nearest entry: 0.524 gives 9.956 + 0.5, so index 10, one beat.
    return std::min(static_cast<int>(19.0f * w + 0.5f), kAnaloguePolySyncCount - 1);
}

// A negative counter (one aligned to a song position before 0) would take the root of a negative
// number and make the drift NaN for good: the root is taken of 0 then.
float analoguePolyDriftTarget(float counter) noexcept {
    // Folds the counter into a triangle with a period of 800: counter 500 has a = 100 and b = 500,
    // so x = 300, the same as counter 300.
    const float a = std::fmod(counter, 400.0f);
    const float b = std::fmod(counter, 800.0f);
    const float x = b > 400.0f ? 400.0f - a : a;
    // The remainder keeps only the fast-changing part of the scaled root, so neighbouring counters
    // give unrelated j in -1..1. The parabola below then maps j to 0..1.
    const float j = std::fmod(std::sqrt(std::max(x, 0.0f)) * 1000.0f, 2.0f) - 1.0f;
    return ((1.0f - std::fabs(j)) * 4.0f * j + 1.0f) * 0.5f;
}

int analoguePolyDriftInterval(float r, float sampleRate) noexcept {
    const float w = 1.0f - std::clamp(r, 0.0f, 1.0f);
    // The cube crowds the long intervals towards low rates: at 44.1 kHz, r = 0 gives 520 ticks,
    // 0.5 gives 82 and 1 gives 20.
    return static_cast<int>(sampleRate * 500.0f / 44100.0f * w * w * w + 20.0f);
}

float analoguePolyShape(int shape, float c, const float* noise, int noiseIndex) noexcept {
    switch (shape) {
    case 0: return 4.0f * c * (1.0f - std::fabs(c));
    case 1: return c >= 0.0f ? 1.0f : -1.0f;
    case 2: return c;
    case 3: return -c;
    case 4: {
        const auto& pump = analoguePolyPumpTable();
        const float i = std::clamp((c + 1.0f) * 0.5f * 499.0f, 0.0f, 499.0f);
        const int k = static_cast<int>(i);
        const float p = pump[static_cast<size_t>(k)] +
                        (pump[static_cast<size_t>(k + 1)] - pump[static_cast<size_t>(k)]) * (i - static_cast<float>(k));
        // Scales the table to about -0.42..0.5, a smaller swing than the -1..1 of the sine, square
        // and saws.
        return p * 7.709209f - 0.5f;
    }
    // The mask wraps the index only because the table size is a power of two.
    case 5: return noise != nullptr ? noise[noiseIndex & (kAnaloguePolyNoiseSize - 1)] : 0.0f;
    default: return 0.0f;
    }
}

// The step between targets goes (n - k + 1) / n of the way, k the countdown loaded with an earlier
// tick's n. A voice works n out again every tick from its modulated rate, so a faster rate after
// a slow one gives a countdown far above n: the share, clamped to 0..1 here, would otherwise
// leave -1..1 by a factor of 25 and more and jump whatever the LFO modulates (pitch by octaves).
// An interval below 1 counts as 1 (no division by 0).
float AnaloguePolyDrift::tick(int interval) noexcept {
    const int n = std::max(interval, 1);
    // A new target is drawn only when the countdown has run out. With a constant n of 4 the shares
    // are 1/4, 2/4, 3/4 and 1, so the target is reached exactly before the next is drawn.
    if (intervalCountdown < 1) {
        intervalCountdown = n;
        previous = target;
        target = analoguePolyDriftTarget(counter);
        counter += 1.0f;
    }
    const int k = intervalCountdown;
    --intervalCountdown;
    const float along = std::clamp(static_cast<float>(n - k + 1) / static_cast<float>(n), 0.0f, 1.0f);
    return 2.0f * (previous + (target - previous) * along - 0.5f);
}

void AnaloguePolyFade::start(float x) noexcept {
    if (x > 0.505f) {
        active = true;
        factor = 0.0f;
        target = 1.0f;
        // One step per millisecond tick: x = 1 gives 0.001 / 20, so 20000 ticks or 20 s.
        step = std::min(0.001f / ((x - 0.5f) * 40.0f), 1.0f);
    } else if (x < 0.495f) {
        active = true;
        factor = 1.0f;
        target = 0.0f;
        const float span = 80.0f * x * x;
        // x = 0 gives a span of 0 and takes the full step of -1, ending the fade on the first
        // tick.
        step = span > 0.0f ? std::max(-0.001f / span, -1.0f) : -1.0f;
    } else {
        active = false;
        factor = 1.0f;
        target = 1.0f;
        step = 0.0f;
    }
}

void AnaloguePolyFade::tick() noexcept {
    if (!active)
        return;
    // Landing on the target when the rest is no larger than a step prevents overshoot and ends the
    // fade.
    if (std::fabs(step) >= std::fabs(target - factor)) {
        factor = target;
        active = false;
    } else {
        factor += step;
    }
}

float AnaloguePolyLfo::tick(const AnaloguePolyLfoSettings& settings, float w, const float* noise) noexcept {
    const float r = std::clamp(w, 0.0f, 1.0f);
    // The LFO's own shape and synced fields decide here; those in settings have no effect until
    // copied in.
    if (shape == 6) {
        value = drift.tick(analoguePolyDriftInterval(r, settings.sampleRate));
        return value;
    }
    // The factor 2 is the phase span of a cycle. At 120 BPM, one beat per cycle and 1 ms ticks,
    // the step is 0.004, so 500 ticks make a cycle.
    const float step = synced ? 2.0f * (settings.tempo / 60.0f) / analoguePolySyncBeats(analoguePolySyncIndex(r)) *
                                    settings.tickSeconds
                              : 2.0f * (19.99f * r * r + 0.01f) * settings.tickSeconds;
    value = analoguePolyShape(shape, phase, noise, noiseIndex);
    phase += step;
    // Subtracting the span keeps the overshoot, so the rate does not drift. The noise index moves
    // once per cycle, which holds each S & H value for a whole cycle.
    if (phase > 1.0f) {
        phase -= 2.0f;
        noiseIndex = (noiseIndex + 1) % kAnaloguePolyNoiseSize;
    }
    return value;
}

void AnaloguePolyEnv3::start(const AnaloguePolyEnv3Settings& settings) noexcept {
    t = 0.0f;
    // The destination is latched here; a change in the settings reaches this envelope only at its
    // next start.
    destination = settings.destination;
    if (settings.attackMs <= 0.0f) {
        stage = 1;
        output = 0.0f;
    } else {
        stage = 0;
        output = settings.start;
    }
    std::fill(std::begin(outputs), std::end(outputs), 0.0f);
}

void AnaloguePolyEnv3::release() noexcept {
    stage = 2;
    t = 0.0f;
    // The release slope starts from this value, so entering it from either earlier stage causes no
    // jump.
    releaseValue = output;
}

void AnaloguePolyEnv3::tick(const AnaloguePolyEnv3Settings& s) noexcept {
    if (stage == 0) {
        t += 1.0f / std::max(s.attackMs, 1e-6f);
        // The two halves meet at start / 6 when t = 0.5, and the second reaches 0 at t = 1.
        output = t < 0.5f ? s.start / (10.0f * t + 1.0f) : s.start * (1.0f / 3.0f - t / 3.0f);
        if (t >= 1.0f) {
            stage = 1;
            t = 0.0f;
        }
    } else if (stage == 1) {
        // A hold time this long means a flat slope, with the output at 0.
        if (s.holdTicks >= 30000.0f) {
            output = 0.0f;
        } else {
            const float rise = 0.075f * (std::exp(t) - 1.0f);
            output = s.holdFalling ? -rise : rise;
            // Stopping t near 20 keeps exp(t) finite; a float would overflow near 88.
            if (std::fabs(t) < 20.0f)
                t += 1.0f / s.holdTicks;
        }
    } else if (s.releaseTicks < 10000.0f) {
        // From 10000 ticks up this branch is skipped and the output stays at its value on release,
        // unlike a flat hold, which gives 0.
        const float rise = 0.075f * (std::exp(t) - 1.0f);
        output = s.releaseFalling ? releaseValue - rise : releaseValue + rise;
        if (std::fabs(t) < 20.0f)
            t += 1.0f / s.releaseTicks;
    }
    std::fill(std::begin(outputs), std::end(outputs), 0.0f);
    const float o = output;
    switch (destination) {
    case 1: outputs[kEnv3Pitch] = 4.0f * o; break;
    case 2: outputs[kEnv3Osc2Pitch] = 4.0f * o; break;
    case 3: outputs[kEnv3Lfo1Rate] = o; break;
    case 4: outputs[kEnv3Lfo2Rate] = o; break;
    case 5: outputs[kEnv3QuadDetune] = 2.0f * o; break;
    case 6: outputs[kEnv3Osc1Shape] = 2.0f * o; break;
    case 7: outputs[kEnv3Osc2Shape] = 2.0f * o; break;
    // Level offsets stop at -1 on a falling slope but have no upper limit here.
    case 8: outputs[kEnv3Osc1Level] = std::max(-1.0f, o); break;
    case 9: outputs[kEnv3Osc2Level] = std::max(-1.0f, o); break;
    case 10: outputs[kEnv3RingLevel] = std::max(-1.0f, o); break;
    default: break;
    }
}

} // namespace Vantor::Q6Z::AnaloguePoly
