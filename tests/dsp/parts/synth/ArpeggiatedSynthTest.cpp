// The glue the classic synths share (ArpeggiatedSynth): keys through the arpeggiator, its steps,
// the sustain pedal on the hold row and the momentary buttons, the same on SH101, J106 and
// OBSynth.
#include "dsp/instruments/j106/J106.h"
#include "dsp/instruments/obsynth/OBSynth.h"
#include "dsp/instruments/sh101/Sh101.h"

#include "dsp/core/base/Q6Random.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::J106::J106;
using Vantor::Q6Z::OBSynth::OBSynth;
using Vantor::Q6Z::SH101::Sh101;
namespace ObRows = Vantor::Q6Z::OBSynth::OBSynthRows;
namespace ShRows = Vantor::Q6Z::SH101::Sh101Rows;

// Logs the note-ons the arpeggiator hands back, with their time in samples since the rig started.
template <class Synth>
class Logging : public Synth {
public:
    using Synth::Synth;
    void noteOn(int note, int velocity, int offset, float value) noexcept override {
        if (ons.size() < ons.capacity())
            ons.push_back({note, blockStart + offset});
        Synth::noteOn(note, velocity, offset, value);
    }
    void beginBlock(int frames) noexcept override {
        Synth::beginBlock(frames);
        blockStart += frames;
    }
    struct On {
        int note;
        long time;
    };
    std::vector<On> ons = [] {
        std::vector<On> v;
        v.reserve(1024);
        return v;
    }();
    long blockStart = 0;
};

// What differs between the synths: how the arpeggiator plays upwards, the hold row and the buttons.
struct Setup {
    int arpRow;  // switched on
    int modeRow; // -1: arpRow selects the mode itself
    int upIndex; // the mode row's index of "Up"
    int holdRow;
    std::vector<int> buttons;
    int rateRow = -1; // set to its fastest (SH101: the LFO clocks the arpeggiator)
};

// 48 kHz, 120 bpm, transport stopped (so that a SH101 key is never a sequencer transpose).
template <class Synth>
struct GlueRig : zorv::test::InstrumentRig<Logging<Synth>> {
    GlueRig() : zorv::test::InstrumentRig<Logging<Synth>>(48000.0f) {
        Vantor::Q6Z::fastRandomSetState(4242);
        this->stream.setTempo(120.0);
        this->instrument->prepare(&this->stream);
    }
    Logging<Synth>& synth() { return *this->instrument; }
    void set(int row, float v) { this->instrument->setParameter(row, v); }
    float get(int row) { return this->instrument->getParameter(row); }
    void arpeggiateUp(const Setup& s) {
        set(s.arpRow, 1.0f);
        if (s.rateRow >= 0)
            set(s.rateRow, 1.0f);
        if (s.modeRow >= 0)
            set(s.modeRow, this->instrument->getParameterInfo(s.modeRow)->type->indexToNormalised(s.upIndex));
    }
};

template <class Synth>
void keysPlayThroughTheArpeggiatorUpwards(const Setup& s, const char* name) {
    SCOPED_TRACE(name);
    GlueRig<Synth> rig;
    // Off: a key reaches the voices and the arpeggiator lists it all the same.
    EXPECT_TRUE(rig.noteOn(60));
    rig.render(64);
    EXPECT_EQ(1u, rig.synth().getActiveVoiceCount());
    EXPECT_EQ(1, rig.synth().getArp().getNoteCount());
    rig.noteOff(60, 0, 0x20);
    rig.render(64);

    // On: the keys go to the arpeggiator only; its clock plays them in rising order from the first
    // key, a step apart.
    rig.arpeggiateUp(s);
    ASSERT_TRUE(rig.synth().isArpeggiatorOn());
    rig.synth().ons.clear();
    for (int note : {60, 67, 64})
        EXPECT_TRUE(rig.noteOn(note));
    EXPECT_EQ(3, rig.synth().getArp().getNoteCount());
    rig.render(48000, 256);
    const auto& ons = rig.synth().ons;
    ASSERT_GE(ons.size(), 4u);
    EXPECT_EQ(60, ons[0].note);
    EXPECT_EQ(64, ons[1].note);
    EXPECT_EQ(67, ons[2].note);
    const long step = ons[1].time - ons[0].time;
    EXPECT_GT(step, 0);
    EXPECT_EQ(step, ons[2].time - ons[1].time);
    EXPECT_EQ(step, ons[3].time - ons[2].time);

    // A key-up is the arpeggiator's too; velocity 0 counts as one.
    EXPECT_TRUE(rig.noteOff(64, 0, 0x20));
    EXPECT_TRUE(rig.send(zorv::test::EventRecordBuilder::note(0x90, 67, 0)));
    EXPECT_EQ(1, rig.synth().getArp().getNoteCount());
}

template <class Synth>
void pedalLatchesAndButtonsSpringBack(const Setup& s, const char* name) {
    SCOPED_TRACE(name);
    GlueRig<Synth> rig;
    rig.arpeggiateUp(s);
    rig.controller(64, 127, 0x40);
    rig.render(64);
    EXPECT_EQ(1.0f, rig.get(s.holdRow));
    EXPECT_TRUE(rig.synth().getArp().getHold());
    rig.noteOn(60);
    rig.render(4800); // past the window in which further keys join the chord
    rig.noteOff(60, 0, 0x20);
    EXPECT_EQ(1, rig.synth().getArp().getNoteCount()); // latched
    rig.controller(64, 0, 0x40);
    rig.render(64);
    EXPECT_EQ(0.0f, rig.get(s.holdRow));
    EXPECT_EQ(0, rig.synth().getArp().getNoteCount());

    for (int row : s.buttons)
        rig.set(row, 1.0f);
    rig.idleOnSecondThread();
    for (int row : s.buttons)
        EXPECT_EQ(0.0f, rig.get(row)) << "row " << row;
}

const Setup kSh101{ShRows::kArpeggiatorUp,
                   -1,
                   0,
                   ShRows::kArpeggiatorHold,
                   {ShRows::kStepSequencerTie, ShRows::kStepSequencerRest, ShRows::kStepSequencerClear,
                    ShRows::kStepSequencerTimeShiftLeft, ShRows::kStepSequencerTimeShiftRight},
                   ShRows::kLfoSpeed};
const Setup kJ106{J106::kArpeggiatorOnOff, J106::kArpeggiatorMode, 1, J106::kArpeggiatorHold, {J106::kChordModeRecord}};
const Setup kObSynth{ObRows::kArpeggiatorOn,
                     ObRows::kArpeggiatorPlayMode,
                     1,
                     ObRows::kArpeggiatorHold,
                     {ObRows::kStepSequencerTie, ObRows::kStepSequencerRest, ObRows::kStepSequencerClear,
                      ObRows::kStepSequencerTimeShiftLeft, ObRows::kStepSequencerTimeShiftRight}};

TEST(ArpeggiatedSynth, KeysPlayThroughTheArpeggiatorUpwards) {
    keysPlayThroughTheArpeggiatorUpwards<Sh101>(kSh101, "SH101");
    keysPlayThroughTheArpeggiatorUpwards<J106>(kJ106, "J106");
    keysPlayThroughTheArpeggiatorUpwards<OBSynth>(kObSynth, "OBSynth");
}

TEST(ArpeggiatedSynth, PedalLatchesTheHeldKeysAndButtonsSpringBack) {
    pedalLatchesAndButtonsSpringBack<Sh101>(kSh101, "SH101");
    pedalLatchesAndButtonsSpringBack<J106>(kJ106, "J106");
    pedalLatchesAndButtonsSpringBack<OBSynth>(kObSynth, "OBSynth");
}

} // namespace ZORV_TEST_FILE
