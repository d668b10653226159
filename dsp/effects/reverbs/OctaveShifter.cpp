/*
 * Each call reads two adjacent samples per head, moves the head on by two, weights their sum by
 * the head's distance from the write index, then stores the input plus feedback and moves the
 * write index by one. Until resize has given the ring a size, output returns 0.
 */
#include "dsp/effects/reverbs/OctaveShifter.h"

#include <algorithm>
#include <cstdlib>

namespace Vantor::Q6Z {

void OctaveShifter::resize(int32_t n) {
    n = std::max(n, 4);
    if (ring.size() == static_cast<size_t>(n))
        return;
    ring.assign(static_cast<size_t>(n), 0.0f);
    const auto size = static_cast<uint64_t>(n);
    write = 0;
    heads = {1, size / 4, size / 2, 3 * size / 4};
    scale = 2.0f / static_cast<float>(n);
}

void OctaveShifter::clear() noexcept {
    std::fill(ring.begin(), ring.end(), 0.0f);
}

float OctaveShifter::output(float x, float fb) noexcept {
    if (ring.empty())
        return 0.0f;
    const auto n = static_cast<uint64_t>(ring.size());
    const auto halfSize = static_cast<int32_t>(n / 2);
    float sum = 0.0f;
    for (uint64_t& head : heads) {
        const uint64_t second = head + 1 == n ? 0 : head + 1;
        const float s = ring[head] + ring[second];
        head = (head + 2) % n;
        const int32_t dist = std::abs(static_cast<int32_t>(head - write));
        // Takes the shorter way round: with n = 8, a distance of 6 becomes 2, a gain of 0.5.
        const int32_t window = dist < halfSize ? dist : static_cast<int32_t>(n) - dist;
        sum += static_cast<float>(window) * scale * s;
    }
    const float y = 0.25f * sum;
    ring[write] = x + fb * y;
    write = write + 1 == n ? 0 : write + 1;
    return y;
}

} // namespace Vantor::Q6Z
