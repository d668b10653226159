// The compressor: its static curve measured from rendered audio against the curve display, the
// detector's time constants, upward mode over silence, makeup gain, texts, typed values,
// settings (legacy ratio, values that would divide by zero) and the outputs of an empty render.

#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/effects/CompressorEffect.h"
#include "engine/modules/effects/SidechainCompressorEffect.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::CompressorBase;
using Dvk::CompressorEffect;

picojson::value json(const std::string& text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

// The gain in dB the characteristic gives at level e, computed in double from the curve's
// definition: threshold t, slope s, knee width w, floor, mode.
double referenceGainDb(double e, double t, double s, double w, double floor, bool downward) {
    const double lo = t - w / 2.0;
    const double hi = t + w / 2.0;
    double out = 0.0;
    if (w == 0.0 && e == t)
        return 0.0;  // a hard knee is the single point where the two straight lines meet
    if (downward) {
        if (e < lo)
            return 0.0;
        out = e > hi ? (e - t) * s + t : e + (s - 1.0) * 0.5 / w * (e - lo) * (e - lo);
    } else {
        if (e > hi)
            return 0.0;
        out = e < lo ? (e - t) * s + t : e - (s - 1.0) * 0.5 / w * (e - hi) * (e - hi);
    }
    return std::max(floor, out - e);
}

TEST(CompressorEffect, StaticCurveMeasuredFromAudioMatchesTheCurveDisplay) {
    struct Case {
        const char* name;
        float upwards, knee, range;  // parameter values
        double kneeDb, floorDb;
    };
    // Threshold 0.5 (-18 dB), Ratio 1 (4:1, slope 0.25), "Autogain" 0, fast times.
    for (const Case& c : {Case{"downward, hard knee", 0.0f, 0.0f, 0.0f, 0.0, -100.0},
                          Case{"downward, 12 dB knee", 0.0f, 0.4f, 0.0f, 12.0, -100.0},
                          Case{"downward, -30 dB floor", 0.0f, 0.0f, 1.0f, 0.0, -30.0},
                          Case{"upward, hard knee", 1.0f, 0.0f, 0.0f, 0.0, -100.0},
                          Case{"upward, 12 dB knee", 1.0f, 0.4f, 0.0f, 12.0, -100.0}}) {
        EffectVoiceRig<CompressorEffect> rig;
        CompressorEffect& m = *rig.module;
        m.setParameter(CompressorBase::kRelease, 0.0f);
        m.setParameter(CompressorBase::kWindow, 0.0f);
        m.setParameter(CompressorBase::kRatio, 1.0f);
        m.setParameter(CompressorBase::kAutogain, 0.0f);
        m.setParameter(CompressorBase::kUpwards, c.upwards);
        m.setParameter(CompressorBase::kKneeWidth, c.knee);
        m.setParameter(CompressorBase::kRange, c.range);
        m.setParameter(Dvk::DvkEffect::kDryWetParameter, 1.0f);
        auto curve = m.getWaveformProvider(0, 91, 1);  // one point per dB from -90 dB
        ASSERT_NE(curve, nullptr);
        for (int level = -60; level <= 0; level += 6) {
            auto* voice = rig.startVoice();
            ASSERT_NE(voice, nullptr);
            const auto amplitude = static_cast<float>(std::pow(10.0, level / 20.0));
            const auto [l, r] = EffectVoiceRig<CompressorEffect>::render(*voice, std::vector<float>(22050, amplitude),
                                                                         std::vector<float>(22050, 0.0f));
            const double measured = 20.0 * std::log10(static_cast<double>(l.back()) / amplitude);
            const double expected = referenceGainDb(level, -18.0, 0.25, c.kneeDb, c.floorDb, c.upwards < 0.5f);
            EXPECT_NEAR(measured, expected, 0.01) << c.name << " at " << level << " dB";
            EXPECT_EQ(r.back(), 0.0f);
            const double shown = curve->getSample(static_cast<uint64_t>(level + 90)) * 91.0 - 90.0 - level;
            EXPECT_NEAR(shown, std::max(expected, -90.0 - level), 0.01) << c.name << ", curve at " << level << " dB";
        }
    }
}

TEST(CompressorEffect, TimeConstantsAndUpwardGainOverSilence) {
    for (float rate : {44100.0f, 96000.0f})
        EXPECT_FLOAT_EQ(CompressorBase::timeCoefficient(0.0f, rate), 0.375f) << rate;
    EXPECT_NEAR(CompressorBase::timeCoefficient(10.0f, 44100.0f), 0.99773502f, 1e-7f);
    EXPECT_NEAR(CompressorBase::timeCoefficient(5.0f, 44100.0f), 0.99546486f, 1e-7f);

    // Silence in upward mode: the level settles at -150 dB and the gain at (T + 150)(1 - s) =
    // 132 x 0.375 = 49.5 dB with the default threshold and ratio; the sidechain buffer shows it.
    EffectVoiceRig<Dvk::SidechainCompressorEffect> rig;
    rig.module->setParameter(CompressorBase::kUpwards, 1.0f);
    rig.module->setParameter(CompressorBase::kAutogain, 0.0f);
    rig.module->setParameter(CompressorBase::kRelease, 0.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_FLOAT_EQ(voice->getDetector().attackCoefficient, 0.375f);
    for (int i = 0; i < 1000; ++i)
        EffectVoiceRig<Dvk::SidechainCompressorEffect>::render(*voice, std::vector<float>(32, 0.0f),
                                                               std::vector<float>(32, 0.0f));
    EXPECT_NEAR(voice->getDetector().level, -150.0f, 0.01f);
    rig.module->readGains([](const float* gains, int32_t size) {
        ASSERT_EQ(size, 32);
        EXPECT_NEAR(20.0 * std::log10(gains[31]), 49.5, 0.01);
    });
}

TEST(CompressorEffect, MakeupGainFollowsThresholdRatioAndAutogain) {
    struct Case {
        const char* name;
        float threshold, ratio, autogain;
        float expected;
    };
    for (const Case& c : {Case{"autogain off", 1.0f, 1.0f, 0.0f, 1.0f}, Case{"threshold 0 dB", 0.0f, 1.0f, 1.0f, 1.0f},
                          Case{"1:1", 0.5f, 0.0f, 1.0f, 1.0f},
                          Case{"4:1 at -18 dB: +9 dB", 0.5f, 1.0f, 1.0f, 2.8183829f},
                          Case{"half the amount", 0.5f, 1.0f, 0.5f, 1.6788040f}}) {
        EffectVoiceRig<CompressorEffect> rig;
        rig.module->setParameter(CompressorBase::kThreshold, c.threshold);
        rig.module->setParameter(CompressorBase::kRatio, c.ratio);
        rig.module->setParameter(CompressorBase::kAutogain, c.autogain);
        auto* voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
        if (c.autogain == 0.0f)
            EXPECT_EQ(voice->getMakeupGain(), 1.0f) << c.name;
        else
            EXPECT_NEAR(voice->getMakeupGain(), c.expected, 1e-5f) << c.name;
    }
}

TEST(CompressorEffect, TextsAndTypedValues) {
    EffectVoiceRig<CompressorEffect> rig;
    CompressorEffect& m = *rig.module;
    EXPECT_EQ(m.getNumParameters(), 14);
    EXPECT_EQ(m.getQmodName(0), "RMS");
    EXPECT_EQ(m.getQmodName(1), "Gain Reduction");
    EXPECT_EQ(m.getWaveformName(0), "Compressor");
    struct Row {
        int32_t index;
        float value;
        const char* text;
    };
    for (const Row& row : {Row{CompressorBase::kAttack, 0.0f, "0.0 ms"}, Row{CompressorBase::kRelease, 0.5f, "155 ms"},
                           Row{CompressorBase::kWindow, 0.5f, "5.5 ms"}, Row{CompressorBase::kThreshold, 0.5f, "-18.0 dB"},
                           Row{CompressorBase::kRatio, 0.5f, "1.60:1"}, Row{CompressorBase::kRatio, 0.0f, "1.00:1"},
                           Row{CompressorBase::kRatio, 1.0f, "4.00:1"}, Row{CompressorBase::kAutogain, 0.0f, "OFF"},
                           Row{CompressorBase::kAutogain, 1.0f, "100 %"}, Row{CompressorBase::kRange, 0.0f, "-100.0 dB"},
                           Row{CompressorBase::kUpwards, 0.5f, "Downwards"}, Row{CompressorBase::kUpwards, 0.51f, "Upwards"},
                           Row{CompressorBase::kKneeWidth, 0.001f, "0.0"}, Row{CompressorBase::kKneeWidth, 0.5f, "15.0"},
                           // A threshold of exactly 0 dB has no sign; one just below 0 dB keeps it.
                           Row{CompressorBase::kThreshold, 0.0f, "0.0 dB"}, Row{CompressorBase::kThreshold, 0.001f, "-0.0 dB"}})
        EXPECT_EQ(m.getParameterDisplay(row.index, row.value), row.text) << row.index << " at " << row.value;
    // Typed plain values back to parameter values.
    EXPECT_FLOAT_EQ(m.normalizeDisplayValue(CompressorBase::kThreshold, -18.0f), 0.5f);
    EXPECT_FLOAT_EQ(m.normalizeDisplayValue(CompressorBase::kRatio, 4.0f), 1.0f);
    EXPECT_FLOAT_EQ(m.normalizeDisplayValue(CompressorBase::kRatio, 0.0f), 0.0f);  // 1:1
    EXPECT_FLOAT_EQ(m.normalizeDisplayValue(CompressorBase::kAutogain, 50.0f), 0.5f);
    EXPECT_FLOAT_EQ(m.normalizeDisplayValue(CompressorBase::kRange, -65.0f), 0.5f);
    EXPECT_FLOAT_EQ(m.normalizeDisplayValue(CompressorBase::kRelease, 155.0f), 0.5f);
    // Upward mode shows (and reads) the slope itself.
    m.setParameter(CompressorBase::kUpwards, 1.0f);
    EXPECT_EQ(m.getParameterDisplay(CompressorBase::kRatio, 1.0f), "0.25:1");
    EXPECT_FLOAT_EQ(m.normalizeDisplayValue(CompressorBase::kRatio, 0.25f), 1.0f);
    // The legacy law runs the other way; 0.5 shows the same either way.
    m.setParameter(CompressorBase::kUpwards, 0.0f);
    m.getCompressorSettings().legacyRatio = true;
    EXPECT_EQ(m.getParameterDisplay(CompressorBase::kRatio, 0.0f), "4.00:1");
    EXPECT_EQ(m.getParameterDisplay(CompressorBase::kRatio, 0.5f), "1.60:1");
}

TEST(CompressorEffect, SettingsStateAndDamagedValues) {
    EffectVoiceRig<CompressorEffect> rig;
    Dvk::CompressorSettings& s = rig.module->getCompressorSettings();
    EXPECT_FALSE(s.legacyRatio);  // a new module
    picojson::value saved;
    s.getState(saved);
    EXPECT_EQ(saved.get<picojson::object>().size(), 21u);
    EXPECT_TRUE(saved.get("legacyRatio").is<bool>());

    s.setState(json(R"({"maxAttack":50})"));
    EXPECT_TRUE(s.legacyRatio) << "a state from before the flag";
    EXPECT_EQ(s.maxAttack, 50.0f);
    s.setState(json(R"({"legacyRatio":false,"maxRatio":8,"minRange":-60,"maxRange":-10})"));
    EXPECT_FALSE(s.legacyRatio);
    EXPECT_FLOAT_EQ(s.maxSlope, 0.125f);
    picojson::value again;
    s.getState(again);
    Dvk::CompressorSettings copy;
    copy.setState(again);
    picojson::value copied;
    copy.getState(copied);
    EXPECT_EQ(copied.serialize(), again.serialize());

    // Values the laws would divide by keep their defaults; negative times read as 0.
    s.setState(json(R"({"legacyRatio":false,"minRatio":0,"maxRatio":-2,"minRange":-40,"maxRange":-40,)"
                    R"("uiLowRange":3,"uiHighRange":3,"autogainDezipper":-5,"ratioDezipper":-1,"gainScale":"loud"})"));
    EXPECT_EQ(s.minRatio, 1.0f);
    EXPECT_EQ(s.maxRatio, 4.0f);
    EXPECT_EQ(s.minRange, -100.0f);
    EXPECT_EQ(s.maxRange, -30.0f);
    EXPECT_EQ(s.uiLowRange, -90.0f);
    EXPECT_EQ(s.uiHighRange, 1.0f);
    EXPECT_EQ(s.autogainDezipper, 0.0f);
    EXPECT_EQ(s.ratioDezipper, 0.0f);
    EXPECT_EQ(s.gainScale, 0.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(std::isfinite(rig.module->curveValue(i, 10)));
}

TEST(CompressorEffect, KneeOutputsAndCurveEdges) {
    EffectVoiceRig<CompressorEffect> rig;
    CompressorEffect& m = *rig.module;
    // A knee narrower than 0.05 dB is a hard knee; "Upwards" alone leaves it as it was.
    m.setParameter(CompressorBase::kKneeWidth, 0.001f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->getDetector().kneeWidth, 0.0f);
    EXPECT_EQ(voice->getDetector().kneeInverse, 1.0f);
    voice->setParameterValue(CompressorBase::kKneeWidth, 0.4f);
    voice->setParameterValue(CompressorBase::kUpwards, 1.0f);
    EXPECT_FLOAT_EQ(voice->getDetector().kneeWidth, 12.0f);
    EXPECT_FALSE(voice->getDetector().downward);

    // An empty render publishes both outputs: nothing was reduced.
    float* none[2] = {nullptr, nullptr};
    voice->render(none, none, 0, 0);
    EXPECT_EQ(m.getQmodValue(CompressorBase::kGainReductionOutput), 1.0f);
    // A loud block reduces the gain and the output says so.
    EffectVoiceRig<CompressorEffect>::render(*voice, std::vector<float>(4410, 1.0f), std::vector<float>(4410, 1.0f));
    EXPECT_GT(m.getQmodValue(CompressorBase::kRmsOutput), 0.99f);

    // With a hard knee, the curve at exactly the threshold is the straight line (out = in).
    m.setParameter(CompressorBase::kKneeWidth, 0.0f);
    EXPECT_FLOAT_EQ(m.curveValue(72, 91), 72.0f / 91.0f);  // -18 dB
    // Parameters that shape the curve refresh displays; "Autogain" does not.
    const int32_t version = m.waveformVersion;
    m.setParameter(CompressorBase::kAutogain, 0.3f);
    EXPECT_EQ(m.waveformVersion, version);
    m.setParameter(CompressorBase::kRatio, 0.3f);
    EXPECT_EQ(m.waveformVersion, version + 1);
}

// A reset (each voice start ends with one) sends the level back to 0 dB but carries the RMS
// window on; only a window that NaN reached starts empty again.
TEST(CompressorEffect, AResetKeepsTheRmsWindowUnlessItIsNotFinite) {
    EffectVoiceRig<CompressorEffect> rig;
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    EffectVoiceRig<CompressorEffect>::render(*voice, std::vector<float>(2048, 0.5f), std::vector<float>(2048, 0.5f));
    const float meanSquare = voice->getDetector().meanSquare;
    ASSERT_NEAR(meanSquare, 0.5f, 1e-3f);
    voice->resetVoice();
    EXPECT_EQ(voice->getDetector().level, 0.0f);
    EXPECT_EQ(voice->getDetector().meanSquare, meanSquare);

    EffectVoiceRig<CompressorEffect>::render(*voice, std::vector<float>(8, NAN), std::vector<float>(8, 0.0f));
    ASSERT_FALSE(std::isfinite(voice->getDetector().meanSquare));
    voice->resetVoice();
    EXPECT_EQ(voice->getDetector().meanSquare, 1e-25f);
    const auto [left, right] =
        EffectVoiceRig<CompressorEffect>::render(*voice, std::vector<float>(64, 0.25f), std::vector<float>(64, 0.25f));
    EXPECT_TRUE(std::isfinite(left.back()) && std::isfinite(right.back()));
}

} // namespace
} // namespace zorv::test
