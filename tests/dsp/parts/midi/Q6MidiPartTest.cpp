/*
 * Checks which child parts a MIDI part passes events to and renders, and when it refuses them.
 * Where children are involved, the parts are inserted in order, the child counts set and the list
 * installed; only then are mute and solo set, since those flags are reached through the installed
 * slots. Events go in by the part's own processEvent, and recording parts show who received them
 * and how many frames they were given.
 */
#include "dsp/parts/midi/Q6MidiPart.h"

#include "tests/dsp/parts/midi/MidiPartTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::MidiPartRig;
using zorv::test::RecordingChildPart;

TEST(Q6MidiPartForwarding, MutedMidiChildPassesOnAndMutedInstrumentGetsNothing) {
    MidiPartRig rig;
    auto* part = new Q6MidiPart(&rig.patch, &rig.stream);
    rig.addSlot(part, kQ6CategoryMidiPart);
    auto* inner = new Q6MidiPart(&rig.patch, &rig.stream);
    rig.addSlot(inner, kQ6CategoryMidiPart);
    RecordingChildPart* below = rig.addRecorder(kQ6CategoryInstrument);
    RecordingChildPart* mutedInstrument = rig.addRecorder(kQ6CategoryInstrument);
    RecordingChildPart* playing = rig.addRecorder(kQ6CategoryInstrument);
    RecordingChildPart* outside = rig.addRecorder(kQ6CategoryInstrument);
    // A child count covers nested parts too: entries 1 to 4 belong to the outer part, and entry 2
    // also belongs to the inner part at 1. Entry 5 is left outside.
    rig.patch.setPartChildCount(0, 4);
    rig.patch.setPartChildCount(1, 1);
    rig.install();
    rig.slot(1)->mute = true;
    rig.slot(3)->mute = true;
    const MidiEventRecord on = MidiPartRig::note(0x10, 60, 100);
    EXPECT_TRUE(part->processEvent(&on));
    EXPECT_EQ(1u, below->events.size());
    EXPECT_TRUE(mutedInstrument->events.empty());
    EXPECT_EQ(1u, playing->events.size());
    EXPECT_TRUE(outside->events.empty()); // not a child of the part

    rig.render(*part, 64, 64); // direct children render; the inner part renders its own
    EXPECT_EQ(64, below->frames);
    EXPECT_EQ(64, playing->frames);
    EXPECT_EQ(0, outside->frames);
}

TEST(Q6MidiPartForwarding, UnderSoloOnlySoloedInstrumentsTakeEvents) {
    MidiPartRig rig;
    auto* part = new Q6MidiPart(&rig.patch, &rig.stream);
    rig.addSlot(part, kQ6CategoryMidiPart);
    RecordingChildPart* soloed = rig.addRecorder(kQ6CategoryInstrument);
    RecordingChildPart* other = rig.addRecorder(kQ6CategoryInstrument);
    rig.patch.setPartChildCount(0, 2);
    rig.install();
    rig.slot(1)->solo = true;
    rig.render(*part, 64, 64); // rendering the soloed child raises the patch's solo flag
    const MidiEventRecord on = MidiPartRig::note(0x10, 60, 100);
    part->processEvent(&on);
    EXPECT_EQ(1u, soloed->events.size());
    EXPECT_TRUE(other->events.empty());
}

TEST(Q6MidiPartForwarding, WithoutItsEntryThePartTakesNoEvents) {
    MidiPartRig rig;
    // No slot is inserted for this part, so the patch holds no entry for it, and both calls answer
    // false.
    Q6MidiPart part(&rig.patch, &rig.stream);
    const MidiEventRecord on = MidiPartRig::note(0x10, 60, 100);
    EXPECT_FALSE(part.processEvent(&on));
    EXPECT_FALSE(part.setProperty(fourCharCode("Q6pp"), nullptr, 0));
}

} // namespace ZORV_TEST_FILE
