#include "dsp/instruments/sh101/Sh101.h"

#include "tests/dsp/instruments/sh101/Sh101Fixture.h"
#include "tests/support/TestFileNamespace.h"

#include <gtest/gtest.h>

#include <vector>

namespace ZORV_TEST_FILE {

using namespace zorv::test::sh101;

// Sixteenth steps from the host clock: 6000 samples at 120 bpm and 48 kHz.
struct SequencerRig : Sh101Rig {
    explicit SequencerRig(bool transport = true) : Sh101Rig(48000.0f, transport) {
        set(Rows::kStepSequencerClockSource, 1.0f);
        set(Rows::kStepSequencerStepSpeed, 16.0f / 17.0f);
    }
    void pattern(const std::vector<int>& notes, int length) {
        for (size_t k = 0; k < notes.size(); ++k)
            set(Rows::kStepNote1 + static_cast<int>(k), normalised(Rows::kStepNote1, notes[k]));
        set(Rows::kStepSequencerNumPlaybackSteps, normalised(Rows::kStepSequencerNumPlaybackSteps, length));
    }
    void play() { set(Rows::kStepSequencerPlayback, 1.0f); }
};

TEST(Sh101Sequencer, RecordingAfterClearSetsTheLoopLength) {
    SequencerRig rig(false); // keys sound while the transport stands
    EXPECT_EQ(6000, rig.synth().getSequencer().stepLength);
    rig.set(Rows::kStepSequencerRecord, 1.0f);
    rig.set(Rows::kStepSequencerClear, 1.0f);
    for (int note : {60, 62, 64})
        rig.noteOn(note);
    rig.set(Rows::kStepSequencerRecord, 0.0f);
    EXPECT_EQ(3, rig.index(Rows::kStepSequencerNumPlaybackSteps));
    EXPECT_EQ(62, rig.index(Rows::kStepNote1 + 1));
    rig.stream.flagA = 1;
    rig.synth().update(0, 0.0); // the host tells of the transport between blocks
    rig.play();
    rig.render(24000);
    const auto ons = rig.ons();
    ASSERT_GE(ons.size(), 4u);
    const int expected[4] = {60, 62, 64, 60};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i], ons[static_cast<size_t>(i)].note);
        EXPECT_EQ(6000L * i, ons[static_cast<size_t>(i)].time);
    }
}

// prepare applies every stored row again (as after a preset load): a pattern button whose row
// still reads pressed must not clear, shift or overwrite the pattern then.
TEST(Sh101Sequencer, PrepareDoesNotPressThePatternButtonsAgain) {
    SequencerRig rig(false);
    rig.set(Rows::kStepSequencerRecord, 1.0f);
    rig.set(Rows::kStepSequencerClear, 1.0f); // stays "pressed"
    rig.set(Rows::kStepSequencerRecord, 0.0f);
    rig.pattern({65, 67, 69}, 3);
    rig.set(Rows::kStepSequencerTimeShiftLeft, 1.0f); // shifts once: 67, 69, 65
    rig.set(Rows::kStepSequencerTie, 1.0f);
    const int first = rig.index(Rows::kStepNote1);
    ASSERT_EQ(67, first);
    rig.instrument->prepare(&rig.stream);
    EXPECT_EQ(67, rig.index(Rows::kStepNote1));
    EXPECT_EQ(69, rig.index(Rows::kStepNote1 + 1));
    EXPECT_EQ(3, rig.index(Rows::kStepSequencerNumPlaybackSteps));
}

TEST(Sh101Sequencer, TiesLegatoStepsAndSwing) {
    SequencerRig tie;
    tie.pattern({60, Rows::kTieNote, Rows::kRestNote, Rows::kRestNote}, 4);
    tie.play();
    tie.render(24000);
    ASSERT_EQ(2u, tie.synth().log.size());
    EXPECT_EQ(0, tie.synth().log[0].time);
    EXPECT_FALSE(tie.synth().log[1].on);
    EXPECT_EQ(6000 + 5939, tie.synth().log[1].time); // the tie's gate point (gate 0.98999)

    SequencerRig legato;
    legato.pattern({60, 62, Rows::kRestNote}, 3);
    legato.set(Rows::kStepGate1, 1.0f);
    legato.play();
    legato.render(7000);
    ASSERT_GE(legato.synth().log.size(), 3u);
    EXPECT_TRUE(legato.synth().log[1].on); // the next note first ...
    EXPECT_EQ(62, legato.synth().log[1].note);
    EXPECT_FALSE(legato.synth().log[2].on); // ... then the deferred note-off, same sample
    EXPECT_EQ(60, legato.synth().log[2].note);
    EXPECT_EQ(6000, legato.synth().log[2].time);

    SequencerRig same;
    same.pattern({60, 60, Rows::kRestNote}, 3);
    same.set(Rows::kStepGate1, 1.0f);
    same.play();
    same.render(7000);
    ASSERT_EQ(2u, same.synth().log.size()); // two note-ons, no note-off between
    EXPECT_TRUE(same.synth().log[0].on && same.synth().log[1].on);

    SequencerRig swing;
    swing.pattern({60, 62, 64, 65}, 4);
    swing.set(Rows::kStepSequencerSwing, 1.0f);
    swing.play();
    swing.render(24000);
    const auto ons = swing.ons();
    ASSERT_GE(ons.size(), 4u);
    const long times[4] = {0, 9000, 12000, 21000};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(times[i], ons[static_cast<size_t>(i)].time) << i;
}

// A legato note before a rest ends at the rest, even when the keyboard transpose moved so that
// the rest's value plus the transposes names the sounding note (129 - 29 = 100).
TEST(Sh101Sequencer, ARestNeverContinuesALegatoNote) {
    SequencerRig rig;
    rig.pattern({100, Rows::kRestNote, 100}, 3);
    rig.set(Rows::kStepGate1, 1.0f);
    rig.play();
    rig.render(1024);
    EXPECT_TRUE(rig.noteOn(31)); // keyboard transpose -29 from now on
    rig.render(8000);
    const auto& log = rig.synth().log;
    ASSERT_GE(log.size(), 2u);
    EXPECT_TRUE(log[0].on);
    EXPECT_EQ(100, log[0].note);
    EXPECT_FALSE(log[1].on); // the deferred note-off, sent where the rest begins
    EXPECT_EQ(100, log[1].note);
    EXPECT_EQ(6000, log[1].time);
}

TEST(Sh101Sequencer, TransportRestartAndKeyboardTranspose) {
    SequencerRig stopped(false);
    stopped.pattern({60, 62}, 2);
    stopped.play();
    stopped.render(20000);
    EXPECT_TRUE(stopped.synth().log.empty());

    SequencerRig restart;
    restart.stream.songPosition = 3.25;
    restart.set(Rows::kStepNote1 + 16, restart.normalised(Rows::kStepNote1, 67));
    restart.play();
    restart.render(20000);
    const auto ons = restart.ons();
    ASSERT_FALSE(ons.empty());
    EXPECT_EQ(18000, ons[0].time);
    EXPECT_EQ(67, ons[0].note);

    SequencerRig keys;
    keys.pattern({60, Rows::kRestNote}, 2);
    keys.play();
    keys.render(1024);
    EXPECT_TRUE(keys.noteOn(62));
    EXPECT_EQ(2, keys.synth().getKeyboardTranspose());
    keys.render(12000);
    ASSERT_EQ(2u, keys.ons().size());
    EXPECT_EQ(62, keys.ons()[1].note);
    EXPECT_EQ(12000, keys.ons()[1].time);
    for (size_t i = 0; i < keys.synth().getActiveVoiceCount(); ++i) {
        if (!keys.synth().getActiveVoice(i)->released) {
            EXPECT_EQ(62, keys.synth().getActiveVoice(i)->note()); // the key itself never sounded
        }
    }
}

TEST(Sh101Sequencer, ArpeggiatorOffAndPatternRotation) {
    Sh101Rig arp;
    arp.set(Rows::kArpeggiatorUp, 1.0f);
    arp.noteOn(60);
    arp.render(512);
    ASSERT_EQ(1u, arp.synth().log.size());
    arp.set(Rows::kArpeggiatorUp, 0.0f);
    arp.render(512);
    ASSERT_EQ(2u, arp.synth().log.size());
    EXPECT_FALSE(arp.synth().log[1].on);
    EXPECT_EQ(512, arp.synth().log[1].time);
    // A switch-on is placed by the mode in force before it: after "Up" has run, switching
    // "Down" on starts at the lowest key, and "Down" then steps down from there.
    Sh101Rig order;
    order.set(Rows::kLfoSpeed, 1.0f); // steps of one 40 Hz LFO cycle, 1200 samples
    for (int note : {60, 64, 67})
        order.noteOn(note);
    order.set(Rows::kArpeggiatorUp, 1.0f);
    order.set(Rows::kArpeggiatorUp, 0.0f);
    order.set(Rows::kArpeggiatorDown, 1.0f);
    order.render(1300);
    const auto first = order.ons();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(60, first.back().note);
    // Switching the sequencer on switches the arpeggiator off, and back.
    arp.set(Rows::kArpeggiatorDown, 1.0f);
    arp.set(Rows::kStepSequencerPlayback, 1.0f);
    EXPECT_FLOAT_EQ(0.0f, arp.get(Rows::kArpeggiatorDown));
    arp.set(Rows::kArpeggiatorUpDown, 1.0f);
    EXPECT_FLOAT_EQ(0.0f, arp.get(Rows::kStepSequencerPlayback));

    SequencerRig shift;
    shift.pattern({16, 17, 19, 21, 30}, 4); // E1 F1 G1 A1, then step 5
    shift.set(Rows::kStepSequencerTimeShiftLeft, 1.0f);
    const int expected[5] = {17, 19, 21, 16, 30};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(expected[k], shift.index(Rows::kStepNote1 + k)) << k;
    shift.idleOnSecondThread();
    EXPECT_FLOAT_EQ(0.0f, shift.get(Rows::kStepSequencerTimeShiftLeft));
}

} // namespace ZORV_TEST_FILE
