// The MIDI pad player: parameters and texts, the named outputs, triggers in the three modes,
// the event test (filter, hold, toggle, aftertouch, remap), learning, loaded states, the
// keyboard's pad query, the script members, and the audio-thread hand-over.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/model/PluginEvents.h"
#include "engine/modules/midiplayers/MidiPadPlayer.h"
#include "tests/engine/modules/midiplayers/MidiPlayerTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Midi::MidiPadPlayer;
using namespace zorv::test;
using NoteToUi = std::tuple<int, int, int, bool>;

// A fake instrument whose hub is the engine's (pad queries and learn notices live there).
struct PadInstrument : FakeInstrument {
    // Replaces the hub the base class made, before the fixture's pad is constructed with this
    // instrument.
    PadInstrument() { events = std::make_unique<Dvk::PluginEvents>(instance.get()); }
    // The downcast is valid because the constructor stored a PluginEvents in the base's pointer.
    Dvk::PluginEvents& hub() { return *static_cast<Dvk::PluginEvents*>(events.get()); }
};

struct MidiPadPlayerTest : ::testing::Test {
    ScopedMainThread mainThread;
    PadInstrument instrument;
    // Held by pointer so that a test can destroy the pad while work it queued is still pending.
    std::unique_ptr<MidiPadPlayer> pad = std::make_unique<MidiPadPlayer>(&instrument, "Pad");
    std::vector<NoteToUi> uiNotes;
    std::vector<std::string> learned;
    // Declared last and so destroyed first, before the vectors its callbacks write to and the
    // instrument whose events they listen to.
    Halvern::ScopedCallbacksHolder listeners;

    void SetUp() override {
        startPlayer(*pad);
        listeners.addCallback(instrument.events->uiNoteOn, [this](uint8_t n, uint8_t v, uint8_t c, bool host) {
            uiNotes.emplace_back(n, v, c, host);
        });
        listeners.addCallback(instrument.hub().padLearned, [this](const std::string& uid) { learned.push_back(uid); });
    }
    void TearDown() override {
        // The pad is null here once the last test has stopped and reset it.
        if (pad)
            pad->stop();
    }
    // setParameter stores the value; dispatching then lets the pad react to the change, for
    // example by playing its trigger. Tests that need just the stored value call setParameter
    // alone.
    void set(int32_t index, float value) {
        pad->setParameter(index, value);
        pad->dispatchParameterChanges();
    }
    // Passes the event through a rack holding the pad; the event as it left.
    bool pass(VstMidiEvent& event) {
        // The rack lasts for one call, but hold, toggle and aftertouch live in the pad and carry
        // over to the next call.
        Dvk::DvkMidiPlayersStack rack(&instrument, nullptr);
        rack.addPlugin(pad.get(), false);
        const bool passed = rack.passEvent(event, 0, nullptr);
        return passed;
    }
    // Lets tests pass a temporary. Inside, the named event is an lvalue, so this calls the
    // overload above and does not recurse; any rewritten bytes are lost with the temporary.
    bool pass(VstMidiEvent&& event) { return pass(event); }
    void drainMain() { instrument.instance->toMain.drain(); }
};

TEST_F(MidiPadPlayerTest, ParametersTextsAndStoredValues) {
    EXPECT_EQ(pad->getTypeId(), "@MidiPadPlayer");
    EXPECT_EQ(pad->getDisplayName(), "Midi Pad");
    EXPECT_EQ(pad->getNumParameters(), 13);
    // The expected text comes from the pad's own formatter, so the table does not depend on how
    // notes are spelled.
    std::string note64;
    pad->formatMidiNote(64, note64);
    EXPECT_EQ(pad->getTriggerNote(), 64);
    struct Case {
        int32_t index;
        float value;
        std::string text;
    };
    // Note values round to the nearest of 0 to 127: 0.5 x 127 = 63.5 gives 64. A switch at exactly
    // 0.5 still reads "Off", and 0.6 reads "On".
    const Case cases[] = {
        {MidiPadPlayer::kNote, 0.5f, note64},          {MidiPadPlayer::kOutputNote, 0.5f, note64},
        {MidiPadPlayer::kTrigger, 100.0f / 127.0f, "100"}, {MidiPadPlayer::kFilterEnabled, 0.5f, "Off"},
        {MidiPadPlayer::kLearn, 0.6f, "On"},           {MidiPadPlayer::kMode, 0.0f, "Top+Automate"},
        {MidiPadPlayer::kMode, 0.5f, "Top"},           {MidiPadPlayer::kMode, 1.0f, "Downstream"},
        {MidiPadPlayer::kRemapEnabled, 1.0f, "On"},    {MidiPadPlayer::kRemapLearn, 0.0f, "Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(pad->getParameterDisplay(c.index, c.value), c.text);
    }
    EXPECT_EQ(pad->getParameterName(MidiPadPlayer::kRemapLearn), "Remap Learn");
    EXPECT_EQ(pad->getParameterDefault(MidiPadPlayer::kNote), 0.5f);
    // Notes are stored in steps: 0.3 x 127 = 38.1 becomes 38 / 127. The mode snaps to 0, 0.5 or 1,
    // so 0.3 lands on 0.5, while the trigger keeps its raw value.
    pad->setParameter(MidiPadPlayer::kNote, 0.3f);
    EXPECT_FLOAT_EQ(pad->getParameter(MidiPadPlayer::kNote), 38.0f / 127.0f);
    pad->setParameter(MidiPadPlayer::kMode, 0.3f);
    EXPECT_EQ(pad->getParameter(MidiPadPlayer::kMode), 0.5f);
    pad->setParameter(MidiPadPlayer::kTrigger, 0.3f);
    EXPECT_EQ(pad->getParameter(MidiPadPlayer::kTrigger), 0.3f);
}

TEST_F(MidiPadPlayerTest, NamedOutputs) {
    EXPECT_EQ(pad->getNumQmodOutputs(), 3);
    EXPECT_EQ(pad->getQmodName(0), "Hold");
    EXPECT_EQ(pad->getQmodName(2), "Aftertouch");
    // Indices -1 and 3 lie outside the three outputs and read as 0.
    for (int32_t i : {-1, 0, 1, 2, 3})
        EXPECT_EQ(pad->getQmodValue(i), 0.0f) << i;
    // Written values are clamped to 0..1: 1.5 becomes 1 and -0.25 becomes 0. Writes to indices
    // that do not exist are ignored.
    pad->setQmodValue(1, 1.5f);
    EXPECT_EQ(pad->getQmodValue(1), 1.0f);
    pad->setQmodValue(1, -0.25f);
    EXPECT_EQ(pad->getQmodValue(1), 0.0f);
    pad->setQmodValue(7, 0.5f);
    pad->setQmodValue(-1, 0.5f);
    EXPECT_EQ(pad->getQmodValue(7), 0.0f);

    // addOutput returns the new output's index, counted from 0, and its second argument is the
    // starting value.
    Dvk::DvkQmodSource bare;
    EXPECT_EQ(bare.addOutput("a", 0.25f), 0);
    EXPECT_EQ(bare.addOutput("b", 0.0f), 1);
    EXPECT_EQ(bare.getQmodValue(0), 0.25f);
}

TEST_F(MidiPadPlayerTest, DownstreamTriggerSchedulesTheNoteOnChanges) {
    set(MidiPadPlayer::kMode, 1.0f);
    set(MidiPadPlayer::kTrigger, 100.0f / 127.0f);
    // The trigger value becomes the velocity, 100 / 127 giving 100, and the note is the default
    // 64.
    ASSERT_EQ(pad->getNumEvents(), 1);
    const VstMidiEvent* event = pad->peek();
    EXPECT_EQ(Halvern::midiByte(*event, 0), 0x90);
    EXPECT_EQ(Halvern::midiByte(*event, 1), 64);
    EXPECT_EQ(Halvern::midiByte(*event, 2), 100);
    EXPECT_EQ(event->deltaFrames, 0);
    set(MidiPadPlayer::kTrigger, 100.0f / 127.0f);  // the same value: nothing
    EXPECT_EQ(pad->getNumEvents(), 1);
    set(MidiPadPlayer::kTrigger, 0.0f);
    // Going back to 0 is a change too and queues an event with velocity 0 behind the first; pop
    // then exposes it.
    ASSERT_EQ(pad->getNumEvents(), 2);
    pad->pop();
    EXPECT_EQ(Halvern::midiByte(*pad->peek(), 2), 0);
    // Remapped, the trigger plays the output note.
    set(MidiPadPlayer::kRemapEnabled, 1.0f);
    set(MidiPadPlayer::kOutputNote, 72.0f / 127.0f);
    set(MidiPadPlayer::kTrigger, 1.0f);
    // The velocity 0 event is still at the front, so it must go before the remapped one can be
    // seen.
    pad->pop();
    EXPECT_EQ(Halvern::midiByte(*pad->peek(), 1), 72);
    EXPECT_TRUE(uiNotes.empty());
}

TEST_F(MidiPadPlayerTest, TopModesReachTheInterfaceOnTheMainThreadLater) {
    set(MidiPadPlayer::kTrigger, 100.0f / 127.0f);  // mode 0: "Top+Automate"
    EXPECT_TRUE(uiNotes.empty());  // always queued, even from the main thread
    drainMain();
    set(MidiPadPlayer::kMode, 0.5f);  // "Top"
    // Triggering from a second thread must give the same delivery through the main-thread queue.
    // The join ends its work before the drain.
    std::thread([&] { set(MidiPadPlayer::kTrigger, 20.0f / 127.0f); }).join();
    drainMain();
    // The last field follows the mode, true for "Top+Automate" and false for "Top". Neither mode
    // schedules an event for the players downstream.
    EXPECT_EQ(uiNotes, (std::vector<NoteToUi>{{64, 100, 255, true}, {64, 20, 255, false}}));
    EXPECT_EQ(pad->getNumEvents(), 0);
}

TEST_F(MidiPadPlayerTest, FilterHoldToggleAndAftertouch) {
    set(MidiPadPlayer::kNote, 60.0f / 127.0f);
    EXPECT_TRUE(pass(noteOnEvent(62)));
    set(MidiPadPlayer::kFilterEnabled, 1.0f);
    // The filter stops note-ons of other notes; their note-offs and controller events still pass,
    // and the blocked note leaves hold at 0.
    EXPECT_FALSE(pass(noteOnEvent(62)));
    EXPECT_TRUE(pass(noteOffEvent(62)));
    EXPECT_TRUE(pass(midiEvent(0xB0, 7, 1)));
    EXPECT_EQ(pad->getQmodValue(MidiPadPlayer::kHold), 0.0f);

    EXPECT_TRUE(pass(noteOnEvent(60)));
    EXPECT_EQ(pad->getQmodValue(MidiPadPlayer::kHold), 1.0f);
    // Toggle flips on each note-on of the pad's note, here 0 to 1, and the note-off below clears
    // hold alone. The next note-on therefore brings toggle back to 0 while hold rises again.
    EXPECT_EQ(pad->getQmodValue(MidiPadPlayer::kToggle), 1.0f);
    EXPECT_TRUE(pass(midiEvent(0xA0, 60, 127)));
    EXPECT_EQ(pad->getQmodValue(MidiPadPlayer::kAftertouch), 1.0f);
    EXPECT_TRUE(pass(midiEvent(0xA0, 61, 0)));  // another note's pressure: unchanged
    EXPECT_EQ(pad->getQmodValue(MidiPadPlayer::kAftertouch), 1.0f);
    EXPECT_TRUE(pass(noteOffEvent(60)));
    EXPECT_EQ(pad->getQmodValue(MidiPadPlayer::kHold), 0.0f);
    EXPECT_TRUE(pass(noteOnEvent(60, 0)));  // velocity 0 takes the note-on path too
    EXPECT_EQ(pad->getQmodValue(MidiPadPlayer::kToggle), 0.0f);
    EXPECT_EQ(pad->getQmodValue(MidiPadPlayer::kHold), 1.0f);
}

TEST_F(MidiPadPlayerTest, RemapRewritesThePadsNote) {
    set(MidiPadPlayer::kRemapEnabled, 1.0f);
    set(MidiPadPlayer::kOutputNote, 72.0f / 127.0f);
    // The loop variable is a copy that the pad rewrites in place, so its note byte is read after
    // the pass.
    for (VstMidiEvent event : {noteOnEvent(64), noteOffEvent(64), midiEvent(0xA0, 64, 64)}) {
        EXPECT_TRUE(pass(event));
        EXPECT_EQ(Halvern::midiByte(event, 1), 72);
    }
    // Pressure is matched on the incoming note 64, not on the output note 72, so it still reaches
    // the aftertouch output.
    EXPECT_NEAR(pad->getQmodValue(MidiPadPlayer::kAftertouch), 64.0f / 127.0f, 1e-6f);
    VstMidiEvent other = noteOnEvent(65);
    EXPECT_TRUE(pass(other));
    EXPECT_EQ(Halvern::midiByte(other, 1), 65);
}

TEST_F(MidiPadPlayerTest, LearnAndRemapLearn) {
    set(MidiPadPlayer::kLearn, 1.0f);
    VstMidiEvent event = noteOnEvent(50);
    // Off the main thread the learned notice is queued, so the list stays empty until the drain.
    // Learning passes the event on unchanged.
    std::thread([&] { EXPECT_TRUE(pass(event)); }).join();
    EXPECT_EQ(Halvern::midiByte(event, 1), 50);
    EXPECT_TRUE(learned.empty());
    drainMain();
    EXPECT_EQ(learned, (std::vector<std::string>{"Pad"}));
    EXPECT_FLOAT_EQ(pad->getParameter(MidiPadPlayer::kNote), 50.0f / 127.0f);
    EXPECT_EQ(pad->getParameter(MidiPadPlayer::kLearn), 1.0f);  // learning goes on
    EXPECT_TRUE(pass(noteOnEvent(52)));  // on the main thread the notice comes at once
    EXPECT_EQ(learned.size(), 2u);
    EXPECT_EQ(pad->getQmodValue(MidiPadPlayer::kToggle), 0.0f);  // learning notes are not played

    set(MidiPadPlayer::kLearn, 0.0f);
    set(MidiPadPlayer::kRemapLearn, 1.0f);
    // Unlike plain learning, remap learning takes one note, switches itself off and raises no
    // learned notice.
    EXPECT_TRUE(pass(noteOnEvent(40)));
    EXPECT_FLOAT_EQ(pad->getParameter(MidiPadPlayer::kOutputNote), 40.0f / 127.0f);
    EXPECT_EQ(pad->getParameter(MidiPadPlayer::kRemapLearn), 0.0f);
    EXPECT_EQ(learned.size(), 2u);
}

TEST_F(MidiPadPlayerTest, ALoadedStateSwitchesBothLearnModesOff) {
    pad->setParameter(MidiPadPlayer::kLearn, 1.0f);
    pad->setParameter(MidiPadPlayer::kRemapLearn, 1.0f);
    picojson::value state;
    pad->getProgramState(state, true);
    MidiPadPlayer other(&instrument, "Other");
    ASSERT_TRUE(other.setProgramState(state, true));
    EXPECT_EQ(other.getParameter(MidiPadPlayer::kLearn), 0.0f);
    EXPECT_EQ(other.getParameter(MidiPadPlayer::kRemapLearn), 0.0f);
    // Loading into the pad that had learning on shows that the load itself switches it off, not
    // just that a new pad starts that way.
    ASSERT_TRUE(pad->setProgramState(state, true));
    EXPECT_EQ(pad->getParameter(MidiPadPlayer::kLearn), 0.0f);
}

TEST_F(MidiPadPlayerTest, FindPadByNoteAndScriptMembers) {
    std::string answer;
    instrument.hub().findPadByNote.raise(64, answer);
    EXPECT_EQ(answer, "Pad");
    // A pad whose note differs leaves the answer untouched, so the earlier "Pad" has to be cleared
    // first.
    answer.clear();
    instrument.hub().findPadByNote.raise(65, answer);
    EXPECT_EQ(answer, "");

    pad->setTriggerNote(65);
    EXPECT_EQ(pad->getTriggerNote(), 65);
    instrument.hub().findPadByNote.raise(65, answer);
    EXPECT_EQ(answer, "Pad");
    pad->setTriggerNote(127);
    EXPECT_EQ(pad->getParameter(MidiPadPlayer::kNote), 1.0f);
    // The script call takes a velocity from 0 to 127 and stores it as a fraction, 100 as 100 /
    // 127.
    pad->trigger(100);
    EXPECT_FLOAT_EQ(pad->getParameter(MidiPadPlayer::kTrigger), 100.0f / 127.0f);
    // Script writes are clamped like setQmodValue: 2 becomes 1.
    pad->scriptSetQmodValue(2, 2.0f);
    EXPECT_EQ(pad->scriptGetQmodValue(2), 1.0f);
}

TEST_F(MidiPadPlayerTest, AudioThreadPathsAllocateNothingAndWorkForARemovedPadIsDropped) {
    set(MidiPadPlayer::kLearn, 1.0f);
    std::thread([&] {
        Dvk::DvkMidiPlayersStack rack(&instrument, nullptr);
        rack.addPlugin(pad.get(), false);
        {
            // The count starts after the rack is built, so its setup is left out. It covers
            // learning a note and firing the trigger, both of which hand work to the main thread.
            ScopedAllocationCounter counter;
            VstMidiEvent on = noteOnEvent(64);
            rack.passEvent(on, 0, nullptr);
            pad->setParameter(MidiPadPlayer::kTrigger, 0.5f);
            pad->dispatchParameterChanges();
            EXPECT_EQ(counter.count(), 0u);
        }
    }).join();
    // The pad is destroyed before the queue is drained, so both notices are still waiting when
    // their sender is gone. They must be dropped, and neither list may grow.
    pad->stop();
    pad.reset();
    drainMain();  // a queued notice for the gone pad must not touch it (ASan)
    EXPECT_TRUE(learned.empty());
    EXPECT_TRUE(uiNotes.empty());
}

} // namespace

} // namespace ZORV_TEST_FILE
