// The Quillaven module: parameter names and texts, what bumps the waveform version, settings
// defaults and clamping, the one-voice pool at a processing level, and the waveform display
// (oscillator 1's square, sample for sample).
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/modules/oscillators/QuillavenCore.h"
#include "tests/engine/modules/oscillators/QuillavenTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using QuillavenModule = QuillavenFixture;

TEST_F(QuillavenModule, NamesAndDisplayTexts) {
    EXPECT_EQ(osc.getTypeId(), "@Quillaven");
    EXPECT_EQ(osc.getNumParameters(), 54);
    EXPECT_EQ(osc.getParameterName(18), "SIN Level1");
    EXPECT_EQ(osc.getParameterName(19), "Semitones2");
    EXPECT_EQ(osc.getParameterName(53), "Noise Color");
    std::set<std::string> names;
    for (int i = 0; i < 54; ++i) names.insert(osc.getParameterName(i));
    EXPECT_EQ(names.size(), 54u);
    EXPECT_EQ(names.count(""), 0u);
    for (int i : {11, 12, 13, 19, 20, 21}) EXPECT_TRUE(osc.isParameterBipolar(i)) << i;
    for (int i : {14, 15, 33, 53}) EXPECT_FALSE(osc.isParameterBipolar(i)) << i;

    struct Case {
        int index;
        float value;
        const char* text;
    };
    for (const Case& c : {Case{11, 0.5f, "0"}, Case{11, 0.0f, "-60"}, Case{11, 1.0f, "60"}, Case{12, 1.0f, "100"},
                          Case{13, 0.0f, "-100"}, Case{33, 0.5f, "OFF"}, Case{33, 0.51f, "ON"},
                          Case{53, 0.25f, "White"}, Case{53, 0.5f, "Pink"}, Case{53, 0.75f, "Red"},
                          Case{53, 7.0f, "Red"}, Case{53, -3.0f, "White"}, Case{15, 0.5f, "50 %"}})
        EXPECT_EQ(osc.getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
}

TEST_F(QuillavenModule, OnlyWaveformParametersBumpTheVersion) {
    for (int i = 11; i < 54; ++i) {
        const int32_t before = osc.waveformVersion;
        osc.setParameter(i, 0.3f);
        const bool bumps = (i >= 15 && i <= 18) || (i >= 23 && i <= 30);
        EXPECT_EQ(osc.waveformVersion, before + (bumps ? 1 : 0)) << i;
    }
}

TEST_F(QuillavenModule, SettingsDefaultsKeysAndClamping) {
    struct Case {
        const char* json;
        bool hiq;
        int32_t oversampling;
        float frequencyMs, levelMs;
    };
    for (const Case& c : {Case{"{}", false, 1, 0.0f, 20.0f}, Case{R"({"levelSmoothingTimeMs":5})", false, 1, 0.0f, 5.0f},
                          Case{R"({"hiq":true,"oversampleAmount":2,"frequencySmoothingTimeMs":3})", true, 4, 3.0f, 20.0f},
                          Case{R"({"oversampleAmount":7,"levelSmoothingTimeMs":-1})", false, 4, 0.0f, 20.0f},
                          Case{R"({"oversampleAmount":-3})", false, 1, 0.0f, 20.0f}}) {
        picojson::value v;
        picojson::parse(v, c.json);
        ASSERT_TRUE(osc.getQuillavenSettings().setState(v));
        EXPECT_EQ(osc.isHiq(), c.hiq) << c.json;
        EXPECT_EQ(osc.getOversampling(), c.oversampling) << c.json;
        EXPECT_EQ(osc.getFrequencySmoothingTimeMs(), c.frequencyMs) << c.json;
        EXPECT_EQ(osc.getLevelSmoothingTimeMs(), c.levelMs) << c.json;
    }
    picojson::value out;
    osc.getQuillavenSettings().getState(out);
    for (const char* key : {"hiq", "oversampleAmount", "frequencySmoothingTimeMs", "levelSmoothingTimeMs"})
        EXPECT_TRUE(out.get<picojson::object>().count(key)) << key;
}

TEST_F(QuillavenModule, OneVoiceAtAProcessingLevel) {
    osc.setProcessingLevelRaw(1);
    const auto manager = osc.createVoiceManager();
    EXPECT_EQ(manager->getPolyphonyLimit(), 1);
}

TEST_F(QuillavenModule, WaveformDisplayShowsTheSettledCycle) {
    const auto provider = osc.getWaveformProvider(0, 100, 1);
    ASSERT_EQ(provider->getLength(), 100u);
    // Oscillator 1's square: about half the cycle high, half low, one period across.
    int positive = 0;
    for (uint64_t i = 0; i < 100; ++i) positive += provider->getSample(i) > 0.0f ? 1 : 0;
    EXPECT_NEAR(positive, 50, 6);
    float peak = 0.0f;
    for (uint64_t i = 0; i < 100; ++i) peak = std::max(peak, std::fabs(provider->getSample(i)));
    EXPECT_GT(peak, 0.5f);
    EXPECT_EQ(provider->getSample(100), 0.0f);

    // Oscillator 2 (saw, level 1): a different shape; unknown lanes and 0 cycles are silent.
    const auto saw = osc.getWaveformProvider(1, 100, 1);
    bool differs = false;
    for (uint64_t i = 0; i < 100; ++i) differs |= std::fabs(saw->getSample(i) - provider->getSample(i)) > 0.1f;
    EXPECT_TRUE(differs);
    for (const auto& silent : {osc.getWaveformProvider(2, 64, 1), osc.getWaveformProvider(0, 64, 0)})
        for (uint64_t i = 0; i < 64; ++i) EXPECT_EQ(silent->getSample(i), 0.0f);
    EXPECT_EQ(osc.getWaveformProvider(0, 0, 1)->getLength(), 0u);
}

// The default display (0, 100, 1) is oscillator 1's square at one period across, sample for
// sample: the core's square stepped from reset at increment 2 / 100 with the display's feedback
// at the module's rate, the first 100 steps settling it, plain and with "hiq". As a waveform it
// is one steady period: one rising and one falling edge, halves that stay between 0.5 and 1.0
// in magnitude, and the same cycle again when two periods are asked for.
TEST_F(QuillavenModule, WaveformDisplayIsOscillatorOnesSquareSampleForSample) {
    namespace Q = Dvk::Osc::Quillaven;
    for (const bool hiq : {false, true}) {
        SCOPED_TRACE(hiq ? "hiq" : "plain");
        osc.getQuillavenSettings().hiq.store(hiq);
        const auto provider = osc.getWaveformProvider(0, 100, 1);
        ASSERT_EQ(provider->getLength(), 100u);

        Q::OscillatorState state;
        state.setIncrement(2.0f / 100.0f);
        float triangle = 0.0f, sine = 0.0f;
        const float feedback = Q::feedbackCoefficient(static_cast<float>(kRate), 0.31408376f);
        std::vector<float> expected;
        for (int n = 0; n < 200; ++n) {
            const float y = hiq ? Q::stepOscillatorHiq(state, triangle, sine, 0.0f, 0.0f, 0.5f, feedback, 1.0f, 0.0f,
                                                       0.0f, 0.0f)
                                : Q::stepOscillator(state, triangle, sine, 0.0f, 0.0f, 0.5f, feedback, 1.0f, 0.0f, 0.0f,
                                                    0.0f);
            if (n >= 100)
                expected.push_back(y);
        }
        int edges = 0;
        for (uint64_t i = 0; i < 100; ++i) {
            const float y = provider->getSample(i);
            ASSERT_EQ(y, expected[i]) << i;
            edges += (y > 0.0f) != (provider->getSample((i + 1) % 100) > 0.0f) ? 1 : 0;
        }
        EXPECT_EQ(edges, 2);
        // Away from the edges (3 samples each side) neither half sags towards 0.
        for (uint64_t i = 0; i < 100; ++i) {
            bool nearEdge = false;
            for (uint64_t d = 0; d <= 3; ++d)
                nearEdge |= (provider->getSample((i + d) % 100) > 0.0f) != (provider->getSample((i + 100 - d) % 100) > 0.0f);
            if (nearEdge)
                continue;
            EXPECT_GE(std::fabs(provider->getSample(i)), 0.5f) << i;
            EXPECT_LE(std::fabs(provider->getSample(i)), 1.0f + 1e-6f) << i;
        }
        const auto twice = osc.getWaveformProvider(0, 200, 2);
        for (uint64_t i = 0; i < 100; ++i) EXPECT_NEAR(twice->getSample(i + 100), twice->getSample(i), 1e-4f) << i;
    }
}

} // namespace
} // namespace zorv::test
