#include "dsp/core/base/PitchTracker.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr int kWindow = 1024;
constexpr int kMinLag = 20;
constexpr int kMaxLag = 400;
constexpr double kTwoPi = 6.283185307179586;

// Enough samples for every lag: maxLag − 1 + window.
std::vector<float> signal(double period, bool saw, double octaveBelow = 0.0) {
    std::vector<float> x(kMaxLag - 1 + kWindow);
    for (size_t i = 0; i < x.size(); ++i) {
        const double phase = kTwoPi * static_cast<double>(i) / period;
        double v = 0.0;
        if (saw) {
            // Band-limited: the harmonics below half the rate.
            for (int k = 1; k * 2.0 < period; ++k)
                v += std::sin(k * phase) / k;
            v *= 0.5;
        } else {
            v = std::sin(phase) + octaveBelow * std::sin(phase / 2.0);
        }
        x[i] = static_cast<float>(v);
    }
    return x;
}

} // namespace

TEST(PitchTrackerTest, FindsThePeriodOfSinesAndSaws) {
    PitchTracker tracker;
    tracker.setup(kWindow, kMaxLag);
    for (const double period : {55.55, 100.0, 137.3, 250.0}) {
        for (const bool saw : {false, true}) {
            const auto x = signal(period, saw);
            float clarity = -1.0f;
            const float found = tracker.findPeriod(x.data(), kMinLag, kMaxLag, &clarity);
            EXPECT_NEAR(period, found, 0.05) << (saw ? "saw " : "sine ") << period;
            EXPECT_GT(clarity, 0.99f) << (saw ? "saw " : "sine ") << period;
        }
    }
}

TEST(PitchTrackerTest, SilenceAndEmptyLagRanges) {
    PitchTracker tracker;
    tracker.setup(kWindow, kMaxLag);
    const std::vector<float> silence(kMaxLag - 1 + kWindow, 0.0f);
    float clarity = -1.0f;
    EXPECT_EQ(static_cast<float>(kMaxLag), tracker.findPeriod(silence.data(), kMinLag, kMaxLag, &clarity));
    EXPECT_EQ(0.0f, clarity);
    const auto x = signal(100.0, false);
    clarity = -1.0f;
    EXPECT_EQ(50.0f, tracker.findPeriod(x.data(), 60, 50, &clarity));
    EXPECT_EQ(0.0f, clarity);
    // A lag range beyond the set-up is not analysed.
    EXPECT_EQ(500.0f, tracker.findPeriod(x.data(), kMinLag, 500, nullptr));
}

// Peaks at the period P and at 2P (a sine of period P plus a little of its lower octave): P wins
// while its peak is above 0.896 × the one at 2P, and 2P wins below.
TEST(PitchTrackerTest, LaterPeaksMustBeatTheOctaveWeight) {
    PitchTracker tracker;
    tracker.setup(kWindow, kMaxLag);
    float clarity = 0.0f;
    // Peak at P about (1 − a²) / (1 + a²): 0.92 for a = 0.2, 0.87 for a = 0.26.
    const auto weak = signal(50.0, false, 0.2);
    EXPECT_NEAR(50.0, tracker.findPeriod(weak.data(), kMinLag, kMaxLag, &clarity), 0.1);
    EXPECT_NEAR(0.92, clarity, 0.02);
    const auto strong = signal(50.0, false, 0.26);
    EXPECT_NEAR(100.0, tracker.findPeriod(strong.data(), kMinLag, kMaxLag, &clarity), 0.1);
    EXPECT_GT(clarity, 0.99f);
}

} // namespace ZORV_TEST_FILE
