// The custom shaper: curve files (header, counts, CRLF, deflated, skipped lines, names that
// leave the folder), the table (normalisation, resampling of every count), the shaping at the
// documented points, the normalisation gain, the display providers, the program state's
// "model", the oversampled path's delay and its half-wet mix, settings and allocation-free
// rendering.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/effects/shaping/CustomShaperEffect.h"
#include "engine/modules/effects/shaping/CustomShaperVoice.h"
#include "engine/modules/effects/shaping/ShaperCurve.h"
#include "framework/core/JsonStateText.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::CustomShaperEffect;
using Dvk::Fx::ShaperCurveSlot;
using Dvk::Fx::ShaperCurveTable;
using Rig = ShapingRig<CustomShaperEffect>;

// A curve file: the header announcing `announced` values, then one line per value.
std::string curveFile(const std::vector<float>& values, int64_t announced, const char* eol = "\n") {
    std::string text = "0.0 1.0 " + std::to_string(announced) + eol;
    for (float v : values)
        text += std::to_string(v) + eol;
    return text;
}

struct CustomShaper : ::testing::Test {
    Rig rig;
    CustomShaperEffect::Voice* voice = nullptr;

    void writeCurve(const std::string& name, const std::string& text) {
        rig.writePackFile("panelPresets/@CustomShaper/" + name + ".dat", text);
    }
    void start(const std::string& settings, float drive, float dryWet = 1.0f) {
        ASSERT_TRUE(rig.module->getSettings()->setState(json::parse(settings)));
        rig.module->setParameter(CustomShaperEffect::kDrive, drive);
        rig.module->setParameter(3, dryWet);
        voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
    }
    float entry(int64_t i) const {
        ShaperCurveSlot::Reader table(rig.module->getCurve());
        return table->entries[i];
    }
};

TEST_F(CustomShaper, WithoutACurveTheWetSignalIsSilence) {
    start("{}", 0.5f);
    for (float x : {0.5f, -0.25f, 1.0f})
        EXPECT_EQ(Rig::renderOne(*voice, x), 0.0f) << x;
    start("{}", 0.5f, 0.0f);
    for (float x : {0.5f, -0.25f, 1.0f})
        EXPECT_EQ(Rig::renderOne(*voice, x), x) << x;
}

TEST_F(CustomShaper, ShapesThroughTheLoadedCurve) {
    struct Case {
        const char* name;
        std::vector<float> values;
        std::vector<std::pair<float, float>> points;  // input -> output at Drive 1, Dry/Wet 1
        float tolerance;
    };
    const Case cases[] = {
        // A constant curve (one value) is 1 everywhere: nothing is left after the centre.
        {"single", {5.0f}, {{0.5f, 0.0f}, {-1.0f, 0.0f}}, 0.0f},
        // A straight line through the table: the input comes back.
        // (The table's positions add up in single precision: within a few millionths.)
        {"line", {-1.0f, 0.0f, 1.0f}, {{-1.0f, -1.0f}, {-0.3f, -0.3f}, {0.0f, 0.0f}, {0.7f, 0.7f}, {1.0f, 1.0f}}, 1e-5f},
        // Unequal ends: the larger end, from the centre, maps to 1; inputs beyond the ends clamp.
        {"unequal", {-0.5f, 0.0f, 1.0f}, {{1.0f, 1.0f}, {3.0f, 1.0f}, {-1.0f, -0.5f / (1.0f + 0.0f)}}, 2e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeCurve(c.name, curveFile(c.values, static_cast<int64_t>(c.values.size())));
        rig.module->setModel(c.name);
        start("{}", 1.0f);
        for (const auto& [x, y] : c.points)
            EXPECT_NEAR(Rig::renderOne(*voice, x), y, c.tolerance) << x;
    }
    ShaperCurveSlot::Reader table(rig.module->getCurve());
    EXPECT_NEAR(CustomShaperEffect::normalisationGain(*table, 1.0f), 1.0f / (1.0f - table->centre()), 1e-5f);
}

TEST_F(CustomShaper, AnEndLevelWithTheCentreKeepsUnityGain) {
    writeCurve("flat", curveFile({1.0f, 1.0f, 1.0f, 0.5f}, 4));
    rig.module->setModel("flat");
    ShaperCurveSlot::Reader table(rig.module->getCurve());
    EXPECT_EQ(table->centre(), 1.0f);
    EXPECT_EQ(CustomShaperEffect::normalisationGain(*table, 1.0f), 1.0f);
}

TEST_F(CustomShaper, CurveFilesInEveryAcceptedForm) {
    std::string deflated;
    ASSERT_TRUE(Halvern::deflateStateText(curveFile({-2.0f, 0.0f, 4.0f}, 3), deflated));
    struct Case {
        const char* name;
        std::string text;
        float first;  // entry 0 and entry 1023 after loading
        float last;
    };
    const Case cases[] = {
        {"fewer", curveFile({-1.0f, 1.0f}, 3), -1.0f, 1.0f},
        {"more", curveFile({-4.0f, 0.0f, 1.0f, 2.0f, 3.0f}, 3), -1.0f, 0.75f},
        {"crlf", curveFile({-1.0f, 0.0f, 0.5f}, 3, "\r\n"), -1.0f, 0.5f},
        {"deflated", deflated, -0.5f, 1.0f},
        {"skipped", "1 2 3\n\n-1\ntext\n  0.5 trailing\n1\n", -1.0f, 1.0f},
        {"huge", curveFile({1.0f, 2.0f}, 9223372036854775807LL), 0.5f, 1.0f},
        {"beyond", "0 0 99999999999999999999999\n1\n2\n", 0.5f, 1.0f},
        {"nonfinite", "0 0 2\n-1\nnan\ninf\n1\n", -1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeCurve(c.name, c.text);
        const int32_t version = rig.module->waveformVersion;
        rig.module->setModel(c.name);
        EXPECT_EQ(rig.module->waveformVersion, version + 1);
        EXPECT_FLOAT_EQ(entry(0), c.first);
        // The last value lands in entry 1023 within the rounding of the summed positions.
        EXPECT_NEAR(entry(1023), c.last, 1e-5f);
    }
}

TEST_F(CustomShaper, WhatLoadsNothingKeepsTheTable) {
    writeCurve("base", curveFile({-1.0f, 1.0f}, 2));
    rig.module->setModel("base");
    rig.writePackFile("panelPresets/outside.dat", curveFile({3.0f}, 1));
    writeCurve("noValues", "0 0 3\n");
    writeCurve("badHeader", "0 0\n1\n2\n");
    writeCurve("negative", curveFile({0.25f, -1.0f}, -5));
    writeCurve("empty", "");
    const int32_t version = rig.module->waveformVersion;
    for (const char* name : {"noValues", "badHeader", "negative", "empty", "missing", "../outside", "sub/base", "..", ""}) {
        rig.module->setModel(name);
        EXPECT_EQ(rig.module->getModel(), name);
        EXPECT_EQ(rig.module->waveformVersion, version) << name;
        EXPECT_EQ(entry(0), -1.0f) << name;
    }
    EXPECT_EQ(rig.module->getModelPath(), "");
    rig.module->setModel("soft");
    EXPECT_EQ(rig.module->getModelPath(), "panelPresets/@CustomShaper/soft.dat");
}

TEST_F(CustomShaper, EveryCountResamplesInsideTheList) {
    // The table position adds up in single precision: for 66,494 values it passes the last one
    // (and is held to it), for 70,001 it stops a little short; every entry stays on the ramp
    // within that rounding.
    for (int64_t count : {66494LL, 70001LL}) {
        std::vector<float> values(static_cast<size_t>(count));
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(i) / static_cast<float>(count - 1) * 2.0f - 1.0f;
        const auto table = Dvk::Fx::buildShaperCurveTable(values);
        EXPECT_EQ(table->entries[0], -1.0f);
        EXPECT_NEAR(table->entries[1023], 1.0f, 1e-5f);
        for (int64_t i = 0; i < ShaperCurveTable::kSize; ++i)
            EXPECT_NEAR(table->entries[i], -1.0f + 2.0f * static_cast<float>(i) / 1023.0f, 1e-4f) << i;
    }
    // The same count through a curve file.
    std::vector<float> ramp(66494);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i % 7) - 3.0f;
    ramp.back() = 6.0f;
    writeCurve("long", curveFile(ramp, static_cast<int64_t>(ramp.size())));
    rig.module->setModel("long");
    EXPECT_EQ(entry(0), -0.5f);
    EXPECT_EQ(entry(1023), 1.0f);
}

TEST_F(CustomShaper, ProgramStateLoadsTheModel) {
    writeCurve("soft", curveFile({-1.0f, 0.0f, 1.0f}, 3));
    ASSERT_TRUE(rig.module->setProgramState(json::parse(R"({"model": "soft"})"), false));
    EXPECT_EQ(rig.module->getModel(), "soft");
    const float last = entry(1023);
    EXPECT_NEAR(last, 1.0f, 1e-5f);
    picojson::value state;
    rig.module->getProgramState(state, false);
    EXPECT_EQ(state.get("model").get<std::string>(), "soft");
    // Without the key (or with another type) the name is empty and the table stays.
    ASSERT_TRUE(rig.module->setProgramState(json::parse(R"({"model": 7})"), false));
    EXPECT_EQ(rig.module->getModel(), "");
    EXPECT_EQ(entry(1023), last);
}

TEST_F(CustomShaper, DisplayProvidersShowTheRawCurve) {
    writeCurve("line", curveFile({-1.0f, 0.0f, 1.0f}, 3));
    rig.module->setModel("line");
    rig.module->setParameter(CustomShaperEffect::kDrive, 1.0f);
    EXPECT_EQ(rig.module->getNumWaveforms(), 1);
    EXPECT_EQ(rig.module->getWaveformName(0), "");
    const auto four = rig.module->getWaveformProvider(0, 4, 1);
    ASSERT_EQ(four->getLength(), 4u);
    const float inputs[] = {-1.0f, -0.5f, 0.0f, 0.5f};
    for (uint64_t i = 0; i < 4; ++i)
        EXPECT_NEAR(four->getSample(i), inputs[i], 1e-5f) << i;
    EXPECT_EQ(four->getSample(4), 0.0f);
    EXPECT_EQ(four->getVersion(), rig.module->waveformVersion);
    const auto none = rig.module->getWaveformProvider(0, 0, 1);
    EXPECT_EQ(none->getLength(), 0u);
    EXPECT_EQ(none->getSample(0), 0.0f);
}

TEST_F(CustomShaper, OversampledPathIsLateByFiveAndAQuarterFrames) {
    writeCurve("line", curveFile({-1.0f, 0.0f, 1.0f}, 3));
    rig.module->setModel("line");
    start(R"({"oversample": true})", 1.0f);
    std::vector<float> impulse(24, 0.0f);
    impulse[0] = 0.5f;
    const std::vector<float> y = Rig::render(*voice, impulse);
    double moment = 0.0;
    double total = 0.0;
    for (size_t n = 0; n < y.size(); ++n) {
        moment += static_cast<double>(n) * y[n];
        total += y[n];
    }
    EXPECT_NEAR(total, 0.5, 1e-5);
    EXPECT_NEAR(moment / total, 5.25, 1e-3);
}

TEST_F(CustomShaper, HalfWetOversampledMixAddsDryAndWetInTime) {
    // A straight curve at Drive 1 gives back its input: half wet, the mix of the late wet signal
    // and the dry one must not cancel where they are half a cycle apart (rate / 10.5, 4.2 kHz at
    // 44.1 kHz) nor anywhere else in the band.
    writeCurve("line", curveFile({-1.0f, 0.0f, 1.0f}, 3));
    rig.module->setModel("line");
    for (double cycles : {0.02, 1.0 / 10.5, 0.15}) {
        start(R"({"oversample": true})", 1.0f, 0.5f);
        EXPECT_NEAR(Rig::sineLevelDb(*voice, cycles), 0.0, 0.5) << cycles;
    }
}

TEST_F(CustomShaper, OversampledChannelsFedAlikeGiveWhatEachGivesAlone) {
    // The right channel takes the left one's values while both are fed the same samples from the
    // same state: its output must be what it computes when the left channel carries something
    // else throughout. Runs of alike and differing input, across block and chunk edges.
    writeCurve("bend", curveFile({-1.0f, -0.7f, -0.2f, 0.1f, 0.6f, 0.8f, 1.0f}, 7));
    rig.module->setModel("bend");
    constexpr int32_t kFrames = 600;
    std::vector<float> right(kFrames), alike(kFrames), other(kFrames);
    for (int32_t n = 0; n < kFrames; ++n) {
        right[n] = 0.9f * std::sin(0.031f * static_cast<float>(n));
        const bool differs = (n >= 150 && n < 300) || n == 450;
        alike[n] = differs ? 0.5f * std::cos(0.07f * static_cast<float>(n)) : right[n];
        other[n] = 0.3f * std::sin(0.011f * static_cast<float>(n) + 1.0f);
    }
    const auto renderRight = [&](const std::vector<float>& left) {
        start(R"({"oversample": true})", 0.7f, 0.8f);
        std::vector<float> outL(kFrames), outR(kFrames);
        for (int32_t at = 0; at < kFrames; at += 100) { // blocks of 100: chunks of 64 and 36
            const float* in[2] = {left.data() + at, right.data() + at};
            float* out[2] = {outL.data() + at, outR.data() + at};
            voice->render(const_cast<float**>(in), out, 0, 100);
        }
        return outR;
    };
    const std::vector<float> shared = renderRight(alike);
    const std::vector<float> alone = renderRight(other);
    for (int32_t n = 0; n < kFrames; ++n)
        ASSERT_EQ(shared[n], alone[n]) << n;
    EXPECT_NE(shared[kFrames - 1], 0.0f);
}

TEST_F(CustomShaper, SmoothingTimesAndSettings) {
    auto& settings = rig.module->getShaperSettings();
    ASSERT_TRUE(settings.setState(json::parse(R"({"scaleDezipperTime": 10})")));
    EXPECT_EQ(settings.dryWetDezipperTime.load(), 0.0f);
    EXPECT_FALSE(settings.oversample.load());
    picojson::value written;
    settings.getState(written);
    EXPECT_EQ(written.serialize(), R"({"dryWetDezipperTime":0,"oversample":false,"scaleDezipperTime":10})");
    ASSERT_TRUE(settings.setState(written));
    picojson::value again;
    settings.getState(again);
    EXPECT_EQ(again.serialize(), written.serialize());

    start(R"({"scaleDezipperTime": 10})", 0.5f);
    EXPECT_NEAR(voice->scale.coefficient, std::exp(-6.2831855f / 480.0f), 1e-7f);
    EXPECT_EQ(voice->gain.coefficient, voice->scale.coefficient);
    EXPECT_EQ(voice->dryWetCoefficient, 0.0f);
    EXPECT_NEAR(voice->scale.target, 0.325f, 1e-7f);
}

TEST_F(CustomShaper, RendersWithoutAllocating) {
    writeCurve("line", curveFile({-1.0f, 0.2f, 1.0f}, 3));
    rig.module->setModel("line");
    for (const char* settings : {R"({"scaleDezipperTime": 20})", R"({"oversample": true, "scaleDezipperTime": 20})"}) {
        start(settings, 0.8f, 0.6f);
        voice->setParameterValue(CustomShaperEffect::kDrive, 0.2f);  // gliding
        EXPECT_EQ(Rig::allocationsWhileRendering(*voice, 512), 0u) << settings;
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
