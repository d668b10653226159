// The rotary speaker: line lengths per rate, texts, rotor increments and the horn level cycle,
// silence and dry/wet, the cutoff limit and skipped recomputations, the undamped split
// filter's limit, reset of phases (not directions), note-offs, the checked settings (non-finite
// values, speed limit) and taps that stay inside their lines.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/modules/effects/time/DvkRotarySpeaker.h"
#include "engine/modules/effects/time/RotarySpeakerVoice.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::DvkRotarySpeaker;
using Rig = ShapingRig<DvkRotarySpeaker>;

// Picojson returns an error text that is empty on success. EXPECT is used because ASSERT cannot
// appear in a function that returns a value, so after a parse failure the test is marked failed
// but continues.
picojson::value parsed(const std::string& text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

// Renders `x` on both input channels in place; answers the left output.
std::vector<float> renderLeft(Dvk::DvkPlugin::DvkVoice& voice, std::vector<float> x) {
    // The right channel must be copied before rendering, because the voice writes its output over
    // both buffers. `x` is taken by value, so the caller's vector keeps the dry signal for
    // comparison.
    std::vector<float> right = x;
    float* io[2] = {x.data(), right.data()};
    voice.render(io, io, 0, static_cast<int32_t>(x.size()));
    return x;
}

// Parameter 3 is Dry/Wet. It is set on the module before the voice starts, and defaults to fully
// wet so that a test hears only the effect.
DvkRotarySpeaker::Voice* startVoice(Rig& rig, float dryWet = 1.0f) {
    rig.module->setParameter(3, dryWet);
    return rig.startVoice();
}

// `step` is in radians per sample: 0.05 at 44.1 kHz is 0.05 x 44100 / 2 pi, about 351 Hz.
std::vector<float> tone(size_t n, float step = 0.05f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.8f * std::sin(step * float(i));
    return x;
}

TEST(RotarySpeaker, ReflectionLinesFollowTheRate) {
    // The lengths are 40 ms on the left and 35 ms on the right, cut to whole samples: 0.035 x
    // 44100 = 1543.5 gives 1543, while 48 kHz divides evenly into 1920 and 1680.
    for (auto [rate, left, right] : {std::tuple<float, int32_t, int32_t>{44100.0f, 1764, 1543},
                                     std::tuple<float, int32_t, int32_t>{48000.0f, 1920, 1680}}) {
        Rig rig(rate);
        DvkRotarySpeaker::Voice* voice = startVoice(rig);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->leftReflection.length(), left) << rate;
        EXPECT_EQ(voice->rightReflection.length(), right) << rate;
        // The horn line holds one second at either rate.
        EXPECT_EQ(voice->hornLeft.length(), static_cast<int32_t>(rate));
    }
}

TEST(RotarySpeaker, Texts) {
    Rig rig(44100.0f);
    DvkRotarySpeaker& rotary = *rig.module;
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    for (const Case& c : {Case{5, 0.0f, "40.0 RPM"}, Case{5, 1.0f, "342.0 RPM"}, Case{6, 0.0f, "48.0 RPM"},
                          Case{6, 1.0f, "400.0 RPM"}, Case{7, 1.0f, "400 Hz"}, Case{9, 1.0f, "1.70 kHz"},
                          Case{9, 0.0f, "500 Hz"}, Case{8, 0.25f, "25 %"}})
        EXPECT_EQ(rotary.getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    // 1000 Hz and 999.6 Hz through the horn range: 500 + 1200 x.
    rotary.getRotarySettings().maxHornFrequency = 1500.0f;
    // With the range now 500 to 1500 Hz, the middle is 500 + 1000 x 0.5 = 1000 Hz, the first value
    // shown in kHz.
    EXPECT_EQ(rotary.getParameterDisplay(9, 0.5f), "1.00 kHz");
    rotary.getRotarySettings().minHornFrequency = 999.6f;
    rotary.getRotarySettings().maxHornFrequency = 999.6f;
    // The unit is chosen before rounding: 999.6 is below 1000, so it stays in Hz although it
    // rounds to 1000. Equal ends make the parameter value irrelevant.
    EXPECT_EQ(rotary.getParameterDisplay(9, 0.5f), "1000 Hz");
}

TEST(RotarySpeaker, BottomSpeedZeroTurnsTheHornOncePerOneAndAHalfSeconds) {
    Rig rig(44100.0f);
    DvkRotarySpeaker::Voice* voice = startVoice(rig);
    ASSERT_NE(voice, nullptr);
    // The phase climbs from 0 to 1 and falls back, so a turn covers a distance of 2. At 40 RPM
    // that is 2 x 0.667 turns per second / 44100, about 3.02e-5 per sample.
    const float expected = 2.0f * 40.0f / 60.0f / 44100.0f;
    EXPECT_NEAR(voice->bottomA.increment, expected, expected * 1e-5f);
    EXPECT_NEAR(voice->bottomB.increment, expected, expected * 1e-5f);
    // Bottom oscillator A back at phase 0 after one cycle: 1.5 s.
    int32_t frames = 0;
    float previous = voice->bottomA.phase;
    bool fell = false;
    // The bound ends the loop even if the oscillator never turns round; the frame count then
    // misses the expected value and the test fails.
    while (frames < 200000) {
        const float phase = voice->bottomA.step();
        ++frames;
        // A rise counts as the bottom only after a fall has been seen, otherwise the initial climb
        // would end the loop on its first steps.
        if (fell && phase > previous)
            break; // turned at the bottom
        fell = fell || phase < previous;
        previous = phase;
    }
    // 2 / increment = 66150 frames; the single-precision phase drifts by a few hundredths of a percent.
    EXPECT_NEAR(frames, 66150, 66);
}

TEST(RotarySpeaker, SilenceInSilenceOutAndDryWetZeroIsExact) {
    Rig rig(44100.0f);
    DvkRotarySpeaker::Voice* voice = startVoice(rig);
    ASSERT_NE(voice, nullptr);
    for (float v : renderLeft(*voice, std::vector<float>(5000, 0.0f)))
        ASSERT_EQ(v, 0.0f);
    voice->setParameterValue(3, 0.0f);
    const std::vector<float> x = tone(5000);
    EXPECT_EQ(renderLeft(*voice, x), x);
}

TEST(RotarySpeaker, CutoffsAboveTheLimitAreTheLimitAndRepeatsRecomputeNothing) {
    Rig rig(44100.0f);
    DvkRotarySpeaker::Voice* voice = startVoice(rig);
    ASSERT_NE(voice, nullptr);
    DvkRotarySpeaker& rotary = *rig.module;
    // The raised maximum puts 0.9 at 100 + 29900 x 0.9 = 27010 Hz, which is 0.612 of the sample
    // rate and so above the 0.499 limit.
    rotary.getRotarySettings().maxSplitFrequency = 30000.0f;
    voice->setParameterValue(DvkRotarySpeaker::kSplitFrequency, 0.9f);
    EXPECT_FLOAT_EQ(voice->split.getLastCutoff(), 0.499f);
    // The coefficient is tan(pi x cutoff), about 318 here. It grows without bound as the cutoff
    // nears 0.5, which is why the limit sits just below.
    EXPECT_FLOAT_EQ(voice->split.getG(), std::tan(0.49900001f * 3.1415927f));
    const uint32_t designs = voice->split.getDesignCount();
    voice->setParameterValue(DvkRotarySpeaker::kSplitFrequency, 0.95f);
    voice->setParameterValue(DvkRotarySpeaker::kSplitRez, 0.4f);
    voice->setParameterValue(DvkRotarySpeaker::kSplitRez, 0.4f);
    voice->handleParameterChange(DvkRotarySpeaker::kSplitRez, 0.4f);
    // Only the first change to Rez 0.4 counts. 0.95 is limited to the same 0.499 cutoff as before,
    // and the two repeats of 0.4 bring no new value, whichever call delivers them.
    EXPECT_EQ(voice->split.getDesignCount(), designs + 1);
}

TEST(RotarySpeaker, AnUndampedSplitFilterStaysWithinItsLimit) {
    Rig rig(44100.0f);
    rig.module->setParameter(DvkRotarySpeaker::kSplitRez, 1.0f);
    DvkRotarySpeaker::Voice* voice = startVoice(rig);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->split.getK(), 0.0f);
    Dvk::Fx::RotarySvf& split = voice->split;
    // 0.057 radians per sample is about 400 Hz, the top of the default split range. The input
    // peaks near 10, so an undamped resonance has every chance to exceed the limit of 1.
    for (float x : tone(20000, 0.057f)) {
        const float y = split.process(x * 12.5f);
        ASSERT_TRUE(y >= -1.0f && y <= 1.0f) << y;
    }
}

TEST(RotarySpeaker, ResetRestoresPhasesButNotDirections) {
    Rig rig(44100.0f);
    DvkRotarySpeaker::Voice* voice = startVoice(rig);
    ASSERT_NE(voice, nullptr);
    // Both directions are forced downwards, whatever they were at the start, so that a reset
    // touching the sign would show.
    voice->bottomA.increment = -std::fabs(voice->bottomA.increment);
    voice->bottomB.increment = -std::fabs(voice->bottomB.increment);
    voice->updateVoice();
    EXPECT_EQ(voice->bottomA.phase, 0.0f);
    EXPECT_EQ(voice->bottomB.phase, 0.5f);
    EXPECT_EQ(voice->topB.phase, 0.5f);
    EXPECT_LT(voice->bottomB.increment, 0.0f);
    EXPECT_LT(voice->bottomB.step(), 0.5f); // B goes on falling
    // A stands at 0 and points down, so its first step would leave the range. It is reflected
    // instead, and its increment changes sign.
    EXPECT_GT(voice->bottomA.step(), 0.0f); // A reflects and rises
    EXPECT_GT(voice->bottomA.increment, 0.0f);
    // A speed change keeps the direction.
    voice->setParameterValue(DvkRotarySpeaker::kBottomSpeed, 1.0f);
    EXPECT_LT(voice->bottomB.increment, 0.0f);
}

TEST(RotarySpeaker, NoteOffsChangeNothing) {
    std::vector<float> outputs[2];
    for (int run = 0; run < 2; ++run) {
        Rig rig(44100.0f);
        DvkRotarySpeaker::Voice* voice = startVoice(rig);
        ASSERT_NE(voice, nullptr);
        const std::vector<float> x = tone(3000);
        // Both runs split the block at frame 1500, so the note-off between the halves is the only
        // difference between them.
        outputs[run] = renderLeft(*voice, {x.begin(), x.begin() + 1500});
        if (run == 1) {
            voice->noteOff(0, 60, 0);
            voice->deferNoteOff(64);
            EXPECT_TRUE(voice->gate);
        }
        const std::vector<float> rest = renderLeft(*voice, {x.begin() + 1500, x.end()});
        outputs[run].insert(outputs[run].end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(RotarySpeakerSettings, ReadingChecksEveryValue) {
    Rig rig(44100.0f);
    auto& settings = rig.module->getRotarySettings();
    ASSERT_TRUE(settings.setState(parsed(R"({"maxHornFrequency": 2000})")));
    EXPECT_EQ(settings.maxHornFrequency.load(), 2000.0f);
    EXPECT_EQ(settings.minLowSpeedRpm.load(), 40.0f);
    // A number beyond the float range, and values that are not numbers, keep the defaults.
    ASSERT_TRUE(settings.setState(parsed(R"({"minSplitFrequency": 1e300, "maxSplitFrequency": "x", "minUpSpeedRpm": null})")));
    EXPECT_EQ(settings.minSplitFrequency.load(), 100.0f);
    EXPECT_EQ(settings.maxSplitFrequency.load(), 400.0f);
    EXPECT_EQ(settings.minUpSpeedRpm.load(), 48.0f);
    ASSERT_TRUE(settings.setState(parsed(R"({"minLowSpeedRpm": 12.5, "maxUpSpeedRpm": -3})")));
    picojson::value saved;
    settings.getState(saved);
    // The reset puts the defaults back, so the values checked below can only come from the saved
    // state. The negative speed survives because it is finite.
    settings.reset();
    ASSERT_TRUE(settings.setState(saved));
    EXPECT_EQ(settings.minLowSpeedRpm.load(), 12.5f);
    EXPECT_EQ(settings.maxUpSpeedRpm.load(), -3.0f);
    EXPECT_EQ(saved.get<picojson::object>().size(), 8u);
}

TEST(RotarySpeakerSettings, ExtremeSpeedsAreLimitedAndTapsStayInTheirLines) {
    Rig rig(44100.0f);
    auto& settings = rig.module->getRotarySettings();
    // Each number fits a float and passes the reading check, but the split range's width, 6e38,
    // overflows to infinity.
    ASSERT_TRUE(settings.setState(parsed(R"({"maxLowSpeedRpm": 3e38, "minUpSpeedRpm": -3e38, "maxSplitFrequency": 3e38,
                                            "minSplitFrequency": -3e38})")));
    rig.module->setParameter(DvkRotarySpeaker::kBottomSpeed, 1.0f);
    rig.module->setParameter(DvkRotarySpeaker::kSplitFrequency, 0.0f); // -3e38 + inf x 0: not a number
    DvkRotarySpeaker::Voice* voice = startVoice(rig);
    ASSERT_NE(voice, nullptr);
    const float limit = 2.0f * DvkRotarySpeaker::kMaxRpm / 60.0f / 44100.0f;
    EXPECT_NEAR(std::fabs(voice->bottomA.increment), limit, limit * 1e-5f);
    EXPECT_NEAR(std::fabs(voice->topA.increment), limit, limit * 1e-5f);
    EXPECT_TRUE(std::isfinite(voice->split.getG()));
    for (float v : renderLeft(*voice, tone(44100)))
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GE(voice->bottomA.phase, 0.0f);
    EXPECT_LE(voice->bottomA.phase, 1.0f);
    // A tap far beyond the line's length lands inside it.
    Dvk::Fx::RotaryDelayLine line;
    // A hundred writes fill the line exactly once with distinct values, so a tap wrapped to the
    // wrong slot reads a different number. 1e6 is a whole multiple of 100, and -250 + 300 = 50.
    line.resize(100);
    for (int i = 0; i < 100; ++i) {
        line.write(float(i));
        line.advanceWrite();
    }
    EXPECT_FLOAT_EQ(line.tap(1e6 + 0.5), line.tap(0.5));
    EXPECT_FLOAT_EQ(line.tap(-250.0), line.tap(50.0));
}

TEST(RotarySpeaker, RendersWithoutAllocating) {
    Rig rig(48000.0f);
    DvkRotarySpeaker::Voice* voice = startVoice(rig);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(Rig::allocationsWhileRendering(*voice, 4096), 0u);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
