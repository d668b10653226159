#pragma once
// Dvk::Conv bin products: the complex multiply-accumulate of the FFT convolver on split
// spectra. A split spectrum of `bins` values holds their real parts, then their imaginary parts;
// `bins` is a multiple of kProductBinGroup and every spectrum starts at a 16-byte boundary.
//
// Each bin adds its products in the order given, with one rounding for each product, their
// difference or sum and the addition, as acc += ar br - ai bi and acc += ar bi + ai br written
// out bin by bin would: the results do not depend on the vector width or the kernel chosen.
// multiplyAccumulate runs the widest kernel the processor offers (eight bins to a vector with
// AVX, four with SSE or the compiler's portable vectors), chosen once when the program starts.
//
// Threading: pure functions on the caller's arrays; real-time safe.

#include <cstddef>

namespace Dvk::Conv {

// Bins per step of the product loops.
inline constexpr size_t kProductBinGroup = 8;

// acc += a_k b_k for k = 0 .. count - 1 in that order, where a_k = a + k stride and
// b_k = b + k stride (`stride` floats apart, a multiple of 4).
void multiplyAccumulate(float* acc, const float* a, const float* b, size_t count, size_t stride, size_t bins) noexcept;
// The same with four bins to a vector, whatever the processor.
void multiplyAccumulateNarrow(float* acc, const float* a, const float* b, size_t count, size_t stride,
                              size_t bins) noexcept;
// The same with eight bins to a vector; only where wideProductsAvailable().
void multiplyAccumulateWide(float* acc, const float* a, const float* b, size_t count, size_t stride,
                            size_t bins) noexcept;
bool wideProductsAvailable() noexcept;

// out (interleaved, `bins` complex values) = acc + a b.
void multiplyAddInterleaved(float* out, const float* acc, const float* a, const float* b, size_t bins) noexcept;
// `bins` interleaved complex values into split form.
void splitSpectrum(float* split, const float* interleaved, size_t bins) noexcept;

} // namespace Dvk::Conv
