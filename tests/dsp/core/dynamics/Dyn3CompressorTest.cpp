/*
 * Drives a compressor with constant levels and compares its gain and envelope with figures worked
 * out apart from it. A shared rig prepares the compressor and steps it one frame at a time; its
 * state lives on between runs, so a test can settle it at one level and then watch it move to
 * another. Further cases cover a dry mix, ratio texts, the meter property, non-finite input and
 * the direct setters.
 */
#include "dsp/core/dynamics/Dyn3Compressor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

struct Dyn3Rig {
    xrStreamInfo stream;
    Dyn3Compressor compressor{nullptr, nullptr};

    // The other parameters keep their defaults, which the expected curve and the attack and
    // release tests rely on.
    explicit Dyn3Rig(float ratio = 0.75f, float knee = 0.5f, float mix = 1.0f) {
        stream.setSampleRate(44100.0f);
        stream.blockSize = 256;
        compressor.setParameter(Dyn3Compressor::kRatio, ratio);
        compressor.setParameter(Dyn3Compressor::kKnee, knee);
        compressor.setParameter(Dyn3Compressor::kOutput, 0.0f); // 0 dB
        compressor.setParameter(Dyn3Compressor::kMix, mix);
        compressor.prepare(&stream);
    }
    // DC at `level` for `frames`; answers the last output / input.
    float run(float level, int frames, std::vector<float>* envelopes = nullptr) {
        // One-frame blocks let getEnvelope be read after every sample. The frame is refilled each
        // time because process writes the output over it.
        std::vector<float> left(1), right(1);
        float* io[2] = {left.data(), right.data()};
        for (int i = 0; i < frames; ++i) {
            left[0] = right[0] = level;
            uint64_t status = 0;
            compressor.process(io, io, 1, &status, 0);
            if (envelopes != nullptr)
                envelopes->push_back(compressor.getEnvelope());
        }
        // A zero input has no gain to report, so 0 is answered instead of dividing by zero.
        return level != 0.0f ? left[0] / level : 0.0f;
    }
};

// The static curve in dB, evaluated independently: threshold -12 dB, ratio r, knee x.
double expectedGainDb(double levelDb, double r, double kneeValue) {
    const double y = levelDb / 6.0206;               // log2 of the level
    const double t = -12.0 / 6.0206;
    // The knee width in log2 units equals 30 × kneeValue dB: 0.5 gives 15 dB, so the knee runs
    // from -19.5 to -4.5 dB around the -12 dB threshold.
    const double w = 1.5 * kneeValue / 0.30103;
    const double q = 1.0 - 1.0 / r;
    const double low = t - w / 2.0, high = t + w / 2.0;
    double log2Gain = 0.0;
    // Above the knee the two terms add up to -q × (y - t): at -1 dB and 4:1 that is -0.75 × 11 =
    // -8.25 dB. Inside it the gain is a parabola: at -6 dB with knee 0.5, -0.75 / 30 × 13.5² =
    // -4.56 dB. Both give -q × w / 2 at the upper edge. With knee 0 the edges coincide and this
    // test comes first, so the division by w is not reached.
    if (y >= high)
        log2Gain = -q * (y - high) - q * w / 2.0;
    else if (y > low)
        log2Gain = -q / (2.0 * w) * (y - low) * (y - low);
    return log2Gain * 6.0206;
}

} // namespace

TEST(Dyn3CompressorTest, StaticCurveMatchesTheThreePolynomials) {
    for (const double knee : {0.0, 0.5}) {
        for (const double r : {2.0, 4.0, 100.0}) {
            for (const double level : {-30.0, -15.0, -13.0, -12.0, -11.0, -9.0, -6.0, -1.0}) {
                SCOPED_TRACE(testing::Message() << knee << " " << r << " " << level);
                // Inverts ratio = 1 / (1 - 0.99x): 4:1 needs x = 0.75 / 0.99 = 0.757576, and 100:1
                // needs exactly 1.
                Dyn3Rig rig(static_cast<float>((1.0 - 1.0 / r) / 0.99), static_cast<float>(knee));
                const float gain = rig.run(static_cast<float>(std::pow(10.0, level / 20.0)), 30000);
                EXPECT_NEAR(expectedGainDb(level, r, knee), 20.0 * std::log10(gain), 0.01);
            }
        }
    }
}

TEST(Dyn3CompressorTest, MixZeroIsBitIdentical) {
    // The ratio is at its maximum with a hard knee, so any leak of the compressed path into the
    // dry signal would show. The channels differ in sign and level, which also exposes a swap.
    Dyn3Rig rig(1.0f, 0.0f, 0.0f);
    std::vector<float> left(512), right(512);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i))) * 0.9f;
        right[i] = -left[i] * 0.5f;
    }
    const auto inLeft = left, inRight = right;
    float* io[2] = {left.data(), right.data()};
    uint64_t status = 0;
    rig.compressor.process(io, io, 512, &status, 0);
    EXPECT_EQ(inLeft, left);
    EXPECT_EQ(inRight, right);
}

TEST(Dyn3CompressorTest, EnvelopeAttackAndReleaseTimes) {
    // Attack 0.5: 0.0001 × 3000^0.5 s; Release 0.5: 0.01 × 400^0.5 s = 0.2 s.
    const double attack = 0.0001 * std::sqrt(3000.0) * 44100.0;
    const double release = 0.2 * 44100.0;
    Dyn3Rig rig;
    // Lets the envelope rest at zero first, so the rise is timed from silence.
    rig.run(0.0f, 200000);
    std::vector<float> rising;
    rig.run(0.5f, 20000, &rising);
    // Attack is timed to 90 % of the 0.5 step, about 242 samples, and release below to the
    // remaining 10 %, 8820 samples. The index counts from 0, hence the + 1. If the level is not
    // reached, the index is 20000 and the comparison fails.
    const auto ninety = std::find_if(rising.begin(), rising.end(), [](float e) { return e >= 0.45f; }) - rising.begin();
    EXPECT_NEAR(attack, static_cast<double>(ninety + 1), attack * 0.05);
    std::vector<float> falling;
    rig.run(0.0f, 20000, &falling);
    const auto tenth = std::find_if(falling.begin(), falling.end(), [](float e) { return e <= 0.05f; }) - falling.begin();
    EXPECT_NEAR(release, static_cast<double>(tenth + 1), release * 0.05);
}

TEST(Dyn3CompressorTest, RatioTextsAndMeters) {
    const auto& ratio = Dyn3Compressor::ratioType();
    char text[72];
    // 1 / (1 - 0.99 × 0.75) = 3.88, shown as 3.9. The second argument of textToNormalised is the
    // fallback for text that holds no number.
    ratio.valueText(text, sizeof text, 0.75f);
    EXPECT_STREQ("3.9:1", text);
    EXPECT_NEAR(0.757576f, ratio.textToNormalised("4", 0.1f), 1e-5f);
    EXPECT_FLOAT_EQ(0.1f, ratio.textToNormalised("none", 0.1f));

    Dyn3Rig rig;
    rig.run(0.0f, 1000);
    int64_t size = 0;
    const auto* silent = static_cast<const float*>(rig.compressor.getProperty(fourCharCode("RMmt"), size));
    ASSERT_NE(nullptr, silent);
    EXPECT_FLOAT_EQ(0.0f, *silent);
    // A non-finite input never reads outside the log table.
    rig.run(std::numeric_limits<float>::infinity(), 4);
    // The same rig takes NaN after infinity, so whatever state the first left is still there. No
    // value is compared; running through is the test.
    rig.run(std::numeric_limits<float>::quiet_NaN(), 4);
}

// The direct setters act as their parameters do (without storing a value): a compressor set
// through them renders what one set through the parameters renders.
TEST(Dyn3CompressorTest, DirectSettersMatchTheirParameters) {
    using Direct = void (*)(Dyn3Compressor&, float x);
    struct Setter {
        int parameter;
        float x;
        Direct direct;
    };
    const Setter setters[] = {
        {Dyn3Compressor::kThreshold, 0.55f, [](Dyn3Compressor& c, float x) { c.setThresholdFraction(1.0f - x); }},
        {Dyn3Compressor::kRatio, 0.9f, [](Dyn3Compressor& c, float x) { c.setRatioValue(x); }},
        {Dyn3Compressor::kKnee, 0.2f, [](Dyn3Compressor& c, float x) { c.setKneeValue(x); }},
        {Dyn3Compressor::kOutput, 0.4f, [](Dyn3Compressor& c, float x) { c.setOutputValue(x); }},
        // Times in seconds: the rows' exponential ranges 0.0001 .. 0.3 s and 0.01 .. 4 s.
        {Dyn3Compressor::kAttack, 0.3f,
         [](Dyn3Compressor& c, float x) { c.setAttackTime(0.0001f * std::pow(3000.0f, x)); }},
        {Dyn3Compressor::kRelease, 0.3f,
         [](Dyn3Compressor& c, float x) { c.setReleaseTime(0.01f * std::pow(400.0f, x)); }},
    };
    for (const Setter& s : setters) {
        // Fresh rigs for each row keep one setting from affecting the next.
        Dyn3Rig byParameter, bySetter;
        byParameter.compressor.setParameter(s.parameter, s.x);
        s.direct(bySetter.compressor, s.x);
        // This needs every x in the table to differ from the value the rig already holds, such as
        // 0.75 for the ratio; a row using that value would fail here.
        EXPECT_NE(s.x, bySetter.compressor.getParameter(s.parameter)) << "stores no value: " << s.parameter;
        std::vector<float> a, b;
        // The loud level exercises the attack and the gain reduction, the quiet one the release.
        // Both append to the same vectors, so each holds 6000 envelopes.
        for (const float level : {0.8f, 0.05f})
            EXPECT_NEAR(byParameter.run(level, 3000, &a), bySetter.run(level, 3000, &b), 1e-5f) << s.parameter;
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-5f * (1.0f + a[i])) << s.parameter << " at " << i;
    }
}

} // namespace ZORV_TEST_FILE
