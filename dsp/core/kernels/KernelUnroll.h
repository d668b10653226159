#pragma once
// ZORV_KERNEL_UNROLL(n): unrolls the loop that follows n times (a `#pragma GCC unroll n`), for the
// kernels whose loops over lanes, banks and samples must unroll so that their state stays in
// registers.
//
// With ZORV_COMPACT_KERNELS defined the loops stay rolled: the same operations in the same order,
// so the same samples, in a fraction of the code. The sanitizer builds define it for the files
// that instantiate such kernels (engine/CMakeLists.txt): unrolled, the OTA filter's voice
// instances took the AddressSanitizer build about twice as long to compile (a pass of three
// banks is 3 banks x 4 samples x N sub-steps of inlined filter code, for every mode, slope and
// width), and the sanitizers check the rolled loops' memory accesses just the same.

#define ZORV_KERNEL_PRAGMA(text) _Pragma(#text)
#if defined(ZORV_COMPACT_KERNELS)
#define ZORV_KERNEL_UNROLL(n) ZORV_KERNEL_PRAGMA(GCC unroll 1)
#else
#define ZORV_KERNEL_UNROLL(n) ZORV_KERNEL_PRAGMA(GCC unroll n)
#endif
