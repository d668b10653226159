#pragma once
// The building blocks of the rotary speaker voice:
//   RotaryDelayLine    a circular line with a write and a read index (never empty);
//   RotaryTriangleLfo  a triangle 0 .. 1 .. 0 whose increment carries its direction;
//   RotarySvf          a trapezoidal state-variable filter whose low-pass output is limited to
//                      [-1, 1] inside the loop.
//
// Threading: owned by one voice; `RotaryDelayLine::resize` allocates (voice construction, sample-rate
// changes with processing held), everything else runs on the audio thread.

#include <cstdint>
#include <vector>

namespace Dvk::Fx {

class RotaryDelayLine {
public:
    RotaryDelayLine() : samples(1, 0.0f) {}

    // `length` samples (at least 1): zeroed when the length is unchanged, else grown with zeros
    // or cut; both indices restart at 0. When growing fails the line keeps its length.
    void resize(int32_t length) noexcept;
    void clear() noexcept;
    int32_t length() const noexcept { return static_cast<int32_t>(samples.size()); }

    float read() const noexcept { return samples[static_cast<size_t>(readIndex)]; }
    void write(float x) noexcept { samples[static_cast<size_t>(writeIndex)] = x; }
    void advanceRead() noexcept { readIndex = readIndex + 1 == length() ? 0 : readIndex + 1; }
    void advanceWrite() noexcept { writeIndex = writeIndex + 1 == length() ? 0 : writeIndex + 1; }
    int32_t getWriteIndex() const noexcept { return writeIndex; }

    // The linearly interpolated sample `delaySamples` + 1 behind the write index (read after
    // the current sample has been written and the index advanced). The position wraps fully
    // into the line, whatever the delay.
    float tap(double delaySamples) const noexcept;

private:
    int32_t writeIndex = 0;
    int32_t readIndex = 0;
    std::vector<float> samples;
};

struct RotaryTriangleLfo {
    float phase = 0.0f;
    float increment = 0.0f;

    float step() noexcept {
        phase += increment;
        if (phase > 1.0f) {
            phase = 2.0f - phase;
            increment = -increment;
        } else if (phase < 0.0f) {
            phase = -phase;
            increment = -increment;
        }
        return phase;
    }
    // The new magnitude in the present direction (0 counts as rising).
    void setSpeed(float magnitude) noexcept { increment = increment < 0.0f ? -magnitude : magnitude; }
};

class RotarySvf {
public:
    RotarySvf() noexcept;

    // Normalised cutoff f (cycles per sample), limited to [0, 0.499]; nothing when it equals
    // the last one.
    void setCutoff(float f) noexcept;
    // Damping (1 - x)^4; nothing when x equals the last value.
    void setResonance(float x) noexcept;
    void clear() noexcept;
    // One step; answers the limited low-pass output.
    float process(float x) noexcept {
        float l = ((x * g + s1) * a3 + s2) * a2;
        l = l > 1.0f ? 1.0f : (l < -1.0f ? -1.0f : l);
        const float t = x - l;
        const float b = (g * t + s1) * a1;
        const float h = t - k * b;
        s1 = h * g + b;
        s2 = b * g + l;
        return l;
    }

    float getG() const noexcept { return g; }
    float getK() const noexcept { return k; }
    float getLastCutoff() const noexcept { return lastCutoff; }
    // Recomputations of the coefficients so far (cutoff or resonance changes that applied).
    uint32_t getDesignCount() const noexcept { return designs; }

private:
    void design() noexcept;

    float s1 = 0.0f;
    float s2 = 0.0f;
    float g = 0.0f;
    float k = 1.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float lastCutoff = 0.1f;
    float lastResonance = -1.0f;
    uint32_t designs = 0;
};

} // namespace Dvk::Fx
