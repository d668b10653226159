#include "dsp/core/helpers/CrossfadeDelay.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

using zorv::test::whiteNoise;

// A constant delay gives the input back (within rounding of the fade between identical taps) once
// the first crossfade from the initial tap has passed.
TEST(CrossfadeDelayTest, ConstantDelayAndChangesAtBoundaries) {
    CrossfadeDelay line;
    line.setup(44100.0f, 0.1f);
    ASSERT_EQ(4410, line.length());
    const auto input = whiteNoise(6000);
    std::vector<float> out(input.size());
    for (size_t i = 0; i < input.size(); ++i)
        out[i] = line.push(input[i], 300.0f);
    for (size_t i = 2000; i < input.size(); ++i)
        ASSERT_NEAR(input[i - 300], out[i], 1e-6f) << i;

    // A change is taken only at the next boundary, then faded in over 882 samples.
    line.setup(44100.0f, 0.1f);
    std::vector<int> boundaries;
    float lastDelay = line.currentDelay();
    for (int i = 0; i < 4000; ++i) {
        line.push(0.0f, i < 1000 ? 10.0f : 500.0f);
        if (line.currentDelay() != lastDelay)
            boundaries.push_back(i);
        lastDelay = line.currentDelay();
    }
    ASSERT_EQ(2u, boundaries.size());
    EXPECT_NEAR(882, boundaries[0], 2);
    EXPECT_NEAR(2 * 882 + 1, boundaries[1], 3); // the request at 1000 waited for the boundary
    EXPECT_EQ(500.0f, line.currentDelay());

    // The fade is linear: on a rising ramp the output halfway through the fade from 10 to 500
    // samples lies halfway between the two taps.
    line.setup(44100.0f, 0.1f);
    int changedAt = -1;
    for (int i = 0; i < 3000; ++i) {
        const float before = line.currentDelay();
        const float y = line.push(static_cast<float>(i), i < 1000 ? 10.0f : 500.0f);
        if (before == 10.0f && line.currentDelay() == 500.0f)
            changedAt = i;
        if (changedAt >= 0 && i == changedAt + 441) {
            EXPECT_NEAR(static_cast<float>(i) - 255.0f, y, 2.0f);
        }
    }
    EXPECT_GT(changedAt, 0);

    // Delays beyond the buffer (or below 0) stay inside it.
    line.setup(44100.0f, 0.01f);
    for (int i = 0; i < 3000; ++i) {
        const float y = line.push(1.0f, i % 2 ? 1e6f : -50.0f);
        ASSERT_TRUE(std::isfinite(y));
    }
    EXPECT_LE(line.currentDelay(), static_cast<float>(line.length() - 1));
    EXPECT_GE(line.currentDelay(), 0.0f);
}

} // namespace ZORV_TEST_FILE
