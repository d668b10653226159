// The quantised start of the DJ delay's modes: the next grid point, or with half-grid arming the
// second one when armed in the second half of a period; bad streams never start.
#include "dsp/effects/delays/DjStartGrid.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Ticks from `armedAt` (frames into the song) at 120 bpm, 44.1 kHz; the start frame or -1.
long startFrame(bool halfGrid, long armedAt, double period) {
    const double beatsPerSample = 120.0 / 60.0 / 44100.0;
    DjStartGrid grid;
    grid.arm(halfGrid);
    for (long frame = armedAt; frame < armedAt + 8 * 44100; ++frame) {
        if (grid.tick(static_cast<double>(frame) * beatsPerSample, beatsPerSample, period)) {
            EXPECT_FALSE(grid.isArmed());
            return frame;
        }
    }
    return -1;
}

} // namespace

TEST(DjStartGridTest, StartsAtTheNextOrSecondGridPoint) {
    // One beat = 22050 frames at 120 bpm.
    struct Case {
        bool halfGrid;
        long armedAt;
        double period;
        long expected;
    };
    const Case cases[] = {
        {false, 1000, 1.0, 22050},    // first half: next point
        {false, 20000, 1.0, 22050},   // second half: still the next point
        {true, 1000, 1.0, 22050},     // half-grid, first half: next point
        {true, 20000, 1.0, 44100},    // half-grid, second half: the second point
        {true, 34000, 0.5, 44100},    // half-grid, period of half a beat (11025 frames), first half
        {true, 40000, 0.5, 55125},    // ... second half
        {false, 40000, 0.5, 44100},
        {true, 30000, 0.5, 44100},    // second half of the period that ends at 33075
    };
    for (const Case& c : cases)
        EXPECT_NEAR(static_cast<double>(c.expected), static_cast<double>(startFrame(c.halfGrid, c.armedAt, c.period)),
                    1.0)
            << c.halfGrid << " " << c.armedAt << " " << c.period;
}

TEST(DjStartGridTest, BadStreamsNeverStart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    DjStartGrid grid;
    grid.arm(true);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(grid.tick(nan, 1e-4, 1.0));
        EXPECT_FALSE(grid.tick(0.1 * i, nan, 0.0));
        EXPECT_FALSE(grid.tick(0.1 * i, 1e-4, -1.0));
    }
    EXPECT_TRUE(grid.isArmed());
    grid.disarm();
    EXPECT_FALSE(grid.tick(0.9, 0.1, 1.0));
    EXPECT_FALSE(grid.tick(1.1, 0.1, 1.0));
}

} // namespace ZORV_TEST_FILE
