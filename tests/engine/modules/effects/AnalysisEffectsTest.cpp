// The analysis effects (envelope follower, RMS estimation, zero-crossing extractor): what each
// publishes for constants, sines, silence and each source selection, their time constants and
// texts, and that the audio passes through unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/modules/effects/EnvelopeFollowerEffect.h"
#include "engine/modules/effects/PitchDetectionEffect.h"
#include "engine/modules/effects/RmsEstimationEffect.h"
#include "engine/modules/effects/ZeroCrossingExtractorEffect.h"
#include "framework/core/TuningScale.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::AnalysisEffect;
using Dvk::EnvelopeFollowerEffect;
using Dvk::PitchDetectionEffect;
using Dvk::RmsEstimationEffect;
using Dvk::ZeroCrossingExtractorEffect;

// The module's one shared voice, started with the module's parameters and settings.
template <class Module>
Dvk::DvkPlugin::DvkVoice* startShared(EffectVoiceRig<Module>& rig) {
    // The order matters: the level is set first, the rebuild then makes the voices, and only then
    // can a note start one. Parameters or settings that the voice should start with have to be set
    // before this call, as the envelope and RMS cases do.
    rig.module->setProcessingLevelRaw(1);
    rig.module->rebuildVoices(false, false);
    rig.module->noteOn(0, 60, 100);
    // The cast gives null when no voice is active as well as when the active one has another type,
    // so one null check in a test covers both.
    return dynamic_cast<Dvk::DvkPlugin::DvkVoice*>(rig.module->getCurrentVoiceManager()->getActiveVoice(0));
}

// The default length is relied on: it is long enough for the envelope follower to settle within
// 1e-4, and it is exactly one full block of the pitch detector at its default latency.
std::vector<float> constant(float value, size_t n = 4096) {
    return std::vector<float>(n, value);
}

// The phase starts at 0, so the first sample is exactly 0, which the zero-crossing test depends
// on. Each phase is computed from the index in double, so no rounding error builds up along the
// signal.
std::vector<float> sine(double hz, size_t n, double rate = 44100.0) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * double(i) / rate));
    return out;
}

TEST(AnalysisEffects, TimeConstants) {
    // The expected value is exp(-1/48): 1 ms at 48000 Hz is 48 samples, and the result is the
    // share of the old value kept per sample.
    EXPECT_NEAR(AnalysisEffect::timeConstant(1.0f, 48000.0f), 0.97938f, 1e-5f);
    // Zero, negative and NaN times all end at the same floor of 0.375, so a bad time can neither
    // freeze the follower nor put NaN into its state.
    EXPECT_FLOAT_EQ(AnalysisEffect::timeConstant(0.0f, 44100.0f), 0.375f);
    EXPECT_FLOAT_EQ(AnalysisEffect::timeConstant(-5.0f, 44100.0f), 0.375f);
    EXPECT_FLOAT_EQ(AnalysisEffect::timeConstant(std::nanf(""), 44100.0f), 0.375f);
}

TEST(AnalysisEffects, EnvelopeFollowerFollowsThePreGainedPeak) {
    struct Case {
        const char* name;
        float preGain;
        int64_t source;
        float left, right, expected;
    };
    // With source 2 the channels are rectified before they are averaged: 1 and -1 give (1 + 1) / 2
    // = 1, where averaging first would give 0, and 1 with silence gives 0.5. A gain of 24 dB is a
    // factor of about 15.8, so 0.5 becomes about 7.9 and is held at 1. A source outside the known
    // ones publishes 0.
    for (const Case& c : {Case{"constant", 0.0f, 0, 0.5f, 0.0f, 0.5f}, Case{"pre-gain 24 dB saturates", 1.0f, 0, 0.5f, 0.0f, 1.0f},
                          Case{"right", 0.0f, 1, 0.0f, 0.25f, 0.25f}, Case{"both opposite", 0.0f, 2, 1.0f, -1.0f, 1.0f},
                          Case{"both, one silent", 0.0f, 2, 1.0f, 0.0f, 0.5f}, Case{"other source", 0.0f, 5, 1.0f, 1.0f, 0.0f},
                          Case{"silence", 0.0f, 0, 0.0f, 0.0f, 0.0f}}) {
        EffectVoiceRig<EnvelopeFollowerEffect> rig;
        rig.module->getFollowerSettings().sourceSelection = c.source;
        rig.module->setParameter(EnvelopeFollowerEffect::kPreGain, c.preGain);
        Dvk::DvkPlugin::DvkVoice* voice = startShared(rig);
        ASSERT_NE(voice, nullptr) << c.name;
        const auto [l, r] = EffectVoiceRig<EnvelopeFollowerEffect>::render(*voice, constant(c.left), constant(c.right));
        EXPECT_NEAR(rig.module->getQmodValue(0), c.expected, 1e-4f) << c.name;
        // The comparison is exact, with no tolerance: even a gain of 1 that rounded a sample would
        // fail here. The pre-gain case shows that the gain acts on the analysis only.
        EXPECT_EQ(l, constant(c.left)) << c.name << ": the audio passes unchanged";
        EXPECT_EQ(r, constant(c.right)) << c.name;
    }
    // "Attack" 0 (0 ms) covers 62.5 % of the way to a rising input in one sample.
    EffectVoiceRig<EnvelopeFollowerEffect> rig;
    Dvk::DvkPlugin::DvkVoice* voice = startShared(rig);
    EffectVoiceRig<EnvelopeFollowerEffect>::render(*voice, constant(0.8f, 1), constant(0.0f, 1));
    // From a start of 0, one sample keeps 0.375 of the old value and takes 0.625 of the input:
    // 0.625 x 0.8 = 0.5.
    EXPECT_NEAR(rig.module->getQmodValue(0), 0.5f, 1e-6f);
}

TEST(AnalysisEffects, EnvelopeFollowerTextsAndSettings) {
    EffectVoiceRig<EnvelopeFollowerEffect> rig;
    EnvelopeFollowerEffect& f = *rig.module;
    EXPECT_EQ(f.getNumParameters(), 8);
    EXPECT_EQ(f.getParameterDisplay(EnvelopeFollowerEffect::kRelease, 0.0f), "10.0 ms");
    EXPECT_EQ(f.getParameterDisplay(EnvelopeFollowerEffect::kRelease, 1.0f), "300 ms");
    // The gain is linear in dB up to the maximum in the settings, 24 by default, so the middle of
    // the range is 12 dB.
    EXPECT_EQ(f.getParameterDisplay(EnvelopeFollowerEffect::kPreGain, 0.5f), "12.00 dB");
    EXPECT_EQ(f.getQmodName(0), "Env");
    picojson::value settings;
    ASSERT_TRUE(picojson::parse(settings, R"({"sourceSelection":2,"minAttack":1,"maxAttack":50,"minRelease":5,)"
                                          R"("maxRelease":500,"maxGain":12})")
                    .empty());
    f.getFollowerSettings().setState(settings);
    picojson::value saved;
    f.getFollowerSettings().getState(saved);
    // Comparing the texts also catches a missing or an extra key. The order of keys in the source
    // text does not matter, as picojson keeps an object's members sorted.
    EXPECT_EQ(saved.serialize(), settings.serialize());
    // A key of the wrong type goes back to its default instead of keeping the earlier value: the 2
    // and 12 loaded above become 0 and 24. The text "2" is not converted to a number.
    ASSERT_TRUE(picojson::parse(settings, R"({"sourceSelection":"2","maxGain":null})").empty());
    f.getFollowerSettings().setState(settings);
    EXPECT_EQ(f.getFollowerSettings().sourceSelection, 0);
    EXPECT_EQ(f.getFollowerSettings().maxGain, 24.0f);
}

TEST(AnalysisEffects, RmsEstimation) {
    struct Case {
        const char* name;
        int64_t source;
        std::vector<float> left, right;
        float expected, tolerance;
    };
    // The result is scaled so that a full-scale sine reads 1: its plain RMS is about 0.707, times
    // the square root of 2. Silence gives a tiny positive floor, not 0, while an unknown source
    // gives exactly 0. A constant 2 is held at exactly 1, hence the zero tolerance.
    const std::vector<Case> cases = {
        {"silence", 0, constant(0.0f), constant(0.0f), 3.2e-13f, 1e-14f},
        {"full-scale sine, left", 0, sine(4410.0, 8820), constant(0.0f, 8820), 1.0f, 0.01f},
        {"full-scale sine, both", 2, sine(4410.0, 8820), sine(4410.0, 8820), 1.0f, 0.01f},
        {"above full scale", 0, constant(2.0f), constant(0.0f), 1.0f, 0.0f},
        {"other source", 7, constant(1.0f), constant(1.0f), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EffectVoiceRig<RmsEstimationEffect> rig;
        rig.module->getRmsSettings().sourceSelection = c.source;
        rig.module->setParameter(RmsEstimationEffect::kWindow, 1.0f);  // 10 ms: a small ripple
        Dvk::DvkPlugin::DvkVoice* voice = startShared(rig);
        ASSERT_NE(voice, nullptr) << c.name;
        const auto [l, r] = EffectVoiceRig<RmsEstimationEffect>::render(*voice, c.left, c.right);
        EXPECT_NEAR(rig.module->getQmodValue(0), c.expected, c.tolerance) << c.name;
        EXPECT_EQ(l, c.left) << c.name;
    }
    EffectVoiceRig<RmsEstimationEffect> rig;
    EXPECT_EQ(rig.module->getParameterDisplay(RmsEstimationEffect::kWindow, 0.0f), "1.0 ms");
    EXPECT_EQ(rig.module->getQmodName(0), "RMS");
}

TEST(AnalysisEffects, ZeroCrossingsFollowTheSignAtTheBlockRate) {
    EffectVoiceRig<ZeroCrossingExtractorEffect> rig;
    Dvk::DvkPlugin::DvkVoice* voice = startShared(rig);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(rig.module->getQmodName(0), "ZeroCrossings");
    // A 10 Hz sine in 64-frame blocks: 1 through its positive half, 0 through its negative one.
    const std::vector<float> slow = sine(10.0, 4410);
    // The first sample of a block decides, not a crossing inside it. Block 0 starts on exactly 0
    // and expects 0 although the rest of it is positive; the block at 2176 expects 1 although the
    // sine turns negative after 2205. The last 58 samples do not fill a block and are left out.
    for (size_t start = 0; start + 64 <= slow.size(); start += 64) {
        std::vector<float> block(slow.begin() + long(start), slow.begin() + long(start) + 64);
        EffectVoiceRig<ZeroCrossingExtractorEffect>::render(*voice, block, block);
        EXPECT_EQ(rig.module->getQmodValue(0), slow[start] > 0.0f ? 1.0f : 0.0f) << start;
    }
    struct Case {
        int64_t source;
        float left, right, expected;
    };
    // Source 2 goes by the sign of the two channels together: 0.3 - 0.5 is negative and gives 0,
    // 0.3 - 0.1 is positive and gives 1. Zero does not count as positive. The same voice runs
    // through all the cases, so a changed source must take effect without a rebuild.
    for (const Case& c : {Case{0, 0.0f, 0.0f, 0.0f}, Case{2, 0.3f, -0.5f, 0.0f}, Case{2, 0.3f, -0.1f, 1.0f},
                          Case{1, -0.2f, 0.4f, 1.0f}, Case{4, 1.0f, 1.0f, 0.0f}}) {
        rig.module->getZeroCrossingSettings().sourceSelection = c.source;
        EffectVoiceRig<ZeroCrossingExtractorEffect>::render(*voice, constant(c.left, 8), constant(c.right, 8));
        EXPECT_EQ(rig.module->getQmodValue(0), c.expected) << c.source << " " << c.left << " " << c.right;
    }
    // An empty render at the end of a block reads nothing past the buffers (the sanitizer
    // builds would tell) and publishes 0.
    rig.module->getZeroCrossingSettings().sourceSelection = 0;
    std::vector<float> left = constant(1.0f, 8), right = constant(1.0f, 8);
    float* io[2] = {left.data(), right.data()};
    voice->render(io, io, 0, 8);
    // The value has to be 1 first; otherwise the 0 expected after the empty render could simply be
    // left over.
    ASSERT_EQ(rig.module->getQmodValue(0), 1.0f);
    voice->render(io, io, 8, 0);
    EXPECT_EQ(rig.module->getQmodValue(0), 0.0f);
}

TEST(AnalysisEffects, PitchOfSinesAfterEachFullBlock) {
    EffectVoiceRig<PitchDetectionEffect> rig;
    Dvk::DvkPlugin::DvkVoice* voice = startShared(rig);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(rig.module->getQmodName(0), "Pitch");
    // The sines must be made at the module's own rate, or every detected note would be shifted by
    // the ratio of the two rates.
    const double rate = rig.module->getSampleRate();
    // Nothing before the first 4096 samples; then note 69 of 127.
    const std::vector<float> a4 = sine(440.0, 8192, rate);
    const std::vector<float> first(a4.begin(), a4.begin() + 4095);
    const auto [l, r] = EffectVoiceRig<PitchDetectionEffect>::render(*voice, first, first);
    EXPECT_EQ(l, first) << "the audio passes unchanged";
    EXPECT_EQ(rig.module->getQmodValue(0), 0.0f);
    // This single sample continues the same sine and completes the block of 4096, which shows that
    // the voice collects samples across renders of different lengths.
    EffectVoiceRig<PitchDetectionEffect>::render(*voice, {a4[4095]}, {a4[4095]});
    EXPECT_NEAR(rig.module->getQmodValue(0), 69.0f / 127.0f, 0.0001f);
    // Sines across the detector's range, within a cent of their note on the default scale.
    for (double hz : {100.0, 220.0, 523.25, 1000.0, 1400.0}) {
        // Each render is exactly one block and starts on a block boundary, so no analysis mixes
        // two frequencies. Another length here would shift all the blocks that follow.
        EffectVoiceRig<PitchDetectionEffect>::render(*voice, sine(hz, 4096, rate), sine(hz, 4096, rate));
        const float expected = Halvern::TuningScale::getDefault().getNote(static_cast<float>(hz));
        EXPECT_NEAR(rig.module->getQmodValue(0) * 127.0f, expected, 0.01f) << hz;
    }
    // Silence finds no pitch: the last value stays; source 3 re-analyses the last block.
    const float last = rig.module->getQmodValue(0);
    EffectVoiceRig<PitchDetectionEffect>::render(*voice, constant(0.0f), constant(0.0f));
    EXPECT_EQ(rig.module->getQmodValue(0), last);
    EffectVoiceRig<PitchDetectionEffect>::render(*voice, sine(440.0, 4096, rate), sine(440.0, 4096, rate));
    const float at440 = rig.module->getQmodValue(0);
    rig.module->getPitchSettings().sourceSelection = 3;
    EffectVoiceRig<PitchDetectionEffect>::render(*voice, sine(200.0, 4096, rate), sine(200.0, 4096, rate));
    // Exact equality is right here because the same stored samples are analysed again; the 200 Hz
    // input must not reach the buffer.
    EXPECT_EQ(rig.module->getQmodValue(0), at440);
    // A reset clears the analysis buffer: source 3 then finds nothing and the value stays.
    rig.module->publish(0.25f);
    // The 0.25 published just before is a marker: had the 440 Hz block survived the reset, source
    // 3 would publish about 0.543 over it.
    voice->resetVoice();
    EffectVoiceRig<PitchDetectionEffect>::render(*voice, sine(200.0, 4096, rate), sine(200.0, 4096, rate));
    EXPECT_EQ(rig.module->getQmodValue(0), 0.25f);
}

TEST(AnalysisEffects, PitchLatencyIsHeldAndAChangeRebuildsTheVoices) {
    EffectVoiceRig<PitchDetectionEffect> rig;
    struct Case {
        const char* json;
        int32_t block;
    };
    // The block is the largest power of two not above the latency, held between 1 and 16384: 5000
    // gives 4096, and 100 gives 64 although 128 is nearer. Text in place of a number gives the
    // default of 4096.
    for (const Case& c : {Case{R"({"latency":5000})", 4096}, Case{R"({"latency":1024})", 1024},
                          Case{R"({"latency":100})", 64}, Case{R"({"latency":0})", 1}, Case{R"({"latency":-7})", 1},
                          Case{R"({"latency":1000000000000})", 16384}, Case{R"({"latency":"big"})", 4096}}) {
        picojson::value settings;
        ASSERT_TRUE(picojson::parse(settings, c.json).empty());
        rig.module->getPitchSettings().setState(settings);
        EXPECT_EQ(rig.module->blockLength(), c.block) << c.json;
    }
    // The latency is saved as it was read, whatever block it gives.
    picojson::value big;
    ASSERT_TRUE(picojson::parse(big, R"({"latency":100000})").empty());
    rig.module->getPitchSettings().setState(big);
    picojson::value written;
    rig.module->getPitchSettings().getState(written);
    EXPECT_EQ(written.get("latency").get<int64_t>(), 100000);
    EXPECT_EQ(rig.module->blockLength(), 16384);
    // Without this the latency of 100000 would carry over into the voice started next.
    rig.module->getPitchSettings().reset();
    // Through a program state: the voices are built anew with the new block.
    Dvk::DvkPlugin::DvkVoice* voice = startShared(rig);
    ASSERT_NE(voice, nullptr);
    picojson::value state;
    rig.module->getState(state);
    picojson::value settings;
    ASSERT_TRUE(picojson::parse(settings, R"({"sourceSelection":0,"latency":1024})").empty());
    state.get<picojson::object>()["pluginSettings"] = settings;
    // The state is the module's own with only the settings replaced, so the latency is the change
    // under test. The voice pointer taken before must not be used after this call, since the
    // voices are replaced; a new note is needed to get an active one.
    ASSERT_TRUE(rig.module->setProgramState(state, true));
    rig.module->noteOn(0, 60, 100);
    auto* rebuilt = dynamic_cast<Dvk::DvkEffect::EffectVoiceWithLatency*>(
        rig.module->getCurrentVoiceManager()->getActiveVoice(0));
    ASSERT_NE(rebuilt, nullptr);
    // The ring size is read from the voice itself, because blockLength() follows the settings at
    // once and would not show whether the voices were rebuilt.
    EXPECT_EQ(rebuilt->getRingSize(), 1024);
}

} // namespace
} // namespace zorv::test
