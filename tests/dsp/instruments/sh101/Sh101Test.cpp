/*
 * Checks the whole synth from the outside and its envelope and oscillator kernels on their own.
 * Most synth tests build a fresh rig, set rows by normalised value, send keys or controllers,
 * render, and then read the settings, voices or output buffers. Some write LFO, envelope or stream
 * fields directly to reach an exact state without rendering up to it. Expected numbers are mostly
 * worked out by hand from the sample rate, so changing a rate or a block length means working them
 * out again.
 */
#include "dsp/instruments/sh101/Sh101.h"

#include "dsp/core/base/Q6Random.h"
#include "tests/dsp/instruments/sh101/Sh101Fixture.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/PartialAmplitudes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ZORV_TEST_FILE {

using namespace zorv::test::sh101;
using Vantor::Q6Z::SH101::Sh101Envelope;
using Vantor::Q6Z::SH101::Sh101Oscillator;
using zorv::test::EventRecordBuilder;

// Formats a normalised value through the row's type, with its unit. The row must exist, since the
// info pointer is used unchecked; the option helper does the same without the unit.
std::string shown(Sh101& synth, int row, float x) {
    char text[64] = {};
    synth.getParameterInfo(row)->type->valueWithUnit(text, sizeof text, x);
    return text;
}
std::string option(Sh101& synth, int row, float x) {
    char text[64] = {};
    synth.getParameterInfo(row)->type->valueText(text, sizeof text, x);
    return text;
}
float typed(Sh101& synth, int row, const char* text) {
    return synth.getParameterInfo(row)->type->textToNormalised(text, 0.5f);
}

TEST(Sh101Parameters, GeneratedRowsTextsAndRanges) {
    Sh101Rig rig;
    Sh101& s = rig.synth();
    struct Row {
        int index;
        const char* id;
        const char* name;
    };
    // Checks both ends of three runs of 128 rows: 51 to 178 for notes, 179 to 306 for gates and
    // 307 to 434 for steps. An off-by-one in the row layout shows up at one of these edges.
    for (const Row& r : {Row{51, "51", "Note 1"}, Row{178, "178", "Note 128"}, Row{179, "179", "Gate 1"},
                         Row{306, "306", "Gate 128"}, Row{307, "307", "Step 1"}, Row{434, "434", "Step 128"},
                         Row{441, "441", "Reserved"}, Row{451, "451", "Reserved"}}) {
        EXPECT_STREQ(r.id, s.getParameterInfo(r.index)->id) << r.index;
        EXPECT_STREQ(r.name, s.getParameterInfo(r.index)->name) << r.index;
    }
    // 452 is one past the last row and -1 is below the first, so both ends of the lookup are
    // covered.
    EXPECT_EQ(nullptr, s.getParameterInfo(452));
    EXPECT_EQ(nullptr, s.getParameterInfo(-1));
    s.setParameter(452, 1.0f); // ignored, no crash
    EXPECT_EQ("C0", option(s, Rows::kStepNote1, 0.0f));
    // The note row has 130 values, 0 to 129: the top one reads "None" and 128/129, one below it,
    // reads "Tie".
    EXPECT_EQ("None", option(s, Rows::kStepNote1, 1.0f));
    EXPECT_EQ("Tie", option(s, Rows::kStepNote1, 128.0f / 129.0f));
    // Only exactly 1.0 is "Legato"; 0.99999 still rounds to "100 %", so the text alone tells the
    // two apart.
    EXPECT_EQ("100 %", shown(s, Rows::kStepGate1, 0.99999f));
    EXPECT_EQ("Legato", shown(s, Rows::kStepGate1, 1.0f));
    EXPECT_FLOAT_EQ(1.0f, typed(s, Rows::kStepGate1, "Legato"));
    EXPECT_EQ("OFF", shown(s, Rows::kDecimatorAmount, 0.0f));
    EXPECT_EQ("50 %", shown(s, Rows::kDecimatorAmount, 0.5f));
    EXPECT_FLOAT_EQ(0.0f, typed(s, Rows::kDecimatorAmount, "OFF"));
    EXPECT_EQ("2'", option(s, Rows::kVcoRange, rig.get(Rows::kVcoRange)));
    EXPECT_EQ("1", option(s, Rows::kSubType, 1.0f));
    EXPECT_EQ("2 narrow", option(s, Rows::kSubType, 0.0f));
    const float five = typed(s, Rows::kLfoSpeed, "5");
    EXPECT_NEAR(five, typed(s, Rows::kLfoSpeed, "5"), 1e-6f);
    EXPECT_NEAR(5.0f, Vantor::Q6Z::SH101::sh101LfoRateExact(five), 5.0f * 1e-4f);
    // Typed rates outside the range land on its ends: "100" gives the top, about 40 Hz, and "0"
    // gives the bottom, about 0.089 Hz, not a standstill.
    EXPECT_NEAR(1.0f, typed(s, Rows::kLfoSpeed, "100"), 1e-4f);
    EXPECT_NEAR(39.99958f, Vantor::Q6Z::SH101::sh101LfoRateExact(1.0f), 1e-3f);
    EXPECT_NEAR(0.0f, typed(s, Rows::kLfoSpeed, "0"), 1e-4f);
    EXPECT_NEAR(0.0888887f, Vantor::Q6Z::SH101::sh101LfoRateExact(0.0f), 1e-6f);
    // The normalised range maps to 2 to 128 steps, so a pattern length of 0 or 1 can't be set from
    // this row.
    rig.set(Rows::kStepSequencerNumPlaybackSteps, 0.0f);
    EXPECT_EQ(2, rig.index(Rows::kStepSequencerNumPlaybackSteps));
    rig.set(Rows::kStepSequencerNumPlaybackSteps, 1.0f);
    EXPECT_EQ(128, rig.index(Rows::kStepSequencerNumPlaybackSteps));
    EXPECT_TRUE(s.isDependentParameter(51) && s.isDependentParameter(434) && s.isDependentParameter(44));
    EXPECT_FALSE(s.isDependentParameter(435) || s.isDependentParameter(0) || s.isDependentParameter(34));
    // Row 7 reads as a division while synced, and the observer hears of it.
    const size_t typeChanges = rig.observer->count(3);
    rig.set(Rows::kLfoSync, 1.0f);
    EXPECT_EQ("8/4", option(s, Rows::kLfoSpeed, 0.0f));
    EXPECT_EQ(typeChanges + 1, rig.observer->count(3));
}

TEST(Sh101Synth, DerivedValuesControllersAndBend) {
    Sh101Rig rig;
    Sh101& s = rig.synth();
    const auto& v = s.getSettings();
    // The first check gives the formula and the next its value at 48 kHz: 0.75 to the power
    // 0.0143555 is 0.995879.
    EXPECT_NEAR(std::pow(0.75, 0.91875 / 64.0), v.gateReleaseCoefficient, 1e-6);
    EXPECT_NEAR(0.995879, v.gateReleaseCoefficient, 1e-6);
    EXPECT_NEAR(0.980295, v.gateAttackCoefficient, 1e-6);
    // 0.15915494 is 1/(2 pi), so this equals T/(RC + T) for a one-pole filter at 4 Hz with T =
    // 1/48000, about 0.000523.
    EXPECT_NEAR((4.0 / 48000) / (0.15915494 + 4.0 / 48000), s.getDcCoefficient(), 1e-9);
    rig.set(Rows::kSubType, 0.5f);
    // The ratio and the period ratio must stay reciprocal: 0.25 x 4 = 1.
    EXPECT_FLOAT_EQ(0.25f, v.subRatio);
    EXPECT_FLOAT_EQ(4.0f, v.subPeriodRatio);
    EXPECT_FLOAT_EQ(0.5f, v.subWidth);
    rig.set(Rows::kSubType, 0.0f);
    EXPECT_FLOAT_EQ(0.75f, v.subWidth);
    rig.set(Rows::kVcfReso, 1.0f);
    EXPECT_FLOAT_EQ(0.001f, v.noiseAmount);
    rig.set(Rows::kBitCrushAmount, 0.0f);
    // The scale runs from 2^24 without crushing down to 2^2 at full crush.
    EXPECT_FLOAT_EQ(16777216.0f, s.getBitScale());
    rig.set(Rows::kBitCrushAmount, 1.0f);
    EXPECT_FLOAT_EQ(4.0f, s.getBitScale());
    rig.set(Rows::kLfoShape, 6.0f / 8.0f);
    const float current = s.getLfo().currentRandom, previous = s.getLfo().previousRandom;
    // Setting the shape to the value it already has must not draw new random values, or a repeated
    // write would make the LFO jump.
    rig.set(Rows::kLfoShape, 6.0f / 8.0f);
    EXPECT_EQ(current, s.getLfo().currentRandom);
    EXPECT_EQ(previous, s.getLfo().previousRandom);

    // The sustain pedal (controller 64) also moves the hold row. What it does to a voice depends
    // on the arpeggiator, which the second rig shows.
    rig.controller(64, 127, 0x40);
    rig.render(64);
    EXPECT_FLOAT_EQ(1.0f, rig.get(Rows::kArpeggiatorHold));
    Sh101Rig arp;
    arp.set(Rows::kArpeggiatorUp, 1.0f);
    arp.controller(64, 127, 0x40);
    arp.noteOn(60);
    arp.render(64);
    EXPECT_TRUE(arp.synth().isArpeggiatorRunning());
    EXPECT_TRUE(arp.synth().getArp().getHold());
    // Sustain only without an arpeggiator mode: the voice under the pedal holds in one rig only.
    rig.noteOn(60);
    rig.render(64);
    ASSERT_EQ(1u, s.getActiveVoiceCount());
    EXPECT_TRUE(s.getActiveVoice(0)->sustained);
    ASSERT_EQ(1u, arp.synth().getActiveVoiceCount());
    EXPECT_FALSE(arp.synth().getActiveVoice(0)->sustained);

    rig.controller(1, 127, 0x40);
    rig.render(64);
    EXPECT_FLOAT_EQ(1.0f, v.modWheel);
    // Controller 121 resets all controllers: the wheel returns to 0 and the hold row that the
    // pedal had raised falls with it.
    rig.controller(121, 0, 0x40);
    rig.render(64);
    EXPECT_FLOAT_EQ(0.0f, v.modWheel);
    EXPECT_FLOAT_EQ(0.0f, rig.get(Rows::kArpeggiatorHold));
    rig.send(EventRecordBuilder::bend(-0.5f, 2, 12));
    rig.render(64);
    // -0.5 of a 12 semitone range is -6 semitones, so the pitch factor is 2^(-6/12) divided by the
    // sample rate.
    EXPECT_FLOAT_EQ(-6.0f, v.bendSemitones);
    EXPECT_NEAR(std::exp2(-0.5f) / 48000.0f, v.pitchFactor, 1e-12f);
}

TEST(Sh101Kernels, EnvelopeStages) {
    Sh101Envelope e;
    // With an attack time of 0 the first sample is already at full level.
    e.setTimes({0.0f, 0.5f, 1.0f, 1.0f}, 48000.0f, 1.0f / 48000.0f);
    e.start(false);
    float out[8] = {};
    e.renderBlock(out, 3);
    EXPECT_FLOAT_EQ(1.0f, out[0]);
    EXPECT_FLOAT_EQ(1.0f, out[1]); // the decay's first sample is its start value
    EXPECT_LT(out[2], 1.0f);

    Sh101Envelope four;
    four.setStageTime(Sh101Envelope::kAttack, 4);
    four.start(false);
    four.renderBlock(out, 5);
    // The distance to 1 shrinks linearly and also by 0.99 per sample, so the curve runs slightly
    // above a straight line: 0, 0.2575, 0.50995, 0.757425, 1.
    const float expected[5] = {0.0f, 1.0f - 3 * 0.25f * 0.99f, 1.0f - 2 * 0.25f * 0.99f * 0.99f,
                               1.0f - 0.25f * 0.99f * 0.99f * 0.99f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(expected[i], out[i], 1e-6f) << i;

    Sh101Envelope release;
    // The fields are set by hand to leave the release stage at level 0.5. The closing fade takes
    // 64 samples, so its step is -0.5/64 = -0.0078125, and it avoids a jump to 0.
    release.stage = Sh101Envelope::kRelease;
    release.value = 0.5f;
    release.gated = false;
    release.finished = false;
    release.nextStage();
    EXPECT_EQ(64, release.remaining);
    EXPECT_FLOAT_EQ(-0.0078125f, release.step);
    std::vector<float> tail(64);
    release.renderBlock(tail.data(), 64);
    EXPECT_FLOAT_EQ(0.5f, tail[0]);
    // Sample 64 of the fade is still one step above 0, so finishing here would cut it short; the
    // next sample brings 0 and the flag.
    EXPECT_FALSE(release.finished);
    release.renderBlock(tail.data(), 1);
    EXPECT_NEAR(0.0f, tail[0], 1e-7f); // 0 after 64 samples, and then finished
    EXPECT_TRUE(release.finished);

    Sh101Envelope rescale;
    rescale.setStageTime(Sh101Envelope::kAttack, 500);
    rescale.start(false);
    std::vector<float> some(200);
    rescale.renderBlock(some.data(), 200);
    EXPECT_EQ(300, rescale.remaining);
    rescale.setStageTime(Sh101Envelope::kAttack, 1000);
    // A new length keeps the samples already played: 1000 - 200 = 800 remain, where scaling the
    // remaining 300 in proportion would give 600.
    EXPECT_EQ(800, rescale.remaining);
}

TEST(Sh101Kernels, OscillatorStepsWidthAndSpectra) {
    Sh101Oscillator o;
    o.setPhases(0.1f);
    o.next(0.7f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 2.0f, 0.5f);
    // The phases move by 0.5 although the increment is 0.7: 0.1 becomes 0.6, not 0.8.
    EXPECT_FLOAT_EQ(0.6f, o.sawPhase);
    EXPECT_FLOAT_EQ(0.6f, o.pulsePhase);
    Sh101Oscillator w;
    w.setPhases(0.5f);
    // The pulse is low below the width and high above it, shifted so that its mean is 0: 0.96 x
    // -0.08 + 0.04 x 1.92 = 0. A phase of 0.5 shows the low level, 0.98 the high one.
    EXPECT_NEAR(-0.08f, w.next(0.001f, 0.0f, 1.0f, 0.0f, 0.96f, 0.5f, 2.0f, 0.5f), 1e-5f);
    w.pulsePhase = 0.98f;
    EXPECT_NEAR(1.92f, w.next(0.001f, 0.0f, 1.0f, 0.0f, 0.96f, 0.5f, 2.0f, 0.5f), 1e-5f);

    // 375 Hz at 48 kHz: the saw has every harmonic at 1/k, the square pulse only odd ones, and
    // the sub adds a partial an octave down.
    const double rate = 48000.0, f = 375.0;
    auto tone = [&](float saw, float pulse, float sub) {
        Sh101Oscillator osc;
        std::vector<float> x(8192);
        for (float& v : x)
            v = osc.next(static_cast<float>(f / rate), saw, pulse, sub, 0.5f, 0.5f, 2.0f, 0.5f);
        return x;
    };
    const auto saw = zorv::test::partialAmplitudes(tone(1.0f, 0.0f, 0.0f), f, rate, 4);
    EXPECT_NEAR(0.5, saw[1] / saw[0], 0.03);
    EXPECT_NEAR(1.0 / 3.0, saw[2] / saw[0], 0.03);
    const auto pulse = zorv::test::partialAmplitudes(tone(0.0f, 1.0f, 0.0f), f, rate, 3);
    EXPECT_LT(pulse[1] / pulse[0], 0.02);
    EXPECT_NEAR(1.0 / 3.0, pulse[2] / pulse[0], 0.03);
    // Analysed from f/2, entry 0 is the sub's own fundamental and entry 1 its second harmonic,
    // which a square of width 0.5 lacks.
    const auto sub = zorv::test::partialAmplitudes(tone(0.0f, 0.0f, 1.0f), f / 2.0, rate, 2);
    EXPECT_GT(sub[0], 1.0);
    EXPECT_LT(sub[1] / sub[0], 0.02);
}

// Returns the first active voice that isn't released, because an earlier key's voice may still be
// fading out. With no such voice it falls back to voice 0, so callers should have a key down.
const Vantor::Q6Z::SH101::Sh101Voice& sounding(Sh101Rig& rig) {
    for (size_t i = 0; i < rig.synth().getActiveVoiceCount(); ++i)
        if (!rig.synth().getActiveVoice(i)->released)
            return *static_cast<const Vantor::Q6Z::SH101::Sh101Voice*>(rig.synth().getActiveVoice(i));
    return rig.synth().getSh101Voice(0);
}

TEST(Sh101Voice, PitchGlideGateAndLfoTrigger) {
    struct Range {
        float x;
        double hz;
    };
    // Key 69 is 440 Hz at range 2/3; the lowest range is two octaves down and the highest one
    // octave up. The increment is in cycles per sample, so multiplying by 48000 gives Hz.
    for (const Range& r : {Range{2.0f / 3.0f, 440.0}, Range{0.0f, 110.0}, Range{1.0f, 880.0}}) {
        Sh101Rig rig;
        rig.set(Rows::kVcoRange, r.x);
        rig.noteOn(69);
        rig.render(256);
        ASSERT_EQ(1u, rig.synth().getActiveVoiceCount());
        EXPECT_NEAR(r.hz, rig.synth().getSh101Voice(0).getLastIncrement() * 48000.0, 1e-3) << r.x;
    }
    // Glide: time 0 still glides over 0.01 s; "Legato" glides only with two keys down.
    Sh101Rig glide(44100.0f);
    glide.set(Rows::kPortamentoMode, 0.0f); // "All"
    glide.noteOn(60);
    glide.render(64);
    glide.noteOn(72);
    glide.render(64);
    const auto* voice = &glide.synth().getSh101Voice(0);
    // 0.01 s at 44.1 kHz is 441 samples, and 64 of them have been rendered since the second key.
    EXPECT_EQ(441 - 64, voice->getGlideSamples());
    Sh101Rig legato;
    legato.set(Rows::kPortamentoMode, 0.5f);
    legato.noteOn(60);
    legato.render(64);
    legato.noteOff(60, 0, 0x20);
    legato.render(64);
    legato.noteOn(72);
    legato.render(64);
    EXPECT_FLOAT_EQ(1.0f, sounding(legato).getGlideRatio()); // one key: no glide
    legato.noteOn(76);
    legato.render(64);
    EXPECT_LT(sounding(legato).getGlideRatio(), 1.0f); // two keys: glides up

    // "Gate" mode: finished once the gate falls below 1e-6.
    Sh101Rig gate;
    gate.set(Rows::kVcaMode, 0.0f);
    gate.noteOn(60);
    gate.render(512);
    gate.noteOff(60, 0, 0x20);
    int rendered = 0;
    // The bound of 48000 samples makes a voice that doesn't end fail the test instead of hanging
    // it. At a factor of 0.995879 per sample, falling from 1 to 1e-6 takes about 3350 samples,
    // hence the lower limit of 2000 below.
    while (gate.synth().getActiveVoiceCount() > 0 && rendered < 48000) {
        gate.render(64);
        rendered += 64;
    }
    EXPECT_EQ(0u, gate.synth().getActiveVoiceCount());
    EXPECT_GT(rendered, 2000);

    // "Lfo" trigger at 1 Hz: the envelope is released 24001 samples after the key.
    Sh101Rig lfo;
    lfo.set(Rows::kVcaEnvTrig, 0.0f);
    lfo.set(Rows::kLfoSpeed, lfo.synth().getParameterInfo(Rows::kLfoSpeed)->type->textToNormalised("1", 0.0f));
    // The LFO phase spans -1 to 1, two units per cycle, so 1/24000 per sample is 48000 samples a
    // cycle. The fields are written after the row because setting the row gives only a rounded
    // rate.
    lfo.synth().getLfo().increment = 1.0f / 24000.0f; // exactly 1 Hz
    lfo.synth().getLfo().samplesPerUnit = 24000.0f;
    lfo.noteOn(60);
    lfo.render(23990, 500);
    ASSERT_EQ(1u, lfo.synth().getActiveVoiceCount());
    long releasedAt = -1;
    // Single samples are rendered around the expected moment so that the stage can be read after
    // each one.
    for (long t = 23990; t < 24010 && releasedAt < 0; ++t) {
        lfo.render(1, 1);
        if (lfo.synth().getSh101Voice(0).getEnvelope().stage == Sh101Envelope::kRelease)
            releasedAt = t + 1;
    }
    // 24001 samples, give or take the rounding of the single-precision phase.
    EXPECT_NEAR(24001.0, static_cast<double>(releasedAt), 3.0);
    // The LFO released the envelope, not the key. The gate stays set, which is what lets the next
    // cycle start the attack again.
    EXPECT_TRUE(lfo.synth().getSh101Voice(0).getEnvelope().gated);
    lfo.render(24100, 500); // the next cycle opens it again
    EXPECT_EQ(Sh101Envelope::kAttack, lfo.synth().getSh101Voice(0).getEnvelope().stage);
    EXPECT_EQ(1u, lfo.synth().getActiveVoiceCount());
}

TEST(Sh101Output, LfoShapesAndDepth) {
    struct Case {
        int shape;
        float phase;
        float value;
    };
    for (const Case& c : {Case{4, -0.5f, 1.0f}, Case{4, 0.5f, -1.0f}, Case{5, -0.5f, 1.0f}, Case{5, 0.5f, 0.0f},
                          Case{3, 0.5f, 1.0f}, Case{3, -0.5f, -1.0f}, Case{3, 0.0f, 0.0f}}) {
        Sh101Rig rig;
        rig.set(Rows::kLfoShape, static_cast<float>(c.shape) / 8.0f);
        // Placing the phase by hand and computing one sample makes buffer entry 0 the shape's
        // value at that phase.
        rig.synth().getLfo().phase = c.phase;
        rig.synth().lfoBlock(1);
        EXPECT_FLOAT_EQ(c.value, rig.synth().getLfoBuffer()[0]) << c.shape << " " << c.phase;
    }
    Sh101Rig wheel;
    // The amount is at full but the wheel is still at 0, so the depth is exactly 0 and not merely
    // small.
    wheel.set(Rows::kModWheelLfoAmount, 1.0f);
    wheel.synth().lfoBlock(64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(0.0f, wheel.synth().getLfoBuffer()[i]);
}

struct LofiCase {
    float decimator, crush, mix;
};
// Plays one key through the lo-fi stage and leaves the result in the rig's own left and right
// buffers. Full volume is set because the checks on the crushed levels rely on its gain.
Sh101Rig& lofiRig(Sh101Rig& rig, LofiCase c) {
    rig.set(Rows::kOutputVolume, 1.0f);
    rig.set(Rows::kLofiOnOff, 1.0f);
    rig.set(Rows::kDecimatorAmount, c.decimator);
    rig.set(Rows::kBitCrushAmount, c.crush);
    rig.set(Rows::kLofiDryWet, c.mix);
    rig.noteOn(48);
    rig.render(2048);
    return rig;
}

TEST(Sh101Output, LofiStageAndChannels) {
    Sh101Rig held;
    lofiRig(held, {1.0f, 0.0f, 1.0f});
    for (size_t i = 1; i < held.left.size(); ++i) {
        // At full decimation a value is held for 31 samples, so the output may change only where i
        // is a multiple of 31.
        if (i % 31 != 0) {
            ASSERT_EQ(held.left[i - 1], held.left[i]) << i;
        }
    }
    Sh101Rig crushed;
    lofiRig(crushed, {0.0f, 1.0f, 1.0f});
    for (float v : crushed.left) {
        // Undoes the gain and the crush scale, which must leave whole numbers: 0.125 / 0.25 x 4 =
        // 2. The output levels are therefore 0.0625 apart.
        const float k = v / 0.25f * 4.0f; // out = (k/4) x 0.25 gain
        ASSERT_FLOAT_EQ(std::round(k), k);
    }
    Sh101Rig plain;
    lofiRig(plain, {0.0f, 0.0f, 0.3f});
    Sh101Rig off;
    off.set(Rows::kOutputVolume, 1.0f);
    off.noteOn(48);
    off.render(2048);
    // With both effects at 0 the stage must match the switched-off path bit for bit, even at a mix
    // of 0.3.
    EXPECT_EQ(off.left, plain.left);
    EXPECT_EQ(plain.left, plain.right);
    EXPECT_EQ(crushed.left, crushed.right);

    // A silent block past the DC tail clears the decimator.
    Sh101Rig silent;
    lofiRig(silent, {1.0f, 0.0f, 1.0f});
    // The counter has to be nonzero first, or finding 0 after the silence would prove nothing.
    EXPECT_NE(0.0f, silent.synth().getDecimatorCounter());
    silent.controller(120, 0, 0x40);
    silent.statusBits = 2;
    silent.render(48000 * 4);
    EXPECT_EQ(0.0f, silent.synth().getDecimatorCounter());
}

TEST(Sh101Mend, BrokenTempoAndPositionsKeepEveryLoopFinite) {
    for (double tempo : {0.0, -5.0, std::nan("")}) {
        Sh101Rig rig;
        // Written straight to the field so that zero, negative and NaN tempos reach the synth's
        // own calculations.
        rig.stream.tempo = tempo;
        rig.set(Rows::kVcaEnvTrig, 0.0f);
        rig.set(Rows::kLfoSync, 1.0f);
        rig.set(Rows::kStepSequencerClockSource, 1.0f);
        rig.synth().update(0x20, 0.0);
        EXPECT_GT(rig.synth().getLfo().increment, 0.0f);
        EXPECT_GE(rig.synth().getSequencer().stepLength, 16);
        rig.set(Rows::kArpeggiatorUp, 1.0f);
        rig.noteOn(60);
        rig.render(4096, 256);
        // Finite values alone aren't enough: the arpeggiator must still play notes at these
        // tempos.
        EXPECT_FALSE(rig.ons().empty());
    }
    Sh101Rig negative;
    negative.set(Rows::kStepSequencerClockSource, 1.0f);
    negative.set(Rows::kStepSequencerStepSpeed, 16.0f / 17.0f);
    negative.set(Rows::kStepSequencerNumPlaybackSteps, negative.normalised(Rows::kStepSequencerNumPlaybackSteps, 16));
    negative.set(Rows::kStepSequencerPlayback, 1.0f);
    negative.stream.songPosition = -2.5;
    negative.synth().update(0x04, 0.0);
    // C++ % keeps the sign, so -9 % 16 is -9; adding 16 and taking % again gives step 7. Without
    // this wrap a song position before 0 would index in front of the pattern.
    EXPECT_EQ(((-9 % 16) + 16) % 16, negative.synth().getSequencer().currentStep);
    negative.render(48000, 512);
    EXPECT_GE(negative.synth().getSequencer().currentStep, 0);
    EXPECT_LT(negative.synth().getSequencer().currentStep, 16);
}

} // namespace ZORV_TEST_FILE
