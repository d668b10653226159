// The FM synth's matrix in place: a controller slot on an operator level, the global LFO's
// rate read through the slot meters ('im00': the slot's shaped source value), the velocity
// curves, key and channel pressure, a voice LFO's slow end measured on the pitch, and the
// global pass holding the last voice's sources once no voice plays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/core/base/Q6Processor.h"
#include "dsp/instruments/fm6/FM6.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::fourCharCode;
using Vantor::Q6Z::FM6::FM6;
using zorv::test::EventRecordBuilder;
using Rig = zorv::test::InstrumentRig<FM6>;

// Slot `slot` (0..31): `source` (0..35) to `target` (row 0..221), enabled, with `type`.
void fm6Route(FM6& synth, int slot, int source, int target, int type) {
    const int b = 222 + 6 * slot;
    synth.setParameter(b, static_cast<float>(source) / 35.0f);
    synth.setParameter(b + 1, static_cast<float>(target) / 221.0f);
    synth.setParameter(b + 2, 1.0f);
    synth.setParameter(b + 5, static_cast<float>(type) / 3.0f);
}

// Slot `slot`'s 'im' meter: its shaped source value at the last global pass.
float fm6SourceMeter(FM6& synth, int slot) {
    int64_t size = 0;
    float value = 0.0f;
    std::memcpy(&value,
                synth.getProperty(static_cast<uint64_t>(fourCharCode("im00")) + static_cast<uint64_t>(slot), size),
                sizeof value);
    return value;
}

// Slot 1: `source` (0..35) to target row 7, enabled, with `type`.
void fm6RouteSlot1(FM6& synth, int source, int type) {
    synth.setParameter(222, static_cast<float>(source) / 35.0f);
    synth.setParameter(224, 1.0f);
    synth.setParameter(227, static_cast<float>(type) / 3.0f);
}

double fm6Rms(const std::vector<float>& x, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}

TEST(Fm6Matrix, ModWheelScalesAnOperatorLevel) {
    auto play = [](int wheel) {
        Rig rig;
        fm6RouteSlot1(*rig.instrument, 1, 1);              // "Mod Wheel", "Unipolar"
        rig.instrument->setParameter(223, 26.0f / 221.0f); // target "Level1"
        rig.controller(1, wheel);
        rig.noteOn(69);
        rig.render(8192);
        return fm6Rms(rig.left, 4096);
    };
    EXPECT_LT(play(0), 1e-6);
    const double full = play(127);
    EXPECT_GT(full, 0.05);
    EXPECT_NEAR(play(64) / full, 64.0 / 127.0, 0.02);
}

// A slot on an envelope's curve row bends that envelope: a 500 ms attack curved by the matrix
// is near its top a fifth of the way in, where a straight one is at a fifth.
TEST(Fm6Matrix, ModulationBendsAnEnvelopeCurve) {
    auto earlyLevel = [](bool curved) {
        Rig rig;
        FM6& synth = *rig.instrument;
        synth.setParameter(100, std::sqrt(500.0f / 10000.0f)); // "Attack1" about 500 ms
        if (curved) {
            fm6Route(synth, 0, 19, 106, 0); // "Macro1" to "Attack Curve1", "Bipolar"
            synth.setParameter(8, 1.0f);    // "Macro 1" full: the curve amount becomes 1
        }
        rig.noteOn(69);
        rig.render(44100 / 5);
        return fm6Rms(rig.left, 44100 / 10);
    };
    EXPECT_GT(earlyLevel(true), 2.5 * earlyLevel(false));
}

TEST(Fm6Matrix, GlobalLfoRateFreeAndSynced) {
    auto cycles = [](float speed, bool synced, int seconds) {
        Rig rig;
        FM6& synth = *rig.instrument;
        fm6RouteSlot1(synth, 27, 0);   // "Lfo1"
        synth.setParameter(428, 0.0f); // "RAMP UP"
        synth.setParameter(430, 1.0f); // global
        synth.setParameter(429, synced ? 1.0f : 0.0f);
        synth.setParameter(78, speed);
        int wraps = 0;
        float previous = 0.0f;
        for (int block = 0; block < seconds * 44100 / 64; ++block) {
            rig.render(64, 64);
            int64_t size = 0;
            float value = 0.0f;
            std::memcpy(&value, synth.getProperty(static_cast<uint64_t>(fourCharCode("im00")), size), sizeof value);
            wraps += value < previous ? 1 : 0;
            previous = value;
        }
        return static_cast<double>(wraps) / seconds;
    };
    EXPECT_NEAR(cycles(1.0f, false, 1), 50.0, 1.5);
    EXPECT_NEAR(cycles(10.0f / 16.0f, true, 2), 2.0, 0.5); // "4" at 120 bpm
}

// "VelCurve" c bends velocity v/127 into (2^(E v/127) - 1) / (2^E - 1) with E = (2c - 1) 20;
// the middle setting is the straight line.
TEST(Fm6Matrix, VelocityCurves) {
    const int velocities[5] = {1, 32, 64, 100, 127};
    const struct {
        float curve;
        double expected[5];
    } cases[] = {
        {0.75f, {5.48342e-5, 0.00462812, 0.0311684, 0.228341, 1.0}},
        {0.25f, {0.0531678, 0.826426, 0.970539, 0.996711, 1.0}},
        {0.5f, {1.0 / 127.0, 32.0 / 127.0, 64.0 / 127.0, 100.0 / 127.0, 1.0}},
    };
    for (const auto& c : cases) {
        Rig rig;
        FM6& synth = *rig.instrument;
        synth.setParameter(434, c.curve);        // "VelCurve1"
        synth.setParameter(435, 1.0f - c.curve); // "VelCurve2", mirrored
        fm6Route(synth, 0, 30, 7, 0);            // "Velocity1"
        fm6Route(synth, 1, 31, 7, 0);            // "Velocity2"
        for (int i = 0; i < 5; ++i) {
            rig.noteOn(60 + i, velocities[i]);
            rig.render(128, 64);
            EXPECT_NEAR(fm6SourceMeter(synth, 0), c.expected[i], c.expected[i] * 2e-4) << c.curve << " " << i;
            rig.noteOff(60 + i);
        }
    }
    // The mirrored curve of 0.75 is 0.25: the second slot read the second row.
    Rig rig;
    FM6& synth = *rig.instrument;
    synth.setParameter(434, 0.75f);
    synth.setParameter(435, 0.25f);
    fm6Route(synth, 1, 31, 7, 0);
    rig.noteOn(60, 32);
    rig.render(128, 64);
    EXPECT_NEAR(fm6SourceMeter(synth, 1), 0.826426, 2e-4);
}

// Pressure p = v^2 x 6.2e-5 + 1e-8 scales operator 1's level ("Unipolar", amount 1): key
// pressure reaches the voices of its note (every voice for note 0) and starts at 0 with each
// voice; channel pressure reaches every voice, those started after it too.
TEST(Fm6Matrix, KeyAndChannelPressureScaleTheirVoices) {
    using Event = Vantor::Q6Z::MidiEventRecord;
    const auto key = [](int kind, int note, int value) { return EventRecordBuilder::controller(kind, note, value); };
    const auto channel = [](int kind, int value) { return EventRecordBuilder::controller(kind, value, 0); };
    auto play = [](int source, const std::vector<Event>& before, const std::vector<Event>& after) {
        Rig rig;
        if (source > 0)
            fm6Route(*rig.instrument, 0, source, 26, 1); // on "Level1", "Unipolar"
        for (const Event& e : before)
            rig.send(e);
        rig.noteOn(60);
        rig.render(512);
        for (const Event& e : after)
            rig.send(e);
        rig.render(4096);
        return fm6Rms(rig.left, 2560);
    };
    const double full = play(0, {}, {});
    ASSERT_GT(full, 0.05);
    const double half = 64.0 * 64.0 * 6.2e-5; // pressure 64
    const struct {
        const char* what;
        int source;
        std::vector<Event> before, after;
        double share;
    } cases[] = {
        {"key, its note", 9, {}, {key(0xA0, 60, 127)}, 1.0},
        {"key, its note, library kind", 9, {}, {key(0x60, 60, 64)}, half},
        {"key, another note", 9, {}, {key(0xA0, 61, 127)}, 0.0},
        {"key, note 0: every voice", 9, {}, {key(0xA0, 0, 64)}, half},
        {"key, before the note", 9, {key(0xA0, 60, 127)}, {}, 0.0},
        {"channel", 8, {}, {channel(0xD0, 64)}, half},
        {"channel, library kind", 8, {}, {channel(0x50, 127)}, 1.0},
        {"channel, before the note", 8, {channel(0xD0, 127)}, {}, 1.0},
        {"channel, back to 0", 8, {channel(0xD0, 127)}, {channel(0xD0, 0)}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(play(c.source, c.before, c.after) / full, c.share, 0.01) << c.what;

    // Two voices: pressure on note 72 alone leaves only its pitch sounding (523.25 Hz).
    Rig rig;
    fm6Route(*rig.instrument, 0, 9, 26, 1);
    rig.noteOn(60);
    rig.noteOn(72);
    rig.render(512);
    rig.send(key(0xA0, 72, 127));
    rig.render(44100 / 2);
    int rising = 0;
    for (size_t i = 4411; i < rig.left.size(); ++i)
        rising += rig.left[i - 1] <= 0.0f && rig.left[i] > 0.0f ? 1 : 0;
    EXPECT_NEAR(rising / (static_cast<double>(rig.left.size() - 4411) / 44100.0), 523.25, 4.0);
}

// The LFO rate's slow end, 0.1 Hz, measured on the pitch: a voice LFO's "SQUARE" on "Tune"
// switches the note between +50 and -50 cents every 5 s. The tone's cycle lengths (97.4 and
// 103.2 samples at 44.1 kHz) show when each switch happened.
TEST(Fm6Matrix, SlowestLfoMeasuredOnThePitch) {
    Rig rig;
    FM6& synth = *rig.instrument;
    synth.setParameter(428, 4.0f / 6.0f); // "SQUARE"
    synth.setParameter(78, 0.0f);         // 0.1 Hz
    fm6Route(synth, 0, 27, 2, 0);         // "Lfo1" on "Tune", "Bipolar": 0.5 -/+ 0.5
    rig.noteOn(69);
    rig.render(44100 * 21, 8192);
    std::vector<double> falls, rises; // seconds at which the pitch fell, rose
    size_t last = 0;
    bool high = true;
    for (size_t i = 1; i < rig.left.size(); ++i) {
        if (!(rig.left[i - 1] <= 0.0f && rig.left[i] > 0.0f))
            continue;
        const size_t cycle = i - last;
        last = i;
        if (cycle < 90 || cycle > 110)
            continue;
        if (high != (cycle < 100)) {
            high = !high;
            (high ? rises : falls).push_back(static_cast<double>(i) / 44100.0);
        }
    }
    ASSERT_EQ(falls.size(), 2u);
    ASSERT_EQ(rises.size(), 2u);
    EXPECT_NEAR(falls[0], 5.0, 0.02);
    EXPECT_NEAR(falls[1] - falls[0], 10.0, 0.02);
    EXPECT_NEAR(rises[1] - rises[0], 10.0, 0.02);
    EXPECT_NEAR(rises[0] - falls[0], 5.0, 0.02);
}

// The global pass reads the newest voice's sources; with no voice left it keeps the last ones
// (velocity, key and channel pressure, a modulation envelope caught in its release).
TEST(Fm6Matrix, GlobalPassKeepsTheLastVoiceSourcesWhenNoVoicePlays) {
    Rig rig;
    FM6& synth = *rig.instrument;
    const int sources[4] = {30, 9, 8, 15}; // "Velocity1", "Poly Aftertouch", "Channel Pressure", "Env5"
    for (int j = 0; j < 4; ++j)
        fm6Route(synth, j, sources[j], 7, 0);
    synth.setParameter(99 + 12 * 4 + 6, 1.0f); // "Release5": 5 s, outlasting operator 1's 1.26 s
    rig.send(EventRecordBuilder::controller(0xD0, 100, 0));
    rig.noteOn(64, 100);
    rig.render(512);
    rig.send(EventRecordBuilder::controller(0xA0, 64, 64));
    rig.render(512);
    rig.noteOff(64);
    rig.render(44100 * 2);
    ASSERT_EQ(rig.activeVoices(), 0);
    const float kept[4] = {fm6SourceMeter(synth, 0), fm6SourceMeter(synth, 1), fm6SourceMeter(synth, 2),
                           fm6SourceMeter(synth, 3)};
    EXPECT_NEAR(kept[0], 100.0f / 127.0f, 1e-6f);
    EXPECT_NEAR(kept[1], 64.0f * 64.0f * 6.2e-5f, 1e-6f);
    EXPECT_NEAR(kept[2], 100.0f * 100.0f * 6.2e-5f, 1e-6f);
    EXPECT_GT(kept[3], 0.2f); // about 0.5 x (1 - 1.26 / 5)
    rig.render(44100);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(fm6SourceMeter(synth, j), kept[j]) << j;
}

} // namespace ZORV_TEST_FILE
