// How high a sample's content reaches: a low sine, a sine near the top, partials under a bar's
// fourth mode, noise, a start from silence and a splice, stereo and planar layouts, silence and an empty sample;
// and the step up to which a plain read of each folds nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/core/kernels/LoopingSampleReader.h"
#include "engine/modules/sampledata/SampleContentCeiling.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kFrames = 44100;

// A tone of the partials (cycles per frame) that fades in and out over a tenth of a second (a
// raised cosine).
std::vector<float> tone(const std::vector<double>& partials, int channels = 1, bool planar = false) {
    std::vector<float> v(static_cast<size_t>((kFrames + 4) * channels), 0.0f);
    for (int64_t i = 0; i < kFrames; ++i) {
        const double edge = std::min({1.0, double(i) / 4410.0, double(kFrames - 1 - i) / 4410.0});
        const double fade = 0.5 - 0.5 * std::cos(kPi * edge);
        double x = 0.0;
        for (double f : partials)
            x += std::sin(2 * kPi * f * double(i));
        for (int c = 0; c < channels; ++c) {
            const auto k = planar ? static_cast<size_t>(c * (kFrames + 4) + i) : static_cast<size_t>(i * channels + c);
            v[k] = static_cast<float>(0.5 * fade * x / double(partials.size()) * (c == 0 ? 1.0 : -1.0));
        }
    }
    return v;
}

TEST(SampleContentCeiling, TheCeilingLiesJustAboveTheHighestContent) {
    const struct {
        const char* name;
        std::vector<double> partials;
        double lowest, highest; // where the ceiling may lie
    } cases[] = {{"220 Hz at 44.1 kHz", {0.005}, 0.005, 0.03},
                 {"a bar's three modes", {0.01, 0.04, 0.1}, 0.1, 0.35},
                 {"near the top", {0.02, 0.45}, 0.45, 0.5}};
    for (const auto& c : cases) {
        for (const int channels : {1, 2}) {
            for (const bool planar : {false, true}) {
                const std::vector<float> v = tone(c.partials, channels, planar);
                const float ceiling = Dvk::measureContentCeiling(v.data(), kFrames, channels, planar);
                EXPECT_GE(ceiling, c.lowest) << c.name << ", " << channels << " channels";
                EXPECT_LE(ceiling, c.highest) << c.name << ", " << channels << " channels";
            }
        }
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(kFrames + 4, 0.0f);
    for (int64_t i = 0; i < kFrames; ++i)
        noise[static_cast<size_t>(i)] = uniform(random);
    EXPECT_EQ(Dvk::measureContentCeiling(noise.data(), kFrames, 1, false), 0.5f);
    // A low sine that starts at its peak: the attack's edge does not count. A splice in the middle
    // (a jump of a tenth of the peak) reaches every frequency.
    std::vector<float> jump(kFrames + 4, 0.0f);
    for (int64_t i = 0; i < kFrames; ++i)
        jump[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::cos(2 * kPi * 0.005 * double(i)));
    EXPECT_LE(Dvk::measureContentCeiling(jump.data(), kFrames, 1, false), 0.03f);
    for (int64_t i = kFrames / 2; i < kFrames; ++i)
        jump[static_cast<size_t>(i)] += 0.05f;
    EXPECT_GT(Dvk::measureContentCeiling(jump.data(), kFrames, 1, false), 0.3f);
    const std::vector<float> silence(kFrames + 4, 0.0f);
    EXPECT_EQ(Dvk::measureContentCeiling(silence.data(), kFrames, 1, false), 0.5f);
    EXPECT_EQ(Dvk::measureContentCeiling(silence.data(), 0, 1, false), 0.5f);
}

TEST(SampleContentCeiling, APlainReadServesOnlyWhereNothingCanFold) {
    EXPECT_EQ(Halvern::Dsp::plainReadLimit(0.5), 1.0);
    EXPECT_EQ(Halvern::Dsp::plainReadLimit(0.1), 1.0); // its images would fold loudly
    EXPECT_NEAR(Halvern::Dsp::plainReadLimit(0.01), 50.0, 1e-9);
}

} // namespace
} // namespace ZORV_TEST_FILE
