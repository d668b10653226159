// The DJ filter fader on its own: the flat centre, both sides' cutoffs measured on the magnitude
// response after the ramps settle, the mute at the bottom, glide time across rates, resonance and
// the crossfade between the sides.
#include "dsp/core/helpers/DjFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Drives a DjFilter with a stereo sine (or silence) block by block and keeps the last output.
struct DjFilterDriver {
    explicit DjFilterDriver(float rate) : sampleRate(rate) { filter.setSampleRate(rate); }

    // Renders `frames` of a sine of `hz` (amplitude `amp`) and returns the output, left channel.
    std::vector<float> sine(double hz, long frames, float amp = 0.5f) {
        std::vector<float> result;
        result.reserve(static_cast<size_t>(frames));
        for (long done = 0; done < frames; done += kBlock) {
            const long n = std::min(kBlock, frames - done);
            for (long i = 0; i < n; ++i) {
                left[static_cast<size_t>(i)] = amp * static_cast<float>(std::sin(kTwoPi * hz * static_cast<double>(phase++) / sampleRate));
                right[static_cast<size_t>(i)] = left[static_cast<size_t>(i)];
            }
            float* io[2] = {left.data(), right.data()};
            filter.process(io, io, n);
            result.insert(result.end(), left.begin(), left.begin() + n);
        }
        return result;
    }
    // Output amplitude over input amplitude at `hz`, after `settle` seconds.
    double magnitude(double hz, double settle = 0.5) {
        sine(hz, static_cast<long>(settle * sampleRate));
        const std::vector<float> y = sine(hz, static_cast<long>(0.2 * sampleRate));
        double sum = 0.0;
        for (float v : y)
            sum += static_cast<double>(v) * v;
        return std::sqrt(2.0 * sum / static_cast<double>(y.size())) / 0.5;
    }

    static constexpr long kBlock = 256;
    double sampleRate;
    long phase = 0;
    DjFilter filter;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
};

double largestStep(const std::vector<float>& y) {
    double step = 0.0;
    for (size_t i = 1; i < y.size(); ++i)
        step = std::max(step, std::fabs(static_cast<double>(y[i]) - y[i - 1]));
    return step;
}

} // namespace

TEST(DjFilterKernel, CentrePositionsCopyTheBlockUnchanged) {
    for (float position : {0.5f, 0.495f, 0.505f}) {
        DjFilterDriver driver(44100.0f);
        driver.filter.setPosition(0.3f);
        driver.sine(440.0, 44100);
        driver.filter.setPosition(position);
        driver.sine(440.0, 44100);
        EXPECT_TRUE(driver.filter.isNeutral()) << position;
        std::vector<float> in(64), out(64, 9.0f);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.01f * static_cast<float>(i) - 0.3f;
        std::vector<float> inR = in, outR = out;
        float* ins[2] = {in.data(), inR.data()};
        float* outs[2] = {out.data(), outR.data()};
        driver.filter.process(ins, outs, 64);
        EXPECT_EQ(in, out) << position;
        EXPECT_EQ(inR, outR) << position;
    }
}

// At its cutoff a bilinear second-order low-/high-pass with prewarping has the magnitude Q.
TEST(DjFilterKernel, SidesHitTheirTableCutoffs) {
    struct Case {
        float position;
        bool noKill;
        float cutoff;
        double atCutoff;   // magnitude at the cutoff
        double probeHz;    // a frequency well inside the pass band
    };
    const Case cases[] = {
        {0.49f, false, 16641.0f, 0.7, 1000.0},
        {0.3f, false, 1886.0f, 0.7, 100.0},   // 2 × 0.3 → entry 76
        {0.001f, true, 60.0f, 0.7, 5.0},      // bottom with no-kill: full gain
        {0.995f, false, 17414.0f, 0.7, 21000.0}, // limited to 0.992 → entry 125
        {0.8f, false, 1886.0f, 0.7, 15000.0},
    };
    for (const Case& c : cases) {
        DjFilterDriver driver(44100.0f);
        driver.filter.setNoKill(c.noKill);
        driver.filter.setPosition(c.position);
        EXPECT_NEAR(c.atCutoff, driver.magnitude(c.cutoff), 0.02) << c.position;
        EXPECT_EQ(c.cutoff, c.position < 0.5f ? driver.filter.lowPassCutoff() : driver.filter.highPassCutoff())
            << c.position;
        EXPECT_NEAR(1.0, driver.magnitude(c.probeHz), 0.03) << c.position;
        EXPECT_EQ(1.0f, driver.filter.gain()) << c.position;
    }
}

TEST(DjFilterKernel, BottomOfTheLowSideFadesToSilenceUnlessNoKill) {
    DjFilterDriver driver(44100.0f);
    driver.filter.setPosition(0.0019f);
    EXPECT_EQ(0.0, driver.magnitude(30.0, 1.0));
    EXPECT_EQ(60.0f, driver.filter.lowPassCutoff());
    // Setting no-kill while muted lifts the mute; clearing it mutes again.
    driver.filter.setNoKill(true);
    EXPECT_NEAR(1.0, driver.magnitude(10.0, 1.0), 0.05);
    driver.filter.setNoKill(false);
    EXPECT_EQ(0.0, driver.magnitude(10.0, 1.0));
    // The top of the high side never mutes.
    driver.filter.setPosition(1.0f);
    EXPECT_GT(driver.magnitude(19000.0, 1.0), 0.9);
}

TEST(DjFilterKernel, GlideTakesAboutATenthOfASecondAtEveryRate) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        DjFilterDriver driver(rate);
        driver.filter.setPosition(0.1f);
        EXPECT_EQ(static_cast<int64_t>(0.2 * rate), driver.filter.glideLength());
        long frames = 0;
        while (driver.filter.isGliding() && frames < static_cast<long>(rate)) {
            driver.sine(100.0, 1);
            ++frames;
        }
        EXPECT_NEAR(0.1 * rate, static_cast<double>(frames), 2.0) << rate;
        EXPECT_EQ(DjFilter::cutoffForPosition(0.2f), driver.filter.lowPassCutoff()) << rate;
    }
}

TEST(DjFilterKernel, ResonanceSetsQAtOnce) {
    struct Case {
        float resonance;
        float q;
    };
    for (const Case& c : {Case{0.0f, 0.7f}, Case{1.0f, 3.0f}, Case{0.5f, 0.7f + 8.0f * 2.3f / 15.0f}}) {
        DjFilterDriver driver(48000.0f);
        driver.filter.setPosition(0.3f);
        driver.sine(1000.0, 48000);
        driver.filter.setResonance(c.resonance);
        EXPECT_FLOAT_EQ(c.q, driver.filter.q()) << c.resonance;
        // No glide: the new peak holds from the first settled period on.
        EXPECT_NEAR(c.q, driver.magnitude(1886.0, 0.05), 0.03 * c.q) << c.resonance;
    }
}

TEST(DjFilterKernel, CrossingSidesCrossfadesWithoutAClick) {
    for (float rate : {44100.0f, 96000.0f}) {
        DjFilterDriver driver(rate);
        driver.filter.setPosition(0.2f);
        const std::vector<float> before = driver.sine(300.0, static_cast<long>(rate));
        driver.filter.setPosition(0.8f);
        const std::vector<float> crossing = driver.sine(300.0, static_cast<long>(rate / 2));
        EXPECT_FALSE(driver.filter.isLowSide());
        const double inputStep = 0.5 * kTwoPi * 300.0 / rate;
        EXPECT_LE(largestStep(crossing), inputStep * 1.01) << rate;
        EXPECT_LE(largestStep(before), inputStep * 1.01) << rate;
        // Back to the centre: fades to the unfiltered input.
        driver.filter.setPosition(0.5f);
        EXPECT_NEAR(1.0, driver.magnitude(300.0, 0.3), 1e-3) << rate;
    }
}

TEST(DjFilterKernel, BadControlsAndLowRatesStayFinite) {
    DjFilterDriver driver(22050.0f);
    for (float position : {std::numeric_limits<float>::quiet_NaN(), -3.0f, 7.0f, 0.494f, 0.506f}) {
        driver.filter.setPosition(position);
        driver.filter.setResonance(position);
        const std::vector<float> y = driver.sine(3000.0, 22050);
        for (float v : y)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f) << position;
    }
}

} // namespace ZORV_TEST_FILE
