// The pitch meter on synthetic tones whose frequency is known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using zorv::test::PitchMeter;

// Measures generated tones and compares the result with the frequency that went in. A Tone
// describes the signal, makeTone renders it to samples, and PitchMeter turns those back into a
// frequency that is compared in cents. The parameterised test covers pitch, rate, harmonics and
// noise; the plain tests cover a one-cent step, inputs that must be rejected, and an offset
// signal.
constexpr double twoPi = 6.283185307179586476925286766559;

// The cases fill this by position, so a new or moved field changes the meaning of the initialisers
// below.
struct Tone {
    double sampleRate;
    double hz;
    double seconds;
    int harmonics;       // 1 = pure sine; n = sawtooth-like sum of n partials
    double noiseLevel;   // amplitude of white noise added (tone amplitude is about 0.5)
    double phase;
};

std::vector<float> makeTone(const Tone& t) {
    std::vector<float> x(static_cast<std::size_t>(t.seconds * t.sampleRate));
    // A fixed seed gives the same noise on each run, so a tight tolerance cannot pass or fail by
    // chance.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        double s = 0.0;
        // Partial h has amplitude 1/h and its phase scaled by h, so a phase shifts the whole wave
        // in time without changing its shape.
        for (int h = 1; h <= t.harmonics; ++h)
            s += std::sin(twoPi * t.hz * h * static_cast<double>(i) / t.sampleRate + t.phase * h) / h;
        x[i] = static_cast<float>(0.5 * s + t.noiseLevel * noise(rng));
    }
    return x;
}

class PitchMeterTones : public ::testing::TestWithParam<Tone> {};

TEST_P(PitchMeterTones, MeasuresTheFundamentalWithinAHundredthOfACent) {
    const Tone t = GetParam();
    const auto result = PitchMeter(t.sampleRate).measure(makeTone(t));
    ASSERT_TRUE(result.valid);
    // At 440 Hz, 0.01 cent is about 0.0025 Hz; the noisy tone is allowed five times that.
    const double tolerance = t.noiseLevel > 0 ? 0.05 : 0.01;
    EXPECT_NEAR(PitchMeter::cents(result.hz, t.hz), 0.0, tolerance) << result.hz << " Hz";
    EXPECT_GT(result.periodicity, 0.8);
}

// Keep hz times harmonics below half the sample rate, or partials alias: 1000 Hz with 12 partials
// reaches 12000 Hz, under 22050.
INSTANTIATE_TEST_SUITE_P(
    Synthetic, PitchMeterTones,
    ::testing::Values(Tone{44100, 440.0, 1.0, 1, 0.0, 0.0},
                      Tone{44100, 440.0 * std::pow(2.0, 1.0 / 1200.0), 1.0, 1, 0.0, 1.0}, // A4 + 1 cent
                      Tone{48000, 27.5, 1.0, 1, 0.0, 0.3},                                 // lowest piano key
                      Tone{96000, 4186.01, 0.5, 1, 0.0, 2.0},                              // highest piano key
                      Tone{44100, 261.6256, 0.5, 1, 0.0, 0.0},
                      Tone{44100, 1000.0, 1.0, 12, 0.0, 0.5},  // harmonic-rich: no octave error
                      Tone{48000, 110.0, 1.0, 8, 0.0, 0.0},
                      Tone{44100, 440.0, 1.0, 1, 0.01, 0.0},   // noise at -34 dB
                      Tone{22050, 3000.0, 0.5, 1, 0.0, 0.0}));

// One cent above 440 Hz is about 440.254 Hz, so over one second the tones drift apart by only a
// quarter of a period.
TEST(PitchMeter, TellsOneCentApart) {
    const double rate = 44100;
    const auto low = PitchMeter(rate).measure(makeTone({rate, 440.0, 1.0, 1, 0.0, 0.0}));
    const auto high = PitchMeter(rate).measure(makeTone({rate, 440.0 * std::pow(2.0, 1.0 / 1200.0), 1.0, 1, 0.0, 0.0}));
    ASSERT_TRUE(low.valid && high.valid);
    EXPECT_NEAR(PitchMeter::cents(high.hz, low.hz), 1.0, 0.01);
}

TEST(PitchMeter, FindsNoPitchInSilenceNoiseOrTooShortInput) {
    const double rate = 44100;
    const PitchMeter meter(rate);
    EXPECT_FALSE(meter.measure(std::vector<float>(44100, 0.0f)).valid);
    EXPECT_FALSE(meter.measure(std::vector<float>{}).valid);

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> white(44100);
    for (auto& s : white)
        s = noise(rng);
    EXPECT_FALSE(meter.measure(white).valid);

    // 20 Hz needs at least two of its periods.
    EXPECT_FALSE(meter.measure(makeTone({rate, 440.0, 0.05, 1, 0.0, 0.0})).valid);
    // With a 200 Hz floor two periods take 10 ms, so the same 50 ms tone is long enough; at 20 Hz
    // it spans just one period.
    PitchMeter::Options higher;
    higher.minHz = 200.0;
    EXPECT_TRUE(PitchMeter(rate, higher).measure(makeTone({rate, 440.0, 0.05, 1, 0.0, 0.0})).valid);
}

TEST(PitchMeter, IgnoresDcOffsetAndReadsDoubles) {
    const double rate = 48000;
    // The offset exceeds the amplitude, so the wave stays between 0.1 and 0.5 and never crosses
    // zero.
    std::vector<double> x(48000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3 + 0.2 * std::sin(twoPi * 523.2511 * static_cast<double>(i) / rate);
    const auto r = PitchMeter(rate).measure(x);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(PitchMeter::cents(r.hz, 523.2511), 0.0, 0.01);
    // Key 72 is three semitones above A4: 440 * 2^(3/12) = 523.2511. This tolerance is in Hz, not
    // cents.
    EXPECT_NEAR(PitchMeter::keyToHz(72), 523.2511, 1e-3);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
