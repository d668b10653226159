#pragma once
// Vantor::Q6Z matrix row kernels: what one modulation-matrix row does to its destination once
// per control tick. Additive kernels (operators 33..50) add to the destination; level kernels
// (modes 1..4, and operators as mode 256 + op or 512 + op) multiply it by a factor clamped at 0.
// The synthesizer fills a ModRowProcessor per row and voice and installs the kernel.
//
// Threading: the kernels run on the owner's processing thread; they allocate and lock nothing.
// "Drift" draws from the library's per-thread fast random generator.

#include <cstdint>

namespace Vantor::Q6Z {

struct ModRowProcessor;
using ModRowKernel = void (*)(ModRowProcessor&) noexcept;

struct ModRowProcessor {
    ModRowKernel kernel = nullptr; // null: a plain row, applied by the synthesizer
    const float* source = nullptr;
    const float* modifier = nullptr;
    float k = 0.0f;
    float a = 0.0f;
    float* destination = nullptr;
    float z1 = 0.0f;
    float z2 = 0.0f;
    float b = 0.0f;
};

// The kernel of a row mode: 1..4 (level), 33..50 (additive operator), 256 + op or 512 + op
// (multiplicative operator); null for a plain row or an unknown mode.
ModRowKernel modRowKernel(int mode) noexcept;
// Applies a row once: its kernel, or for a plain row (u·k + a)·s added to the destination.
void runModRow(ModRowProcessor& row) noexcept;

} // namespace Vantor::Q6Z
