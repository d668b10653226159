/*
 * Multiplies split complex spectra and adds up the products, and converts between split and
 * interleaved layouts. multiplyAccumulate picks the wide or the narrow kernel from a flag set at
 * program start; both walk the bins in groups of eight and run through all partitions for one
 * group before moving on. The two kernels must keep the same order of additions, since
 * floating-point sums depend on it and their results are meant to agree bit for bit. The
 * accumulator is read, extended and written back, so the caller has to clear it before a new sum.
 */
#include "engine/modules/effects/convolution/ConvolverBinProducts.h"

#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/ProcessorFeatures.h"

namespace Dvk::Conv {

namespace {

using Halvern::Dsp::FloatLanes;

// Four floats at a 16-byte boundary (every spectrum starts at one and its halves and groups
// are whole vectors), so the loads may go straight into the arithmetic.
[[gnu::always_inline]] inline FloatLanes spectrumLanes(const float* from) noexcept {
    // memcpy reads the floats without breaking the aliasing rules, and the alignment promise makes
    // an address off a 16-byte boundary undefined behaviour.
    FloatLanes v;
    std::memcpy(&v, __builtin_assume_aligned(from, 16), sizeof v);
    return v;
}

[[gnu::always_inline]] inline void putSpectrumLanes(float* to, FloatLanes v) noexcept {
    std::memcpy(__builtin_assume_aligned(to, 16), &v, sizeof v);
}

#if defined(__x86_64__) || defined(__i386__)
#define ZORV_WIDE_PRODUCTS 1

// 32 bytes hold eight floats, exactly one kProductBinGroup, so each pass of the bin loop needs one
// vector for the real and one for the imaginary parts.
typedef float WideLanes __attribute__((vector_size(32)));

// Eight floats at any alignment (the AVX forms of the arithmetic take them so).
[[gnu::always_inline]] __attribute__((target("avx"))) inline WideLanes wideLanes(const float* from) noexcept {
    WideLanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

// AVX alone (no FMA: a fused product would round differently from the narrow kernel).
__attribute__((target("avx"))) void wideProductsKernel(float* acc, const float* a, const float* b, size_t count,
                                                       size_t stride, size_t bins) noexcept {
    for (size_t i = 0; i < bins; i += kProductBinGroup) {
        WideLanes re = wideLanes(acc + i);
        WideLanes im = wideLanes(acc + bins + i);
        // Two partitions a step (one loop's bookkeeping for both), each added in its turn.
        const float* ak = a + i;
        const float* bk = b + i;
        size_t k = 0;
        // Testing k + 1 < count rather than k < count - 1 keeps a count of 0 from wrapping around.
        // With count 5 the loop takes partitions 0 to 3 and leaves k = 4 for the step after it.
        for (; k + 1 < count; k += 2, ak += 2 * stride, bk += 2 * stride) {
            const WideLanes ar0 = wideLanes(ak);
            const WideLanes ai0 = wideLanes(ak + bins);
            const WideLanes br0 = wideLanes(bk);
            const WideLanes bi0 = wideLanes(bk + bins);
            const WideLanes ar1 = wideLanes(ak + stride);
            const WideLanes ai1 = wideLanes(ak + stride + bins);
            const WideLanes br1 = wideLanes(bk + stride);
            const WideLanes bi1 = wideLanes(bk + stride + bins);
            re += ar0 * br0 - ai0 * bi0;
            im += ar0 * bi0 + ai0 * br0;
            // The second partition is added on its own, not summed with the first beforehand: (acc
            // + p0) + p1 and acc + (p0 + p1) can round differently, and the narrow kernel does the
            // former.
            re += ar1 * br1 - ai1 * bi1;
            im += ar1 * bi1 + ai1 * br1;
        }
        // An odd count leaves one partition; ak and bk already point at it.
        if (k < count) {
            const WideLanes ar = wideLanes(ak);
            const WideLanes ai = wideLanes(ak + bins);
            const WideLanes br = wideLanes(bk);
            const WideLanes bi = wideLanes(bk + bins);
            re += ar * br - ai * bi;
            im += ar * bi + ai * br;
        }
        std::memcpy(acc + i, &re, sizeof re);
        std::memcpy(acc + bins + i, &im, sizeof im);
    }
}
#else
#define ZORV_WIDE_PRODUCTS 0
#endif

// Decided while the program starts (before any audio thread runs), then only read.
const bool kWideProducts = ZORV_WIDE_PRODUCTS && Halvern::Dsp::hasAvx();

} // namespace

bool wideProductsAvailable() noexcept {
    return kWideProducts;
}

void multiplyAccumulateNarrow(float* acc, const float* a, const float* b, size_t count, size_t stride,
                              size_t bins) noexcept {
    // A group of bins at a time through every partition: the sums stay in registers, and each
    // bin still adds its terms in partition order.
    for (size_t i = 0; i < bins; i += kProductBinGroup) {
        // Two vectors of four cover the group of eight bins. The imaginary half starts `bins`
        // floats after the real half, in the accumulator as in each partition.
        FloatLanes re0 = spectrumLanes(acc + i);
        FloatLanes re1 = spectrumLanes(acc + i + 4);
        FloatLanes im0 = spectrumLanes(acc + bins + i);
        FloatLanes im1 = spectrumLanes(acc + bins + i + 4);
        const float* ak = a + i;
        const float* bk = b + i;
        for (size_t k = 0; k < count; ++k, ak += stride, bk += stride) {
            const FloatLanes ar0 = spectrumLanes(ak);
            const FloatLanes ar1 = spectrumLanes(ak + 4);
            const FloatLanes ai0 = spectrumLanes(ak + bins);
            const FloatLanes ai1 = spectrumLanes(ak + bins + 4);
            const FloatLanes br0 = spectrumLanes(bk);
            const FloatLanes br1 = spectrumLanes(bk + 4);
            const FloatLanes bi0 = spectrumLanes(bk + bins);
            const FloatLanes bi1 = spectrumLanes(bk + bins + 4);
            // Real part ar br - ai bi, imaginary part ar bi + ai br: for (1 + 2i)(3 + 4i) that
            // adds 3 - 8 = -5 and 4 + 6 = 10.
            re0 += ar0 * br0 - ai0 * bi0;
            re1 += ar1 * br1 - ai1 * bi1;
            im0 += ar0 * bi0 + ai0 * br0;
            im1 += ar1 * bi1 + ai1 * br1;
        }
        putSpectrumLanes(acc + i, re0);
        putSpectrumLanes(acc + i + 4, re1);
        putSpectrumLanes(acc + bins + i, im0);
        putSpectrumLanes(acc + bins + i + 4, im1);
    }
}

void multiplyAccumulateWide(float* acc, const float* a, const float* b, size_t count, size_t stride,
                            size_t bins) noexcept {
#if ZORV_WIDE_PRODUCTS
    wideProductsKernel(acc, a, b, count, stride, bins);
#else
    // Builds for other processors still need this function to link, so it forwards to the narrow
    // kernel and gives the same results.
    multiplyAccumulateNarrow(acc, a, b, count, stride, bins);
#endif
}

void multiplyAccumulate(float* acc, const float* a, const float* b, size_t count, size_t stride, size_t bins) noexcept {
    if (kWideProducts)
        multiplyAccumulateWide(acc, a, b, count, stride, bins);
    else
        multiplyAccumulateNarrow(acc, a, b, count, stride, bins);
}

// Finishes a sum and interleaves it in one pass: the last product is added on the way out and acc
// itself is left as it was. `out` takes 2 * bins floats and must be 16-byte aligned like the
// inputs.
void multiplyAddInterleaved(float* out, const float* acc, const float* a, const float* b, size_t bins) noexcept {
    for (size_t i = 0; i < bins; i += 4) {
        const FloatLanes ar = spectrumLanes(a + i);
        const FloatLanes ai = spectrumLanes(a + bins + i);
        const FloatLanes br = spectrumLanes(b + i);
        const FloatLanes bi = spectrumLanes(b + bins + i);
        const FloatLanes re = spectrumLanes(acc + i) + (ar * br - ai * bi);
        const FloatLanes im = spectrumLanes(acc + bins + i) + (ar * bi + ai * br);
        // Indices 0 to 3 pick from re and 4 to 7 from im, so this vector is r0 i0 r1 i1 and the
        // next one r2 i2 r3 i3.
        putSpectrumLanes(out + 2 * i, __builtin_shufflevector(re, im, 0, 4, 1, 5));
        putSpectrumLanes(out + 2 * i + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
    }
}

// The reverse layout change: each step reads four complex values and writes four reals and four
// imaginaries. It cannot work in place, because the imaginary half would overwrite input not read
// yet; with 8 bins the first step writes floats 8 to 11, which the second step reads.
void splitSpectrum(float* split, const float* interleaved, size_t bins) noexcept {
    for (size_t i = 0; i < bins; i += 4) {
        const FloatLanes low = spectrumLanes(interleaved + 2 * i);
        const FloatLanes high = spectrumLanes(interleaved + 2 * i + 4);
        // low holds r0 i0 r1 i1 and high r2 i2 r3 i3, so the even indices gather the reals and the
        // odd ones the imaginaries.
        putSpectrumLanes(split + i, __builtin_shufflevector(low, high, 0, 2, 4, 6));
        putSpectrumLanes(split + bins + i, __builtin_shufflevector(low, high, 1, 3, 5, 7));
    }
}

} // namespace Dvk::Conv

#undef ZORV_WIDE_PRODUCTS
