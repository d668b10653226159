#pragma once
// The pieces of the granulator's sound that its module and voice share: the stereo ring
// buffer both of the voice's buffers (and the module's restored loop) are, the grain
// envelope, the soft clipper of the feedback path and the record of one sounding grain.
//
// Threading: plain data and pure functions. A ring buffer is resized only on the main thread
// (with processing held when a voice owns it); the audio thread reads, writes and clears it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Dvk::Fx {

// A pair of equal-length sample arrays with one write position.
struct StereoRingBuffer {
    int32_t writeIndex = 0;
    std::vector<float> left;
    std::vector<float> right;

    size_t size() const noexcept { return left.size(); }
    // n samples per channel: the same length clears both channels; another keeps the samples
    // that fit and fills the rest with 0. The write position goes back to 0 either way.
    // Allocates when growing (main thread).
    void resize(size_t n) {
        if (left.size() == n) {
            clear();
            return;
        }
        left.resize(n, 0.0f);
        right.resize(n, 0.0f);
        writeIndex = 0;
    }
    // Every sample 0 and the write position 0; never allocates.
    void clear() noexcept {
        for (float& x : left)
            x = 0.0f;
        for (float& x : right)
            x = 0.0f;
        writeIndex = 0;
    }
    // Moves the write position on by one, back to 0 at the end.
    void advance() noexcept {
        if (++writeIndex >= static_cast<int32_t>(left.size()))
            writeIndex = 0;
    }
};

// The envelope of a grain at x in [0, 1): skew bends the time axis, sustain (0 .. 0.99) is the
// flat top, shape (-1 .. 1) bows the ramps; inverseSustainSpan is 1 / (sustain - 1).
inline float grainEnvelope(float x, float skew, float sustain, float shape, float inverseSustainSpan) noexcept {
    const float w = x + skew * x * (1.0f - x);
    float t = 2.0f * w - 1.0f;
    t = t < 0.0f ? -t : t;
    const float e = t < sustain ? 1.0f : (t - 1.0f) * inverseSustainSpan;
    return e + shape * e * (1.0f - e);
}

// y (1 - 4/27 y^2), which meets +-1 at +-1.5 with zero slope, and +-1 beyond.
inline float granulatorSoftClip(float y) noexcept {
    if (y > 1.5f)
        return 1.0f;
    if (y < -1.5f)
        return -1.0f;
    return y * (1.0f - (4.0f / 27.0f) * y * y);
}

// One sounding grain.
struct Grain {
    float position = 0.0f;     // read position in the grain buffer, wrapped when read
    float increment = 1.0f;    // per output sample; negative when reversed
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    int32_t delay = 0;         // silent samples before the first output
    float phaseEnd = 1.0f;
    float phaseStep = 0.0f;    // 2 / grain length (0 for a length of 0)
    float phase = -1.0f;       // envelope phase, -1 at the first sample towards 1
    int32_t remaining = 0;     // output samples still to produce
    float fadeTarget = 1.0f;   // the steal fade's end value
    float fadeStep = 0.0f;     // per sample while fading, else 0
    float fadeGain = 1.0f;
    int32_t fadeRemaining = 0;
    float shape = 0.0f;
    float sustain = 0.0f;
    float skew = 0.0f;
    float inverseSustainSpan = -1.0f;
};

} // namespace Dvk::Fx
