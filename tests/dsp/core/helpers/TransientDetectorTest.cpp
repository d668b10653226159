#include "dsp/core/helpers/TransientDetector.h"

#include <cmath>
#include <gtest/gtest.h>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::TransientDetector;

// Silence never fires; a 3 kHz burst after silence fires within 10 ms (the rise may fire a few
// times while the averages catch up), and once the burst is steady it fires no more.
TEST(TransientDetector, AnOnsetFiresAndSteadySoundDoesNot) {
    TransientDetector detector;
    detector.prepare(48000.0f, 0.0f);
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ(0.0f, detector.step(0.0f)) << i;
    int first = -1, last = -1;
    for (int i = 0; i < 9600; ++i) {
        const float x = 0.8f * std::sin(2.0f * 3.14159265f * 3000.0f * static_cast<float>(i) / 48000.0f);
        if (detector.step(x) > 2.0f) {
            first = first < 0 ? i : first;
            last = i;
            detector.retrigger();
        }
    }
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 480);
    EXPECT_LT(last, 2400);
}

} // namespace ZORV_TEST_FILE
