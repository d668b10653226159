#pragma once
// Vantor::Q6Z::ResonantFilter: the library's resonant state-variable filter over its eight-stage
// state block (StageChain8). One set of coefficients drives eight independent stages (one per
// channel, or several in cascade). The mode picks the resonance curve and the stage field each
// stage's two output pointers select:
//   mode 1 (after a reset): low / low;
//   mode 6: smoothed high / previous input (the high-pass users);
//   mode 0: aux 1 / low (the diode clipper, whose own post-filter writes aux 1 and aux 2).
// Modes the table does not name keep mode 1's wiring.
//
// In the block, f is the band integrator coefficient g, k the low integrator coefficient m, q the
// damping, s the output smoother term h and dampingFloor the energy guard; aux 1 and aux 2 are the
// stage's second and third extra words (the ones a reset clears).
//
// Threading: plain data owned by one effect and used on its processing thread; every operation
// is noexcept and allocation-free.

#include "dsp/core/helpers/StageChain8.h"

namespace Vantor::Q6Z {

class ResonantFilter {
public:
    static constexpr int kAux1 = 1;
    static constexpr int kAux2 = 2;

    ResonantFilter() noexcept = default;
    ResonantFilter(const ResonantFilter&) = delete;
    ResonantFilter& operator=(const ResonantFilter&) = delete;

    // Mode 1, energy guard 1e-8, every stage cleared and pointed at its low state; the
    // coefficients stay.
    void reset() noexcept { block.reset(); }
    // Rewires both pointers of all stages when the mode differs; the present mode changes nothing.
    void setMode(int mode) noexcept;
    // cutoff: a fraction a with a·π the angle before prewarping; resonance 0..1. Raises the
    // damping through the energy guard when the stages ring, and keeps g inside its stability
    // limit.
    void setCutoffAndResonance(float cutoff, float resonance) noexcept;
    // One sample through stage `stage`; answers what the stage's output pointer selects.
    float tick(int stage, float x) noexcept { return block.step(stage, x); }

    StageChain8::Channel& stage(int index) noexcept { return block.channels[static_cast<size_t>(index & 7)]; }
    const StageChain8::Channel& stage(int index) const noexcept {
        return block.channels[static_cast<size_t>(index & 7)];
    }
    int mode() const noexcept { return block.mode; }
    float g() const noexcept { return block.f; }
    float m() const noexcept { return block.k; }
    float damping() const noexcept { return block.q; }
    float h() const noexcept { return block.s; }
    float energyGuard() const noexcept { return block.dampingFloor; }

private:
    StageChain8 block;
};

} // namespace Vantor::Q6Z
