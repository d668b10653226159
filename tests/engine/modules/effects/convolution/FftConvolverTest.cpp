// The FFT engine's split spectra: its output equals, to the bit, the same block scheme on
// interleaved spectra with the products summed bin by bin in partition order (the form the
// factory renders were recorded with), for block sizes whose B + 1 bins fill their groups to
// different degrees, impulses of one to many partitions (the input ring wrapping at every
// position) and calls of any length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/engine/modules/effects/convolution/ConvolutionTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace zorv::test::convolution;
using Dvk::Conv::FftConvolver;
using Halvern::Dsp::FftwFloats;
using Halvern::Dsp::FftwRealTransform;

// The block scheme on interleaved spectra of B + 1 complex values, one bin at a time.
class InterleavedReference {
public:
    // Splits h into count = ceil(length / B) partitions and stores the spectrum of each. With B 8
    // and 70 taps that is 9 partitions, the last holding 6 taps.
    InterleavedReference(size_t blockSize, const std::vector<float>& h)
        : b(blockSize),
          count((h.size() + b - 1) / b),
          plans(FftwRealTransform::forLength(2 * b)),
          work(2 * b),
          sum(2 * (b + 1)),
          result(2 * (b + 1)),
          overlap(b, 0.0f),
          block(b, 0.0f) {
        for (size_t k = 0; k < count; ++k) {
            impulses.emplace_back(2 * (b + 1));
            inputs.emplace_back(2 * (b + 1));
            // The last partition may copy fewer than B values, so without this clear it would keep
            // taps of the one before. The upper B values must be zero as well, so that the
            // circular convolution of length 2B equals a linear one.
            work.zero();
            std::copy(h.begin() + static_cast<std::ptrdiff_t>(k * b),
                      h.begin() + static_cast<std::ptrdiff_t>(std::min(h.size(), (k + 1) * b)), work.data());
            plans.forward(work.data(), impulses.back().data());
        }
    }

    // Overlap-add without added delay: each call transforms the block as filled so far, with zeros
    // after it, and emits just the samples that are new. Later input cannot change them, because
    // the convolution is causal.
    void process(const float* x, float* y, size_t length) {
        // FFTW's backward transform is unnormalised and multiplies by 2B, which this factor
        // cancels.
        const float scale = 1.0f / static_cast<float>(2 * b);
        for (size_t done = 0; done < length;) {
            const size_t p = fill;
            const size_t n = std::min(length - done, b - fill);
            std::copy_n(x + done, n, block.data() + p);
            std::fill_n(work.data(), 2 * b, 0.0f);
            std::copy(block.begin(), block.end(), work.data());
            plans.forward(work.data(), inputs[current].data());
            // Partitions 1 and up need only finished blocks, so their sum is made once at the
            // block's start and reused by each call that fills it. With a single partition the
            // loop does not run and the sum stays zero.
            if (p == 0) {
                sum.zero();
                for (size_t j = 1; j < count; ++j)
                    accumulate(sum.data(), impulses[j].data(), inputs[(current + j) % count].data(), scale);
            }
            // Works on a copy, because partition 0 is added anew for each call and the backward
            // transform may overwrite its input.
            std::memcpy(result.data(), sum.data(), 2 * (b + 1) * sizeof(float));
            accumulate(result.data(), impulses[0].data(), inputs[current].data(), scale);
            plans.backward(result.data(), work.data());
            for (size_t i = 0; i < n; ++i)
                y[done + i] = work.data()[p + i] + overlap[p + i];
            fill += n;
            done += n;
            // The last call transformed the full block, so the upper half of work is its complete
            // tail for the next block.
            if (fill == b) {
                std::fill(block.begin(), block.end(), 0.0f);
                fill = 0;
                std::copy_n(work.data() + b, b, overlap.begin());
                // The ring runs downwards, so that (current + j) % count is the block j blocks
                // back. With count 3, current goes 0, 2, 1, 0; at 2, j = 1 finds the block just
                // stored at 0.
                current = current > 0 ? current - 1 : count - 1;
            }
        }
    }

private:
    void accumulate(float* acc, const float* a, const float* x, float scale) const {
        // A real transform of length 2B has B + 1 bins, so the bound includes b. The order of the
        // operations matters, since float sums depend on it and the comparison is bit for bit.
        for (size_t i = 0; i <= b; ++i) {
            acc[2 * i] += (a[2 * i] * x[2 * i] - a[2 * i + 1] * x[2 * i + 1]) * scale;
            acc[2 * i + 1] += (a[2 * i] * x[2 * i + 1] + a[2 * i + 1] * x[2 * i]) * scale;
        }
    }

    // Members are initialised in declaration order: count and the buffer sizes read b, so b must
    // stay first.
    size_t b;
    size_t count;
    const FftwRealTransform& plans;
    std::vector<FftwFloats> impulses;
    std::vector<FftwFloats> inputs;
    FftwFloats work;
    FftwFloats sum;
    FftwFloats result;
    std::vector<float> overlap;
    std::vector<float> block;
    size_t current = 0;
    size_t fill = 0;
};

struct BitCase {
    size_t blockSize;
    size_t impulseLength;
    size_t maxCall; // 0: whole blocks of B
};

TEST(FftConvolverSplitSpectra, GivesTheInterleavedSchemesOutputToTheBit) {
    // The cases range from one partition (4 taps at B 4) to 138 (17640 taps at B 128). The last
    // may take up to 300 samples per call, more than its block of 256.
    constexpr BitCase kCases[] = {
        {1, 1, 3},   {1, 9, 0},       {2, 7, 5},       {4, 4, 1},       {8, 70, 13},
        {16, 16, 0}, {64, 1000, 100}, {128, 17640, 0}, {128, 2000, 77}, {256, 3000, 300},
    };
    for (const BitCase& c : kCases) {
        const auto seed = static_cast<uint32_t>(c.blockSize * 1000 + c.impulseLength);
        const std::vector<float> h = seededImpulse(c.impulseLength, seed);
        // Longer than the impulse by over four blocks, so each partition meets real input and the
        // ring wraps.
        const std::vector<float> x = seededNoise(c.impulseLength + 4 * c.blockSize + 500, seed + 1);
        FftConvolver engine;
        ASSERT_TRUE(engine.init(c.blockSize, h.data(), h.size()));
        InterleavedReference reference(c.blockSize, h);
        std::vector<float> y(x.size());
        std::vector<float> expected(x.size());
        std::mt19937 random(seed + 2);
        for (size_t done = 0; done < x.size();) {
            // Both sides get the same call lengths, as the split decides which partly filled
            // blocks are transformed and so how results round.
            const size_t call = c.maxCall == 0 ? c.blockSize : 1 + random() % c.maxCall;
            const size_t n = std::min(call, x.size() - done);
            engine.process(x.data() + done, y.data() + done, n);
            reference.process(x.data() + done, expected.data() + done, n);
            done += n;
        }
        // Comparing bytes also tells +0 from -0, which a float comparison would not.
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(std::memcmp(&y[i], &expected[i], sizeof(float)), 0)
                << "B " << c.blockSize << ", impulse " << c.impulseLength << ", sample " << i << ": " << y[i]
                << " against " << expected[i];
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
