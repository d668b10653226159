#pragma once
// Dvk::Osc::Fft: the engine's small complex FFT (power-of-two sizes, radix 2, decimation in
// time). The wavetable definitions analyse single cycles and synthesize band-limited tables
// with it; the filter response display runs it forward on 4096 real points.
//
// Forward:  X[k] = sum_n x[n] * e^(-2 pi i k n / N)
// Inverse:  x[n] = (1/N) * sum_k X[k] * e^(+2 pi i k n / N), after which the real part is
//           scaled so that its largest absolute value is 1 (the imaginary part is not). An
//           all-zero real part is left as it is.
//
// Threading: stateless; any thread may call transform. It allocates nothing, takes no lock and
// never throws, so it is safe on the audio thread as well.

#include <cstdint>

namespace Dvk::Osc {

struct Fft {
    uint32_t size = 0;     // number of points; a power of two (0 makes transform do nothing)
    uint32_t log2Size = 0; // log2 of size

    // The setup for a size, log2Size being the count of trailing zero bits of the size.
    static Fft forSize(uint32_t size) noexcept;

    // True when size is a power of two and log2Size matches it (or size is 0).
    bool isValid() const noexcept;

    // Transforms `size` points. inputImaginary may be null (all zeros). The outputs hold `size`
    // floats each and must not overlap the inputs.
    // A setup that is not valid (size not a power of two, or log2Size not its log2) would make
    // the bit-reversed copy write out of bounds: the outputs are zero-filled instead.
    static void transform(const Fft& setup, const float* inputReal, const float* inputImaginary,
                          float* outputReal, float* outputImaginary, bool inverse) noexcept;
};

} // namespace Dvk::Osc
