#include "dsp/effects/pitch/Harmonizer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::LibraryTestParent;
using zorv::test::peakOf;
using zorv::test::pitchOf;
using zorv::test::StereoSignal;
using zorv::test::toneLevel;

using HarmonizerEvent = std::array<unsigned char, 20>;

HarmonizerEvent harmonizerEvent(unsigned char kind, unsigned char a, unsigned char b) {
    HarmonizerEvent e{};
    e[0] = kind;
    e[1] = a;
    e[2] = b;
    return e;
}

// The harmonizer in a patch with a voice pool, at 44.1 kHz.
struct HarmonizerRig : LibraryEffectRig<Harmonizer> {
    explicit HarmonizerRig(int block = 64)
        : LibraryEffectRig(44100.0f, block, 120.0, LibraryTestParent::Patch::WithVoices) {}
    bool send(unsigned char kind, unsigned char a, unsigned char b) {
        const HarmonizerEvent e = harmonizerEvent(kind, a, b);
        return effect.processEvent(e.data());
    }
    bool noteOn(int note) { return send(0x10, static_cast<unsigned char>(note), 127); }
};

double centsOff(double hz, double expected) {
    return 1200.0 * std::log2(hz / expected);
}

TEST(HarmonizerTest, ThruAtItsDefaultPassesNothingAndAtZeroDbPassesTheInput) {
    const StereoSignal in = StereoSignal::noise(4096, 0.5f, 7);
    HarmonizerRig rig;
    EXPECT_EQ(0.0f, peakOf(rig.run(in).left));
    rig.set(Harmonizer::kThru, 1.0f);
    rig.prepare();
    const StereoSignal out = rig.run(in, 64, 9);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
}

// A 220 Hz input: note 60 sounds at the input's pitch, 72 an octave up, 67 a fifth up, in
// blocks of 64 and of 512 at an offset. Before the first confident detection the period is
// rate / 1800; after it, the input's.
TEST(HarmonizerTest, NotesSoundAtTheirIntervalFromTheDetectedPitch) {
    const StereoSignal in = StereoSignal::sine(44100, 220.0, 0.5f, 44100.0);
    for (const auto& [note, hz] : std::vector<std::pair<int, double>>{{60, 220.0}, {72, 440.0}, {67, 329.63}})
        for (const auto& [block, offset] : std::vector<std::pair<int, int>>{{64, 0}, {512, 5}}) {
            HarmonizerRig rig(block);
            EXPECT_FLOAT_EQ(44100.0f / 1800.0f, rig.effect.getDetectedPeriod());
            ASSERT_TRUE(rig.noteOn(note));
            const StereoSignal out = rig.run(in, block, offset);
            EXPECT_NEAR(44100.0 / 220.0, rig.effect.getDetectedPeriod(), 1.0);
            const double measured = pitchOf(out.left, 22050, 16384, 44100.0);
            EXPECT_NEAR(0.0, centsOff(measured, hz), 10.0) << note << " block " << block << ": " << measured;
            EXPECT_GT(peakOf(out.left, 22050), 0.1f);
        }
}

// Absolute mode: each note at its own pitch, whatever the input's.
TEST(HarmonizerTest, AbsoluteModeSoundsEachNoteAtItsOwnPitch) {
    for (const auto& [input, note, hz] :
         std::vector<std::tuple<double, int, double>>{{220.0, 69, 440.0}, {330.0, 69, 440.0}, {220.0, 64, 329.63}}) {
        HarmonizerRig rig;
        rig.set(Harmonizer::kMode, 1.0f);
        ASSERT_TRUE(rig.noteOn(note));
        const StereoSignal out = rig.run(StereoSignal::sine(44100, input, 0.5f, 44100.0));
        const double measured = pitchOf(out.left, 22050, 16384, 44100.0);
        EXPECT_NEAR(0.0, centsOff(measured, hz), 10.0) << input << " note " << note << ": " << measured;
    }
}

TEST(HarmonizerTest, TestToneReplacesTheInputByA4kHzSine) {
    HarmonizerRig rig;
    rig.set(Harmonizer::kThru, 1.0f);
    rig.set(Harmonizer::kTest, 1.0f);
    rig.prepare();
    const StereoSignal out = rig.run(StereoSignal::noise(8192, 0.5f));
    EXPECT_NEAR(0.25, toneLevel(out.left, 0, 8192, 4000.0, 44100.0), 0.005);
    EXPECT_NEAR(0.25f, peakOf(out.right), 0.001f);
}

// Polyphonic keeps every note; off keeps the last one. Note-offs (0x80, 0x90) release their note
// only; controllers 120 and 123 release every voice, which fade out and are handed back.
TEST(HarmonizerTest, PolyphonyNoteOffsAndAllNotesOff) {
    const StereoSignal in = StereoSignal::sine(4410, 220.0, 0.5f, 44100.0);
    for (const auto& [poly, sounding] : std::vector<std::pair<float, int>>{{1.0f, 3}, {0.0f, 1}}) {
        HarmonizerRig rig;
        rig.set(Harmonizer::kPoly, poly);
        for (int note : {60, 64, 67})
            rig.noteOn(note);
        rig.run(in);
        EXPECT_EQ(sounding, rig.effect.getSoundingVoices()) << poly;
        EXPECT_EQ(sounding, rig.effect.getNumVoices()) << poly;
    }
    for (const int controller : {120, 123}) {
        HarmonizerRig rig;
        rig.set(Harmonizer::kPoly, 1.0f);
        for (int note : {60, 64, 67})
            rig.noteOn(note);
        rig.run(in);
        EXPECT_TRUE(rig.send(0x80, 64, 0));
        EXPECT_TRUE(rig.send(0x90, 67, 0));
        EXPECT_EQ(1, rig.effect.getSoundingVoices());
        EXPECT_TRUE(rig.send(0xB0, 7, 100));
        EXPECT_EQ(1, rig.effect.getSoundingVoices());
        EXPECT_TRUE(rig.send(0xB0, static_cast<unsigned char>(controller), 0));
        EXPECT_EQ(0, rig.effect.getSoundingVoices());
        const StereoSignal out = rig.run(in);
        EXPECT_EQ(0, rig.effect.getNumVoices()) << controller;
        EXPECT_EQ(0.0f, peakOf(out.left, 2205)) << controller;
    }
}

// A note-on with a velocity starts a voice in either form (0x10 as the patch sends it, 0x90 as
// MIDI); each note-off form (0x20, 0x80, 0x90 at velocity 0) releases it.
TEST(HarmonizerTest, EveryNoteFormStartsAndReleases) {
    const StereoSignal in = StereoSignal::sine(4410, 220.0, 0.5f, 44100.0);
    for (const unsigned char on : {0x10, 0x90})
        for (const unsigned char off : {0x20, 0x80, 0x90}) {
            HarmonizerRig rig;
            EXPECT_TRUE(rig.send(on, 60, 100));
            rig.run(in);
            EXPECT_EQ(1, rig.effect.getSoundingVoices()) << static_cast<int>(on);
            EXPECT_TRUE(rig.send(off, 60, 0));
            EXPECT_EQ(0, rig.effect.getSoundingVoices()) << static_cast<int>(on) << " " << static_cast<int>(off);
        }
}

TEST(HarmonizerTest, RecordKindsAnsweredAndUnhandled) {
    HarmonizerRig rig;
    for (const auto& [kind, handled] : std::vector<std::pair<unsigned char, bool>>{{0x10, true},
                                                                                   {0x30, true},
                                                                                   {0x80, true},
                                                                                   {0x90, true},
                                                                                   {0xB0, true},
                                                                                   {0x20, true},
                                                                                   {0x11, false},
                                                                                   {0xB1, false},
                                                                                   {0x40, true},
                                                                                   {0x70, false},
                                                                                   {0xC0, false}})
        EXPECT_EQ(handled, rig.send(kind, 60, 100)) << static_cast<int>(kind);
    EXPECT_FALSE(rig.effect.processEvent(nullptr));
}

// Without a voice pool (a patch without one, or no patch) notes are taken and play nothing.
TEST(HarmonizerTest, WithoutAVoicePoolNotesPlayNothing) {
    LibraryEffectRig<Harmonizer> rig(44100.0f, 64, 120.0, LibraryTestParent::Patch::WithBuses);
    const HarmonizerEvent e = harmonizerEvent(0x10, 60, 127);
    EXPECT_TRUE(rig.effect.processEvent(e.data()));
    EXPECT_EQ(0.0f, peakOf(rig.run(StereoSignal::sine(4410, 220.0, 0.5f, 44100.0)).left));
}

// A bend of +1 with an up range of 12 raises the voice an octave.
TEST(HarmonizerTest, PitchBendScalesTheGrainRate) {
    HarmonizerRig rig;
    rig.noteOn(60);
    HarmonizerEvent bend = harmonizerEvent(0x30, 12, 2);
    const float amount = 1.0f;
    std::memcpy(bend.data() + 8, &amount, sizeof amount);
    ASSERT_TRUE(rig.effect.processEvent(bend.data()));
    const StereoSignal out = rig.run(StereoSignal::sine(44100, 220.0, 0.5f, 44100.0));
    EXPECT_NEAR(0.0, centsOff(pitchOf(out.left, 22050, 16384, 44100.0), 440.0), 10.0);
}

// The highest note bent up over a high input asks for more than one grain per sample: the grain
// rate is held at one a sample and the output stays bounded.
TEST(HarmonizerTest, ExtremeGrainRatesStayBounded) {
    HarmonizerRig rig;
    rig.noteOn(127);
    HarmonizerEvent bend = harmonizerEvent(0x30, 24, 2);
    const float amount = 1.0f;
    std::memcpy(bend.data() + 8, &amount, sizeof amount);
    rig.effect.processEvent(bend.data());
    const StereoSignal out = rig.run(StereoSignal::sine(22050, 1500.0, 0.5f, 44100.0));
    for (const float x : out.left)
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_LT(peakOf(out.left), 4.0f);
}

} // namespace ZORV_TEST_FILE
