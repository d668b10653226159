#pragma once
// Vantor::Q6Z::PitchInputFrontEnd: the input history every pitch-correction voice reads. Per
// input frame it sums to mono, removes everything below about 25 Hz, writes the result into a
// full-rate ring and, every fourth frame, the average of the group (smoothed twice at 1200 Hz)
// into a ring decimated by four. Both write indices count down, so ring[(index + k) mod length]
// is the sample k samples old.
//
// Threading: allocate runs while the owner is not processing; everything else runs on the
// owner's audio thread and allocates nothing.

#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {

class PitchInputFrontEnd {
public:
    // Full-rate length in samples (the decimated ring holds a quarter); reallocates only when the
    // length changes. Clears both rings.
    void allocate(int32_t fullLength);
    void setSampleRate(float sampleRate) noexcept;
    // Zeroes both rings, the smoothing states, the group of four and the write indices.
    void clear() noexcept;
    void push(float left, float right) noexcept;

    float* fullRing() noexcept { return full.data(); }
    float* decimatedRing() noexcept { return decimated.data(); }
    int32_t fullLength() const noexcept { return fullCount; }
    int32_t decimatedLength() const noexcept { return fullCount / 4; }
    int32_t fullIndex() const noexcept { return fullWrite; }
    int32_t decimatedIndex() const noexcept { return decimatedWrite; }

private:
    std::vector<float> full;      // fullCount + 2 guard floats
    std::vector<float> decimated; // fullCount / 4 + 2 guard floats
    int32_t fullCount = 0;
    int32_t fullWrite = 0;
    int32_t decimatedWrite = 0;
    float c25 = 0.0f;
    float c1200 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
    float lp1 = 0.0f, lp2 = 0.0f;
    float group[4] = {};
    int32_t grouped = 0;
};

} // namespace Vantor::Q6Z
