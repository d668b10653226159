#pragma once
// Halvern::Dsp::Fft: the engine's small complex FFT (power-of-two sizes, radix 2, decimation in
// time). The wavetable definitions analyse single cycles with it (their band-limited tables are
// synthesized with FFTW's real inverse transform, see CycleSynthesizer); the filter response
// display runs it forward on 4096 real points.
//
// Forward:  X[k] = sum_n x[n] * e^(-2 pi i k n / N)
// Inverse:  x[n] = (1/N) * sum_k X[k] * e^(+2 pi i k n / N), after which the real part is
//           scaled so that its largest absolute value is 1 (the imaginary part is not). An
//           all-zero real part is left as it is.
//
// Reused set-up: the bit-reversed order and the butterfly twiddles of a size depend on nothing
// but the size. prepare(size) computes them once per size for the process (sizes up to
// kMaxPreparedSize) and keeps them until the process ends; transform then reads them instead
// of computing them again. The prepared twiddles are the very values the recurrence below
// produces, and every butterfly computes the same expression on the same operands, so a
// prepared transform gives the same bits as an unprepared one.
//
// Threading: transform takes no lock, allocates nothing and never throws, so it is safe on any
// thread, the audio thread included; it uses a size's set-up once prepare has published it
// (atomic pointer) and computes the twiddles on the fly before. prepare may run on any thread
// but not the audio thread (it allocates and may take a lock the first time for a size).

#include <cstdint>

namespace Halvern::Dsp {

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

    // Sizes whose set-up prepare keeps (larger ones are always computed on the fly).
    static constexpr uint32_t kMaxPreparedSize = uint32_t{1} << 16;
    // Computes and keeps the set-up of `size` (nothing for sizes that are not a power of two or
    // above kMaxPreparedSize). May throw std::bad_alloc. Not on the audio thread.
    static void prepare(uint32_t size);
};

} // namespace Halvern::Dsp
