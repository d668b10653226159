/*
 * Tests how a Q6Patch keeps its list of parts: editing it, finding entries, routing mute and solo
 * rows, handing new arrays to the audio thread and limiting voices. The list is flat, and the tree
 * lies in the child counts, each covering all descendants that follow an entry. Edits build a
 * pending array, process installs it, and idle frees what is no longer rendered. The tests play
 * all these threads from one, so the order of the process and idle calls is exact and part of what
 * is tested.
 */
#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/parts/voice/Q6VoiceManager.h"
#include "tests/dsp/parts/patch/Q6PatchTestModules.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::makeTestSlot;
using zorv::test::PatchTestModule;
using zorv::test::PatchVoiceUser;

namespace {

constexpr int kGroup = kQ6CategoryPatch;
constexpr int kMidi = kQ6CategoryMidiPart;
constexpr int kInstrument = kQ6CategoryInstrument;
constexpr int kEffect = kQ6CategoryEffect;

// Holds a patch together with the objects it is given by address. The stream, stream manager and
// voice manager are declared before the patch, so they are built first and destroyed last; moving
// the patch up would leave it with pointers to objects already gone.
struct PatchRig {
    PatchRig() : voices(64, 16), patch(nullptr, &stream, nullptr, &voices, &streams) {}
    // Appends parts of the given categories and child counts.
    void add(std::initializer_list<std::pair<int, int>> parts) {
        // Remembers where the new parts begin, so that add can also be called on a list that
        // already has entries. A failed ASSERT_TRUE below returns from add only; the calling test
        // goes on.
        const int first = patch.getPartCount();
        for (const auto& part : parts)
            ASSERT_TRUE(patch.insertSlot(patch.getPartCount(), makeTestSlot(&patch, part.first), nullptr));
        // Counts are set in a second pass because a count that reaches past the end of the list is
        // refused, and a group's children come after the group.
        int at = first;
        for (const auto& part : parts)
            patch.setPartChildCount(at++, part.second);
    }
    std::vector<int> childCounts() const {
        std::vector<int> counts;
        for (int i = 0; i < patch.getPartCount(); ++i)
            counts.push_back(patch.getPartChildCount(i));
        return counts;
    }
    xrStreamInfo stream;
    Q6StreamManager streams;
    Q6VoiceManager voices;
    Q6Patch patch;
};

// An owner that is not a patch, for which getOwningPatch must answer null.
struct Foreigner : xrDSP_Parent {};

// One flat tree: the categories in list order, the child counts before recomputeChildCounts, and
// those wanted after it.
struct TreeCase {
    std::vector<int> categories;
    std::vector<int> childCounts;
    std::vector<int> expected;
};

} // namespace

TEST(Q6PatchPartList, PartsFindTheirPatchThroughTheirOwner) {
    PatchRig rig;
    ASSERT_TRUE(rig.patch.insertPart(0, "Q6Part", "Box"));
    EXPECT_STREQ("Q6Part", rig.patch.getPartType(0));
    EXPECT_STREQ("Box", rig.patch.getPartName(0));
    Foreigner foreigner;
    PatchTestModule foreign(&foreigner, nullptr);
    PatchTestModule inside(&rig.patch, nullptr);
    // getOwningPatch is asked about an owner, not a part: a patch yields itself, while another
    // kind of owner or null yields nothing.
    EXPECT_EQ(&rig.patch, getOwningPatch(&rig.patch));
    EXPECT_EQ(nullptr, getOwningPatch(&foreigner));
    EXPECT_EQ(nullptr, getOwningPatch(nullptr));
    EXPECT_FALSE(rig.patch.insertPart(1, "NoSuchType", nullptr));
    EXPECT_EQ(1, rig.patch.getPartCount());
}

TEST(Q6PatchPartList, InsertingKeepsGroupsWhole) {
    PatchRig rig;
    rig.add({{kGroup, 2}, {kInstrument, 0}, {kEffect, 0}});
    // At partCount: appended, top-level.
    ASSERT_TRUE(rig.patch.insertSlot(3, makeTestSlot(&rig.patch, kEffect), nullptr));
    EXPECT_EQ((std::vector<int>{2, 0, 0, 0}), rig.childCounts());
    // At 0, before the group: the new part is top-level, the group keeps its two members.
    Q6PartSlot* first = makeTestSlot(&rig.patch, kInstrument);
    ASSERT_TRUE(rig.patch.insertSlot(0, first, "First"));
    EXPECT_EQ((std::vector<int>{0, 2, 0, 0, 0}), rig.childCounts());
    EXPECT_EQ(0, rig.patch.findPart(first->module));
    // The list has five entries by now, so 7 lies past the append position and −1 before the
    // start; neither call may change anything.
    EXPECT_FALSE(rig.patch.insertSlot(7, first, nullptr));
    EXPECT_FALSE(rig.patch.insertSlot(-1, first, nullptr));

    // After a MIDI part inside a group of 3: the group holds 4, the MIDI part the rest of it.
    PatchRig midi;
    midi.add({{kGroup, 3}, {kMidi, 2}, {kInstrument, 0}, {kInstrument, 0}, {kEffect, 0}});
    ASSERT_TRUE(midi.patch.insertSlot(2, makeTestSlot(&midi.patch, kInstrument), nullptr));
    EXPECT_EQ((std::vector<int>{4, 3, 0, 0, 0, 0}), midi.childCounts());
}

TEST(Q6PatchPartList, ChildCountsFollowTheTree) {
    // A MIDI part takes all that follows it up to the end of the enclosing group, or of the list.
    // In the second case the group of 2 covers indices 1 and 2, so the MIDI part at 1 gets one
    // child and index 3 stays outside. Group counts are kept but cut to the space there is: 9
    // becomes 1 when one part follows, and an inner 5 becomes 2 inside an outer group of 3.
    const TreeCase cases[] = {
        {{kMidi, kInstrument, kInstrument}, {0, 0, 0}, {2, 0, 0}},
        {{kGroup, kMidi, kInstrument, kInstrument}, {2, 0, 0, 0}, {2, 1, 0, 0}},
        {{kGroup, kInstrument}, {9, 0}, {1, 0}},
        {{kGroup, kGroup, kInstrument, kInstrument, kEffect}, {3, 5, 0, 0, 0}, {3, 2, 0, 0, 0}},
        {{kMidi, kGroup, kInstrument, kInstrument}, {0, 1, 0, 0}, {3, 1, 0, 0}},
        {{kEffect, kInstrument}, {1, 0}, {1, 0}}, // other categories keep theirs
    };
    for (const TreeCase& c : cases) {
        const int n = static_cast<int>(c.categories.size());
        Q6PartArray array(n);
        std::vector<Q6PartSlot> slots(c.categories.size());
        for (int i = 0; i < n; ++i) {
            slots[static_cast<size_t>(i)].init();
            slots[static_cast<size_t>(i)].category = c.categories[static_cast<size_t>(i)];
            array[i].slot = &slots[static_cast<size_t>(i)];
            // The slots belong to the local vector, so the array must not be marked as their
            // owner.
            array[i].owned = false;
            array[i].childCount = c.childCounts[static_cast<size_t>(i)];
        }
        array.recomputeChildCounts();
        std::vector<int> counts;
        for (int i = 0; i < n; ++i)
            counts.push_back(array[i].childCount);
        EXPECT_EQ(c.expected, counts);
    }
}

TEST(Q6PatchPartList, LookupsOutsideTheListAnswerNothing) {
    PatchRig rig;
    rig.add({{kInstrument, 0}, {kEffect, 0}});
    PatchTestModule stranger(nullptr, nullptr);
    EXPECT_EQ(-1, rig.patch.findPart(&stranger));
    EXPECT_EQ(nullptr, rig.patch.getPart(2));
    EXPECT_NE(nullptr, rig.patch.getPart(1));
    EXPECT_EQ(nullptr, rig.patch.getPartType(-1));
    // With two parts in the list, part 0 has room for one child at most; the call is ignored, not
    // cut down to 1.
    rig.patch.setPartChildCount(0, 2); // would pass the end
    EXPECT_EQ(0, rig.patch.getPartChildCount(0));
    rig.patch.setPartName(0, nullptr);
    EXPECT_EQ(nullptr, rig.patch.getPartName(0));
    EXPECT_FALSE(rig.patch.removePart(2));
}

TEST(Q6PatchPartList, MuteAndSoloRowsAddTheirRelativeAssignments) {
    PatchRig rig;
    rig.add({{kInstrument, 0}});
    // Replacing the slot made by add gives the test a pointer to the slot in use, so it can look
    // at its rows and flags directly.
    Q6PartSlot* slot = makeTestSlot(&rig.patch, kInstrument);
    ASSERT_TRUE(rig.patch.replaceSlot(0, slot));
    auto* module = static_cast<PatchTestModule*>(slot->module);
    rig.patch.setPartParameterByIndex(0, Q6Assignment::kMuteRow, 0.6f);
    EXPECT_TRUE(slot->mute);
    EXPECT_TRUE(module->muted);
    EXPECT_FLOAT_EQ(0.6f, rig.patch.getPartParameter(0, Q6Assignment::kMuteRow));

    Q6Assignment relative;
    relative.setMode(Q6Assignment::Relative);
    relative.setMaximum(0.8f); // bipolar (0.8 × 0.5) × 2 − 1 = −0.2
    slot->rows[slot->count].relativeAssignments = &relative;
    // The offset counts before the on/off decision: 0.6 − 0.2 = 0.4 switches mute off, although
    // the plain 0.6 switched it on above.
    rig.patch.setPartParameterByIndex(0, Q6Assignment::kMuteRow, 0.6f);
    EXPECT_FALSE(slot->mute);
    EXPECT_FALSE(module->muted);
    // The assignment is a local that dies before the rig, so the row must not keep its address.
    slot->rows[slot->count].relativeAssignments = nullptr;

    rig.patch.setPartParameterByIndex(0, Q6Assignment::kSoloRow, 1.0f);
    EXPECT_TRUE(slot->solo);
    // Module rows are clamped after the offsets; other numbers reach the module directly.
    slot->rows[1].relativeAssignments = &relative;
    // 0.1 − 0.2 = −0.1, which the module receives as 0. The row still stores the 0.1 that was set,
    // so the offset never builds up in the base value.
    rig.patch.setPartParameterByIndex(0, 1, 0.1f);
    EXPECT_EQ(0.0f, module->getParameter(1));
    EXPECT_FLOAT_EQ(0.1f, slot->rows[1].value);
    slot->rows[1].relativeAssignments = nullptr;
    rig.patch.setChildParameter(module, 2, 0.9f);
    EXPECT_FLOAT_EQ(0.9f, slot->rows[2].value);
    const xrParameterEntry* muteRow = rig.patch.getPartParameterInfo(0, Q6Assignment::kMuteRow);
    ASSERT_NE(nullptr, muteRow);
    EXPECT_STREQ("Mute/Bypass", muteRow->name);
}

TEST(Q6PatchPartList, MpeZonesAreExclusive) {
    PatchRig rig;
    rig.patch.setMpeZone(false, 5);
    EXPECT_EQ(5, rig.patch.getMpeLowerZone());
    // The flag selects the upper zone; giving it 3 members resets the lower zone from 5 to 0.
    rig.patch.setMpeZone(true, 3);
    EXPECT_EQ(0, rig.patch.getMpeLowerZone());
    EXPECT_EQ(3, rig.patch.getMpeUpperZone());
}

// Replacing twice before the audio thread runs drops the first new array unseen; the slot it
// replaced is still rendered through the installed array and is released only after the audio
// thread has moved on and the idle thread has freed what it retired.
TEST(Q6PatchPartList, ReplacedSlotsLiveUntilTheAudioThreadLetsGo) {
    PatchRig rig;
    rig.add({{kInstrument, 0}, {kInstrument, 0}});
    // Even with no frames, process installs the pending array; the checks below need an installed
    // one to hold on to.
    rig.patch.process(nullptr, nullptr, 0, nullptr, 0);
    const Q6PartArray* installed = rig.patch.getInstalledParts();
    ASSERT_NE(nullptr, installed);
    xrDSP* rendered = (*installed)[1].slot->module;
    // The counter is static and shared by the tests in this program, so only the difference from
    // here on means anything.
    const int before = PatchTestModule::released;
    ASSERT_TRUE(rig.patch.replaceSlot(1, makeTestSlot(&rig.patch, kInstrument)));
    ASSERT_TRUE(rig.patch.replaceSlot(1, makeTestSlot(&rig.patch, kInstrument)));
    ASSERT_TRUE(rig.patch.removePart(0));
    EXPECT_EQ(before, PatchTestModule::released);
    EXPECT_EQ(rendered, (*installed)[1].slot->module); // still whole
    // Idle alone must release nothing, because the old array is still the installed one until
    // process runs again.
    rig.patch.idle();
    EXPECT_EQ(before, PatchTestModule::released);
    rig.patch.process(nullptr, nullptr, 0, nullptr, 0);
    rig.patch.idle();
    // The replaced original, the unseen replacement and the removed first part.
    EXPECT_EQ(before + 3, PatchTestModule::released);
    EXPECT_EQ(1, rig.patch.getPartCount());
}

TEST(Q6PatchVoiceRegistry, MuteGroupsAndThePatchLimitStopVoices) {
    PatchRig rig;
    PatchVoiceUser user;
    user.attach(&rig.patch);
    // Mute group 2 may hold one voice, so the second start in it has to stop the first.
    rig.patch.setMuteGroupVoices(2, 1);
    Q6Voice* first = user.start(2, 0.5f);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(2, first->keyGroup);
    EXPECT_EQ(2.0f, first->priority); // priority base 1 + step 1
    Q6Voice* second = user.start(2, 0.5f);
    ASSERT_EQ(1u, user.stopped.size());
    EXPECT_EQ(first, user.stopped[0]);
    EXPECT_EQ(1, rig.patch.getActiveVoices());
    // Groups outside 1..8 are no group.
    Q6Voice* odd = user.start(9, 0.5f);
    EXPECT_EQ(0, odd->keyGroup);
    user.start(-1, 0.5f);
    EXPECT_EQ(1u, user.stopped.size());
    (void)second;

    PatchRig limited;
    PatchVoiceUser a;
    PatchVoiceUser b;
    a.attach(&limited.patch);
    b.attach(&limited.patch);
    limited.patch.setMaxVoices(2);
    Q6Voice* quiet = a.start(0, 0.1f);
    Q6Voice* loud = b.start(0, 0.9f);
    quiet->state = loud->state = 2;
    // Patch list newest first: loud (0.9), quiet (0.1 + 1.0): loud is the pick.
    b.start(0, 0.5f);
    // The lower score goes: 0.9 against 0.1 + 1.0 = 1.1, so the newer voice is stopped although it
    // is the louder one. The stop is reported to the user that started that voice, which here is
    // b.
    ASSERT_EQ(1u, b.stopped.size());
    EXPECT_EQ(loud, b.stopped[0]);
    EXPECT_TRUE(a.stopped.empty());
    // Three starts less one stop leave the limit of 2.
    EXPECT_EQ(2, limited.patch.getActiveVoices());
    a.releaseAllVoices();
    b.releaseAllVoices();
    EXPECT_EQ(0, limited.patch.getActiveVoices());
    // Once both users have released their voices the patch's list is empty, and its head must be
    // null rather than point at a released voice.
    EXPECT_EQ(nullptr, limited.patch.getVoices());
}

} // namespace ZORV_TEST_FILE
