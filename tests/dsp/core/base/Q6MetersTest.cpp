#include "dsp/core/base/Q6Meters.h"

#include <cmath>
#include <gtest/gtest.h>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// The meter law of every library effect: dB over 100, floored at −100 dB, plus 1; a level meter
// holds its largest level and halves it at each read; a reduction meter reports its gain (never
// above 1) the same way within −1..1 and eases halfway back to 1 at each read.
TEST(LibraryMeters, LevelMeterHoldsTheLargestAndHalvesAtEachRead) {
    LevelMeter meter;
    EXPECT_EQ(0.0f, meter.read());
    meter.raise(0.5f);
    meter.raise(0.25f);
    EXPECT_NEAR(1.0f + 20.0f * std::log10(0.5f) / 100.0f, meter.read(), 1e-6f);
    EXPECT_NEAR(1.0f + 20.0f * std::log10(0.25f) / 100.0f, meter.read(), 1e-6f);
    meter.raise(2.0f);
    EXPECT_NEAR(1.0602f, meter.read(), 1e-4f);
    meter.set(1e-6f);
    EXPECT_EQ(0.0f, meter.read());
    meter.raise(0.3f);
    meter.clear();
    EXPECT_EQ(0.0f, meter.level());
}

TEST(LibraryMeters, ReductionMeterEasesBackToUnity) {
    ReductionMeter meter;
    EXPECT_EQ(0.0f, meter.read());
    meter.set(0.1f);
    EXPECT_NEAR(-0.2f, meter.read(), 1e-6f);
    EXPECT_NEAR(0.55f, meter.gain(), 1e-6f);
    meter.set(1.5f);
    EXPECT_EQ(0.0f, meter.read());
    meter.set(0.0f);
    EXPECT_EQ(-1.0f, meter.read());
}

} // namespace ZORV_TEST_FILE
