/*
 * Sums windowed grains that reread a recorded ring at another speed, then writes the input plus
 * feedback into it. process renders a grain, restarts it when its phase reaches 1 and stores the
 * new sample last, so the reads see the ring as earlier calls left it. Size the ring and set the
 * grain length before restartGrains, because the start points are computed from both.
 */
#include "dsp/effects/reverbs/GrainShifter.h"

#include <algorithm>

#include "dsp/core/base/Q6Random.h"

namespace Vantor::Q6Z {

void GrainShifter::resize(int32_t n) {
    n = std::max(n, 2);
    // An unchanged size keeps the old samples, so silence needs a separate clear.
    if (ring.size() != static_cast<size_t>(n))
        ring.assign(static_cast<size_t>(n), 0.0f);
    if (write >= static_cast<uint64_t>(n))
        write = 0;
    // Grains keep no position past the ring: a shrunk ring moves them to its start until they
    // are restarted.
    for (Grain& g : grains)
        if (g.position >= static_cast<float>(n))
            g.position = 0.0f;
}

void GrainShifter::clear() noexcept {
    std::fill(ring.begin(), ring.end(), 0.0f);
}

void GrainShifter::setGrainLength(float ms, float rate) noexcept {
    length = std::max<uint64_t>(static_cast<uint64_t>(ms * rate * 0.001f), 1);
    increment = 1.0f / static_cast<float>(length);
    spread = static_cast<uint64_t>(rate * 10.0f * 0.001f);
}

void GrainShifter::restart(Grain& grain) noexcept {
    const auto n = static_cast<int32_t>(ring.size());
    const float r1 = fastRandomUnipolar();
    const auto base = static_cast<int32_t>(write + length);
    const auto back = static_cast<int32_t>(static_cast<float>(length) * pitchRatio + 1.0f);
    const float r2 = fastRandomUnipolar();
    // The minimum keeps j inside the ring even if r2 × n reaches n. For write = 0 and length =
    // 480, ratio 2 starts at 480 - 961 - j, wrapped upward, and ratio 0.5 at 480 - 241 + j,
    // wrapped downward.
    const auto j = std::min(static_cast<int32_t>(r2 * static_cast<float>(n)), n - 1);
    int32_t start = base - back;
    if (pitchRatio >= 1.0f) {
        start -= j;
        while (start < 0)
            start += n;
    } else {
        start += j;
        while (start >= n)
            start -= n;
    }
    grain.position = static_cast<float>(start);
    grain.phase = 0.0f;
    grain.startDelay = static_cast<uint64_t>(r1 * static_cast<float>(spread));
    grain.increment = increment;
    grain.ratio = pitchRatio;
    grain.skew = skew;
    grain.gain = gain;
}

void GrainShifter::restartGrains() noexcept {
    if (ring.empty())
        return;
    for (Grain& g : grains)
        restart(g);
}

float GrainShifter::renderGrain(Grain& grain) noexcept {
    const auto n = static_cast<float>(ring.size());
    if (grain.startDelay > 0) {
        --grain.startDelay;
        grain.position += grain.ratio;
        if (grain.position >= n)
            grain.position -= n;
        return 0.0f;
    }
    const float p = grain.phase, s = grain.skew;
    // Runs from 0 to 1 along with p: a skew of 0.5 gives t = p, 0 gives 2p - p² with an early
    // peak, and 1 gives p² with a late one.
    const float t = (2.0f - p) * (1.0f - s) * p + s * p * p;
    const float bell = 4.0f * t * (1.0f - t);
    const float window = std::min(grain.gain * bell * bell, 1.0f);
    grain.phase += grain.increment;
    const auto i = static_cast<size_t>(grain.position);
    const float a = ring[i];
    const float b = i + 1 == ring.size() ? ring[0] : ring[i + 1];
    const float f = grain.position - static_cast<float>(i);
    grain.position += grain.ratio;
    if (grain.position >= n)
        grain.position -= n;
    return window * (a + f * (b - a));
}

float GrainShifter::process(float x, float fb) noexcept {
    if (ring.empty())
        return 0.0f;
    float sum = 0.0f;
    for (Grain& g : grains) {
        const float y = renderGrain(g);
        if (g.phase >= 1.0f)
            restart(g);
        sum += y;
    }
    const float out = 0.25f * sum;
    // The feedback takes the quarter sum, which is half the level returned below.
    ring[write] = x + fb * out;
    write = write + 1 == ring.size() ? 0 : write + 1;
    return 2.0f * out;
}

} // namespace Vantor::Q6Z
