// The DJ delay's lines and timing: synced times that fit the four-second lines at any tempo, the
// held gliding delay, reads that stay inside the lines, the crossfaded and fractional reads, and
// the Spiral clip's ceiling.
#include "dsp/effects/delays/DjDelayLine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/effects/delays/DjDelayTables.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A line of `length` samples holding 1, 2, 3, ... (left) and their negatives (right).
DjDelayLine rampLine(int32_t length, int32_t written) {
    DjDelayLine line;
    line.allocate(static_cast<float>(length), 1.0f);
    for (int32_t i = 1; i <= written; ++i)
        line.record(static_cast<float>(i), -static_cast<float>(i));
    return line;
}

} // namespace

TEST(DjDelayLineTiming, SyncedTimesAreHalvedUntilTheyFitTheLine) {
    const int32_t length = 4 * 44100;
    struct Case {
        double bpm;
        float beats;
        int32_t expected;
    };
    const Case cases[] = {
        {120.0, 4.0f, 88200},      // 2 s fits
        {60.0, 4.0f, 176400},      // exactly the line
        {59.0, 4.0f, 89694},       // 4.07 s → halved once
        {30.0, 4.0f, 176400},      // 8 s → halved once: exactly the line
        {44.0, 3.0f, 90204},       // "Time 3" below 45 bpm
        {30.0, 3.0f, 132300},
        {0.0, 4.0f, 0},            // no tempo: no time
        {-120.0, 1.0f, 0},
        {static_cast<double>(kNaN), 1.0f, 0},
    };
    for (const Case& c : cases) {
        const double spb = DjDelayLine::samplesPerBeat(c.bpm, 44100.0);
        const int32_t delay = DjDelayLine::syncedDelay(spb, c.beats, length);
        EXPECT_LE(delay, length) << c.bpm << " " << c.beats;
        EXPECT_GE(delay, 0) << c.bpm << " " << c.beats;
        EXPECT_NEAR(c.expected, delay, 1) << c.bpm << " " << c.beats;
    }
    // Every time of the largest list fits at 30 bpm.
    for (int i = 0; i < 12; ++i)
        EXPECT_LE(DjDelayLine::syncedDelay(DjDelayLine::samplesPerBeat(30.0, 96000.0), DjDelayTables::kT12.at(i),
                                           4 * 96000),
                  4 * 96000)
            << i;
}

TEST(DjDelayLineTiming, GlideDelayIsHeldTwoSamplesShortOfTheLine) {
    EXPECT_EQ(4 * 48000 - 2, DjDelayLine::glideDelay(4000.0f, 48000.0f, 4 * 48000));
    EXPECT_EQ(96, DjDelayLine::glideDelay(2.0f, 48000.0f, 4 * 48000));
    EXPECT_EQ(0, DjDelayLine::glideDelay(kNaN, 48000.0f, 4 * 48000));
    EXPECT_EQ(0, DjDelayLine::glideDelay(-5.0f, 48000.0f, 4 * 48000));
}

TEST(DjDelayLineReads, TapsCountBackFromTheWriteIndexAndStayInside) {
    DjDelayLine line = rampLine(100, 150); // wrapped: holds 51..150
    EXPECT_EQ(150.0f, line.tap(0, 1));
    EXPECT_EQ(-150.0f, line.tap(1, 1));
    EXPECT_EQ(51.0f, line.tap(0, 100)); // the whole line back: the oldest sample
    EXPECT_EQ(51.0f, line.tap(0, 0));   // the cell about to be written holds the oldest too
    // Out of range delays are clamped to the line.
    EXPECT_EQ(51.0f, line.tap(0, 5000));
    EXPECT_EQ(51.0f, line.tap(0, -7));

    float l = 0.0f, r = 0.0f;
    line.readCrossfaded(10, 20, 0.25f, l, r);
    EXPECT_FLOAT_EQ(0.25f * 141.0f + 0.75f * 131.0f, l);
    EXPECT_FLOAT_EQ(-l, r);
    line.readFractional(10.5f, l, r);
    EXPECT_FLOAT_EQ(0.5f * 141.0f + 0.5f * 140.0f, l);
    line.readFractional(4000.0f, l, r); // held at length − 2
    EXPECT_FLOAT_EQ(line.tap(0, 98), l);
    line.readFractional(kNaN, l, r);
    EXPECT_TRUE(std::isfinite(l) && std::isfinite(r));

    DjDelayLine empty;
    EXPECT_EQ(0.0f, empty.tap(0, 3));
    empty.record(1.0f, 1.0f);
    empty.readFractional(1.0f, l, r);
    EXPECT_EQ(0.0f, l);
}

// The capture engines read at absolute line positions; any position wraps into the line.
TEST(DjDelayLineReads, AbsolutePositionsWrapIntoTheLine) {
    DjDelayLine line = rampLine(100, 150); // index i holds 101 + i for i < 50, 1 + i above
    struct Case {
        int64_t position;
        int32_t wrapped;
    };
    for (const Case& c : {Case{0, 0}, Case{99, 99}, Case{100, 0}, Case{-1, 99}, Case{-250, 50},
                          Case{int64_t{1} << 40, static_cast<int32_t>((int64_t{1} << 40) % 100)}}) {
        EXPECT_EQ(c.wrapped, line.wrap(c.position)) << c.position;
        if (c.position >= INT32_MIN && c.position <= INT32_MAX) {
            EXPECT_EQ(line.at(0, c.wrapped), line.at(0, static_cast<int32_t>(c.position))) << c.position;
        }
    }
    EXPECT_EQ(101.0f, line.at(0, 0));
    EXPECT_EQ(-150.0f, line.at(1, 49));
    DjDelayLine empty;
    EXPECT_EQ(0, empty.wrap(-5));
    EXPECT_EQ(0.0f, empty.at(0, 3));
}

TEST(DjDelayLineReads, AllocateReusesAndClears) {
    DjDelayLine line = rampLine(100, 30);
    line.allocate(100.0f, 1.0f);
    EXPECT_EQ(100, line.length());
    EXPECT_EQ(0, line.writeIndex());
    EXPECT_EQ(0.0f, line.tap(0, 1));
    line.allocate(-1.0f, 4.0f);
    EXPECT_EQ(0, line.length());
}

TEST(DjDelayLineSpiral, ClipCeilingIsNinePercentBelowFullScale) {
    float largest = 0.0f;
    for (float s = -10.0f; s <= 10.0f; s += 0.01f) {
        const float y = djSpiralClip(s);
        largest = std::max(largest, std::fabs(y));
        ASSERT_LE(std::fabs(y), 0.9f + 1e-6f) << s;
    }
    EXPECT_NEAR(0.9f, largest, 1e-6f);
    EXPECT_NEAR(0.9f * (1.0f - 0.25f), djSpiralClip(0.9f), 1e-6f);
    EXPECT_EQ(0.0f, djSpiralClip(0.0f));
    EXPECT_EQ(0.0f, djSpiralClip(kNaN));
    EXPECT_FLOAT_EQ(-djSpiralClip(0.4f), djSpiralClip(-0.4f));
}

TEST(DjDelayTablesTest, ListsAndTablesHoldTheirEntries) {
    using namespace DjDelayTables;
    EXPECT_FLOAT_EQ(1.0f / 16, t11Beats(0));
    EXPECT_FLOAT_EQ(4.0f, t11Beats(10));
    EXPECT_FLOAT_EQ(4.0f, kT12.at(99));
    EXPECT_FLOAT_EQ(1.0f / 32, kT12.at(-1));
    // The sweep: increasing, 1/256 .. 4, with the repeated blocks.
    EXPECT_FLOAT_EQ(1.0f / 256, sweepBeats(0));
    EXPECT_FLOAT_EQ(1.0f / 128, sweepBeats(4));
    EXPECT_FLOAT_EQ(1.0f / 9, sweepBeats(31));
    EXPECT_FLOAT_EQ(1.0f / 8, sweepBeats(35));
    EXPECT_FLOAT_EQ(1.0f / 4, sweepBeats(51));
    EXPECT_FLOAT_EQ(1.0f / 2, sweepBeats(52));
    EXPECT_FLOAT_EQ(4.0f, sweepBeats(95));
    for (int i = 1; i < kSweepEntries; ++i)
        EXPECT_LE(sweepBeats(i - 1), sweepBeats(i)) << i;
    EXPECT_NEAR(0.5f * (40.0f + 80.0f), hpSweepHz(0.5f), 1e-3f);
    EXPECT_EQ(4000.0f, hpSweepHz(8.0f));
    EXPECT_EQ(40.0f, hpSweepHz(kNaN));
    int quantised = 0, halfGrid = 0;
    for (const ModeInfo& m : kDjModes) {
        quantised += m.quantised ? 1 : 0;
        halfGrid += m.halfGrid ? 1 : 0;
    }
    EXPECT_EQ(10, quantised);
    EXPECT_EQ(5, halfGrid);
    int scaleSum = 0;
    for (const Scale& s : kScaleRide)
        for (int i = 0; i < s.length; ++i)
            scaleSum += s.steps[static_cast<size_t>(i)];
    EXPECT_EQ(0, scaleSum); // every ride figure returns to where it started
}

// Each pattern ends with its closing entry and carries the two bar markers in order; its lengths
// entries hold positive lengths and levels.
TEST(DjDelayTablesTest, PatternsCloseWithTheirMarkers) {
    using namespace DjDelayTables;
    for (int p = 0; p < kPatternCount; ++p) {
        const Pattern& pat = pattern(p);
        ASSERT_GT(pat.count, 2) << p;
        ASSERT_LE(pat.count, kPatternCapacity) << p;
        const PatternTap& last = pat.taps[static_cast<size_t>(pat.count - 1)];
        EXPECT_EQ(3, last.marker) << p;
        EXPECT_EQ(0.0f, last.beats) << p;
        int nextMarker = 1;
        for (int i = 0; i < pat.count - 1; ++i) {
            const PatternTap& tap = pat.taps[static_cast<size_t>(i)];
            EXPECT_GT(tap.beats, 0.0f) << p << " " << i;
            EXPECT_GE(tap.level, 0.0f) << p << " " << i;
            if (tap.marker != 0) {
                EXPECT_EQ(nextMarker, tap.marker) << p << " " << i;
                ++nextMarker;
            }
        }
        EXPECT_EQ(3, nextMarker) << p;
    }
    const Pattern& first = pattern(0);
    EXPECT_EQ(11, first.count);
    float toFirstBar = 0.0f;
    for (int i = 0; first.taps[static_cast<size_t>(i)].marker != 1; ++i)
        toFirstBar += first.taps[static_cast<size_t>(i)].beats;
    EXPECT_FLOAT_EQ(1.0f, toFirstBar); // 0.5 + 0.25 + 0.25 before the marked tap
    EXPECT_FLOAT_EQ(0.5f, pattern(3).taps[3].level);
    EXPECT_FLOAT_EQ(0.33333f, pattern(9).taps[0].beats);
    EXPECT_EQ(&pattern(12), &pattern(40));
}

} // namespace ZORV_TEST_FILE
