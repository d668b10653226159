/*
 * Checks how a patch binds its sources, such as controllers, smart knobs and keyswitches, to
 * parameters of its parts or of itself. Each test builds a rig with two identical parts, "Lead" at
 * 0 and "Pad" at 1. An assignment is added directly, or learned when startLearn() is followed by
 * controllerChanged(), which also sends later values through the source's chain. Learned names
 * wait for idle(), while direct assignments name their source at once. Removing a part drops its
 * assignments immediately, but the part itself is destroyed only after process() and then idle().
 */
#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// A part of 101 parameters named "Param 0".."Param 100", all at 0.25.
class AssignmentTestModule : public xrDSP {
public:
    explicit AssignmentTestModule(xrDSP_Parent* owner) : xrDSP(owner, nullptr) {
        static const xrParameterTypeFloat plain("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f);
        static const xrParameterTypeOnOff onOff("%d", nullptr, 0, 1, true, 1);
        static std::vector<std::string> names;
        static const std::vector<xrParameterEntry> rows = [] {
            // All names are made before any row takes a c_str(), because a growing vector moves
            // its strings and would leave earlier pointers dangling. The tables are static, so
            // every instance shares them and they outlive the modules.
            for (int i = 0; i < 101; ++i)
                names.push_back("Param " + std::to_string(i));
            std::vector<xrParameterEntry> r(101);
            for (int i = 0; i < 101; ++i)
                r[static_cast<std::size_t>(i)] = {names[static_cast<std::size_t>(i)].c_str(),
                                                  names[static_cast<std::size_t>(i)].c_str(),
                                                  i == 9 ? static_cast<const xrParameterType*>(&onOff) : &plain,
                                                  nullptr,
                                                  i,
                                                  0,
                                                  0.25f,
                                                  0};
            return r;
        }();
        setParameterTable(rows.data(), 101, 101);
    }
};

struct RecordingObserver : xrObserver {
    void notify(xrDSP*, int event, int64_t index, const void*, int64_t, float value) override {
        // Lower event numbers are dropped, which leaves the notices about names and assignments
        // that the tests compare.
        if (event >= 129)
            events.push_back({event, static_cast<int>(index), value});
    }
    struct Entry {
        int event;
        int index;
        float value;
    };
    std::vector<Entry> events;
};

struct AssignmentRig {
    // The patch takes pointers to the stream and both managers, so it is declared after them: it
    // is built last of the four and destroyed first.
    AssignmentRig() : voices(64, 16), patch(nullptr, &stream, nullptr, &voices, &streams) {
        stream.sampleRate = 44100.0f;
        stream.blockSize = 64;
        for (int i = 0; i < 2; ++i) {
            auto* slot = new Q6PartSlot();
            slot->init();
            slot->fade = 0.0f;
            slot->category = kQ6CategoryInstrument;
            slot->typeName = "AssignmentTestModule";
            slot->module = new AssignmentTestModule(&patch);
            // The rows must exist before Relative assignments are made, since the offset is added
            // to a row.
            slot->buildParameterRows();
            EXPECT_TRUE(patch.insertSlot(i, slot, i == 0 ? "Lead" : "Pad"));
        }
        patch.prepare(&stream);
        // The observer is installed after the parts, so notices from the set-up do not appear in
        // its events.
        observer = new RecordingObserver();
        patch.setObserver(observer);
    }
    xrStreamInfo stream{};
    Q6VoiceManager voices;
    Q6StreamManager streams;
    Q6Patch patch;
    RecordingObserver* observer = nullptr; // owned by the patch
};

TEST(Q6PatchLearn, LearnsAControllerAndNamesItAtIdle) {
    AssignmentRig rig;
    Q6Patch& p = rig.patch;
    // The third argument picks the kind of learn, and isLearnPending() is asked with the same
    // value. The fourth asks for other assignments to the same target to be removed.
    p.startLearn(0, 5, true, false, 0.0f, 1.0f);
    EXPECT_TRUE(p.isLearnPending(true));
    EXPECT_TRUE(p.controllerChanged(7, 0.25f));
    EXPECT_FALSE(p.isLearnPending(true));
    ASSERT_NE(nullptr, p.getAssignment(0, 7));
    EXPECT_FLOAT_EQ(0.25f, p.getPartParameter(0, 5));
    // The learned controller is reported plus one, 7 as 8, which leaves 0 to mean that none was
    // learned.
    EXPECT_EQ(8, p.getLearnedController());
    EXPECT_EQ(nullptr, p.getName(0, 7));
    p.idle();
    EXPECT_STREQ("Param 5", p.getName(0, 7));
    ASSERT_GE(rig.observer->events.size(), 2u);
    // The assignment was announced first, when the controller arrived. The name followed at idle,
    // with the controller number as its index.
    EXPECT_EQ(133, rig.observer->events[rig.observer->events.size() - 2].event);
    EXPECT_EQ(129, rig.observer->events.back().event);
    EXPECT_EQ(7, rig.observer->events.back().index);

    // The same target learned on CC9 with duplicates removal leaves CC7 empty and unnamed.
    p.startLearn(0, 5, true, true, 0.0f, 1.0f);
    p.controllerChanged(9, 0.5f);
    // The old binding and its name go as soon as controller 9 arrives, without another idle().
    EXPECT_EQ(nullptr, p.getAssignment(0, 7));
    EXPECT_EQ(nullptr, p.getName(0, 7));
    EXPECT_NE(nullptr, p.getAssignment(0, 9));
    p.startLearn(0, 6, true, false, 0.0f, 1.0f);
    // The waiting learn is of the other kind, so asking with false does not find it.
    EXPECT_FALSE(p.isLearnPending(false));
}

TEST(Q6PatchLearn, ControllerChangedAnswersWhetherItConsumed) {
    AssignmentRig rig;
    Q6Patch& p = rig.patch;
    ASSERT_NE(nullptr, p.addAssignment(0, 20, 1, 2, Q6Assignment::Direct, 0.0f, 1.0f, nullptr));
    EXPECT_TRUE(p.controllerChanged(20, 0.5f));
    EXPECT_FALSE(p.controllerChanged(21, 0.5f));
    // With this parameter on, even an assigned controller is answered with false, so the caller
    // does not take it as consumed.
    p.setParameter(77, 1.0f); // "SendAllCCsToParts"
    EXPECT_FALSE(p.controllerChanged(20, 0.5f));
    // Controllers run from 0 to 131, so 132 is out of range and leaves the record read below
    // unchanged.
    EXPECT_FALSE(p.controllerChanged(132, 0.5f));
    int64_t size = 0;
    const auto* last = static_cast<const int32_t*>(p.getProperty(135, size));
    // Entry 0 is the last controller accepted and entry 2 agrees with the three calls in range:
    // 20, 21 and 20 again.
    EXPECT_EQ(20, last[0]);
    EXPECT_EQ(3, last[2]);
}

TEST(Q6PatchLearn, RelativeAssignmentsOffsetTheBaseValue) {
    AssignmentRig rig;
    Q6Patch& p = rig.patch;
    ASSERT_NE(nullptr, p.addAssignment(0, 3, 1, 3, Q6Assignment::Relative, 0.2f, 0.8f, nullptr));
    // The offset is 2 * mapped - 1 on a base of 0.25. For x = 1 the mapped value is 0.8, the
    // offset 0.6 and the result 0.85. For x = 0 it is 0.25 - 0.6, held at 0. For x = 0.5 the
    // offset is 0, which also shows that offsets replace each other and do not add up.
    const std::pair<float, float> cases[] = {{1.0f, 0.85f}, {0.0f, 0.0f}, {0.5f, 0.25f}};
    for (const auto& [x, expected] : cases) {
        p.controllerChanged(3, x);
        EXPECT_NEAR(expected, p.getPartParameter(1, 3), 1e-6f) << x;
    }
    // A Relative assignment on the patch's own visible row offsets that row too.
    ASSERT_NE(nullptr, p.addAssignment(0, 4, -1, 25, Q6Assignment::Relative, 0.0f, 1.0f, nullptr));
    // The offset is 2 * 0.75 - 1 = 0.5. For the patch's own row getParameter() leaves it out,
    // unlike getPartParameter() above, so the sum shows only in the play state.
    p.controllerChanged(4, 0.75f);
    EXPECT_FLOAT_EQ(0.5f, p.getParameter(25));           // base value
    EXPECT_FLOAT_EQ(1.0f, p.getPlayState().pitchOffset); // effective 1.0
}

TEST(Q6PatchLearn, RelativeAssignmentWithoutARowIsRefused) {
    AssignmentRig rig;
    Q6Patch& p = rig.patch;
    // Row 90 of the patch is a hidden value: there is no row to add the offset to.
    EXPECT_EQ(nullptr, p.addAssignment(0, 5, -1, 90, Q6Assignment::Relative, 0.0f, 1.0f, nullptr));
    EXPECT_EQ(nullptr, p.getAssignment(0, 5));
    // The part has 101 rows, so row 500 has nothing to carry an offset either.
    EXPECT_EQ(nullptr, p.addAssignment(0, 5, 0, 500, Q6Assignment::Relative, 0.0f, 1.0f, nullptr));
    p.startLearn(0, 700, true, false, 0.0f, 1.0f);
    Q6Assignment* learned = nullptr;
    p.controllerChanged(6, 1.0f);
    learned = p.getAssignment(0, 6);
    ASSERT_NE(nullptr, learned); // a Direct learn aimed past the rows is kept (the module ignores it)
    // Changing the mode afterwards gets past the check made when adding, so the assignment is
    // Relative but hangs on no row. Detaching it must cope with that and answer null.
    p.setAssignmentMode(learned, Q6Assignment::Relative);
    EXPECT_EQ(nullptr, p.detachRelativeAssignment(learned));
}

TEST(Q6PatchLearn, NamesFollowAssignments) {
    AssignmentRig rig;
    Q6Patch& p = rig.patch;
    Q6Assignment* first = p.addAssignment(0, 12, 0, 1, Q6Assignment::Direct, 0.0f, 1.0f, nullptr);
    // The source keeps the name its first assignment gave it; a second one does not rename it.
    Q6Assignment* second = p.addAssignment(0, 12, 0, 2, Q6Assignment::Direct, 0.0f, 1.0f, nullptr);
    EXPECT_STREQ("Param 1", p.getName(0, 12));
    p.removeAssignment(0, 12, second);
    EXPECT_STREQ("Param 1", p.getName(0, 12));
    p.removeAssignment(0, 13, first); // not in that chain: nothing happens
    EXPECT_NE(nullptr, p.getAssignment(0, 12));
    p.removeAssignment(0, 12, first);
    EXPECT_EQ(nullptr, p.getName(0, 12));
    // A smart knob without a name shows its number counted from 1, so source 2 reads "3".
    EXPECT_STREQ("3", p.getName(1, 2));
    p.setName(1, 2, "Drive");
    EXPECT_STREQ("Drive", p.getName(1, 2));
    // A smart knob showing its default text has no name yet: its first assignment names it,
    // and removing the last one brings the default text back.
    Q6Assignment* knob = p.addAssignment(1, 3, 0, 4, Q6Assignment::Direct, 0.0f, 1.0f, nullptr);
    EXPECT_STREQ("Param 4", p.getName(1, 3));
    p.removeAssignment(1, 3, knob);
    EXPECT_STREQ("4", p.getName(1, 3));
    p.addAssignment(1, 2, 0, 4, Q6Assignment::Direct, 0.0f, 1.0f, nullptr);
    EXPECT_STREQ("Drive", p.getName(1, 2)); // a name given before stays
    // Sources in group 3 carry no names.
    EXPECT_EQ(nullptr, p.getName(3, 0));
    // Mute is not a row of the part's own table, so the source takes the name of the part instead
    // of a parameter.
    p.addAssignment(0, 30, 1, Q6Assignment::kMuteRow, Q6Assignment::Direct, 0.0f, 1.0f, nullptr);
    EXPECT_STREQ("Pad", p.getName(0, 30));
    // Mute and solo are found by name like ordinary rows, but the answer is a special id and not
    // an index into the table. A null name gives -1.
    EXPECT_EQ(Q6Assignment::kSoloRow, p.findPartParameter(p.getPart(0), "Solo"));
    EXPECT_EQ(4, p.findPartParameter(p.getPart(0), "Param 4"));
    EXPECT_EQ(-1, p.findPartParameter(p.getPart(0), nullptr));
    EXPECT_EQ(p.getPart(1), p.findPartByName("Pad"));
}

// Adding an assignment tells the patch's observer and then the part's; removing one tells the
// part's first.
struct OrderObserver : xrObserver {
    explicit OrderObserver(std::vector<std::pair<const xrDSP*, int>>& log_) : log(log_) {}
    void notify(xrDSP* who, int event, int64_t, const void*, int64_t, float) override {
        if (event >= 133)
            log.emplace_back(who, event);
    }
    std::vector<std::pair<const xrDSP*, int>>& log;
};

TEST(Q6PatchLearn, AssignmentNoticesInOrder) {
    std::vector<std::pair<const xrDSP*, int>> log; // outlives the observers
    AssignmentRig rig;
    Q6Patch& p = rig.patch;
    // This takes the place of the rig's recorder, so rig.observer gets no notices from here on.
    p.setObserver(new OrderObserver(log));
    xrDSP* part = p.getPart(0);
    part->setObserver(new OrderObserver(log));
    Q6Assignment* a = p.addAssignment(2, 3, 0, 2, Q6Assignment::Direct, 0.0f, 1.0f, nullptr);
    ASSERT_NE(nullptr, a);
    p.removeAssignment(2, 3, a);
    // Event 135 is 133 plus group 2. The first pair comes from adding and the second, in reverse
    // order, from removing.
    const std::vector<std::pair<const xrDSP*, int>> expected = {{&p, 135}, {part, 135}, {part, 135}, {&p, 135}};
    EXPECT_EQ(expected, log);
}

// A learn waiting on a part that is removed goes with the part: the next controller completes
// nothing (it would have bound the controller to the destroyed slot).
TEST(Q6PatchLearn, RemovingAPartDropsALearnWaitingOnIt) {
    AssignmentRig rig;
    Q6Patch& p = rig.patch;
    p.startLearn(0, 5, true, false, 0.0f, 1.0f);
    // The later part goes first, so the learn's target keeps index 0 and the learn must survive.
    ASSERT_TRUE(p.removePart(1));
    EXPECT_TRUE(p.isLearnPending(true)); // aimed at the part that stays
    ASSERT_TRUE(p.removePart(0));
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    p.process(nullptr, outputs, 64, nullptr, 0); // installs the new list, retires the old one
    p.idle();                                    // destroys the removed parts
    EXPECT_FALSE(p.isLearnPending(true));
    EXPECT_FALSE(p.controllerChanged(7, 0.5f));
    EXPECT_EQ(nullptr, p.getAssignment(0, 7));
    // Zero means no controller was learned, so the call above left no trace.
    EXPECT_EQ(0, p.getLearnedController());
}

TEST(Q6PatchLearn, KeyswitchesTakeCurrentOrTrigger) {
    AssignmentRig rig;
    Q6Patch& p = rig.patch;
    // An on/off target becomes Current over the full range, whatever mode and range were asked
    // for.
    Q6Assignment* onOff = p.addAssignment(2, 0, 0, 9, Q6Assignment::Direct, 0.3f, 0.3f, nullptr);
    ASSERT_NE(nullptr, onOff);
    EXPECT_EQ(Q6Assignment::Current, onOff->getMode());
    EXPECT_EQ(0.0f, onOff->getMinimum());
    EXPECT_EQ(1.0f, onOff->getMaximum());
    // A continuous target becomes Trigger with both ends at the parameter's present value. Trigger
    // returns its maximum on a press, so the key brings back 0.4.
    p.setPartParameterByIndex(0, 7, 0.4f);
    Q6Assignment* level = p.addAssignment(2, 1, 0, 7, Q6Assignment::Direct, 0.0f, 1.0f, nullptr);
    ASSERT_NE(nullptr, level);
    EXPECT_EQ(Q6Assignment::Trigger, level->getMode());
    EXPECT_FLOAT_EQ(0.4f, level->getMinimum());
    EXPECT_FLOAT_EQ(0.4f, level->getMaximum());
    EXPECT_EQ(nullptr, p.getName(2, 1)); // keyswitches are not named after their target
}

TEST(Q6PatchLearn, RemovingAPartRemovesItsAssignmentsInEveryGroup) {
    AssignmentRig rig;
    Q6Patch& p = rig.patch;
    const int sources[5] = {0, 0, 0, 0, 0};
    // Every chain gets one assignment for each part, so removing part 0 has to take one out and
    // leave the other.
    for (int g = 0; g < 5; ++g) {
        ASSERT_NE(nullptr, p.addAssignment(g, sources[g], 0, 1, Q6Assignment::Direct, 0.0f, 1.0f, nullptr)) << g;
        ASSERT_NE(nullptr, p.addAssignment(g, sources[g], 1, 1, Q6Assignment::Direct, 0.0f, 1.0f, nullptr)) << g;
    }
    p.addAssignment(0, 1, 0, 2, Q6Assignment::Relative, 0.0f, 1.0f, nullptr);
    std::vector<int> added;
    for (const auto& e : rig.observer->events)
        added.push_back(e.event);
    // Adding reports 133 plus the group, twice for each group here. The last 133 is the Relative
    // assignment on controller 1.
    EXPECT_EQ((std::vector<int>{133, 133, 134, 134, 135, 135, 136, 136, 137, 137, 133}), added);
    // Neither process() nor idle() runs before the checks below: the assignments are gone when
    // removePart() returns.
    ASSERT_TRUE(p.removePart(0));
    for (int g = 0; g < 5; ++g) {
        const Q6Assignment* head = p.getAssignment(g, 0);
        ASSERT_NE(nullptr, head) << g;
        EXPECT_EQ(nullptr, Q6Patch::nextAssignment(head)) << g;
    }
    // This chain held only the removed part's Relative assignment, so nothing is left in it.
    EXPECT_EQ(nullptr, p.getAssignment(0, 1));
    int count = 0;
    EXPECT_NE(nullptr, p.getAssignmentLists(2, count));
    // The count is the number of sources in the group, 32 for keyswitches, and not the number of
    // assignments. Groups end at 4, so 5 gives null.
    EXPECT_EQ(32, count);
    EXPECT_EQ(nullptr, p.getAssignmentLists(5, count));
    EXPECT_EQ(nullptr, p.addAssignment(0, 132, 0, 1, Q6Assignment::Direct, 0.0f, 1.0f, nullptr));
    EXPECT_EQ(nullptr, p.addAssignment(0, 0, 1, 1, Q6Assignment::Direct, 0.0f, 1.0f, nullptr)); // one part left
}

} // namespace ZORV_TEST_FILE
