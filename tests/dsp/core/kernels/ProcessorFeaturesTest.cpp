// The wide kernels' one switch: which values of ZORV_WIDE_KERNELS turn them off, and that a
// process started with it set to "0" runs no wide kernel (ctest runs this suite so, beside the
// factory digests and the kernels' wide-against-narrow tests).
#include <gtest/gtest.h>

#include <cstdlib>

#include "dsp/core/kernels/ProcessorFeatures.h"
#include "dsp/core/kernels/WideFloatLanes.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Halvern::Dsp::hasAvx;
using Halvern::Dsp::hasAvx2;
using Halvern::Dsp::wideKernelsAllowedBy;

TEST(ProcessorFeatures, OnlyZeroTurnsTheWideKernelsOff) {
    struct Case {
        const char* setting;
        bool allowed;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"0", false}, Case{"1", true}, Case{"", true},
                          Case{"00", true}, Case{"0 ", true}, Case{"off", true}})
        EXPECT_EQ(wideKernelsAllowedBy(c.setting), c.allowed) << (c.setting ? c.setting : "(unset)");
}

TEST(ProcessorFeatures, AnswersFollowTheProcessSetting) {
    EXPECT_TRUE(!hasAvx2() || hasAvx());
    EXPECT_EQ(Halvern::Dsp::wideLanesAvailable(), hasAvx());
    if (!wideKernelsAllowedBy(std::getenv("ZORV_WIDE_KERNELS"))) {
        EXPECT_FALSE(hasAvx());
        EXPECT_FALSE(hasAvx2());
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
