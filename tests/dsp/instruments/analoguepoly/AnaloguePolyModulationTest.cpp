#include "dsp/instruments/analoguepoly/AnaloguePolyModulation.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include "tests/dsp/instruments/analoguepoly/AnaloguePolyTestRig.h"
#include "tests/support/TestFileNamespace.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::AnaloguePoly;
using Vantor::Q6Z::AnaloguePoly::AnaloguePoly;
using zorv::test::AnaloguePolyRig;

TEST(AnaloguePolyModulation, DepthFadeByItsValue) {
    struct Case {
        float fade;
        float startFactor;
        int ticksToEnd; // -1: no fade
        float endFactor;
    };
    for (const Case c : {Case{0.5f, 1.0f, -1, 1.0f}, Case{0.504f, 1.0f, -1, 1.0f}, Case{0.496f, 1.0f, -1, 1.0f},
                         Case{1.0f, 0.0f, 20000, 1.0f}, Case{0.25f, 1.0f, 5000, 0.0f}, Case{0.0f, 1.0f, 1, 0.0f}}) {
        AnaloguePolyFade f;
        f.start(c.fade);
        EXPECT_FLOAT_EQ(c.startFactor, f.factor) << c.fade;
        if (c.ticksToEnd < 0) {
            EXPECT_FALSE(f.active) << c.fade;
            continue;
        }
        int ticks = 0;
        while (f.active && ticks < 100000) {
            f.tick();
            ++ticks;
        }
        EXPECT_NEAR(c.ticksToEnd, ticks, 2 + c.ticksToEnd / 1000) << c.fade;
        EXPECT_FLOAT_EQ(c.endFactor, f.factor) << c.fade;
    }
}

TEST(AnaloguePolyModulation, ZeroFadeSilencesTheLfoFromTheFirstTick) {
    AnaloguePolyRig rig;
    rig.set(48, 0.5f); // LFO 1 to the filter
    rig.set(49, 1.0f);
    rig.set(50, 0.0f);
    rig.noteOn(60);
    rig.render(1);
    EXPECT_FLOAT_EQ(0.0f, rig.voice().getLfoFade(0));
    EXPECT_FLOAT_EQ(0.0f, rig.voice().getSlot(kSlotCutoff));
}

// Ticks for one cycle of an LFO (a sawtooth's wrap to the next wrap).
int polyModCycleTicks(AnaloguePolyLfo lfo, const AnaloguePolyLfoSettings& s, float w) {
    lfo.shape = 2;
    float previous = lfo.tick(s, w, nullptr);
    int wraps = 0, first = -1;
    for (int t = 1; t < 100000; ++t) {
        const float v = lfo.tick(s, w, nullptr);
        if (v < previous) {
            if (++wraps == 1)
                first = t;
            else
                return t - first;
        }
        previous = v;
    }
    return -1;
}

TEST(AnaloguePolyModulation, SyncedRatesFollowTheTempo) {
    AnaloguePolyLfoSettings s;
    s.tempo = 120.0f;
    AnaloguePolyLfo lfo;
    lfo.synced = true;
    EXPECT_NEAR(500, polyModCycleTicks(lfo, s, 10.0f / 19.0f), 1); // "1/4": 2 Hz at 1 ms ticks
    EXPECT_NEAR(4000, polyModCycleTicks(lfo, s, 0.0f), 1);         // "8/4": one cycle in 4 s
    lfo.synced = false;
    EXPECT_NEAR(50, polyModCycleTicks(lfo, s, 1.0f), 1); // free: 20 Hz
}

TEST(AnaloguePolyModulation, DriftPicksTargetsAtItsInterval) {
    for (const float rate : {1.0f, 0.0f}) {
        AnaloguePolyLfoSettings s;
        AnaloguePolyLfo lfo;
        lfo.shape = 6;
        std::vector<int> changes;
        float target = -1.0f;
        for (int t = 0; t < 3000; ++t) {
            lfo.tick(s, rate, nullptr);
            if (lfo.drift.target != target) {
                target = lfo.drift.target;
                changes.push_back(t);
            }
            ASSERT_LE(std::fabs(lfo.value), 1.0f);
        }
        ASSERT_GE(changes.size(), 3u);
        EXPECT_EQ(rate == 1.0f ? 20 : 520, changes[2] - changes[1]) << rate;
    }
}

// A rate raised in mid-interval (the countdown loaded at 520 ticks, the interval now 20) keeps the
// drift inside -1..1, and a counter aligned before the song's start still draws a number.
TEST(AnaloguePolyModulation, DriftStaysInRangeWhenItsRateJumps) {
    AnaloguePolyLfoSettings s;
    AnaloguePolyLfo lfo;
    lfo.shape = 6;
    for (int t = 0; t < 1100; ++t)
        lfo.tick(s, 0.0f, nullptr);
    for (int t = 0; t < 600; ++t) {
        lfo.tick(s, 1.0f, nullptr);
        ASSERT_LE(std::fabs(lfo.value), 1.0f) << t;
    }
    for (const float counter : {-0.5f, -1.5f, -399.0f})
        EXPECT_TRUE(std::isfinite(analoguePolyDriftTarget(counter))) << counter;
}

TEST(AnaloguePolyModulation, SynthWideLfosKeepNewVoicesInStep) {
    AnaloguePolyRig rig;
    rig.set(52, 0.3f);
    rig.noteOn(60);
    rig.render(10000);
    rig.noteOn(64);
    rig.render(30000);
    Q6Voice* newer = rig.instrument->getVoices();
    ASSERT_NE(nullptr, newer);
    ASSERT_NE(nullptr, newer->nextInUser);
    const float a = voiceState<AnaloguePolyVoice>(newer)->getLfoValue(0);
    const float b = voiceState<AnaloguePolyVoice>(newer->nextInUser)->getLfoValue(0);
    EXPECT_NEAR(a, b, 0.02f);
}

// "S & H": a fresh voice starts at the noise table's first entry, wherever the synth-wide
// position has moved to; a restarting note change takes the synth-wide position.
TEST(AnaloguePolyModulation, SampleAndHoldOfAFreshVoiceStartsAtTheFirstEntry) {
    NoiseLcg16 generator;
    const float first = generator.nextBipolar();
    AnaloguePolyRig rig;
    rig.set(53, 5.0f / 6.0f); // LFO 1 "S & H"
    rig.set(52, 1.0f);        // 20 Hz: the synth-wide position moves on
    rig.render(44100);
    rig.noteOn(60);
    rig.render(64);
    EXPECT_EQ(first, rig.voice().getLfoValue(0));
}

TEST(AnaloguePolyModulation, Env3HoldAndStartTime) {
    AnaloguePolyEnv3Settings s;
    s.start = 1.0f;
    s.attackMs = 20.0f;
    s.holdTicks = 30100.0f; // "Env 3 Slope Hold" in the middle
    s.destination = 6;
    AnaloguePolyEnv3 e;
    e.start(s);
    for (int t = 0; t < 20; ++t)
        e.tick(s);
    EXPECT_EQ(1, e.stage);
    for (int t = 0; t < 1000; ++t) {
        e.tick(s);
        ASSERT_EQ(0.0f, e.output);
    }
    // No start time: the start level never reaches the destination.
    AnaloguePolyRig rig, reference;
    rig.set(43, 1.0f);
    rig.set(44, 0.0f);
    rig.set(47, 0.6f); // "Osc 1 Shape"
    rig.noteOn(60);
    reference.noteOn(60);
    for (int i = 0; i < 20; ++i) {
        rig.render(44);
        reference.render(44);
        ASSERT_EQ(reference.voice().getOsc1Position(), rig.voice().getOsc1Position());
    }
}

TEST(AnaloguePolyModulation, FreeRouteMovesShapesByItsDepth) {
    struct Case {
        float destination; // option of "Mod Dest"
        bool second;       // the oscillator whose position moves
        float scale;
    };
    for (const Case c : {Case{2.0f / 9.0f, true, 1.0f}, Case{1.0f / 9.0f, false, 3.0f}}) {
        AnaloguePolyRig base, moved;
        for (AnaloguePolyRig* rig : {&base, &moved}) {
            rig->set(37, 1.0f); // filter sustain 1: the source holds 1
            rig->set(54, c.destination);
            rig->set(55, 0.0f); // "Filter Env"
            rig->set(16, 0.5f);
        }
        moved.set(56, 0.7f); // K = 0.4 x 0.4
        base.noteOn(60);
        moved.noteOn(60);
        base.render(44100);
        moved.render(44100);
        const float k = 0.16f;
        const float d = c.second ? moved.voice().getOsc2Position() - base.voice().getOsc2Position()
                                 : moved.voice().getOsc1Position() - base.voice().getOsc1Position();
        EXPECT_NEAR(c.scale * k, d, 1e-3f) << c.destination;
    }
}

// An oscillator source reaches its destination through the audio-rate route alone; at the tick
// it adds nothing (an envelope source does).
TEST(AnaloguePolyModulation, OscillatorSourcesAddNothingAtTheTick) {
    struct Case {
        float source;
        bool moves;
    };
    for (const Case c : {Case{2.0f / 3.0f, false}, Case{1.0f, false}, Case{0.0f, true}}) {
        AnaloguePolyRig rig;
        rig.set(37, 1.0f);
        rig.set(54, 2.0f / 9.0f); // "Osc 2 Shape": no audio-rate part
        rig.set(55, c.source);
        rig.set(56, 1.0f);
        rig.noteOn(60);
        rig.render(4410);
        if (c.moves) {
            EXPECT_GT(rig.voice().getSlot(kSlotOsc2Shape), 0.5f);
        } else {
            EXPECT_EQ(0.0f, rig.voice().getSlot(kSlotOsc2Shape)) << c.source;
        }
    }
}

// "Osc 1 F-Env to Shape" turned up during a note reaches the shape through the tick's
// smoothing (a fraction per tick), not in one step.
TEST(AnaloguePolyModulation, EnvelopeToShapeAmountIsSmoothed) {
    AnaloguePolyRig rig;
    rig.set(8, 1.0f / 3.0f); // "Saw" (position about 0)
    rig.set(35, 0.0f);       // filter envelope: instant attack, full sustain
    rig.set(37, 1.0f);
    rig.noteOn(60);
    rig.render(4410);
    const float before = rig.voice().getOsc1Position();
    rig.set(9, 0.75f); // 3 x 0.25 = 0.75 per unit of envelope
    rig.render(44);    // one tick
    const float oneTick = rig.voice().getOsc1Position() - before;
    EXPECT_GT(oneTick, 0.0f);
    EXPECT_LT(oneTick, 0.1f);
    rig.render(44100);
    EXPECT_NEAR(rig.voice().getOsc1Position() - before, 0.75f, 0.02f);
}

TEST(AnaloguePolyModulation, VelocityWheelAndTouchRoutesScaleShapes) {
    struct Case {
        int destRow, depthRow;
        float dest, depth;
        int controller; // 1 wheel, -1 channel pressure, 0 velocity only
        int value;
        float expected1, expected2; // shift of oscillator 1 and 2 positions
    };
    const float v64 = 0.0048664f * 64.0f * (1.0f + 0.0048664f * 64.0f);
    const float press = 100.0f * 100.0f * 6.200012e-5f + 1e-8f;
    const Case cases[] = {
        {66, 67, 0.5f, 1.0f, 0, 0, 3.0f * v64, 0.0f},              // velocity to "Osc 1 Shape"
        {68, 69, 1.0f, 0.75f, 0, 0, 1.5f * v64, 1.5f * v64},       // velocity 2 to both
        {70, 71, 0.75f, 1.0f, 1, 32, 0.0f, 3.0f * 32.0f / 127.0f}, // wheel to "Osc 2 Shape"
        {72, 73, 0.5f, 0.75f, -1, 100, 1.5f * press, 0.0f},        // aftertouch to "Osc 1 Shape"
    };
    for (const Case& c : cases) {
        AnaloguePolyRig base, moved;
        for (AnaloguePolyRig* rig : {&base, &moved}) {
            rig->set(8, 0.1f);
            rig->set(16, 0.1f);
            rig->set(66, 0.0f); // velocity 1 on "Amp" unless the case moves it
            if (c.controller == 1)
                rig->controller(1, c.value);
        }
        moved.set(c.destRow, c.dest);
        moved.set(c.depthRow, c.depth);
        for (AnaloguePolyRig* rig : {&base, &moved}) {
            rig->noteOn(60, 64);
            if (c.controller == -1)
                rig->send(zorv::test::EventRecordBuilder::controller(0xD0, c.value, 0));
            rig->render(44100);
        }
        EXPECT_NEAR(c.expected1, moved.voice().getOsc1Position() - base.voice().getOsc1Position(), 2e-3f) << c.destRow;
        EXPECT_NEAR(c.expected2, moved.voice().getOsc2Position() - base.voice().getOsc2Position(), 2e-3f) << c.destRow;
    }
}

TEST(AnaloguePolyModulation, VelocityAmpRouteWeightsTheLevel) {
    auto rms = [](int velocity) {
        AnaloguePolyRig rig;
        rig.set(3, 0.0f);
        rig.set(67, 1.0f); // velocity 1 "Amp" at full depth
        rig.noteOn(81, velocity);
        rig.render(22050);
        double sum = 0.0;
        for (size_t i = 11025; i < rig.left.size(); ++i)
            sum += static_cast<double>(rig.left[i]) * rig.left[i];
        return std::sqrt(sum);
    };
    const double v = 0.0048664 * 64.0;
    EXPECT_NEAR(v * (1.0 + v) / (0.0048664 * 127 * (1.0 + 0.0048664 * 127)), rms(64) / rms(127), 0.02);
}

} // namespace ZORV_TEST_FILE
