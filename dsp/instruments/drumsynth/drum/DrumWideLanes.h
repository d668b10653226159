#pragma once
// Vantor::Q6Z::Drum::drumWideLanesAvailable: whether this processor has AVX, for the drum
// layers' eight-lane kernels (the ladder chain, the tone's stereo body), looked for once while
// the program starts. The kernels use AVX alone (no fused products), so their values are those
// of the plain forms; ZORV_DRUM_WIDE marks a function compiled for them.
//
// Threading: decided before any audio thread runs, then only read.

#if defined(__x86_64__) || defined(__i386__)
#define ZORV_DRUM_WIDE __attribute__((target("avx")))
#else
#define ZORV_DRUM_WIDE
#endif

namespace Vantor::Q6Z::Drum {

bool drumWideLanesAvailable() noexcept;

} // namespace Vantor::Q6Z::Drum
