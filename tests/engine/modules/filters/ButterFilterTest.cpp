// The Butterworth filter modules rendered through a layer voice: measured gains and slopes,
// the high-pass mirror, the cutoff mapping and its legacy settings, dry/wet and mono input,
// texts and the state round trip.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/filters/ButterFilter.h"
#include "framework/core/TuningScale.h"
#include "tests/engine/modules/filters/FilterLayerFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::DvkButterFilter::Engine;

constexpr double kRate = 44100.0;

struct ButterCase {
    const char* typeId;
    double atCutoffDb;     // Rez 0, at cutoffToFrequency(v)
    double octaveSlopeDb;  // 2 -> 4 kHz with a 1 kHz cutoff
};

class ButterFilterModule : public ::testing::TestWithParam<ButterCase> {
protected:
    FilterLayerFixture host{GetParam().typeId};
    Engine& engine() { return *static_cast<Engine*>(host.filter); }
    // The Cutoff value of a frequency under the current settings.
    float cutoffValue(float hertz) {
        return (Halvern::TuningScale::getDefault().getNote(hertz / engine().getCutoffScale()) - engine().getCutoffOffset()) / 127.0f;
    }
};

TEST_P(ButterFilterModule, RezZeroMeasuresTheButterworthGainsAndSlopes) {
    ASSERT_NE(host.filter, nullptr);
    engine().setParameter(Engine::kRez, 0.0f);
    engine().setParameter(Engine::kCutoff, 0.5f);
    std::vector<float> h = host.impulseResponse(8192);
    const double fc = engine().cutoffToFrequency(0.5f);
    EXPECT_NEAR(gainDb(h, fc, kRate), GetParam().atCutoffDb, 0.05) << fc;
    EXPECT_NEAR(gainDb(h, 0.0, kRate), 0.0, 0.01);

    engine().setParameter(Engine::kCutoff, cutoffValue(1000.0f));
    EXPECT_NEAR(engine().cutoffToFrequency(cutoffValue(1000.0f)), 1000.0f, 0.05f);
    h = host.impulseResponse(8192);
    EXPECT_NEAR(gainDb(h, 1000.0, kRate), GetParam().atCutoffDb, 0.05);
    EXPECT_NEAR(gainDb(h, 4000.0, kRate) - gainDb(h, 2000.0, kRate), GetParam().octaveSlopeDb, 0.3);

    // High-pass: the mirror image, nothing at 0 Hz and the same gain at the cutoff.
    engine().setParameter(Engine::kHighPass, 1.0f);
    h = host.impulseResponse(8192);
    EXPECT_NEAR(gainDb(h, 1000.0, kRate), GetParam().atCutoffDb, 0.05);
    EXPECT_LT(gainDb(h, 0.0, kRate), -100.0);
    // Far below the Nyquist frequency the sections follow the analog squared magnitude
    // (1 / (1 + (fc / f)^4))^sections.
    const double sections = GetParam().octaveSlopeDb < -20.0 ? 2.0 : 1.0;
    EXPECT_NEAR(gainDb(h, 500.0, kRate) - gainDb(h, 250.0, kRate), sections * 10.0 * std::log10(257.0 / 17.0), 0.1);
    EXPECT_NEAR(gainDb(h, 15000.0, kRate), 0.0, 0.1);
}

TEST_P(ButterFilterModule, DisplayMatchesTheSpectrumMeasuredThroughAVoice) {
    for (float cutoff : {0.45f, 0.6f, 0.75f}) {
        for (float hp : {0.0f, 1.0f}) {
            SCOPED_TRACE(std::to_string(cutoff) + " hp " + std::to_string(hp));
            engine().setParameter(Engine::kRez, 0.0f);
            engine().setParameter(Engine::kCutoff, cutoff);
            engine().setParameter(Engine::kHighPass, hp);
            ASSERT_GE(engine().cutoffToFrequency(cutoff), 200.0f);
            expectDisplayMatchesVoice(host);
        }
    }
}

TEST_P(ButterFilterModule, DryWetZeroPassesTheInputBitExactAndMonoInputUsesTheLeftChannel) {
    const std::vector<float> left = sine(440.0, kRate, 2048, 0.3);
    const std::vector<float> right = sine(3000.0, kRate, 2048, 0.2);
    // Bypassed: what the layer makes of the input; Dry/Wet 0 gives exactly the same.
    engine().setParameter(0, 0.0f);
    const std::vector<float> dryLeft = host.run(left, right);
    const std::vector<float> dryRight = host.audio.right;
    engine().setParameter(0, 1.0f);
    engine().setParameter(Dvk::DvkEffect::kDryWetParameter, 0.0f);
    EXPECT_EQ(host.run(left, right), dryLeft);
    EXPECT_EQ(host.audio.right, dryRight);

    engine().setParameter(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    engine().getButterSettings().monoInput = true;
    const std::vector<float> out = host.run(left, right);
    EXPECT_EQ(host.audio.right, out);
    const std::vector<float> again = host.run(left, std::vector<float>(2048, 0.5f));
    EXPECT_EQ(again, out);
    EXPECT_NE(out, left);
}

INSTANTIATE_TEST_SUITE_P(Slopes, ButterFilterModule,
                         ::testing::Values(ButterCase{"@TRF0", -3.0103, -12.2}, ButterCase{"@TRF", -6.0206, -24.3}),
                         [](const auto& info) { return std::string(info.param.typeId).substr(1); });

TEST(ButterFilterSettings, NewModulesAndLegacyStatesMapTheCutoffApart) {
    FilterLayerFixture host("@TRF");
    auto& engine = *static_cast<Engine*>(host.filter);
    const auto range = engine.getParameterRange(Engine::kCutoff);
    EXPECT_NEAR(range.first, 16.35f, 0.01f);
    EXPECT_NEAR(range.second, 25087.7f, 0.5f);

    picojson::value state;
    engine.getState(state);
    const std::string saved = state.serialize();
    EXPECT_NE(saved.find("\"cutoffOffset\":12"), std::string::npos) << saved;

    // Without "pluginSettings": scale 1.75, offset 0.
    state.get<picojson::object>().erase("pluginSettings");
    ASSERT_TRUE(engine.setState(state));
    EXPECT_EQ(engine.getCutoffScale(), 1.75f);
    EXPECT_EQ(engine.getCutoffOffset(), 0.0f);
    EXPECT_NEAR(engine.getParameterRange(Engine::kCutoff).second, 21951.7f, 0.5f);

    // Settings present but without the offset: the new-module 12; round trip stable.
    picojson::value partial;
    std::string error = picojson::parse(partial, R"({"midiTuning":false})");
    state.get<picojson::object>()["pluginSettings"] = partial;
    ASSERT_TRUE(engine.setState(state));
    EXPECT_EQ(engine.getCutoffOffset(), 12.0f);
    EXPECT_EQ(engine.getCutoffScale(), 1.75f);
    picojson::value again;
    engine.getState(again);
    ASSERT_TRUE(engine.setState(again));
    picojson::value third;
    engine.getState(third);
    EXPECT_EQ(third.serialize(), again.serialize());
}

TEST(ButterFilterSettings, TextsAndTypedCutoff) {
    FilterLayerFixture host("@TRF0");
    auto& engine = *static_cast<Engine*>(host.filter);
    EXPECT_EQ(engine.getNumParameters(), 8);
    EXPECT_EQ(engine.getParameterName(6), "Rez");
    EXPECT_EQ(engine.getParameterDisplay(Engine::kHighPass, 0.5f), "OFF");
    EXPECT_EQ(engine.getParameterDisplay(Engine::kHighPass, 0.51f), "ON");
    EXPECT_EQ(engine.getParameterDisplay(Engine::kCutoff, 0.5f), "641 Hz");
    EXPECT_NEAR(engine.normalizeDisplayValue(Engine::kCutoff, 641.0f), 0.5f, 0.001f);
    // Above ~0.98 at 44.1 kHz the normalised cutoff is limited to 0.49: the same sound.
    engine.setParameter(Engine::kCutoff, 0.985f);
    const std::vector<float> a = host.impulseResponse(256);
    engine.setParameter(Engine::kCutoff, 1.0f);
    EXPECT_EQ(host.impulseResponse(256), a);
}

} // namespace
} // namespace zorv::test
