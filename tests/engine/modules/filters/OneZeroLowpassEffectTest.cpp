// The RC multimode filter rendered through a layer voice: the cubic coefficient and its
// measured -3 dB point, the three modes, the cutoff glide, mode and smoothing values out of
// range, texts, the display and the state round trip.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/filters/OneZeroLowpassEffect.h"
#include "engine/modules/filters/OneZeroLowpassVoice.h"
#include "tests/engine/modules/filters/FilterLayerFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::OneZeroLowpassEffect;
constexpr double kRate = 44100.0;

// Each test gets its own layer host. rc() downcasts without a check, so it relies on the fixture's
// type text naming this module. voice() returns the last voice visited, or null when the module
// has none.
class OneZeroLowpass : public ::testing::Test {
protected:
    FilterLayerFixture host{"@RCSMPL"};
    OneZeroLowpassEffect& rc() { return *static_cast<OneZeroLowpassEffect*>(host.filter); }
    OneZeroLowpassEffect::Voice* voice() {
        OneZeroLowpassEffect::Voice* found = nullptr;
        rc().forEachVoice([&](Dvk::DvkPlugin::DvkVoice& v) { found = static_cast<OneZeroLowpassEffect::Voice*>(&v); });
        return found;
    }
};

TEST_F(OneZeroLowpass, CubicCoefficientAndItsMeasuredCutoff) {
    ASSERT_NE(host.filter, nullptr);
    struct Case {
        float value;
        const char* text;
        float g;
    };
    // The middle column is the text shown and the last is the coefficient after f = Hz / 44100, so
    // 561 Hz enters as about 0.01272. The tolerance is relative, 0.2 percent of g, because g spans
    // nearly three decades.
    for (const Case& c : {Case{0.5f, "561 Hz", 0.03627f}, Case{1.0f, "21.95 kHz", 0.7579f}, Case{0.0f, "14 Hz", 0.00094f}}) {
        EXPECT_EQ(rc().getParameterDisplay(OneZeroLowpassEffect::kCutoff, c.value), c.text);
        const float f = OneZeroLowpassEffect::cutoffToFrequency(c.value) / static_cast<float>(kRate);
        EXPECT_NEAR(OneZeroLowpassEffect::rcCoefficient(f), c.g, c.g * 0.002f) << c.value;
    }
    // The one-pole of g = 0.03627 falls by 3 dB at about 259 Hz, not at the 561 Hz shown.
    rc().setParameter(OneZeroLowpassEffect::kCutoff, 0.5f);
    // For y += g * (x - y) the half-power point satisfies cos w = 1 - g^2 / (2 * (1 - g)). With g
    // = 0.03627 that gives w = 0.03695 rad per sample, or 259.3 Hz at 44.1 kHz. 16384 samples hold
    // the whole decay, so cutting the response there does not disturb the gain.
    const std::vector<float> h = host.impulseResponse(16384);
    EXPECT_NEAR(gainDb(h, 0.0, kRate), 0.0, 0.01);
    EXPECT_NEAR(gainDb(h, 259.3, kRate), -3.01, 0.05);
}

TEST_F(OneZeroLowpass, ModesSettleAsFirstOrderFiltersAndMatchTheDisplay) {
    struct Case {
        float value;
        const char* text;
        double dcGainDb;
    };
    rc().setParameter(OneZeroLowpassEffect::kCutoff, 0.6f);
    // The texts change at 0.25 and 0.75, as value * 2 rounded half up would: 0.24 gives 0, 0.25
    // gives 1, 0.75 gives 2. Values outside 0 to 1 take the nearest end mode.
    for (const Case& c : {Case{0.24f, "LowPass", 0.0}, Case{0.25f, "HiPass", -200.0}, Case{0.75f, "Bandpass", -200.0},
                          Case{1.6f, "Bandpass", -200.0}, Case{-1.0f, "LowPass", 0.0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rc().getParameterDisplay(OneZeroLowpassEffect::kMode, c.value), c.text);
        rc().setParameter(OneZeroLowpassEffect::kMode, c.value);
        const std::vector<float> h = host.impulseResponse(16384);
        // dcGainDb only selects the branch here. Any nonzero entry means "blocked at DC", and the
        // bound actually tested is -60 dB, not -200.
        if (c.dcGainDb == 0.0)
            EXPECT_NEAR(gainDb(h, 0.0, kRate), 0.0, 0.01);
        else
            EXPECT_LT(gainDb(h, 0.0, kRate), -60.0);
        // High frequencies: the low-pass falls, the high-pass passes.
        const double top = gainDb(h, 15000.0, kRate);
        EXPECT_TRUE(std::string(c.text) == "HiPass" ? top > -0.5 : top < -10.0) << top;
        expectDisplayMatchesVoice(host);
    }
    EXPECT_EQ(rc().getParameterName(OneZeroLowpassEffect::kMode), "");
}

TEST_F(OneZeroLowpass, CutoffGlidesWithTheSmoothingTimeAndNegativeTimesMeanNone) {
    rc().getRcSettings().cutoffSmoothingTimeMs = 10.0f;
    rc().notifySettingsChanged();
    ASSERT_NE(voice(), nullptr);
    // 10 ms are 441 samples, and exp(-2 pi / 441) = 0.98585.
    EXPECT_NEAR(voice()->smoothingCoefficient, 0.98585f, 0.00001f);

    // A jump from 0.2 to 0.8 glides: after one block the cutoff is between, then settles.
    rc().setParameter(OneZeroLowpassEffect::kCutoff, 0.2f);
    host.run(std::vector<float>(64, 0.0f));
    const float from = voice()->currentCutoff;
    rc().setParameter(OneZeroLowpassEffect::kCutoff, 0.8f);
    // 128 samples catch the glide on its way: 0.98585^128 leaves about 0.16 of the distance. The
    // 44100 samples rendered later are 100 smoothing times.
    host.audio.render(128, {LayerAudioFixture::midi(0x90, 60, 100)}, 128);
    const float target = voice()->targetCutoff;
    EXPECT_GT(voice()->currentCutoff, from);
    EXPECT_LT(voice()->currentCutoff, target);
    EXPECT_FALSE(voice()->settled);
    host.audio.render(44100, {}, 512);
    EXPECT_TRUE(voice()->settled);
    // Exact equality is meant: settling has to put the current value on the target itself, not
    // merely close to it.
    EXPECT_EQ(voice()->currentCutoff, target);

    // A negative time: no glide (it would diverge), and the sound stays finite.
    rc().getRcSettings().cutoffSmoothingTimeMs = -5.0f;
    rc().notifySettingsChanged();
    EXPECT_EQ(voice()->smoothingCoefficient, 0.0f);
    rc().setParameter(OneZeroLowpassEffect::kCutoff, 0.3f);
    for (float v : host.run(sine(300.0, kRate, 4096, 0.5)))
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(voice()->settled);
}

TEST_F(OneZeroLowpass, DryWetZeroStereoIsExactAndMonoUsesTheLeftInput) {
    const std::vector<float> left = sine(440.0, kRate, 1024, 0.3);
    const std::vector<float> right = sine(5000.0, kRate, 1024, 0.2);
    rc().setParameter(0, 0.0f);
    const std::vector<float> dry = host.run(left, right);
    // run() returns the left channel and leaves the right one in host.audio.right, so the right
    // must be copied before the next run replaces it.
    const std::vector<float> dryRight = host.audio.right;
    rc().setParameter(0, 1.0f);
    rc().setParameter(Dvk::DvkEffect::kDryWetParameter, 0.0f);
    // Parameter 0 at 0 and the dry/wet at 0 must give the same samples bit for bit, on both
    // channels.
    EXPECT_EQ(host.run(left, right), dry);
    EXPECT_EQ(host.audio.right, dryRight);

    rc().setParameter(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    rc().getRcSettings().monoInput = true;
    const std::vector<float> out = host.run(left, right);
    EXPECT_EQ(host.audio.right, out);
    // Replacing the right input by a constant 0.7 must change nothing, which shows that only the
    // left is read. The comparison also needs both runs to begin from the same filter state.
    EXPECT_EQ(host.run(left, std::vector<float>(1024, 0.7f)), out);
}

TEST_F(OneZeroLowpass, SettingsRoundTripAndMissingKeysTakeTheDefaults) {
    picojson::value settings;
    ASSERT_TRUE(picojson::parse(settings, R"({"monoInput":true,"cutoffSmoothingTimeMs":25})").empty());
    rc().getRcSettings().setState(settings);
    EXPECT_TRUE(rc().isMonoInput());
    EXPECT_EQ(rc().getCutoffSmoothingTimeMs(), 25.0f);
    picojson::value state;
    rc().getState(state);
    // The reset clears both values first, so what is read afterwards can only come from the saved
    // state.
    rc().getRcSettings().reset();
    ASSERT_TRUE(rc().setState(state));
    EXPECT_TRUE(rc().isMonoInput());
    EXPECT_EQ(rc().getCutoffSmoothingTimeMs(), 25.0f);
    // The settings still hold true and 25 here. A number where a bool is expected and a missing
    // key must both fall back to the defaults, not keep the earlier values.
    ASSERT_TRUE(picojson::parse(settings, R"({"monoInput":1})").empty());
    rc().getRcSettings().setState(settings);
    EXPECT_FALSE(rc().isMonoInput());
    EXPECT_EQ(rc().getCutoffSmoothingTimeMs(), 0.0f);
}

} // namespace
} // namespace zorv::test
