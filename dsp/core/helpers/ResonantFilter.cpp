/*
 * Turns a cutoff, a resonance and a mode into the one coefficient set shared by the eight stages
 * of the block, and selects which stage fields the output pointers read. The coefficients depend
 * on the mode, but setMode does not recompute them, so a mode change needs a new
 * setCutoffAndResonance call. That call also reads the stages' present state, so the same
 * arguments can give different damping.
 */
#include "dsp/core/helpers/ResonantFilter.h"

#include <algorithm>

namespace Vantor::Q6Z {

void ResonantFilter::setMode(int mode) noexcept {
    if (mode == block.mode)
        return;
    block.mode = mode;
    for (StageChain8::Channel& c : block.channels) {
        switch (mode) {
        case 6:
            c.output = &c.accumulator;
            c.second = &c.previous;
            break;
        case 0:
            c.output = &c.extra[kAux1];
            c.second = &c.low;
            break;
        default:
            c.output = &c.low;
            c.second = &c.low;
            break;
        }
    }
}

void ResonantFilter::setCutoffAndResonance(float cutoff, float resonance) noexcept {
    const int mode = block.mode;
    const float w = cutoff * 3.1415927f;
    // The cubic approximates 2 sin(w / 2); at w = 2.5 both branches give about 1.85, so the curve
    // has no jump.
    float g = w < 2.5f ? w - 0.0416f * w * w * w : w - 0.65f;

    const float u = 1.0f - std::clamp(resonance, 0.0f, 1.0f);
    const float t = mode == 0 ? 4.4f : 3.2f;
    // Resonance 0 gives 1.5 in every mode and resonance 1 gives 0; at 0.5 it is about 0.51 in mode
    // 0 and 0.39 otherwise.
    float damping = (t - (t - 1.0f) * u) * 1.5f * u * u * u;

    // Energy guard: near self-oscillation the damping follows the energy stored in the stages.
    // The scan stops at the first stage at rest.
    if (damping < 0.2f) {
        const auto energy = [this](int i) {
            const StageChain8::Channel& c = block.channels[static_cast<size_t>(i)];
            return c.low * c.low + c.band * c.band;
        };
        // Stages 0 and 1 always count; the loop looks one stage ahead, so i = 6 covers the last
        // one.
        float e = std::max(energy(0), energy(1));
        for (int i = 1; i <= 6; ++i) {
            if (energy(i) == 0.0f)
                break;
            e = std::max(e, energy(i + 1));
        }
        // Positive only for energy above 1: e = 5 gives 0.2. The guard rises at once, up to 1, but
        // falls by a fifth of the gap per call, so its release depends on how often this runs.
        const float level = 0.05f * e - 0.05f;
        float& guard = block.dampingFloor;
        if (level > guard)
            guard = std::min(level, 1.0f);
        else
            guard += (level - guard) * 0.2f;
        if (guard > damping)
            damping = guard;
    }

    // Stability: above the limit the damping moves toward a safe value and g is capped.
    const float limit = 1.95f - 0.8f * damping;
    if (g > limit) {
        // For example, mode 6 with damping 1.5 has limit 0.75; g = 1.85 exceeds it by more than 1,
        // so damping becomes 0.25 and g is capped at 1.75.
        const float safe = (mode == 0 || mode == 1) ? 0.72f : 0.25f;
        damping += (safe - damping) * std::min(1.0f, g - limit);
        const float cap = 1.95f - 0.8f * damping;
        if (g > cap)
            g = cap;
    }

    float m = g;
    // Both factors are 1 at damping 1, so m leaves g without a jump; at 1.5 they are 0.45 and
    // 0.75.
    if (mode >= 0 && mode <= 2 && damping > 1.0f)
        m = mode == 0 ? g * (2.1f - 1.1f * damping) : g * (1.5f - 0.5f * damping);

    block.f = g;
    block.k = m;
    block.q = damping;
    block.s = std::min(g, 1.0f);
}

} // namespace Vantor::Q6Z
