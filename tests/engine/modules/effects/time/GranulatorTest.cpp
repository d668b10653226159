// The granulator module: its parameter texts and flags, the envelope display, the settings
// (limits of a damaged preset, round trip) and the frozen loop in the program state (restore
// with rotation and its damaged forms, save conditions, the loop taken over by a starting voice).
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/effects/time/GranulatorEffect.h"
#include "engine/modules/effects/time/GranulatorSettings.h"
#include "engine/modules/effects/time/GranulatorVoice.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/engine/modules/effects/time/TimeEffectsRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::DvkGranulator;
using Rig = ShapingRig<DvkGranulator>;

// Checks the granulator from the module's side: its texts, its settings and its saved state, going
// down to a voice where a frozen loop is written or taken over. The fixture gives each test a
// fresh 44.1 kHz module, and its restore helper lays hand-written JSON members over the module's
// own state, so that a test can damage the loop keys alone. A loop travels from a frozen voice's
// record buffer as text into the state, from there into the module's loaded buffer, and at last
// into the next voice started. Buffer lengths follow the settings, which are therefore set before
// a voice starts.
struct GranulatorModule : ::testing::Test {
    Rig rig{44100.0f};
    DvkGranulator& module() { return *rig.module; }

    // The module's program state with the frozen-loop keys given (JSON members, without braces).
    bool restore(const std::string& members) {
        // The module's current state is the base, so parameters and settings go back as they were
        // and just the given members differ. Without an active voice this base has no loop keys,
        // which is why empty members give a state without a loop.
        picojson::value state;
        module().getProgramState(state, true);
        const picojson::value extra = parsedJson("{" + members + "}");
        for (const auto& [key, value] : extra.get<picojson::object>())
            state.get<picojson::object>()[key] = value;
        return module().setProgramState(state, true);
    }
    std::vector<float> loadedLeft() { return module().getLoadedFrozenBuffer().left; }
    std::vector<float> loadedRight() { return module().getLoadedFrozenBuffer().right; }
};

TEST_F(GranulatorModule, ParameterTexts) {
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // The texts follow from the mapping of the 0 to 1 values: Simult is 1 + 7v, Pitch is 24v - 12,
    // Length runs from 10 to 100 ms, and the three Range cases are v times the default
    // maxDelayTime of 1000 ms. At one second the unit changes to s. Freeze at exactly 0.5 still
    // reads OFF.
    const Case cases[] = {
        {DvkGranulator::kRange, 1.0f, "1.00 s"},  {DvkGranulator::kRange, 0.5f, "500 ms"},
        {DvkGranulator::kRange, 0.01f, "10.0 ms"}, {DvkGranulator::kLength, 0.0f, "10.0 ms"},
        {DvkGranulator::kLength, 1.0f, "100 ms"},  {DvkGranulator::kSimult, 0.0f, "1.00"},
        {DvkGranulator::kSimult, 1.0f, "8.00"},    {DvkGranulator::kPitch, 0.0f, "-12"},
        {DvkGranulator::kPitch, 0.5f, "0"},        {DvkGranulator::kPitch, 1.0f, "12"},
        {DvkGranulator::kFine, 0.0f, "-50"},       {DvkGranulator::kPan, 0.0f, "L"},
        {DvkGranulator::kPan, 0.5f, "C"},          {DvkGranulator::kPan, 1.0f, "R"},
        {DvkGranulator::kPan, 0.25f, "75:25"},     {DvkGranulator::kLevel, 1.0f, "0.0 dB"},
        {DvkGranulator::kLevel, 0.0f, "-40.0 dB"}, {DvkGranulator::kFreeze, 0.5f, "OFF"},
        {DvkGranulator::kShape, 0.0f, "-100 %"},   {DvkGranulator::kSustain, 0.5f, "50 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(module().getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    EXPECT_EQ(module().getNumParameters(), 20);
    EXPECT_EQ(module().getParameterName(DvkGranulator::kSimult), "Simult");
    EXPECT_EQ(module().getParameterDefault(DvkGranulator::kLength), 0.5f);
}

// Walks the indices in both directions of failure: a parameter that becomes bipolar fails as
// surely as one that stops being so. The list is by position, so inserting or moving a parameter
// means changing it together with the bound of 20.
TEST_F(GranulatorModule, BipolarExactlyTheCentredParameters) {
    for (int32_t i = 0; i < 20; ++i) {
        const bool bipolar = i == 7 || i == 12 || i == 13 || i == 15 || i == 16 || i == 18;
        EXPECT_EQ(module().isParameterBipolar(i), bipolar) << i;
    }
}

TEST_F(GranulatorModule, EnvelopeParametersBumpTheRevisionAndTheDisplayDrawsTheEnvelope) {
    const int32_t start = module().waveformVersion;
    EXPECT_EQ(start, 1);
    module().setParameter(DvkGranulator::kPitch, 0.7f);
    EXPECT_EQ(module().waveformVersion, start);
    // The version counts writes, not changes of value: writing a parameter's own default still
    // adds exactly 1. Pitch, written above, does not shape the envelope and leaves the count at
    // its start value of 1.
    for (int32_t index : {DvkGranulator::kShape, DvkGranulator::kSustain, DvkGranulator::kSkew}) {
        const int32_t before = module().waveformVersion;
        module().setParameter(index, module().getParameterDefault(index));
        EXPECT_EQ(module().waveformVersion, before + 1) << index;
    }

    const auto provider = module().getWaveformProvider(0, 4, 0);
    ASSERT_EQ(provider->getLength(), 4u);
    // The curve is symmetric about point 2, with 0.9999 on both sides of the peak. Point 3 is not
    // back at 0, so four points cover the envelope without its closing zero.
    const float expected[] = {0.0f, 0.9999f, 1.0f, 0.9999f};
    for (uint64_t i = 0; i < 4; ++i)
        EXPECT_NEAR(provider->getSample(i), expected[i], 1e-4f) << i;
    EXPECT_EQ(provider->getSample(4), 0.0f);  // outside: 0, no exception
    EXPECT_EQ(provider->getSample(1u << 30), 0.0f);
    // Asking for zero points still returns a provider, an empty one, so the result can be
    // dereferenced without a check.
    EXPECT_EQ(module().getWaveformProvider(0, 0, 0)->getLength(), 0u);
    EXPECT_EQ(module().getWaveformName(0), "Shape");
}

TEST_F(GranulatorModule, SettingsReadWithinTheirLimitsAndRoundTrip) {
    auto& settings = module().getGranulatorSettings();
    struct Case {
        const char* json;
        float maxDelayTime;
        int64_t maxGrains;
    };
    // The cases run on one settings object, so they also show that a missing key resets its value:
    // {} gives 1000 although the case before left 100. maxDelayTime is held between 100 and 60000.
    // maxGrains is cut toward zero (-7.5 gives -7) and capped at the largest 32-bit integer, but a
    // negative count is kept. A value of the wrong type reads as the default.
    const Case cases[] = {
        {R"({"maxDelayTime": 50.0})", 100.0f, 16},
        {R"({})", 1000.0f, 16},
        {R"({"maxDelayTime": 1e12})", 60000.0f, 16},
        {R"({"maxDelayTime": -5})", 100.0f, 16},
        {R"({"maxDelayTime": 1e300})", 1000.0f, 16},  // beyond float: the default
        {R"({"maxDelayTime": "big", "maxGrains": 2.0})", 1000.0f, 2},
        {R"({"maxGrains": 1e15})", 1000.0f, 2147483647},
        {R"({"maxGrains": -7.5})", 1000.0f, -7},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(settings.setState(parsedJson(c.json))) << c.json;
        EXPECT_EQ(settings.maxDelayTime.load(), c.maxDelayTime) << c.json;
        EXPECT_EQ(settings.maxGrains.load(), c.maxGrains) << c.json;
        EXPECT_EQ(settings.minGrainLength.load(), 10.0f);
        EXPECT_FALSE(settings.clearOnTransportStop.load());
    }

    ASSERT_TRUE(settings.setState(parsedJson(
        R"({"clearOnTransportStop": true, "maxDelayTime": 2500, "minGrainLength": 3, "maxGrainLength": 40,
            "maxGrains": 9, "saveFrozenBuffer": true})")));
    // The round trip goes through a second module, whose settings start at their defaults, so a
    // member that getState leaves out or setState ignores shows up below. clearOnTransportStart
    // was not in the JSON and has to arrive as false.
    picojson::value written;
    settings.getState(written);
    DvkGranulator other(&rig.instrument, "Other");
    ASSERT_TRUE(other.getGranulatorSettings().setState(written));
    const auto& read = other.getGranulatorSettings();
    EXPECT_TRUE(read.clearOnTransportStop.load());
    EXPECT_FALSE(read.clearOnTransportStart.load());
    EXPECT_EQ(read.maxDelayTime.load(), 2500.0f);
    EXPECT_EQ(read.minGrainLength.load(), 3.0f);
    EXPECT_EQ(read.maxGrainLength.load(), 40.0f);
    EXPECT_EQ(read.maxGrains.load(), 9);
    EXPECT_TRUE(read.saveFrozenBuffer.load());
    // The module's own transport answers come from these settings, so they have to follow a
    // restored state too.
    EXPECT_TRUE(other.clearsOnTransportStop());
    EXPECT_FALSE(other.clearsOnTransportStart());
}

// Restoring turns the loop so that the glitch point becomes sample 0: loaded[k] is saved[(g + k)
// mod n]. The channels hold different values, so a channel that is not turned, or is swapped with
// the other, fails.
TEST_F(GranulatorModule, RestoredLoopsStartAtTheirGlitchPoint) {
    const std::vector<float> abcd = {0.1f, 0.2f, 0.3f, 0.4f};
    const std::vector<float> right = {-1.0f, -2.0f, -3.0f, -4.0f};
    struct Case {
        const char* glitch;  // the "frozenGlitchPoint" member, or ""
        std::vector<float> left;
        std::vector<float> right;
    };
    // With n = 4, a glitch point of 5 acts as 1 and one of 4 as 0. For -1 the remainder has to be
    // brought back into range, giving 3, so the loop starts at 0.4. A missing member means no
    // rotation.
    const Case cases[] = {
        {R"(, "frozenGlitchPoint": 1)", {0.2f, 0.3f, 0.4f, 0.1f}, {-2.0f, -3.0f, -4.0f, -1.0f}},
        {"", abcd, right},
        {R"(, "frozenGlitchPoint": 0)", abcd, right},
        {R"(, "frozenGlitchPoint": 5)", {0.2f, 0.3f, 0.4f, 0.1f}, {-2.0f, -3.0f, -4.0f, -1.0f}},  // modulo n
        {R"(, "frozenGlitchPoint": -1)", {0.4f, 0.1f, 0.2f, 0.3f}, {-4.0f, -1.0f, -2.0f, -3.0f}},
        {R"(, "frozenGlitchPoint": 4)", abcd, right},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(restore(R"("leftFrozenBuffer": ")" + loopText(abcd) + R"(", "rightFrozenBuffer": ")" +
                            loopText(right) + "\"" + c.glitch));
        EXPECT_EQ(loadedLeft(), c.left) << c.glitch;
        EXPECT_EQ(loadedRight(), c.right) << c.glitch;
    }
}

TEST_F(GranulatorModule, DamagedLoopTextsReadNothingBeyondTheirData) {
    // A right text shorter than the left: the missing right samples read 0.
    ASSERT_TRUE(restore(R"("leftFrozenBuffer": ")" + loopText({1, 2, 3, 4}) + R"(", "rightFrozenBuffer": ")" +
                        loopText({5}) + R"(", "frozenGlitchPoint": 1)"));
    // The left text sets the loop length and the right one is padded to it before the rotation:
    // {5} becomes {5, 0, 0, 0}, and starting at index 1 moves the 5 to the end.
    EXPECT_EQ(loadedLeft(), (std::vector<float>{2, 3, 4, 1}));
    EXPECT_EQ(loadedRight(), (std::vector<float>{0, 0, 0, 5}));

    // Ten bytes make two samples; an empty text empties both channels.
    const std::string tenBytes = Halvern::encodeBase64("0123456789", 10);
    // A sample is four bytes, so 10 / 4 gives 2 and the last two bytes are dropped instead of
    // being read as part of a third sample.
    ASSERT_TRUE(restore(R"("leftFrozenBuffer": ")" + tenBytes + R"(", "rightFrozenBuffer": ")" + tenBytes + "\""));
    EXPECT_EQ(loadedLeft().size(), 2u);
    ASSERT_TRUE(restore(R"("leftFrozenBuffer": "", "rightFrozenBuffer": "")"));
    EXPECT_TRUE(loadedLeft().empty());
    EXPECT_TRUE(loadedRight().empty());

    // Texts of another type read as empty; a state without the key keeps the loop.
    ASSERT_TRUE(restore(R"("leftFrozenBuffer": ")" + loopText({7, 8}) + R"(", "rightFrozenBuffer": 12)"));
    // The number 12 is not a text, so the right channel counts as empty and is filled with zeros
    // up to the two samples of the left.
    EXPECT_EQ(loadedRight(), (std::vector<float>{0, 0}));
    ASSERT_TRUE(restore(""));
    EXPECT_EQ(loadedLeft(), (std::vector<float>{7, 8}));
}

// Meets the save conditions one at a time, so that each refusal has a single cause: first no
// voice, then the setting off, then Freeze at 0.5, which does not count as frozen.
TEST_F(GranulatorModule, SavesTheFrozenLoopOnlyWhenAskedFrozenAndSounding) {
    const auto hasLoopKeys = [this] {
        picojson::value state;
        module().getProgramState(state, true);
        const auto& members = state.get<picojson::object>();
        // The three loop keys belong together: a state has either all of them or none. The helper
        // checks this at each call and returns the presence of the left one for the whole group.
        const bool left = members.count("leftFrozenBuffer") != 0;
        EXPECT_EQ(left, members.count("rightFrozenBuffer") != 0);
        EXPECT_EQ(left, members.count("frozenGlitchPoint") != 0);
        return left;
    };
    auto& settings = module().getGranulatorSettings();
    settings.maxDelayTime = 100.0f;
    module().setParameter(DvkGranulator::kFreeze, 1.0f);
    EXPECT_FALSE(hasLoopKeys());  // no active voice
    DvkGranulator::Voice* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_FALSE(hasLoopKeys());  // saveFrozenBuffer off
    settings.saveFrozenBuffer = true;
    module().setParameter(DvkGranulator::kFreeze, 0.5f);
    EXPECT_FALSE(hasLoopKeys());
    module().setParameter(DvkGranulator::kFreeze, 1.0f);
    EXPECT_TRUE(hasLoopKeys());
}

// Follows one loop the whole way: recorded, frozen, saved, restored into another module and taken
// over by its voice.
TEST_F(GranulatorModule, ASavedLoopComesBackInTheNextVoice) {
    auto& settings = module().getGranulatorSettings();
    settings.maxDelayTime = 100.0f;  // 4410 samples
    settings.saveFrozenBuffer = true;
    DvkGranulator::Voice* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    std::vector<float> input(6000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.01f * static_cast<float>(i * i % 977));
    renderMono(*voice, input);
    // Both levels are set: the voice needs Freeze to stop recording, while the module's own value
    // is one of the conditions for saving the loop.
    voice->setParameterValue(DvkGranulator::kFreeze, 1.0f);
    module().setParameter(DvkGranulator::kFreeze, 1.0f);
    renderMono(*voice, std::vector<float>(100, 0.0f));
    const int32_t glitch = voice->getGlitchPoint();
    // The buffer holds 4410 samples, so 6000 input frames wrap once and leave the write position
    // at 1590. That is where the oldest sample lies and where the loop begins in time.
    EXPECT_EQ(glitch, 6000 - 4410);
    const std::vector<float> recorded = voice->getRecordBuffer().left;

    picojson::value state;
    module().getProgramState(state, true);
    // The text holds the buffer in its storage order, not yet turned. The glitch point saved
    // beside it carries the rotation, which is applied on restoring.
    EXPECT_EQ(loopSamples(state.get("leftFrozenBuffer").get<std::string>()), recorded);
    EXPECT_EQ(state.get("frozenGlitchPoint").get<int64_t>(), glitch);

    Rig second(44100.0f);
    ASSERT_TRUE(second.module->setProgramState(state, true));
    DvkGranulator::Voice* next = second.startVoice();
    ASSERT_NE(next, nullptr);
    const std::vector<float>& loop = next->getRecordBuffer().left;
    // The second rig never sets maxDelayTime itself. Equal sizes show that the setting came with
    // the state; at the default of 1000 ms the buffer would have 44100 samples.
    ASSERT_EQ(loop.size(), recorded.size());
    for (size_t k = 0; k < loop.size(); ++k)
        ASSERT_EQ(loop[k], recorded[(static_cast<size_t>(glitch) + k) % recorded.size()]) << k;
    // As the loop now begins at index 0, the write position has to be 0 as well, or it would no
    // longer mark the loop's start.
    EXPECT_EQ(next->getRecordBuffer().writeIndex, 0);
}

TEST(GranulatorLoopLoad, StretchesALoopOfAnotherLengthAndCopiesAnEqualOne) {
    // 44,100 samples into a voice of 48,000 (1 s at 48 kHz): linear interpolation of a ramp.
    std::vector<float> ramp(44100);
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<float>(k) * 0.001f;
    Rig rig(48000.0f);
    picojson::value state;
    rig.module->getProgramState(state, true);
    state.get<picojson::object>()["leftFrozenBuffer"] = picojson::value(loopText(ramp));
    state.get<picojson::object>()["rightFrozenBuffer"] = picojson::value(loopText(ramp));
    ASSERT_TRUE(rig.module->setProgramState(state, true));
    DvkGranulator::Voice* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    const std::vector<float>& stretched = voice->getRecordBuffer().left;
    ASSERT_EQ(stretched.size(), 48000u);
    // Each output sample moves 44100 / 48000 = 0.91875 samples through the loop. The ramp's value
    // is its index times 0.001, so the interpolated value at p is simply p * 0.001, and the
    // tolerance of 2e-4 allows a position error of 0.2 samples.
    const float step = 44100.0f / 48000.0f;
    float p = 0.0f;
    // The last output sample is left out: its position would be about 44099.08, beyond the ramp's
    // last index of 44099.
    for (size_t i = 0; i + 1 < stretched.size(); ++i, p += step)
        ASSERT_NEAR(stretched[i], std::fmin(p, 44099.0f) * 0.001f, 2e-4f) << i;
    EXPECT_EQ(voice->getRecordBuffer().right, stretched);

    // The same length: copied exactly.
    std::vector<float> noise(48000);
    // Neighbouring values are unrelated here, so reading even slightly between two samples would
    // break the exact comparison below.
    for (size_t k = 0; k < noise.size(); ++k)
        noise[k] = std::sin(static_cast<float>(k * 7919 % 10007));
    state.get<picojson::object>()["leftFrozenBuffer"] = picojson::value(loopText(noise));
    state.get<picojson::object>()["rightFrozenBuffer"] = picojson::value(loopText(noise));
    ASSERT_TRUE(rig.module->setProgramState(state, true));
    voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->getRecordBuffer().left, noise);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
