// The extended LFO module: rates, shape list, texts, retriggers, one-shot, fade-in, settings
// and the curve display.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/modules/modulators/LfoExt.h"
#include "tests/engine/modules/modulators/ModulatorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Mod::DvkLFOExt;
using F = zorv::test::ModulatorFixture<DvkLFOExt>;

// The random state is one value shared by its users, so the test saves it and puts it back;
// otherwise later tests would draw from wherever this one stopped. Both draws start from the same
// state and so show one number in two ranges: 2 x 0.649139404296875 - 1 = 0.29827880859375.
TEST(SharedRandomState, FirstDrawFromTheStartValue) {
    const uint64_t saved = Halvern::Dsp::getRandomState();
    Halvern::Dsp::setRandomState(Halvern::Dsp::kRandomStartValue);
    EXPECT_EQ(Halvern::Dsp::randomUnipolar(), 0.649139404296875f);
    Halvern::Dsp::setRandomState(Halvern::Dsp::kRandomStartValue);
    EXPECT_EQ(Halvern::Dsp::randomBipolar(), 0.29827880859375f);
    Halvern::Dsp::setRandomState(saved);
}

// Pins the untouched module: its record, its first output and the step it takes per control tick.
// The expected rate is worked out from the speed curve 0.1 + 19.9 s^4 at the default speed of
// 0.25, so changing that curve or the default breaks the numbers here.
TEST(LfoExt, DefaultsRunAtTheDocumentedRateFromOne) {
    F f;
    EXPECT_EQ(f.module.getTypeId(), "lLFX");
    EXPECT_EQ(f.module.getDisplayName(), "LFO (extended)");
    EXPECT_EQ(f.module.getNumParameters(), 19);
    EXPECT_EQ(f.module.getParameterName(14), "Shape Control");
    EXPECT_TRUE(f.module.isParameterBipolar(14));
    EXPECT_EQ(f.module.getParameterType(11), 9);
    EXPECT_EQ(f.module.getParameterType(7), 7);

    auto* v = f.startVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->getOutput(0), 1.0f);  // Ramp Down at start phase -1
    const float hz = 0.1f + 19.9f * 0.25f * 0.25f * 0.25f * 0.25f;
    EXPECT_FLOAT_EQ(hz, 0.177734375f);
    // A cycle spans two phase units, from -1 to 1, hence the factor 2; 128 / 44100 is the length
    // of a tick in seconds. At 0.1777 Hz that gives about 0.00103 units per tick, or 1938.5 ticks
    // per cycle.
    EXPECT_FLOAT_EQ(v->getKernel().increment, 2.0f * hz * 128.0f / 44100.0f);
    EXPECT_NEAR(2.0f / v->getKernel().increment, 1938.5f, 0.1f);
    EXPECT_EQ(f.module.getParameterDisplay(10, 0.25f), "0.18 Hz");
    // Half a cycle later the ramp is down at 0.5.
    f.tick(969);
    // 969 ticks of 0.00103 units bring the phase from -1 to almost 0. The output runs over 0 .. 1,
    // so the middle of the falling ramp reads 0.5, and the tolerance covers the half tick lost to
    // rounding.
    EXPECT_NEAR(v->getOutput(0), 0.5f, 0.002f);
}

// The multiplier reaches from 1/16 to 16 with x1 in the middle, and each change must arrive in the
// voice that is already running. Both ends are compared with the increment taken before the first
// change.
TEST(LfoExt, SpeedMultiplierAndIncrementCap) {
    F f;
    auto* v = f.startVoice();
    const float base = v->getKernel().increment;
    f.set(DvkLFOExt::kSpeedX, 0.0f);
    EXPECT_FLOAT_EQ(v->getKernel().increment, base / 16.0f);
    EXPECT_EQ(f.module.getParameterDisplay(11, 0.0f), "/16");
    f.set(DvkLFOExt::kSpeedX, 1.0f);
    EXPECT_FLOAT_EQ(v->getKernel().increment, base * 16.0f);
    EXPECT_EQ(f.module.getParameterDisplay(11, 1.0f), "x16");
    f.set(DvkLFOExt::kSpeed, 1.0f);  // 20 Hz x 16 would be 0.93 cycles per tick
    // The multiplier is still at x16 here. 320 Hz would need about 1.86 phase units per tick, so
    // the increment stops at 1.0, half a cycle per tick.
    EXPECT_FLOAT_EQ(v->getKernel().increment, 1.0f);
}

// With sync on, the same speed value picks a time division instead of a rate in Hz, so the
// increment and the displayed text both have to switch their source.
TEST(LfoExt, TempoSyncedSpeedFollowsTheHostTempo) {
    F f;
    auto* v = f.startVoice();
    f.set(1, 1.0f);  // Tempo sync
    const float at120 = v->getKernel().increment;
    EXPECT_GT(at120, 0.0f);
    EXPECT_FLOAT_EQ(at120, 2.0f * f.module.tempoSyncValue(0.25f) * 128.0f / 44100.0f);
    EXPECT_EQ(f.module.getParameterDisplay(10, 0.25f), f.module.getTimeDivisionName(0.25f));
    EXPECT_EQ(f.module.getParameterDisplay(10, 0.25f).find("Hz"), std::string::npos);
    f.instrument.instance->tempo = 60.0f;
    // The tempo alone is not enough for the fixture: the changed flag is up for exactly one tick,
    // as for a host reporting a new tempo, and the new increment must last after it drops. 60
    // against 120 bpm halves the rate.
    f.instrument.instance->changed = true;
    f.tick();
    f.instrument.instance->changed = false;
    EXPECT_NEAR(v->getKernel().increment, at120 * 0.5f, at120 * 1e-5f);
}

// The "shapes" setting is a string that itself holds a JSON array of shape numbers. The shape
// parameter spreads over the listed entries only, so its texts and its type depend on this list.
TEST(LfoExt, ShapeListSelectsAndShows) {
    F f;
    f.applySettings(R"({"shapes": "[3]"})");
    // With a single entry, each position of the parameter lands on shape 3.
    for (float x : {0.0f, 0.3f, 0.5f, 1.0f})
        EXPECT_EQ(f.module.getParameterDisplay(7, x), "Sine") << x;
    EXPECT_EQ(f.module.getParameterType(7), 1);
    EXPECT_EQ(f.settingsState().get("shapes").get<std::string>(), "[3]");

    // Mends: no usable entry keeps the default list, numbers outside 0..6 are dropped.
    struct Case { const char* text; const char* stored; };
    // The cases run on one module, one after another. The first follows a stored "[3]" yet yields
    // the full list, so an unusable text falls back to the default and not to the previous list.
    // Fractions and quoted numbers count as unusable, and the surviving entries keep their given
    // order, as in "[6,0]".
    const Case cases[] = {
        {"[]", "[0,1,2,3,4,5,6]"},
        {"not json", "[0,1,2,3,4,5,6]"},
        {"{\"a\": 1}", "[0,1,2,3,4,5,6]"},
        {"[9, -1, 2.5, \"4\"]", "[0,1,2,3,4,5,6]"},
        {"[9, 6, -1, 0]", "[6,0]"},
        {"[ 1 , 5 ]", "[1,5]"},
    };
    for (const Case& c : cases) {
        picojson::object o;
        o["shapes"] = picojson::value(std::string(c.text));
        f.module.getSettings()->setState(picojson::value(o));
        EXPECT_EQ(f.settingsState().get("shapes").get<std::string>(), c.stored) << c.text;
    }
    // The last case left the list at [1,5], so the lower half of the range shows shape 1 and the
    // upper half shape 5.
    EXPECT_EQ(f.module.getParameterDisplay(7, 0.0f), "Ramp Up");
    EXPECT_EQ(f.module.getParameterDisplay(7, 0.51f), "RND1");
    EXPECT_EQ(f.module.getParameterDisplay(7, 7.0f), "RND1");  // out of range: clamped
    EXPECT_EQ(f.module.getParameterDisplay(7, -3.0f), "Ramp Up");
}

TEST(LfoExt, ParameterTexts) {
    F f;
    struct Case { int32_t index; float value; const char* text; };
    // The fade-in time follows 10 s x value^2: 0.04 gives 16 ms, 0.2 gives 400 ms and 0.5 gives
    // 2.5 s. Switches turn on strictly above 0.5, so 0.5 itself still reads "OFF".
    const Case cases[] = {
        {16, 0.0f, "0.0 ms"},  {16, 0.04f, "16.0 ms"}, {16, 0.2f, "400 ms"}, {16, 0.5f, "2.50 s"},
        {16, 1.0f, "10.00 s"}, {17, 0.0f, "OFF"},      {17, 0.5f, "Note On"}, {17, 1.0f, "Note On/Restore"},
        {12, 0.5f, "OFF"},     {12, 0.6f, "ON"},       {18, 1.0f, "ON"},      {7, 0.0f, "Ramp Down"},
        {7, 0.5f, "Sine"},     {7, 1.0f, "RND2"},      {8, 0.25f, "25 %"},    {11, 0.5f, "x1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.module.getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    // A typed rate reads back to the value that shows it.
    for (float v : {0.0f, 0.25f, 0.6f, 1.0f}) {
        // The texts are compared, not the values: two decimals lose precision, so 0.1777 Hz shows
        // as "0.18 Hz" and reads back as a slightly different value with the same text.
        const std::string text = f.module.getParameterDisplay(10, v);
        EXPECT_EQ(f.module.getParameterDisplay(10, f.module.parseParameterText(10, text)), text) << text;
    }
    // Rates above the 20 Hz top end clamp to the full parameter value.
    EXPECT_EQ(f.module.parseParameterText(10, "500 Hz"), 1.0f);
}

// A restart needs a changed value that lies above 0.5. The direction does not matter: going from
// 1.0 down to 0.8 restarts, while sending 1.0 twice does not.
TEST(LfoExt, RetriggerParameterRestartsOnRisingValuesAboveHalf) {
    F f;
    f.set(DvkLFOExt::kShape, 1.0f / 6.0f);  // Ramp Up, start phase -1
    auto* v = f.startVoice();
    struct Step { float value; bool retriggers; };
    const Step steps[] = {{1.0f, true}, {1.0f, false}, {0.8f, true}, {0.3f, false}, {0.6f, true}};
    for (const Step& s : steps) {
        // Moves the phase off its start value, because the check below recognises a restart by the
        // phase being exactly -1 again.
        f.tick(100);
        const float before = v->getKernel().phase;
        ASSERT_NE(before, -1.0f);
        f.set(DvkLFOExt::kRetrigger, s.value);
        EXPECT_EQ(v->getKernel().phase == -1.0f, s.retriggers) << s.value;
    }
}

TEST(LfoExt, RandomPhaseDrawsTheStartFromTheSharedState) {
    F f;
    f.set(DvkLFOExt::kRandomPhase, 1.0f);
    const uint64_t saved = Halvern::Dsp::getRandomState();
    // The seed is set directly before the voice starts, so the start phase must be the first
    // bipolar draw. Another draw taken earlier in the start would change the expected number.
    Halvern::Dsp::setRandomState(Halvern::Dsp::kRandomStartValue);
    auto* v = f.startVoice();
    EXPECT_FLOAT_EQ(v->getKernel().phase, 0.29827880859375f);
    Halvern::Dsp::setRandomState(saved);
}

// Uses a rising ramp so that a wrap would show as a fall in the output. One-shot also depends on
// "NoteOn Retrig", so both switches are set before the voice under test starts.
TEST(LfoExt, OneShotRunsOneCycleAndHolds) {
    F f;
    f.set(DvkLFOExt::kShape, 1.0f / 6.0f);  // Ramp Up
    f.set(DvkLFOExt::kSpeed, 1.0f);         // 20 Hz: 0.116 phase units per tick
    f.set(DvkLFOExt::kOneShot, 1.0f);
    // Without "NoteOn Retrig" the one-shot never engages.
    auto* free = f.startVoice();
    EXPECT_FALSE(free->isOneShotActive());
    // Ends the free-running voice, so the next note is checked on its own.
    f.module.stopAllVoices(false);

    f.set(DvkLFOExt::kNoteOnRetrig, 1.0f);
    auto* v = f.startVoice(61);
    ASSERT_TRUE(v->isOneShotActive());
    const float inc = v->getKernel().increment;
    // 2 / 0.1161 = 17.2, so a cycle takes 18 ticks. The rising check stops one tick short of that,
    // and 20 more ticks run into the hold.
    const int32_t ticks = static_cast<int32_t>(std::ceil(2.0f / inc));
    float last = 0.0f;
    for (int32_t i = 0; i < ticks + 20; ++i) {
        f.tick();
        if (i < ticks - 1) {
            ASSERT_GE(v->getOutput(0), last) << i;  // one rising ramp, no wrap
        }
        last = v->getOutput(0);
    }
    const float held = v->getOutput(0);
    const float phase = v->getKernel().phase;
    // A tick raises this ramp by about 0.058, so the bound requires the hold to begin within the
    // last few steps of the cycle and not back at 0.
    EXPECT_GT(held, 0.85f);
    f.tick(50);
    EXPECT_EQ(v->getOutput(0), held);
    // The phase has to stand still too, not just the output; a phase that kept running would wrap
    // later and start the ramp again.
    EXPECT_EQ(v->getKernel().phase, phase);
    // A retrigger runs the cycle again.
    f.set(DvkLFOExt::kRetrigger, 1.0f);
    EXPECT_FLOAT_EQ(v->getOutput(0), 0.0f);
    f.tick(3);
    EXPECT_GT(v->getOutput(0), 0.0f);
}

// Covers what happens to a voice when its one-shot is switched off. In the cases below, mode 0
// leaves it alone, mode 1 restarts it whether or not the cycle had ended, mode 2 restarts it
// unless "Retrigger" is up, and mode 3 restarts it only after the cycle has ended.
TEST(LfoExt, DisablingOneShotFollowsTheSettingsMode) {
    struct Case {
        int mode;
        bool ended;        // the one-shot cycle had ended before OneShot goes off
        bool retriggerOn;  // "Retrigger" is above 0.5 at that moment
        bool retriggers;
    };
    const Case cases[] = {
        {0, true, false, false}, {1, false, false, true}, {1, true, false, true},
        {2, true, false, true},  {2, true, true, false},  {3, false, false, false},
        {3, true, false, true},
    };
    for (const Case& c : cases) {
        F f;
        f.applySettings("{\"retriggerWhenDisablingOneShot\": " + std::to_string(c.mode) + "}");
        f.set(DvkLFOExt::kShape, 1.0f / 6.0f);
        f.set(DvkLFOExt::kSpeed, 1.0f);
        f.set(DvkLFOExt::kOneShot, 1.0f);
        f.set(DvkLFOExt::kNoteOnRetrig, 1.0f);
        auto* v = f.startVoice();
        if (c.retriggerOn)
            f.set(DvkLFOExt::kRetrigger, 1.0f);
        // At 20 Hz a cycle lasts 18 ticks: 40 ticks are well past its end, and 5 ticks leave the
        // phase near -0.42. Either way it is away from -1, so a restart can be told apart.
        f.tick(c.ended ? 40 : 5);
        ASSERT_NE(v->getKernel().phase, -1.0f);
        f.set(DvkLFOExt::kOneShot, 0.0f);
        EXPECT_FALSE(v->isOneShotActive()) << c.mode;
        EXPECT_EQ(v->getKernel().phase == -1.0f, c.retriggers) << "mode " << c.mode << " ended " << c.ended;
    }
}

// A legato move changes the voice's note in each mode; the mode decides only about the phase.
// "Note On" ignores a return to a restored key, and "Note On/Restore" restarts on that as well.
TEST(LfoExt, LegatoAndNoteOnRetriggers) {
    struct Case { float mode; bool restored; bool retriggers; };
    const Case cases[] = {
        {0.0f, false, false}, {0.5f, false, true}, {0.5f, true, false}, {1.0f, true, true}, {1.0f, false, true},
    };
    for (const Case& c : cases) {
        F f;
        f.set(DvkLFOExt::kTrueLegatoRetrig, c.mode);
        auto* v = f.startVoice();
        f.tick(10);
        v->setLegatoNote(64, 100, c.restored);
        EXPECT_EQ(v->getKernel().phase == -1.0f, c.retriggers) << c.mode << " " << c.restored;
        EXPECT_EQ(v->note, 64);
    }
    // Global use: note-ons retrigger the shared voice only while "NoteOn Retrig" is on.
    F g(1);
    g.module.updateContextualState();
    auto* v = g.voice();
    ASSERT_NE(v, nullptr);
    g.tick(10);
    g.module.noteOn(0, 60, 100);
    EXPECT_NE(v->getKernel().phase, -1.0f);
    g.set(DvkLFOExt::kNoteOnRetrig, 1.0f);
    g.module.noteOn(0, 60, 100);
    EXPECT_EQ(v->getKernel().phase, -1.0f);
    // Controller messages and note-offs are not the LFO's: all notes off, the sustain pedal and
    // a note-off leave the shared voice running where it was.
    g.tick(3);
    // No tick runs between this reading and the comparison, so the phase must match exactly and
    // even a single restart or step would show.
    const float phase = v->getKernel().phase;
    const uint8_t events[][3] = {{0xB0, 64, 127}, {0xB0, 123, 0}, {0xB0, 120, 0}, {0x80, 60, 0}, {0xB0, 64, 0}};
    for (const auto& event : events)
        g.module.processMidiEvent(event);
    EXPECT_EQ(g.voice(), v);
    EXPECT_TRUE(v->gate);
    EXPECT_FALSE(v->isFinished());
    EXPECT_EQ(v->getKernel().phase, phase);
}

// The gain climbs in a straight line over the fade time, about 3445 ticks for 10 s, and then stays
// at 1 however long the voice runs on.
TEST(LfoExt, FadeInRampsTheAmount) {
    F f;
    f.set(DvkLFOExt::kFadeIn, 1.0f);  // 10 s
    auto* v = f.startVoice();
    EXPECT_EQ(v->getDepth(), 0.0f);
    const int32_t ticks = static_cast<int32_t>(10.0f * 44100.0f / 128.0f);
    f.tick(ticks / 2);
    EXPECT_NEAR(v->getDepth(), 0.5f, 0.01f);
    f.tick(ticks);
    EXPECT_EQ(v->getDepth(), 1.0f);
    // Without the restart setting a retrigger keeps the gain.
    f.applySettings(R"({"restartFadeinOnRetrigger": false})");
    f.set(DvkLFOExt::kRetrigger, 1.0f);
    EXPECT_EQ(v->getDepth(), 1.0f);
    // Drops the parameter first, since setting it to 1 again would be no change and would not
    // retrigger. The empty settings object then brings the restart option back to its default,
    // which is on.
    f.set(DvkLFOExt::kRetrigger, 0.0f);
    f.applySettings(R"({})");
    f.set(DvkLFOExt::kRetrigger, 1.0f);
    EXPECT_EQ(v->getDepth(), 0.0f);
}

// The start phases are aligned to the end of the seven shapes: a single entry of 0.5 sets the last
// shape and the six before it keep their defaults. Integer settings must also stay integers in the
// stored state.
TEST(LfoExt, SettingsRoundTripAndStartPhases) {
    F f;
    f.applySettings(R"({"startPhases": [0.5], "randomCycles": 8, "minFreq": 0.5, "retriggerWhenDisablingOneShot": 2})");
    picojson::value s = f.settingsState();
    const picojson::array& phases = s.get("startPhases").get<picojson::array>();
    ASSERT_EQ(phases.size(), 7u);
    const double expected[] = {-1, -1, 0, -0.5, -1, -1, 0.5};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(static_cast<float>(phases[i].get<double>()), static_cast<float>(expected[i])) << i;
    EXPECT_TRUE(s.get("randomCycles").is<int64_t>());
    EXPECT_EQ(s.get("randomCycles").get<int64_t>(), 8);
    EXPECT_TRUE(s.get("retriggerWhenDisablingOneShot").is<int64_t>());
    EXPECT_TRUE(s.get("restartFadeinOnRetrigger").is<bool>());

    // More than seven start phases: the last seven count.
    f.applySettings(R"({"startPhases": [9, 9, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7]})");
    s = f.settingsState();
    EXPECT_FLOAT_EQ(static_cast<float>(s.get("startPhases").get<picojson::array>()[0].get<double>()), 0.1f);
    EXPECT_FLOAT_EQ(static_cast<float>(s.get("startPhases").get<picojson::array>()[6].get<double>()), 0.7f);

    // Written and read back through the engine's writer, the state is the same.
    std::string text = f.module.getSettings()->getStateText(false);
    // A second module reads the text, so the comparison cannot pass on values left over in the
    // first one.
    DvkLFOExt other(&f.instrument, "Other");
    ASSERT_TRUE(other.getSettings()->setState(text));
    picojson::value back;
    other.getSettings()->getState(back);
    EXPECT_EQ(back.serialize(), s.serialize());
    EXPECT_TRUE(back.get("randomCycles").is<int64_t>());
}

TEST(LfoExt, RandomCurveDisplayDrawsSixteenCyclesTheSameEveryRedraw) {
    F f;
    f.set(DvkLFOExt::kShape, 1.0f);  // RND2
    std::unique_ptr<Halvern::SampleProvider> provider = f.module.getWaveformProvider(0, 320, 1);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->getLength(), 320u);
    auto draw = [&] {
        // Each pass begins with this call and reads the points in rising order; the random curve
        // has to repeat itself from there.
        provider->beginRead();
        std::vector<float> out;
        for (uint64_t i = 0; i < provider->getLength(); ++i)
            out.push_back(provider->getSample(i));
        return out;
    };
    const std::vector<float> first = draw();
    const std::vector<float> second = draw();
    EXPECT_EQ(first, second);
    // 16 cycles of 20 points (the pass starts at phase 0, so each cycle wraps at its middle
    // point): between wraps the line has a constant slope, and a new slope at each wrap.
    int slopeChanges = 0;
    for (size_t i = 1; i + 1 < first.size(); ++i)
        if (std::fabs((first[i + 1] - first[i]) - (first[i] - first[i - 1])) > 1e-4f)
            ++slopeChanges;
    // The 16 wraps fall on points 10, 30 and so on up to 310. Two neighbouring random slopes may
    // be almost equal and go uncounted, hence the lower bound. A jump at a wrap would bend the
    // line twice, so the upper bound also shows that the cycles join.
    EXPECT_GE(slopeChanges, 14);
    EXPECT_LE(slopeChanges, 16);
    for (size_t c = 0; c < 15; ++c) {
        // Starts at a wrap and covers the 15 whole cycles; the half cycles at both ends of the
        // drawing are left out.
        const size_t start = c * 20 + 10;
        const float slope = first[start + 1] - first[start];
        for (size_t i = start; i < start + 19; ++i)
            ASSERT_NEAR(first[i + 1] - first[i], slope, 1e-4f) << c << " " << i;
    }
    for (float x : first)
        ASSERT_TRUE(x >= -1.0f && x <= 1.0f);

    // A sine shows one cycle across the width; a parameter change moves the version on.
    const int32_t version = f.module.waveformVersion;
    f.set(DvkLFOExt::kShape, 0.5f);
    EXPECT_GT(f.module.waveformVersion, version);
    // Answers true for a version it has not seen and false when told the same one again, which
    // tells the caller whether to redraw.
    EXPECT_TRUE(provider->setVersion(f.module.waveformVersion));
    EXPECT_FALSE(provider->setVersion(f.module.waveformVersion));
    std::unique_ptr<Halvern::SampleProvider> sine = f.module.getWaveformProvider(0, 100, 1);
    std::vector<float> s;
    for (uint64_t i = 0; i < 100; ++i)
        s.push_back(sine->getSample(i));
    // 100 points for one cycle make 0.02 phase units per point: point 25 stands at 0.5, and point
    // 75 at 1.5, which wraps to -0.5. The drawing is bipolar, unlike the voice's 0 .. 1 output.
    EXPECT_NEAR(s[0], 0.0f, 1e-6f);   // phase 0 of the parabolic sine
    EXPECT_NEAR(s[25], 1.0f, 1e-4f);  // phase 0.5
    EXPECT_NEAR(s[75], -1.0f, 1e-4f); // phase -0.5
    EXPECT_EQ(f.module.getNumWaveforms(), 7);
    EXPECT_EQ(f.module.getWaveformName(5), "RND1");
}

// Ticks run on the audio path, where a heap allocation could stall. The random shape with shape
// control and two voices gives them real work.
TEST(LfoExt, TicksAllocateNothing) {
    F f;
    f.set(DvkLFOExt::kShapeControl, 0.8f);
    f.set(DvkLFOExt::kShape, 1.0f);
    f.startVoice();
    f.startVoice(62);
    // Created after the setup, since building the module and starting voices may allocate and must
    // not be counted.
    zorv::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 2000; ++i) {
        // A new speed before each tick forces the parameter path to run as well, not just the
        // steady state.
        f.module.setParameter(DvkLFOExt::kSpeed, static_cast<float>(i % 100) / 100.0f);
        f.tick();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace

} // namespace ZORV_TEST_FILE
