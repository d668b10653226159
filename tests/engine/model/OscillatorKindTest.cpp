// Oscillator kind: pitch ratios, glide, fade-in and key tracking as the voice computes them;
// the layer voice's offsets and channel value through the container the voice is given;
// parameter snapping, texts, settings and state conversion; the oscillators stack.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/engine/ModuleTestDoubles.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkOscillatorsStack.h"
#include "engine/model/InstrumentServices.h"
#include "framework/core/TuningScale.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::DvkOsc;

const Dvk::DvkPluginInfo kOscInfo{"@TestOsc", "Test Osc", "Tests", Dvk::DvkPluginFlags::kVoiceLevel, 0, 0.2f};

class TestOsc : public DvkOsc {
public:
    class Voice : public DvkOsc::OscVoice {
    public:
        explicit Voice(TestOsc* owner) : OscVoice(owner) {}
        float tracked = -1.0f;
        bool render(float**, float**, int32_t, int32_t) noexcept override { return true; }
        void setTrackedNote(float note) noexcept override { tracked = note; }
    };
    using DvkOsc::DvkOsc;
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return kOscInfo; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, 4);
    }
};

struct TransposingInstrument : FakeInstrument {
    int32_t transpose = 0;
    float fineTune = 0.0f;
    int32_t getGlobalTranspose() const noexcept override { return transpose; }
    float getMasterFineTune() const noexcept override { return fineTune; }
};

struct GlideLayer : FakeLayer {
    using FakeLayer::FakeLayer;
    int32_t held = 0;
    float glide = 0.0f;
    bool legato = false;
    int32_t getHeldNotes() const noexcept override { return held; }
    float getCurrentGlideOffset() const noexcept override { return glide; }
    void setCurrentGlideOffset(float semitones) noexcept override { glide = semitones; }
    bool isPortamentoLegato() const noexcept override { return legato; }
};

struct OscFixture : ::testing::Test {
    TransposingInstrument instrument;
    GlideLayer layer{&instrument};
    TestOsc osc{&instrument, "Osc"};

    void SetUp() override {
        osc.start();
        osc.setLayer(&layer);
        osc.setProcessingLevelRaw(0);
        osc.rebuildVoices(false, false);
    }
    TestOsc::Voice* play(int32_t note) {
        osc.noteOn(0, note, 100);
        auto* manager = osc.getCurrentVoiceManager();
        return static_cast<TestOsc::Voice*>(manager->getActiveVoice(manager->getNumActiveVoices() - 1));
    }
    static float ratio(float semitones) { return Halvern::TuningScale::getDefault().getPitchRatio(semitones); }
    // Lets a voice's glide run out, so that the pooled voice starts the next case from 0.
    static void finishGlide(TestOsc::Voice* voice) {
        while (voice->glideRemaining != 0)
            voice->controlTick();
    }
};

TEST_F(OscFixture, PitchRatiosFollowPitchTuneShiftAndTransposition) {
    struct Case { float pitch, tune, shift; int32_t transpose; float fine; float semis, shiftSemis; };
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 0, 0.0f, 0.0f, 0.0f},
        {1.0f, 0.5f, 0.5f, 0, 0.0f, 12.0f, 0.0f},
        {0.0f, 0.5f, 0.5f, 0, 0.0f, -12.0f, 0.0f},
        {0.5f, 1.0f, 0.5f, 0, 0.0f, 0.5f, 0.0f},       // +50 cents
        {0.5f, 0.5f, 1.0f, 0, 0.0f, 0.0f, 48.0f},
        {0.5f, 0.5f, 0.25f, 0, 0.0f, 0.0f, -24.0f},
        {0.75f, 0.5f, 0.5f, -3, 0.25f, 6.0f - 3.0f + 0.25f, 0.0f},
    };
    for (const Case& c : cases) {
        instrument.transpose = c.transpose;
        instrument.fineTune = c.fine;
        osc.setParameter(DvkOsc::kPitch, c.pitch);
        osc.setParameter(DvkOsc::kTune, c.tune);
        osc.setParameter(DvkOsc::kPitchShift, c.shift);
        TestOsc::Voice* voice = play(60);
        ASSERT_NE(voice, nullptr);
        EXPECT_NEAR(voice->pitchRatio, ratio(c.semis), 1e-4f) << c.pitch << " " << c.tune;
        EXPECT_NEAR(voice->pitchShiftRatio, ratio(c.shiftSemis), 1e-3f) << c.shift;
        EXPECT_NEAR(voice->totalRatio, voice->pitchRatio * voice->pitchShiftRatio, 1e-6f);
        EXPECT_TRUE(voice->pitchDirty);
        osc.stopAllVoices(false);
    }
}

// A container voice; as a layer voice it answers the offsets and channel value set here.
struct PlainContainer : Halvern::IVoice {
    PlainContainer() : IVoice(nullptr) {}
    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float**, float**, int32_t, int32_t) noexcept override { return true; }
};
struct LayerContainer : PlainContainer, Dvk::LayerVoiceServices {
    float transpose = 0.0f, fineTune = 0.0f, pitchShift = 0.0f, controller = 0.0f;
    float getGlobalTransposeOffset() const noexcept override { return transpose; }
    float getGlobalFineTuneOffset() const noexcept override { return fineTune; }
    float getGlobalPitchShift() const noexcept override { return pitchShift; }
    float getChannelControllerValue(int32_t) const noexcept override { return controller; }
};

// The voice reads the layer voice it is in at every update: the values as they are now, and
// those of another container (or none, or one that is no layer voice) once it is given one,
// also after it was freed and started again in another.
TEST_F(OscFixture, LayerVoiceOffsetsFollowTheContainerTheVoiceIsGiven) {
    LayerContainer first, second;
    first.transpose = 2.0f;
    first.fineTune = 0.25f;
    first.pitchShift = -12.0f;
    first.controller = 1.5f;
    second.transpose = -5.0f;
    second.controller = -2.0f;
    PlainContainer plain;
    auto* voice = static_cast<TestOsc::Voice*>(osc.startVoice(60, 100, 0, &first));
    ASSERT_NE(voice, nullptr);
    auto expectOffsets = [&](float semis, float shift, float controller) {
        voice->updatePitch();
        voice->updatePitchShift();
        EXPECT_NEAR(voice->pitchRatio, ratio(semis), 1e-4f);
        EXPECT_NEAR(voice->pitchShiftRatio, ratio(shift), 1e-3f);
        EXPECT_EQ(voice->getChannelControllerValue(), controller);
    };
    expectOffsets(2.25f, -12.0f, 1.5f);
    first.transpose = 3.0f;
    first.controller = 0.5f;
    expectOffsets(3.25f, -12.0f, 0.5f);
    voice->container = &second;
    expectOffsets(-5.0f, 0.0f, -2.0f);
    voice->container = &plain;
    expectOffsets(0.0f, 0.0f, 0.0f);
    voice->container = nullptr;
    expectOffsets(0.0f, 0.0f, 0.0f);
    voice->container = &first;
    expectOffsets(3.25f, -12.0f, 0.5f);
    osc.stopAllVoices(false);
    auto* again = static_cast<TestOsc::Voice*>(osc.startVoice(60, 100, 0, &second));
    ASSERT_EQ(again, voice);
    expectOffsets(-5.0f, 0.0f, -2.0f);
    osc.stopAllVoices(false);
}

TEST_F(OscFixture, GlideTicksFromPortamentoAndInterval) {
    // 48 kHz with a 32-sample control block: 1.5 ticks per ms; full portamento is 400 ms.
    struct Case { float portamento; bool fixedRate; int32_t from, to; int32_t ticks; float start; };
    const Case cases[] = {
        {0.0f, false, 48, 60, 0, 0.0f},           // portamento off
        {1.0f, false, 48, 60, 600, -12.0f},       // an octave up
        {1.0f, false, 67, 60, 600, 7.0f},         // a fifth down: same time
        {1.0f, true, 48, 60, 600, -12.0f},        // fixed rate: the set time per octave
        {1.0f, true, 53, 60, 349, -7.0f},         // a fifth: trunc(233.33 ms) x 1.5
        {0.5f, false, 60, 60, 303, 0.0f},         // the same note: a glide of no interval
    };
    for (const Case& c : cases) {
        osc.getOscSettings().fixedRatePortamento = c.fixedRate;
        osc.setParameter(DvkOsc::kPortamento, c.portamento);
        osc.lastNote = static_cast<uint8_t>(c.from);
        TestOsc::Voice* voice = play(c.to);
        EXPECT_EQ(voice->glideTicks, c.ticks) << c.portamento << " " << c.from;
        EXPECT_EQ(voice->glideRemaining, c.ticks);
        EXPECT_FLOAT_EQ(voice->glideOffset, c.ticks != 0 ? c.start : 0.0f);
        EXPECT_EQ(osc.lastNote, c.to);
        finishGlide(voice);
        osc.stopAllVoices(false);
    }
}

TEST_F(OscFixture, FirstNoteDoesNotGlideAndAGlideStepsToZero) {
    osc.setParameter(DvkOsc::kPortamento, 0.01f);  // (0.0099 + 0.01) x 400 = 7.96 -> 7 ms -> 10 ticks
    TestOsc::Voice* first = play(60);  // lastNote 255: no interval
    EXPECT_EQ(first->glideOffset, 0.0f);
    EXPECT_EQ(first->glideStep, 0.0f);
    finishGlide(first);
    osc.stopAllVoices(false);
    TestOsc::Voice* voice = play(64);
    ASSERT_EQ(voice->glideTicks, 10);
    EXPECT_FLOAT_EQ(voice->glideOffset, -4.0f);
    EXPECT_FLOAT_EQ(voice->glideStep, 0.4f);
    voice->pitchDirty = false;
    voice->controlTick();
    EXPECT_EQ(voice->glideRemaining, 9);
    EXPECT_FLOAT_EQ(voice->glideOffset, -3.6f);
    EXPECT_TRUE(voice->pitchDirty);
    for (int i = 0; i < 20; ++i)
        voice->controlTick();
    EXPECT_EQ(voice->glideRemaining, 0);
    EXPECT_FLOAT_EQ(voice->glideOffset, 0.0f);
}

// What is left of a glide carries into a voice's next note only while the voice still sounds
// it, and never takes a glide's start outside the key range: under dense playing with long
// glides the leftovers would otherwise add up for as long as the session lasts.
TEST_F(OscFixture, GlideLeftoversStayBounded) {
    osc.setParameter(DvkOsc::kPortamento, 1.0f);  // 600 ticks
    // A voice that ended in the middle of its glide: its next note glides from the last note.
    osc.lastNote = 60;
    TestOsc::Voice* voice = play(48);
    ASSERT_FLOAT_EQ(voice->glideOffset, 12.0f);
    for (int i = 0; i < 100; ++i)
        voice->controlTick();
    osc.stopAllVoices(false);
    osc.lastNote = 60;
    voice = play(62);
    EXPECT_FLOAT_EQ(voice->glideOffset, -2.0f);

    // A voice struck again and again while gliding: the start stays a pitch of the key range.
    for (int strike = 0; strike < 6; ++strike) {
        osc.lastNote = 127;
        voice->noteOn(0, 10, 100);
        EXPECT_LE(voice->glideOffset, 117.0f) << "strike " << strike;
        EXPECT_GE(voice->glideOffset, -10.0f) << "strike " << strike;
        voice->controlTick();
    }
    finishGlide(voice);
    osc.stopAllVoices(false);
}

TEST_F(OscFixture, LegatoAndMonophonicGlideRules) {
    osc.setParameter(DvkOsc::kPortamento, 1.0f);
    osc.lastNote = 48;
    layer.legato = true;
    layer.held = 1;
    TestOsc::Voice* voice = play(60);
    EXPECT_EQ(voice->glideOffset, 0.0f);  // the only held note starts without glide
    EXPECT_EQ(voice->glideStep, 0.0f);
    EXPECT_EQ(osc.lastNote, 60);
    layer.legato = false;
    finishGlide(voice);
    osc.stopAllVoices(false);

    // A monophonic layer continues the running glide: start = interval + the layer's offset.
    osc.lastNote = 60;
    layer.held = 2;
    layer.polyphony = 1;
    layer.glide = 2.5f;
    voice = play(72);
    EXPECT_FLOAT_EQ(voice->glideOffset, -12.0f + 2.5f);
    voice->controlTick();
    EXPECT_FLOAT_EQ(layer.glide, voice->glideOffset);
}

TEST_F(OscFixture, PortamentoChangeBeforeTheFirstTickRetimesTheGlide) {
    osc.setParameter(DvkOsc::kPortamento, 1.0f);
    osc.lastNote = 48;
    TestOsc::Voice* voice = play(60);
    ASSERT_EQ(voice->glideTicks, 600);
    voice->handleParameterChange(DvkOsc::kPortamento, 0.0f);
    voice->setModulationValue(DvkOsc::kPortamento, 0.0f);
    voice->handleParameterChange(DvkOsc::kPortamento, 0.0f);
    EXPECT_EQ(voice->glideTicks, 0);
    EXPECT_EQ(voice->glideOffset, 0.0f);
}

TEST_F(OscFixture, FadeInLengthFromParameterTwo) {
    struct Case { float fade; int32_t samples; };
    for (const Case c : {Case{0.0f, 0}, Case{0.5f, 600}, Case{1.0f, 4800}}) {
        osc.setParameter(DvkOsc::kFadeIn, c.fade);
        TestOsc::Voice* voice = play(60);
        EXPECT_EQ(voice->fadeInRemaining, c.samples) << c.fade;
        EXPECT_EQ(voice->fadeInTarget, 1.0f);
        EXPECT_FLOAT_EQ(voice->fadeInGain, c.samples == 0 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(voice->fadeInStep, c.samples == 0 ? 0.0f : 1.0f / static_cast<float>(c.samples));
        osc.stopAllVoices(false);
    }
}

TEST_F(OscFixture, KeyTrackingAndSkipping) {
    osc.getOscSettings().quantizeKeyTrack = false;
    struct Case { float low, high, note, tracked; };
    const Case cases[] = {{0.0f, 1.0f, 60.0f, 60.0f}, {0.5f, 0.5f, 60.0f, 63.5f}, {0.0f, 0.5f, 100.0f, 50.0f},
                          {1.0f, 0.0f, 27.0f, 100.0f}};
    for (const Case& c : cases) {
        osc.setParameter(DvkOsc::kKeytrackLow, c.low);
        osc.setParameter(DvkOsc::kKeytrackHigh, c.high);
        TestOsc::Voice* voice = play(60);
        EXPECT_FLOAT_EQ(voice->computeKeytrack(c.note), c.tracked);
        osc.stopAllVoices(false);
    }
    osc.setParameter(DvkOsc::kLevel, 0.0f);
    TestOsc::Voice* voice = play(60);
    EXPECT_FALSE(voice->canSkipRendering());
    osc.getOscSettings().skipRenderingIfZeroLevel = true;
    EXPECT_TRUE(voice->canSkipRendering());
    osc.setParameter(DvkOsc::kLevel, 0.5f);
    voice->setModulationValue(DvkOsc::kLevel, 0.5f);
    EXPECT_FALSE(voice->canSkipRendering());
    osc.setBypassed(true);
    EXPECT_TRUE(voice->canSkipRendering());
}

TEST_F(OscFixture, ParameterSnappingAndTexts) {
    float v = 0.53f;
    osc.filterParameterValue(DvkOsc::kPitch, v);
    EXPECT_FLOAT_EQ(v, 13.0f / 24.0f);
    v = 0.501f;
    osc.filterParameterValue(DvkOsc::kPitchShift, v);  // unquantized by default
    EXPECT_FLOAT_EQ(v, 0.501f);
    v = 0.5f;
    osc.filterParameterValue(DvkOsc::kKeytrackHigh, v);  // a fresh module quantizes key tracking
    EXPECT_FLOAT_EQ(v, 63.0f / 127.0f);

    struct Text { int32_t index; float value; const char* text; };
    const Text texts[] = {
        {DvkOsc::kLevel, 0.0f, "-oo"}, {DvkOsc::kLevel, 0.5f, "-6.0 dB"}, {DvkOsc::kLevel, 0.99999f, "-0.0 dB"},
        {DvkOsc::kLevel, 1.0f, "0.0 dB"}, {DvkOsc::kPan, 0.3f, "70:30"},
        {DvkOsc::kPan, 0.0f, "L"},     {DvkOsc::kPan, 0.5f, "C"},         {DvkOsc::kPan, 1.0f, "R"},
        {DvkOsc::kPitch, 0.5f, "0"},   {DvkOsc::kPitch, 1.0f, "12"},      {DvkOsc::kTune, 0.5f, "0"},
        {DvkOsc::kTune, 0.75f, "+25"}, {DvkOsc::kTune, 0.2f, "-30"},      {DvkOsc::kPitchShift, 0.0f, "-48"},
        {DvkOsc::kPortamento, 0.0f, "Off"}, {DvkOsc::kPortamento, 1.0f, "400 ms"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(osc.getParameterDisplay(t.index, t.value), t.text) << t.index << " " << t.value;
    EXPECT_EQ(osc.getParameterName(2), "Fadein");
    EXPECT_EQ(osc.getParameterName(10), "Keytrack hi");
    EXPECT_EQ(osc.getNumParameters(), 11);
    EXPECT_TRUE(osc.isParameterBipolar(4));
    EXPECT_FALSE(osc.isParameterBipolar(8));
}

TEST(OscSettings, ReadRangesAndMissingQuantizeKeys) {
    DvkOsc::OscSettings settings;
    EXPECT_TRUE(settings.quantizeKeyTrack);  // fresh
    picojson::value state;
    ASSERT_TRUE(picojson::parse(state, R"({"transposeRange":24,"pitchMin":-5,"gainBoost":6})").empty());
    ASSERT_TRUE(settings.setState(state));
    EXPECT_EQ(settings.transposeMin, -24);
    EXPECT_EQ(settings.transposeMax, 24);
    EXPECT_EQ(settings.pitchMin, -5);
    EXPECT_EQ(settings.pitchMax, 48);
    EXPECT_NEAR(settings.gainBoostFactor, 1.9952623f, 1e-5f);
    EXPECT_FALSE(settings.quantizeKeyTrack);
    picojson::value written{picojson::object()};
    settings.getState(written);
    EXPECT_EQ(written.get("transposeMin").get<int64_t>(), -24);
    EXPECT_FALSE(written.contains("transposeRange"));
    EXPECT_FALSE(settings.setState(picojson::value(3.0)));
}

// A boost reads as written within the level correction a preset may ask for; a larger boost
// or cut (damaged or hostile) is held at the limit, and saved again as held.
TEST(OscSettings, GainBoostHeldWithinALevelCorrection) {
    struct Case { const char* text; float boost; float factor; };
    const Case cases[] = {
        {"12", 12.0f, 3.9810717f},
        {"48", 48.0f, 251.18864f},
        {"-48", -48.0f, 0.0039810717f},
        {"60", DvkOsc::OscSettings::kMaxGainBoostDb, 251.18864f},
        {"700", DvkOsc::OscSettings::kMaxGainBoostDb, 251.18864f},
        {"1e30", DvkOsc::OscSettings::kMaxGainBoostDb, 251.18864f},
        {"-1e30", -DvkOsc::OscSettings::kMaxGainBoostDb, 0.0039810717f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DvkOsc::OscSettings settings;
        picojson::value state;
        ASSERT_TRUE(picojson::parse(state, std::string(R"({"gainBoost":)") + c.text + "}").empty());
        ASSERT_TRUE(settings.setState(state));
        EXPECT_FLOAT_EQ(settings.gainBoost, c.boost);
        EXPECT_NEAR(settings.gainBoostFactor / c.factor, 1.0f, 1e-3f);
        EXPECT_TRUE(std::isnormal(settings.gainBoostFactor));
        picojson::value written{picojson::object()};
        settings.getState(written);
        EXPECT_FLOAT_EQ(static_cast<float>(written.get("gainBoost").get<double>()), c.boost);
    }
}

TEST_F(OscFixture, EverySourceTakesAFeedbackEffect) {
    // The test oscillator's record has no feedback flag; the source kind takes one all the same.
    ASSERT_FALSE(kOscInfo.hasFlag(Dvk::DvkPluginFlags::kAcceptsFeedbackPlugin));
    instrument.effectCreator = [&](const std::string& typeId, const std::string& uid) -> Dvk::DvkPlugin* {
        return typeId == "@TestFx" ? new TestModule(&instrument, uid.empty() ? "fx" : uid, testInfo("@TestFx"))
                                   : nullptr;
    };
    EXPECT_TRUE(osc.acceptsFeedbackPlugin());
    Dvk::DvkPlugin* fx = osc.createCustomFeedbackPlugin("@TestFx");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(osc.getCustomFeedbackPlugin(), fx);
    EXPECT_EQ(fx->getParent(), &osc);
    // The fixture's oscillator is never detached (which disposes its feedback effect).
    osc.setCustomFeedbackPlugin(nullptr);
}

TEST_F(OscFixture, StateWithoutKeyTrackValidAndOlderParameterCounts) {
    picojson::value saved{picojson::object()};
    osc.getProgramState(saved, true);
    EXPECT_TRUE(saved.get("keyTrackValid").get<bool>());
    EXPECT_EQ(saved.get("ncop").get<int64_t>(), 8);

    picojson::value old;
    ASSERT_TRUE(picojson::parse(old, R"({"ncop":5,"parameters":[1.0,0.0,0.0,0.7,0.5,0.5,0.5,0.5]})").empty());
    EXPECT_TRUE(osc.needsParameterConversion(old));
    picojson::value values = old.get("parameters");
    osc.convertParameterValues(values, old);
    ASSERT_EQ(values.get<picojson::array>().size(), 11u);
    EXPECT_EQ(values.get<picojson::array>()[8].get<std::string>(), "-");
    EXPECT_EQ(values.get<picojson::array>()[10].get<std::string>(), "-");

    osc.setParameter(DvkOsc::kKeytrackLow, 0.3f);
    ASSERT_TRUE(osc.setProgramState(old, false));
    EXPECT_FLOAT_EQ(osc.getParameter(DvkOsc::kLevel), 0.7f);
    EXPECT_EQ(osc.getParameter(DvkOsc::kPortamento), 0.0f);
    EXPECT_EQ(osc.getParameter(DvkOsc::kKeytrackLow), 0.0f);
    EXPECT_EQ(osc.getParameter(DvkOsc::kKeytrackHigh), 1.0f);

    picojson::value wild;
    ASSERT_TRUE(picojson::parse(wild, R"({"ncop":-40})").empty());
    picojson::value few = picojson::value(picojson::array{picojson::value(1.0)});
    osc.convertParameterValues(few, wild);  // a wild count changes nothing
    EXPECT_EQ(few.get<picojson::array>().size(), 1u);
}

TEST(OscsStack, EffectIdsCreateNothingAndEmptySavesAsArray) {
    FakeInstrument instrument;
    Dvk::OscsStack stack(&instrument, nullptr);
    EXPECT_EQ(stack.addPlugin("@Gain", "g"), nullptr);
    picojson::value state;
    stack.getState(state);
    EXPECT_EQ(state.serialize(), "[]");
    EXPECT_TRUE(stack.setState(state));
    EXPECT_EQ(stack.size(), 0u);
}

} // namespace
} // namespace zorv::test
