#pragma once
// Vantor::Q6Z::OctaveShifter: an octave-up pitch shifter of four read heads over a 0.75 s ring.
// The heads read two samples per written one, so they replay the input an octave up; each head's
// gain rises linearly from 0 at the write position to 1 half a ring away, so a head fades out as
// it overtakes the writer. Feedback writes the shifted signal back into the ring, where it climbs
// further octaves.
//
// Threading: owned by one effect; resize runs while it is not processing, output on the
// processing thread (noexcept, allocation-free).

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace Vantor::Q6Z {

class OctaveShifter {
public:
    // Sizes the ring to n samples. A new size clears it and sets the write index to 0, the heads
    // to 1, n/4, n/2 and 3n/4 and the window scale to 2/n; the same size keeps every index.
    void resize(int32_t n);
    void clear() noexcept;
    // One sample in, the shifted sample out; fb in −0.5..0.5 scales what is written back.
    float output(float x, float fb) noexcept;

    int32_t size() const noexcept { return static_cast<int32_t>(ring.size()); }
    uint64_t head(int k) const noexcept { return heads[static_cast<size_t>(k)]; }
    uint64_t writeIndex() const noexcept { return write; }

private:
    std::vector<float> ring;
    uint64_t write = 0;
    std::array<uint64_t, 4> heads{1, 0, 0, 0};
    float scale = std::numeric_limits<float>::infinity();
};

} // namespace Vantor::Q6Z
