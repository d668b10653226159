#pragma once
// Halvern::Dsp processor features: the one place that answers whether the wide kernels (those
// compiled for AVX or AVX2 and chosen as the program starts) may run. Every such kernel asks
// here instead of asking the processor itself, so that one setting reaches them all.
//
// The answer is the processor's (and the system's: the compiler's check covers the saved AVX
// state), unless the process was started with the environment setting "ZORV_WIDE_KERNELS=0",
// which turns every wide kernel off for the whole process so that the narrow (SSE2) paths can be
// checked on a machine with AVX (ctest runs the factory digests and the kernels' wide-against-
// narrow tests so). Only the exact value "0" turns them off; unset or any other value leaves the
// processor's answer. The setting is read once, on the first question: kernels that decide while
// the program starts or cache the answer per object see it as long as it is set before the
// process starts (changing it later has no effect).
//
// Threading: any thread; the answers are worked out once (a function-local static, safe during
// static initialisation and across threads) and only read after, without a lock.

namespace Halvern::Dsp {

// True where kernels built for AVX may run.
bool hasAvx() noexcept;
// True where kernels built for AVX2 may run (never without hasAvx()).
bool hasAvx2() noexcept;

// Whether a value of "ZORV_WIDE_KERNELS" (null where it is unset) lets the wide kernels run.
bool wideKernelsAllowedBy(const char* setting) noexcept;

} // namespace Halvern::Dsp
