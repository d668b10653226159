// The wavelet pitch detector: sines across the range it serves (30 Hz to 1.4 kHz at 44.1 and
// 48 kHz), signals without a pitch, and what it answers above that range, where the method is
// known to fail.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/core/kernels/WaveletPitchDetector.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Halvern::Dsp::WaveletPitchDetector;

std::vector<double> sine(double hz, double rate, size_t count, double amplitude = 0.5, double offset = 0.0) {
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = offset + amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate + 0.3);
    return x;
}

double cents(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}

TEST(WaveletPitchDetector, FindsSinesFrom30HzTo1400HzWithinATenthOfACent) {
    WaveletPitchDetector detector;
    for (double rate : {44100.0, 48000.0}) {
        for (double hz : {30.0, 41.2, 55.0, 98.0, 110.0, 220.0, 261.63, 440.0, 523.25, 700.0, 1000.0, 1234.5, 1400.0}) {
            const std::vector<double> x = sine(hz, rate, WaveletPitchDetector::kDefaultMaxFrames);
            const auto found = detector.detect(x.data(), static_cast<int64_t>(x.size()), rate);
            ASSERT_TRUE(found.has_value()) << hz << " Hz at " << rate;
            EXPECT_NEAR(cents(*found, hz), 0.0, 0.1) << hz << " Hz at " << rate;
        }
    }
}

TEST(WaveletPitchDetector, ExaminesOnlyItsWindowAndNeedsAFewPeriods) {
    WaveletPitchDetector detector(4096);
    // A long sample: only the first 4,096 samples count (a tone change after them is unseen).
    std::vector<double> x = sine(440.0, 44100.0, 4096);
    const std::vector<double> later = sine(300.0, 44100.0, 100000);
    x.insert(x.end(), later.begin(), later.end());
    const auto found = detector.detect(x.data(), static_cast<int64_t>(x.size()), 44100.0);
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(cents(*found, 440.0), 0.0, 2.0);
    // Fewer than 64 samples, or no samples at all.
    EXPECT_FALSE(detector.detect(x.data(), 63, 44100.0).has_value());
    EXPECT_FALSE(detector.detect(nullptr, 1000, 44100.0).has_value());
    EXPECT_FALSE(detector.detect(x.data(), 1000, 0.0).has_value());
}

TEST(WaveletPitchDetector, SignalsWithoutPitchGiveNone) {
    WaveletPitchDetector detector;
    const size_t n = WaveletPitchDetector::kDefaultMaxFrames;
    std::vector<double> silence(n, 0.0);
    std::vector<double> dc(n, 0.25);
    std::vector<double> noise(n);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    for (double& v : noise)
        v = uniform(random);
    std::vector<double> broken = sine(440.0, 44100.0, n);
    broken[100] = std::nan("");
    for (const std::vector<double>* x : {&silence, &dc, &noise, &broken})
        EXPECT_FALSE(detector.detect(x->data(), static_cast<int64_t>(x->size()), 44100.0).has_value());
}

TEST(WaveletPitchDetector, AnOffsetSineIsFoundAsWell) {
    WaveletPitchDetector detector;
    const std::vector<double> x = sine(220.0, 48000.0, 30000, 0.3, 0.4);
    const auto found = detector.detect(x.data(), static_cast<int64_t>(x.size()), 48000.0);
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(cents(*found, 220.0), 0.0, 0.1);
}

// Above 1.4 kHz the period nears the minimum distance between extremes (rate / 3000 Hz) and the
// method fails: ours then mostly answers no pitch, and for some tones a third of the tone.
// Pinned so that a change of behaviour there is noticed.
TEST(WaveletPitchDetector, AboveTheRangeItsAnswersArePinned) {
    struct Case {
        double rate;
        double hz;
        double answer;  // 0: no pitch
    };
    const Case cases[] = {
        {44100.0, 1600.0, 0.0}, {44100.0, 2000.0, 0.0}, {44100.0, 2500.0, 0.0},
        {44100.0, 3000.0, 0.0}, {44100.0, 4000.0, 1333.408487}, {44100.0, 6000.0, 0.0},
        {48000.0, 1600.0, 0.0}, {48000.0, 2000.0, 0.0}, {48000.0, 2500.0, 0.0},
        {48000.0, 3000.0, 1000.081446}, {48000.0, 4000.0, 1333.414753}, {48000.0, 6000.0, 0.0},
    };
    WaveletPitchDetector detector;
    for (const Case& c : cases) {
        const std::vector<double> x = sine(c.hz, c.rate, WaveletPitchDetector::kDefaultMaxFrames);
        const auto found = detector.detect(x.data(), static_cast<int64_t>(x.size()), c.rate);
        if (c.answer == 0.0) {
            EXPECT_FALSE(found.has_value()) << c.hz << " Hz at " << c.rate;
        } else {
            ASSERT_TRUE(found.has_value()) << c.hz << " Hz at " << c.rate;
            EXPECT_NEAR(cents(*found, c.answer), 0.0, 0.1) << c.hz << " Hz at " << c.rate;
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
