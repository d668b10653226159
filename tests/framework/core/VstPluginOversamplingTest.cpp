// Oversampling of the plug-in object: the half-band decimator against the filter's defining
// sum, the linear upsampler, and the plug-in's settled DC level, impulse delay and exponent
// limits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/core/HalfBandDecimator.h"
#include "tests/framework/core/VstPluginTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Halvern::HalfBandDecimator;
using Halvern::LinearUpsampler;

// The defining sum over the whole signal (samples before the start are 0).
std::vector<float> referenceDecimate(const std::vector<float>& x) {
    const float* c = HalfBandDecimator::kCoefficients;
    // The index is signed because the first outputs reach back before the start: output 0 reads
    // from -34 up to 0. The newest sample output m needs is x[2m], which is always inside the
    // signal, so only the lower bound matters here.
    auto at = [&](int64_t i) { return i >= 0 && i < static_cast<int64_t>(x.size()) ? x[static_cast<size_t>(i)] : 0.0f; };
    std::vector<float> y(x.size() / 2);
    for (int64_t m = 0; m < static_cast<int64_t>(y.size()); ++m) {
        // The centre tap sits 17 input samples behind 2m, which is the filter's delay. The pairs
        // below lie at odd distances 1, 3, ... 17 on both sides and share a coefficient, so the
        // whole span is 2m - 34 to 2m.
        float sum = c[0] * at(2 * m - 17);
        for (int j = 1; j <= 9; ++j)
            sum += c[j] * (at(2 * m - 17 + (2 * j - 1)) + at(2 * m - 17 - (2 * j - 1)));
        y[static_cast<size_t>(m)] = sum;
    }
    return y;
}

TEST(HalfBandDecimator, CoefficientsHaveTheirExactBitPatterns) {
    const uint32_t bits[] = {0x3F000000, 0x3EA0F34D, 0xBDC20D1F, 0x3D3DB3F9, 0xBCC5548E,
                             0x3C4504AD, 0xBBB1FC79, 0x3B07F05A, 0xBA162075, 0x3859A94A};
    for (int i = 0; i < HalfBandDecimator::kNumCoefficients; ++i) {
        uint32_t actual = 0;
        // Copying the bytes reads the float's representation without breaking the aliasing rules;
        // comparing bits also catches a change in the last place that a tolerance would let
        // through.
        std::memcpy(&actual, &HalfBandDecimator::kCoefficients[i], sizeof(actual));
        EXPECT_EQ(actual, bits[i]) << i;
    }
}

TEST(HalfBandDecimator, InPlaceBlocksOfAnySizeMatchTheDefiningSum) {
    std::vector<float> signal(2 * 300);
    // The second term jumps between 13 levels from 0 to 0.6, so the signal is not just one smooth
    // sine.
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(0.37f * static_cast<float>(i)) + ((i * 7919) % 13) * 0.05f;
    const std::vector<float> expected = referenceDecimate(signal);

    HalfBandDecimator decimator;
    std::vector<float> buffer = signal;
    std::vector<float> result;
    size_t position = 0;
    // A one-frame block brings only two new inputs while the sum reaches 34 back, so history has
    // to survive across several calls.
    for (int32_t frames : {1, 7, 16, 100, 3, 173}) {  // 300 output samples in uneven blocks
        // Each output frame uses up two inputs, so the read position advances twice as fast as the
        // results collected.
        float* block = buffer.data() + 2 * position;
        decimator.process(block, block, frames);  // in place
        result.insert(result.end(), block, block + frames);
        position += static_cast<size_t>(frames);
    }
    ASSERT_EQ(result.size(), expected.size());
    for (size_t m = 0; m < expected.size(); ++m)
        EXPECT_NEAR(result[m], expected[m], 1e-5f) << m;

    // Output 5 reads back to index -24. Without the reset those places would hold the tail of the
    // previous run instead of zeros.
    decimator.reset();
    std::vector<float> again = signal;
    decimator.process(again.data(), again.data(), 300);
    EXPECT_NEAR(again[5], expected[5], 1e-6f);
}

TEST(LinearUpsampler, WritesTheStraightLineFromThePreviousSample) {
    LinearUpsampler up;
    up.setExponent(2);
    const float in[] = {1.0f, 1.0f, -1.0f};
    float out[12];
    up.process(in, out, 3);
    // Each input becomes four steps that end on its own value. The first ramp starts from an
    // assumed 0, and the last goes from 1 to -1 in steps of -0.5.
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    // An exponent of 9 is held at 4, and the call also forgets the last input, which was -1.
    up.setExponent(9);
    EXPECT_EQ(up.getFactor(), 16);
    EXPECT_EQ(up.getLast(), 0.0f);
}

class VstPluginOversampling : public VstPluginFixture {
protected:
    RecordingEngine engine;
    std::unique_ptr<ProbePlugin> plugin;

    void SetUp() override {
        VstPluginFixture::SetUp();
        // The plug-in gets a plain pointer to the engine, so the engine has to outlive it.
        plugin = make(&engine);
        plugin->setBlockSize(64);
    }
    void TearDown() override { plugin.reset(); }
};

TEST_F(VstPluginOversampling, ExponentOneSettlesAtTheStageDcGainTimesPointEight) {
    plugin->setOversampling(1);
    plugin->setOutputGain(0.5f);
    engine.signal = RecordingEngine::Signal::Constant;
    Block in(2, 64), out(2, 64);
    plugin->processReplacing(in.data(), out.data(), 64);
    EXPECT_EQ(engine.lastFrames, 128);
    // The first output sees the constant only through the outermost coefficient, so it is nearly
    // zero.
    EXPECT_LT(std::fabs(out.channels[0][0]), 1e-4f);          // before the filter delay
    // From output 17 on, 2m - 34 is no longer negative and every tap sees the constant, so sample
    // 63 is settled.
    EXPECT_NEAR(out.channels[0][63], 0.999955f * 0.8f * 0.5f, 2e-6f);
    // The second block starts with the first one's history, so it is settled from its first
    // sample.
    plugin->processReplacing(in.data(), out.data(), 64);
    for (float sample : out.channels[1])
        EXPECT_NEAR(sample, 0.999955f * 0.8f * 0.5f, 2e-6f);
}

TEST_F(VstPluginOversampling, ExponentTwoDelaysAnImpulseByBothStages) {
    plugin->setOversampling(2);
    engine.signal = RecordingEngine::Signal::Impulse;
    engine.impulseAt = 0;
    Block in(2, 64), out(2, 64);
    plugin->processReplacing(in.data(), out.data(), 64);

    // The same impulse through two stages of the defining sum, times 0.8.
    std::vector<float> rendered(256, 0.0f);
    rendered[0] = 1.0f;
    // 256 samples at 4x become 128 and then 64, one host block.
    const std::vector<float> expected = referenceDecimate(referenceDecimate(rendered));
    size_t peak = 0;
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_NEAR(out.channels[0][i], 0.8f * expected[i], 1e-6f) << i;
        if (std::fabs(out.channels[0][i]) > std::fabs(out.channels[0][peak]))
            peak = i;
    }
    // 17 samples at 4x and 17 at 2x: 12.75 host samples.
    EXPECT_TRUE(peak == 12 || peak == 13) << peak;
}

TEST_F(VstPluginOversampling, ExponentIsLimitedToZeroThroughFour) {
    plugin->setOversampling(7);
    EXPECT_EQ(plugin->getOversamplingExponent(), 4);
    EXPECT_EQ(plugin->getOversamplingFactor(), 16);
    EXPECT_FLOAT_EQ(plugin->getInverseOversamplingFactor(), 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(engine.sampleRates.back(), 44100.0f * 16);
    EXPECT_EQ(engine.blockSizes.back(), 64 * 16);
    EXPECT_FLOAT_EQ(plugin->getSampleRate(), 44100.0f * 16);
    EXPECT_FLOAT_EQ(plugin->getHostSampleRate(), 44100.0f);

    // Repeating the same value would not show in the rate itself, so the number of notifications
    // is compared.
    const size_t calls = engine.sampleRates.size();
    plugin->setOversampling(4);  // unchanged: nothing happens
    EXPECT_EQ(engine.sampleRates.size(), calls);

    plugin->setOversampling(-3);
    EXPECT_EQ(plugin->getOversamplingExponent(), 0);
    EXPECT_FLOAT_EQ(engine.sampleRates.back(), 44100.0f);

    // The engine renders 16 x frames at exponent 4, within the scratch room.
    plugin->setOversampling(4);
    engine.signal = RecordingEngine::Signal::Constant;
    Block in(2, 64, 0.1f), out(2, 64);
    plugin->processReplacing(in.data(), out.data(), 64);
    EXPECT_EQ(engine.lastFrames, 1024);
    // The inputs were upsampled on the line from 0 to 0.1.
    EXPECT_FLOAT_EQ(engine.firstInputSample, 0.1f / 16.0f);
}

TEST_F(VstPluginOversampling, DescriptionExponentIsAppliedAtConstruction) {
    // The plug-in from SetUp was built before this entry was set, so a second one is made to read
    // it; exponent 3 gives a factor of 8.
    description.set("numDecimators", picojson::value(int64_t(3)));
    RecordingEngine other;
    auto plugin3 = make(&other);
    EXPECT_EQ(plugin3->getOversamplingExponent(), 3);
    EXPECT_FLOAT_EQ(other.sampleRates.back(), 44100.0f * 8);
}

} // namespace
} // namespace zorv::test
