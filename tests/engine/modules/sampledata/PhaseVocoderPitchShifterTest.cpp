// The phase-vocoder pitch shifter: at factor 1 the input delayed by one frame (at 1.5 times
// its level), an octave up
// moves a 1 kHz sine to 2 kHz, silence during the latency, block splitting and in-place
// processing give the same samples, a bin shifted within the top bin is kept, and set-ups or
// factors outside its arrays are refused.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/modules/sampledata/PhaseVocoderPitchShifter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::PhaseVocoderPitchShifter;

constexpr double kPi = 3.14159265358979323846;

std::vector<float> sine(double hz, size_t count) {
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / 44100.0));
    return v;
}

// Magnitude of one frequency over a span (Goertzel).
double level(const std::vector<float>& v, size_t from, size_t to, double hz) {
    const double w = 2.0 * kPi * hz / 44100.0;
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i) {
        re += v[i] * std::cos(w * static_cast<double>(i));
        im += v[i] * std::sin(w * static_cast<double>(i));
    }
    return std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

std::unique_ptr<PhaseVocoderPitchShifter> shifter(long n = 1024, long osamp = 32) {
    auto s = std::make_unique<PhaseVocoderPitchShifter>();
    EXPECT_TRUE(s->setup(n, osamp));
    return s;
}

TEST(PhaseVocoderPitchShifter, FactorOneIsTheInputDelayedByTheLatency) {
    auto s = shifter();
    ASSERT_EQ(s->getLatency(), 1024 - 32);
    const std::vector<float> in = sine(1000.0, 16384);
    std::vector<float> out(in.size());
    s->process(static_cast<long>(in.size()), in.data(), out.data(), 1.0f);
    // Until the first frame is out the output is exactly 0; up to the latency only the
    // windows' faint leakage of later input reaches it.
    for (long i = 0; i < 1024 / 32; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
    for (long i = 0; i < s->getLatency(); ++i)
        ASSERT_LT(std::fabs(out[static_cast<size_t>(i)]), 0.01f) << i;
    // The overlap-add of Hann-windowed frames at this scaling sums to 1.5, and a sample leaves
    // the output FIFO one frame after it entered the input FIFO.
    double worst = 0.0;
    for (size_t i = 4096; i < in.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - 1.5 * in[i - 1024]));
    EXPECT_LT(worst, 0.01);
}

TEST(PhaseVocoderPitchShifter, OctaveUpMovesOneKilohertzToTwo) {
    auto s = shifter();
    const std::vector<float> in = sine(1000.0, 16384);
    std::vector<float> out(in.size());
    s->process(static_cast<long>(in.size()), in.data(), out.data(), 2.0f);
    const double at2k = level(out, 4096, 16384, 2000.0);
    EXPECT_GT(at2k, 0.2);
    EXPECT_LT(level(out, 4096, 16384, 1000.0), at2k * 0.05);
}

TEST(PhaseVocoderPitchShifter, ABinLandingWithinTheTopBinIsKept) {
    // A signal at half the rate lives in the top bin N / 2 (and its neighbour); the factor just
    // above 1 sends bin N / 2 a hair beyond N / 2, whose integer part is still N / 2: the bin is
    // kept, and the output stays as loud as at factor 1.
    std::vector<float> in(16384);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i % 2 == 0) ? 0.5f : -0.5f;
    auto rms = [&in](float factor) {
        auto s = shifter(1024, 8);
        std::vector<float> out(in.size());
        s->process(static_cast<long>(in.size()), in.data(), out.data(), factor);
        double sum = 0.0;
        for (size_t i = 4096; i < out.size(); ++i)
            sum += static_cast<double>(out[i]) * out[i];
        return std::sqrt(sum / static_cast<double>(out.size() - 4096));
    };
    const double unshifted = rms(1.0f);
    ASSERT_GT(unshifted, 0.1);
    EXPECT_NEAR(rms(std::nextafter(1.0f, 2.0f)) / unshifted, 1.0, 0.01);
}

TEST(PhaseVocoderPitchShifter, SplitBlocksAndInPlaceGiveTheSameSamples) {
    const std::vector<float> in = sine(440.0, 6000);
    auto whole = shifter(512, 8);
    std::vector<float> expected(in.size());
    whole->process(static_cast<long>(in.size()), in.data(), expected.data(), 1.5f);

    auto split = shifter(512, 8);
    std::vector<float> pieces(in.size());
    split->process(1000, in.data(), pieces.data(), 1.5f);
    split->process(static_cast<long>(in.size()) - 1000, in.data() + 1000, pieces.data() + 1000, 1.5f);
    EXPECT_EQ(pieces, expected);

    auto inPlace = shifter(512, 8);
    std::vector<float> buffer = in;
    inPlace->process(static_cast<long>(buffer.size()), buffer.data(), buffer.data(), 1.5f);
    EXPECT_EQ(buffer, expected);
}

TEST(PhaseVocoderPitchShifter, SetupsAndFactorsOutsideTheArraysAreRefused) {
    PhaseVocoderPitchShifter s;
    std::vector<float> block(2048, 0.25f);
    s.process(static_cast<long>(block.size()), block.data(), block.data(), 1.0f);
    EXPECT_EQ(block[100], 0.0f);  // no set-up yet: silence
    for (const auto& [n, osamp] : {std::pair<long, long>{1000, 4}, {8192, 4}, {0, 1}, {1024, 0}, {1024, 2048}, {-4, 2}})
        EXPECT_FALSE(s.setup(n, osamp)) << n << " " << osamp;
    EXPECT_EQ(s.getFrameSize(), 0);
    ASSERT_TRUE(s.setup(4096, 4096));
    ASSERT_TRUE(s.setup(256, 4));
    const std::vector<float> in = sine(1000.0, 4096);
    for (float factor : {-3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
        std::vector<float> out(in.size(), 1.0f);
        s.process(static_cast<long>(in.size()), in.data(), out.data(), factor);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v)) << factor;
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
