#pragma once
// Vantor::Q6Z::DiffusionChain: a reverb kernel of ten allpass sections laid end to end on one
// circular buffer of two seconds. The section delays form a geometric progression that sums to
// the spacing T (the first section is the longest), the section gains run linearly from a first
// to a last level, and the first section's output is damped by a first-order low-pass and
// high-pass. Besides the chain output it delivers a tap interpolated between two adjacent section
// outputs, so that an owner can glide a tap along the chain.
//
// The write position and the ten read positions move down the buffer in lockstep (a
// DescendingTaps set of eleven, in the order write, then the reads from the shortest offset to
// T), so only the lowest one is tested for wrapping each sample.
//
// Threading: owned by one reverb and used on its processing thread; setSampleRate (which may
// allocate) runs while the owner is not processing; process is noexcept and allocation-free.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/reverbs/DescendingTaps.h"

namespace Vantor::Q6Z {

class DiffusionChain {
public:
    static constexpr int kSections = 10;

    DiffusionChain() noexcept;

    // Sizes the buffer to two seconds (+1 sample), clears it, moves the write position to 0 and
    // redesigns both damping sections with their state cleared. Call setTapSpacing after it.
    void setSampleRate(float rate);
    // seconds: the chain's whole delay T, at most the buffer (two seconds; longer and negative
    // times are clamped); spread in (0, 1]: the ratio of the first section's delay to T is
    // spread^(9/13). The flag is accepted for callers that pass one and not used.
    void setTapSpacing(float seconds, float spread, bool unusedFlag = false) noexcept;
    void setTapLevels(float first, float last) noexcept;
    // From 20 kHz on the low-pass stays at 20 kHz and blends toward pass-through (fully at 30 kHz).
    void setHighCut(float hz) noexcept;
    // That high cut designed into any first-order section (the owner's own damping sections).
    static void designHighCut(SmoothedBiquad& section, bool reset, float hz, float sampleRate) noexcept;
    void setLowCut(float hz) noexcept;
    // p in [0, 9): the tap output blends the section outputs trunc(p) and trunc(p) + 1.
    void setTapPosition(float p) noexcept;
    void process(float x, float* out, float* tapOut) noexcept;
    // The damping's magnitude at f, a fraction of the sample rate.
    float magnitudeAt(float f) const noexcept;

    // Introspection for tests and owners.
    int32_t writePosition() const noexcept { return positions[0]; }
    // Read position of section k's input offset (k = 0: the first section, offset T·q⁹).
    int32_t readPosition(int section) const noexcept { return positions[1 + section]; }
    int32_t maximumIndex() const noexcept { return positions.lastIndex(); }
    float sectionGain(int section) const noexcept { return gains[static_cast<size_t>(section)]; }
    const SmoothedBiquad& lowPass() const noexcept { return lowPassSection; }

private:
    SmoothedBiquad lowPassSection, highPassSection;
    std::vector<float> buffer;
    DescendingTaps positions;
    float highPassHz = 100.0f;
    float lowPassHz = 20000.0f;
    float blend = 0.0f;
    float sampleRate = 44100.0f;
    int tapA = 5, tapB = 6;
    float tapFraction = 0.0f;
    std::array<float, kSections> gains{};
};

} // namespace Vantor::Q6Z
