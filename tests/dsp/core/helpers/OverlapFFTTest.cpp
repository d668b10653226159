/*
 * Feeds noise through an overlapped FFT whose spectrum hook changes nothing, so the output can be
 * predicted from the input alone. After setup, process runs block by block with a growing offset;
 * a second setup with 0 then checks the silent case.
 */
#include "dsp/core/helpers/OverlapFFT.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

class IdentityFFT : public OverlapFFT {
public:
    void processSpectrum(float*, int) noexcept override { ++spectra; }
    int spectra = 0;
};

using zorv::test::whiteNoise;

} // namespace

// An unchanged spectrum: 3 × the input, delayed by N, from the first sample on.
TEST(OverlapFFTTest, IdentityFrameDelaysByTheFrameSize) {
    IdentityFFT frame;
    frame.setup(2048, 4);
    const int total = 3 * 2048 + 700;
    const auto input = whiteNoise(static_cast<size_t>(total));
    // The first 2048 outputs must be 0, so the -9 shows up wherever process fails to write.
    std::vector<float> left(static_cast<size_t>(total), -9.0f), right(left);
    float* in[] = {const_cast<float*>(input.data())};
    float* out[] = {left.data(), right.data()};
    // In uneven blocks.
    for (int offset = 0; offset < total;) {
        const int frames = std::min(333, total - offset);
        // The channel pointers stay at the buffer starts and only offset moves. 333 does not
        // divide 2048, so frames fill up inside blocks: 20 calls of 333, then one of 184.
        frame.process(in, out, frames, offset);
        offset += frames;
    }
    for (int i = 0; i < total; ++i) {
        const float expected = i < 2048 ? 0.0f : 3.0f * input[static_cast<size_t>(i - 2048)];
        ASSERT_NEAR(expected, left[static_cast<size_t>(i)], 2e-4f) << i;
        ASSERT_EQ(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
    }
    EXPECT_GT(frame.spectra, 0);

    // K < 1 writes zeros.
    frame.setup(2048, 0);
    frame.process(in, out, 64, 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(0.0f, left[static_cast<size_t>(i)]);
}

} // namespace ZORV_TEST_FILE
