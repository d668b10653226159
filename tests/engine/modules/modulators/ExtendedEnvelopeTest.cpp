// The extended envelope module and voice: stage lengths in control ticks (time scale, tempo
// sync), curve factors, the modes, "Retrigger", the finished report after the release, texts,
// settings, saturating tick counts and the display.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/modules/modulators/ExtendedEnvelopeVoice.h"
#include "framework/core/EnvelopeSampleProvider.h"
#include "tests/engine/modules/modulators/EnvelopeTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Mod::DvkExtendedEnvelope;
using Vantor::Q6Z::FM6::Fm6Envelope;
using F = EnvelopeFixture<DvkExtendedEnvelope>;
using E = DvkExtendedEnvelope;

constexpr double kTicksPerSecond = 44100.0 / 128.0;

float valueFor(F& f, int32_t index, float ms) {
    return f.module.normalizeDisplayValue(index, ms);
}

// Delay 0, attack 1 s (344 ticks), decays and release 0 ticks, the other defaults.
void longAttack(F& f) {
    f.set(E::kDelay, 0.0f);
    f.set(E::kAttack, valueFor(f, E::kAttack, 1000.0f));
    f.set(E::kDecay1, 0.0f);
    f.set(E::kDecay2, 0.0f);
    f.set(E::kRelease, 0.0f);
    f.set(E::kAttackCurve, 0.0f);
}

TEST(ExtendedEnvelope, RecordParametersAndTexts) {
    F f;
    EXPECT_EQ(f.module.getTypeId(), "@ADSRxt");
    EXPECT_EQ(f.module.getDisplayName(), "Envelope (extended)");
    EXPECT_EQ(f.module.getNumParameters(), 23);
    EXPECT_EQ(f.module.getDefaultProcessingLevel(), 0);
    EXPECT_TRUE(f.module.isEnvelope());
    EXPECT_EQ(f.module.getDefaultOutputName(1), "Stage");
    struct Text { int32_t index; float value; std::string text; };
    const Text texts[] = {
        {E::kTimescale, 0.0f, "25 %"},
        {E::kTimescale, 0.5f, "100 %"},
        {E::kTimescale, 1.0f, "400 %"},
        {E::kMode, 0.5f, "Loop"},
        {E::kMode, 1.0f, "One-Shot"},
        {E::kMode, 9.0f, "One-Shot"}, // out of range: clamped
        {E::kMode, -2.0f, "ADSR"},
        {E::kTrueLegatoRetrigger, 12.0f, "Note On/Restore"},
        {E::kSync, 0.0f, "OFF"},
        {E::kRetrigger, 0.7f, "ON"},
        {E::kDelay, 0.0f, "0.0 ms"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(f.module.getParameterDisplay(t.index, t.value), t.text) << t.index << " " << t.value;
    EXPECT_FALSE(f.module.getParameterDisplay(E::kSync, 7.0f).empty());
    EXPECT_FALSE(f.module.getParameterDisplay(E::kSync, -7.0f).empty());
}

TEST(ExtendedEnvelope, AStageOfLTicksRunsLPlusOneTicksToExactlyItsTarget) {
    F f;
    longAttack(f);
    f.set(E::kDecay1, valueFor(f, E::kDecay1, 30.0f));
    F::Voice* v = f.noteOn();
    ASSERT_EQ(v->getStageMachine().attackSamples, 344);
    // Steps 1 .. 344 rise, step 345 is the target; the note's start took steps 1 and 2, so tick
    // t gives step t + 2.
    for (int i = 1; i <= 342; ++i)
        EXPECT_LT(F::tick(*v), 1.0f) << i;
    EXPECT_EQ(F::tick(*v), 1.0f);
    // The next stage begins at that target.
    EXPECT_EQ(F::tick(*v), 1.0f);
    EXPECT_EQ(v->getStageMachine().stage, Fm6Envelope::kDecay1);
    EXPECT_LT(F::tick(*v), 1.0f);
}

// A target takes a tick's value over the following control block, so at the end of block t
// (tick t is t blocks after the note's start) it stands at tick t's value: that must be the
// envelope's level at that time, (t + 1) blocks into a straight attack of L blocks, at every rate
// and block size, both for an envelope that modulates and for the layer's own (ticked once more
// as the note starts, gliding over the note's first block). A legato restart is timed as a
// note's start: its ticks are a new note's.
TEST(ExtendedEnvelope, TargetsReachEachLevelAtItsTime) {
    for (const float rate : {44100.0f, 96000.0f})
        for (const int32_t block : {32, 128})
            for (const bool layers : {false, true}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, block " << block << (layers ? ", the layer's" : ""));
                F f;
                f.instrument.instance->sampleRate = rate;
                f.instrument.project.controlBlockSize = block;
                longAttack(f);
                f.set(E::kAttack, valueFor(f, E::kAttack, 40.0f));
                f.set(E::kTrueLegatoRetrigger, 0.5f);
                F::Voice* v = f.noteOn();
                const int64_t attack = v->getStageMachine().attackSamples;
                ASSERT_EQ(attack, int64_t(0.04 * rate / block));
                if (layers) {
                    EXPECT_FALSE(v->startAmplitude()); // the layer follows the ticks
                    EXPECT_NEAR(F::tick(*v), 1.0f / float(attack), 1e-6f) << "the layer's tick at the start";
                }
                std::vector<float> ticks;
                for (int64_t t = 1; t + 1 <= attack; ++t) {
                    ticks.push_back(F::tick(*v));
                    ASSERT_NEAR(ticks.back(), float(t + 1) / float(attack), 1e-5f) << "tick " << t;
                }
                v->setLegatoNote(64, 100, false);
                for (size_t t = 0; t < ticks.size(); ++t)
                    ASSERT_NEAR(F::tick(*v), ticks[t], 1e-6f) << "tick " << t + 1 << " after the legato restart";
            }
}

TEST(ExtendedEnvelope, CurveFactorsFollowTheirOwnStagesOnly) {
    F f;
    longAttack(f);
    f.set(E::kAttack, valueFor(f, E::kAttack, float(40.5 / kTicksPerSecond * 1000.0)));
    f.set(E::kAttackCurve, 1.0f);
    F::Voice* v = f.noteOn();
    ASSERT_EQ(v->getStageMachine().attackSamples, 40);
    EXPECT_FLOAT_EQ(v->getStageMachine().attackCurve, 0.75f);
    const float first = v->getStageMachine().increment;
    F::tick(*v);
    EXPECT_FLOAT_EQ(v->getStageMachine().increment, first * 0.75f);
    // A straight line with the curve at 0.
    f.set(E::kAttackCurve, 0.0f);
    EXPECT_EQ(v->getStageMachine().attackCurve, 1.0f);
    // A changed release curve alters only the release, also after a time-scale change.
    const float decay1 = v->getStageMachine().decay1Curve;
    f.set(E::kTimescale, 0.9f);
    f.set(E::kReleaseCurve, 1.0f);
    EXPECT_EQ(v->getStageMachine().decay1Curve, decay1);
    EXPECT_EQ(v->getStageMachine().attackCurve, 1.0f);
    EXPECT_LT(v->getStageMachine().releaseCurve, 1.0f);
}

TEST(ExtendedEnvelope, TimescaleMultipliesEveryLength) {
    struct Case { float timescale; double factor; };
    for (const Case c : {Case{0.0f, 0.25}, Case{0.5f, 1.0}, Case{1.0f, 4.0}}) {
        F f;
        longAttack(f);
        f.set(E::kRelease, valueFor(f, E::kRelease, 500.0f));
        f.set(E::kTimescale, c.timescale);
        F::Voice* v = f.noteOn();
        EXPECT_EQ(v->getStageMachine().attackSamples, int64_t(kTicksPerSecond * c.factor)) << c.timescale;
        EXPECT_EQ(v->getStageMachine().releaseSamples, int64_t(0.5 * kTicksPerSecond * c.factor)) << c.timescale;
    }
}

TEST(ExtendedEnvelope, SyncMakesTheTimedStagesLastOneDivision) {
    F f;
    const Dvk::TempoSyncDivisionsManager* list = f.module.getTimeDivisions();
    ASSERT_NE(list, nullptr);
    const int n = static_cast<int>(list->divisions.size());
    ASSERT_GT(n, 2);
    EXPECT_EQ(list->divisions.back().length, 0.0f); // the no-sync entry
    int beat = -1;
    for (int i = 0; i < n; ++i)
        if (list->divisions[size_t(i)].multiplier == 1.0f)
            beat = i;
    ASSERT_GE(beat, 0);
    const float oneBeat = 1.0f - float(beat) / float(n - 1);
    auto total = [](const Fm6Envelope& e) {
        return e.delaySamples + e.attackSamples + e.decay1Samples + e.decay2Samples + e.releaseSamples;
    };

    F::Voice* plain = f.noteOn(60);
    const int64_t unsynced = total(plain->getStageMachine());
    EXPECT_EQ(plain->getSyncScale(), 1.0f);
    f.set(E::kSync, oneBeat); // 120 BPM: 0.5 s
    F::Voice* synced = f.noteOn(62);
    EXPECT_NE(synced->getSyncScale(), 1.0f);
    EXPECT_NEAR(double(total(synced->getStageMachine())), 0.5 * kTicksPerSecond, 5.0);
    EXPECT_NEAR(double(total(plain->getStageMachine())), 0.5 * kTicksPerSecond, 5.0); // running voices too
    f.set(E::kSync, 0.0f); // the no-sync position
    EXPECT_EQ(total(plain->getStageMachine()), unsynced);

    // Stage times summing to 0 leave nothing to stretch: the factor stays 1.
    picojson::object zero;
    for (const char* key : {"maxDelayTime", "minAttackTime", "maxAttackTime", "minDecay1Time", "maxDecay1Time",
                            "minDecay2Time", "maxDecay2Time", "minReleaseTime", "maxReleaseTime"})
        zero[key] = picojson::value(0.0);
    f.module.getExtendedSettings().setState(picojson::value(zero));
    f.set(E::kSync, oneBeat);
    F::Voice* empty = f.noteOn(64);
    EXPECT_EQ(empty->getSyncScale(), 1.0f);
    EXPECT_EQ(total(empty->getStageMachine()), 0);
}

TEST(ExtendedEnvelope, ModesRetriggerAndTheFinishedReport) {
    {
        SCOPED_TRACE("Loop with the key held never sustains and starts again from 0");
        F f;
        longAttack(f);
        f.set(E::kAttack, valueFor(f, E::kAttack, 30.0f));
        f.set(E::kRelease, valueFor(f, E::kRelease, 30.0f));
        f.set(E::kMode, 0.5f);
        F::Voice* v = f.noteOn();
        bool released = false, again = false;
        for (int i = 0; i < 200; ++i) {
            F::tick(*v);
            EXPECT_NE(v->getStageMachine().stage, Fm6Envelope::kSustain);
            released = released || v->getStageMachine().stage == Fm6Envelope::kRelease;
            again = again || (released && v->getStageMachine().stage == Fm6Envelope::kAttack);
        }
        EXPECT_TRUE(again);
        EXPECT_FALSE(v->isFinished());
        v->noteOff(0, 60, 0);
        F::tick(*v, 20);
        EXPECT_TRUE(v->isFinished());
        EXPECT_EQ(v->getOutput(0), 0.0f);
    }
    {
        SCOPED_TRACE("One-Shot: a note-off changes nothing audible");
        std::vector<float> runs[2];
        for (int withNoteOff = 0; withNoteOff < 2; ++withNoteOff) {
            F f;
            f.set(E::kMode, 1.0f);
            f.set(E::kDelay, 0.0f);
            for (int32_t index : {E::kAttack, E::kDecay1, E::kDecay2, E::kRelease})
                f.set(index, valueFor(f, index, 30.0f));
            F::Voice* v = f.noteOn();
            for (int i = 0; i < 400; ++i) {
                if (withNoteOff && i == 3)
                    v->noteOff(0, 60, 0);
                runs[withNoteOff].push_back(F::tick(*v));
            }
            EXPECT_TRUE(v->isFinished()); // through the release to 0, key held or not
        }
        EXPECT_EQ(runs[0], runs[1]);
        EXPECT_EQ(runs[0].back(), 0.0f);
    }
    {
        SCOPED_TRACE("Retrigger 0.6 -> 0.7 restarts, 0.4 releases");
        F f(1);
        longAttack(f);
        f.set(E::kRelease, valueFor(f, E::kRelease, 100.0f));
        F::Voice* v = f.voice();
        ASSERT_NE(v, nullptr);
        f.setQuietly(E::kRetrigger, 0.6f);
        F::tick(*v, 100);
        EXPECT_GT(v->getOutput(0), 0.2f);
        f.setQuietly(E::kRetrigger, 0.7f);
        EXPECT_EQ(v->getStageMachine().stage, Fm6Envelope::kAttack);
        // The restart took the step at its own time: the tick gives the level a block later, as
        // the envelope module's does.
        EXPECT_NEAR(F::tick(*v), 1.0f / 344.0f, 1e-6f);
        F::tick(*v, 50);
        f.setQuietly(E::kRetrigger, 0.4f);
        EXPECT_EQ(v->getStageMachine().stage, Fm6Envelope::kRelease);
        EXPECT_FALSE(v->getStageMachine().gate);
        F::tick(*v, 100);
        EXPECT_EQ(v->getOutput(0), 0.0f);
        EXPECT_FALSE(v->isFinished()); // a contextual voice waits for the next trigger
    }
    {
        SCOPED_TRACE("ADSR mode sustains while held and finishes after the release");
        F f;
        F::Voice* v = f.noteOn();
        F::tick(*v, 3000);
        EXPECT_EQ(v->getStageMachine().stage, Fm6Envelope::kSustain);
        EXPECT_EQ(v->getOutput(0), 0.5f);
        f.setQuietly(E::kSustain, 0.6f);
        EXPECT_FLOAT_EQ(F::tick(*v), 0.6f); // heard at once while sustaining
        v->noteOff(0, 60, 0);
        const int64_t release = v->getStageMachine().releaseSamples;
        F::tick(*v, int32_t(release) + 1);
        EXPECT_EQ(v->getOutput(0), 0.0f);
        EXPECT_FALSE(v->isFinished());
        F::tick(*v);
        EXPECT_TRUE(v->isFinished());
        EXPECT_EQ(v->getOutput(1), 1.0f);
        EXPECT_EQ(v->getOutput(2), 1.0f);
    }
}

TEST(ExtendedEnvelope, ContextualNoteOnsTriggerAndEveryNoteOffReleases) {
    F f(1);
    picojson::object o;
    o["globalTriggeringMode"] = picojson::value(int64_t{2});
    f.module.getExtendedSettings().setState(picojson::value(o));
    longAttack(f);
    F::Voice* v = f.voice();
    ASSERT_NE(v, nullptr);
    f.layer.held = 1;
    f.midi(0x90, 60, 100);
    EXPECT_FALSE(v->getStageMachine().gate); // mode 2: not the first key
    f.layer.held = 2;
    f.midi(0x90, 62, 100);
    EXPECT_TRUE(v->getStageMachine().gate);
    f.midi(0x80, 62, 0);
    EXPECT_FALSE(v->getStageMachine().gate);
    EXPECT_EQ(v->getStageMachine().stage, Fm6Envelope::kRelease);
}

TEST(ExtendedEnvelope, LegatoRule) {
    struct Case { float mode; bool restored; bool restarts; };
    const Case cases[] = {{0.0f, false, false}, {0.5f, false, true}, {0.5f, true, false}, {1.0f, true, true}};
    for (const Case& c : cases) {
        F f;
        longAttack(f);
        f.set(E::kTrueLegatoRetrigger, c.mode);
        F::Voice* v = f.noteOn();
        F::tick(*v, 100);
        v->setLegatoNote(64, 100, c.restored);
        EXPECT_EQ(F::tick(*v) < 0.01f, c.restarts) << c.mode << " " << c.restored; // 3 of 344 steps in
    }
}

TEST(ExtendedEnvelope, SettingsAndSaturatingLengths) {
    F f;
    auto& settings = f.module.getExtendedSettings();
    picojson::object o;
    o["maxAttackTime"] = picojson::value(1e12);
    o["globalTriggeringMode"] = picojson::value(int64_t{3});
    o["realtimeTimeChanges"] = picojson::value(false);
    settings.setState(picojson::value(o));
    picojson::value out;
    settings.getState(out);
    EXPECT_EQ(out.get<picojson::object>().size(), 12u);
    EXPECT_TRUE(out.get("globalTriggeringMode").is<int64_t>());
    EXPECT_FALSE(out.get("realtimeTimeChanges").get<bool>());
    EXPECT_EQ(out.get("minDecay2Time").get<double>(), 1.0);
    f.set(E::kAttack, 1.0f);
    f.set(E::kTimescale, 1.0f);
    F::Voice* v = f.noteOn();
    EXPECT_GT(v->getStageMachine().attackSamples, int64_t{1} << 30);
    EXPECT_TRUE(std::isfinite(F::tick(*v, 10)));
}

TEST(ExtendedEnvelope, DisplayIgnoresTimescaleAndFollowsTheVersion) {
    F f;
    f.set(E::kDelay, 0.0f);
    auto provider = f.module.getWaveformProvider(0, 200, 1);
    auto* display = dynamic_cast<Halvern::EnvelopeSampleProvider*>(provider.get());
    ASSERT_NE(display, nullptr);
    const auto positions = display->getStagePositions();
    EXPECT_EQ(positions[0], 0.0f);
    EXPECT_GT(positions[1], 0.0f);
    EXPECT_FLOAT_EQ(f.module.displayShape(0.3f, 0.0f), 0.3f);
    EXPECT_NEAR(f.module.displayShape(1.0f, 1.0f), 1.0f, 1e-6f);
    const int32_t version = f.module.waveformVersion;
    f.set(E::kTimescale, 1.0f); // not drawn
    EXPECT_EQ(f.module.waveformVersion, version);
    f.set(E::kDecay1Level, 0.2f);
    EXPECT_TRUE(provider->setVersion(f.module.waveformVersion));
    EXPECT_EQ(display->getStagePositions(), positions);
    // The stage after the attack falls to "Decay1 Level".
    const int at = static_cast<int>((positions[2] + 0.001f) * 199.0f);
    EXPECT_LT(provider->getSample(uint64_t(at) + 1), 0.3f);
}

} // namespace
} // namespace zorv::test
