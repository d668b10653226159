// The modulation-matrix slot: choosing sources and targets from the data pack's configuration,
// creating, replacing and editing its link, following removals, restoring "linkNumber", the
// texts, checked configuration entries and the main-thread hand-over of rebuilds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "engine/modules/modulators/MacroControl.h"
#include "engine/modules/utilities/ModulationMatrixSlot.h"
#include "engine/project/FileSystem.h"
#include "tests/engine/model/ModulatorTestDoubles.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Util::DvkModulationMatrixSlot;
using namespace zorv::test;
using Slot = DvkModulationMatrixSlot;

// Hands out a pack that the test owns; the pointer is not owned here and stays null until a test
// sets it.
class PackProject : public FakeProject {
public:
    Dvk::FileSystem* pack = nullptr;
    Dvk::FileSystem* getMainPackFileSystem() override { return pack; }
};

// Overrides the project lookup so that a slot on this instrument finds its configuration in the
// test's pack.
class SlotInstrument : public LinkInstrument {
public:
    PackProject packProject;
    Dvk::ProjectServices* getProject() noexcept override { return &packProject; }
};

// Deliberately mixes good and bad entries. Of the sources, the last names an output that LfoA does
// not have. Of the targets, only the first two can be used; the rest have an unknown uid, a
// parameter out of range, no uid, or a fractional parameter. Bad entries still take up a position,
// so the divisors in the tests are 4 and 6, not the number of usable entries.
constexpr const char* kConfig = R"({
  "sources": [{"uid": "LfoA", "output": 0}, {"uid": "LfoB"}, {"uid": "Target"}, {"uid": "LfoA", "output": 5}],
  "targets": [{"uid": "Target", "param": 7}, {"uid": "Target", "param": 3}, {"uid": "Nowhere", "param": 1},
              {"uid": "Target", "param": 200}, {"param": 1}, {"uid": "Target", "param": 1.5}]
})";

// Member order matters: members are destroyed in reverse, so the slot goes first, then the
// modulators, then the instrument they point to, and the pack outlives the instrument that refers
// to it.
struct ModulationMatrixSlotTest : ::testing::Test {
    ScopedMainThread mainThread;
    TempFolder folder;
    std::unique_ptr<Dvk::FileSystem> pack;
    SlotInstrument instrument;
    TestModulator lfoA{&instrument, "LfoA"};
    TestModulator lfoB{&instrument, "LfoB"};
    TestModulator target{&instrument, "Target"};
    std::unique_ptr<Slot> slot;

    void SetUp() override {
        folder.write("data/modulationMatrixConfig.json", kConfig);
        // The configuration is written and the pack opened and attached before any slot is made.
        pack = Dvk::FileSystem::open(folder.file("data"));
        instrument.packProject.pack = pack.get();
        instrument.makePrimary();
        for (TestModulator* m : {&lfoA, &lfoB, &target}) {
            // Names equal the uids, so the texts expected below can be read directly against
            // kConfig.
            m->setInstanceName(m->getUid());
            m->start();
        }
        slot = makeSlot("Slot");
    }
    void TearDown() override {
        // Null when a test has already destroyed the slot. Otherwise it stops before the
        // modulators it may be linked to.
        if (slot)
            slot->stop();
        for (TestModulator* m : {&lfoA, &lfoB, &target})
            m->stop();
    }
    // TearDown stops only the fixture's own slot; a test that makes another one stops it itself.
    std::unique_ptr<Slot> makeSlot(const std::string& uid) {
        auto made = std::make_unique<Slot>(&instrument, uid);
        made->start();
        made->rebuildVoices(false, true);
        return made;
    }
    // Entry i (1-based) of N as a parameter value.
    static float entry(int i, int n) { return static_cast<float>(i) / static_cast<float>(n); }
    // Dispatching right after setting applies the change inside this call, on the calling thread,
    // so a test can check the links on the next line. The threaded test relies on this to make its
    // changes off the main thread.
    void set(Slot& s, int32_t index, float value) {
        s.setParameter(index, value);
        s.dispatchParameterChanges();
    }
};

TEST_F(ModulationMatrixSlotTest, ParametersAndTexts) {
    EXPECT_EQ(slot->getTypeId(), "@ModMatrixSlot");
    EXPECT_EQ(slot->getDisplayName(), "Mod Matrix Slot");
    EXPECT_EQ(slot->getNumParameters(), 12);
    EXPECT_EQ(slot->getParameterName(Slot::kShaperAmount), "Shaper Amount");
    EXPECT_EQ(slot->getParameterDefault(Slot::kMax), 1.0f);
    EXPECT_EQ(slot->getParameterDefault(Slot::kEnabled), 1.0f);
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // The expected picks fit the value times the number of entries, rounded, with 0 meaning none:
    // with four sources, 0.1 gives 0.4 and no source, 0.2 gives 0.8 and the first. Values outside
    // 0 to 1 are held to the ends, so 7.0 reads like 1.0 and mode -1.0 like the first mode.
    // Enabled at exactly 0.5 still counts as off.
    const Case cases[] = {
        {Slot::kSource, 0.1f, "None"},         {Slot::kSource, 0.2f, "LfoA"},  // one output: the name alone
        {Slot::kSource, 0.5f, "LfoB"},         {Slot::kSource, 0.75f, "Target"},
        {Slot::kSource, 1.0f, "None"},         {Slot::kSource, 7.0f, "None"},   // output 5 of one; clamped
        {Slot::kTarget, entry(1, 6), "Target:Level"},
        {Slot::kTarget, entry(2, 6), "Target:Mod amount"},
        {Slot::kTarget, entry(3, 6), "None"},  {Slot::kTarget, entry(4, 6), "None"},
        {Slot::kTarget, entry(5, 6), "None"},  {Slot::kTarget, entry(6, 6), "None"},
        {Slot::kMode, 0.4f, "Center Scaled"},  {Slot::kMode, 1.0f, "Reverse Unipolar"},
        {Slot::kMode, -1.0f, "Scaled"},        {Slot::kEnabled, 0.5f, "OFF"},
        {Slot::kEnabled, 1.0f, "ON"},          {Slot::kShape, 0.0f, "Linear"},
        {Slot::kShape, 1.0f, "Quantize75100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.value);
        // The text is asked for a value passed in, without setting the parameter, so the cases do
        // not affect one another.
        EXPECT_EQ(slot->getParameterDisplay(c.index, c.value), c.text);
    }
}

TEST_F(ModulationMatrixSlotTest, SourceAndTargetMakeOneLinkAndAnotherTargetReplacesIt) {
    set(*slot, Slot::kAmount, 0.25f);  // no link yet: nothing to edit
    EXPECT_EQ(lfoA.getNumLinks(), 0);
    set(*slot, Slot::kSource, entry(1, 4));
    // A source alone makes no link; it takes a target as well.
    EXPECT_EQ(lfoA.getNumLinks(), 0);
    set(*slot, Slot::kTarget, entry(1, 6));
    ASSERT_EQ(lfoA.getNumLinks(), 1);
    EXPECT_EQ(slot->getLinkIndex(), 0);
    EXPECT_EQ(lfoA.getLinks().getLinkParameter(0), 7);
    // The amount set before the link existed was kept by the slot and applied when the link was
    // created.
    EXPECT_FLOAT_EQ(lfoA.getLinks().getLinkAmount(0), 0.25f);
    EXPECT_EQ(lfoA.getLinks().getLinkUid(0), "Target");

    set(*slot, Slot::kTarget, entry(1, 6) + 0.01f);  // the same entry: nothing new
    EXPECT_EQ(lfoA.getNumLinks(), 1);
    set(*slot, Slot::kTarget, entry(2, 6));
    // Still one link, now to parameter 3: the old link was removed, not left beside the new one.
    ASSERT_EQ(lfoA.getNumLinks(), 1);
    EXPECT_EQ(lfoA.getLinks().getLinkParameter(0), 3);

    set(*slot, Slot::kAmount, 0.5f);
    set(*slot, Slot::kMode, 1.0f);
    set(*slot, Slot::kEnabled, 0.0f);
    set(*slot, Slot::kShape, 1.0f);
    EXPECT_FLOAT_EQ(lfoA.getLinks().getLinkAmount(0), 0.5f);
    // The top of each range picks the last choice: mode 5 and, below, shape 14.
    EXPECT_EQ(lfoA.getLinks().getLinkMappingMode(0), 5u);
    EXPECT_FALSE(lfoA.getLinks().isLinkEnabled(0));
    EXPECT_EQ(lfoA.getLinks().getLinkShape(0), 14);

    set(*slot, Slot::kSource, 0.0f);  // none: the link goes
    EXPECT_EQ(lfoA.getNumLinks(), 0);
    EXPECT_EQ(slot->getLinkIndex(), -1);
}

TEST_F(ModulationMatrixSlotTest, RemovingAnEarlierLinkShiftsTheIndexAndItsOwnClearsTheSlot) {
    auto second = makeSlot("Slot2");
    set(*slot, Slot::kSource, entry(1, 4));
    set(*slot, Slot::kTarget, entry(1, 6));
    set(*second, Slot::kSource, entry(1, 4));
    set(*second, Slot::kTarget, entry(2, 6));
    // Both slots link from LfoA, so their links sit side by side in its list: the first slot's at
    // 0, the second's at 1.
    ASSERT_EQ(second->getLinkIndex(), 1);
    lfoA.removeLink(0);
    // The second link moved down to 0 and its slot has to follow; the amount edit below would
    // otherwise miss it.
    EXPECT_EQ(second->getLinkIndex(), 0);
    EXPECT_EQ(slot->getLinkIndex(), -1);
    // A slot whose own link is removed lets go of its source too, not just the index.
    EXPECT_EQ(slot->getSource(), nullptr);
    set(*second, Slot::kAmount, 0.125f);
    EXPECT_FLOAT_EQ(lfoA.getLinks().getLinkAmount(0), 0.125f);
    // Made inside this test, so TearDown does not know about it.
    second->stop();
}

TEST_F(ModulationMatrixSlotTest, AReloadedSlotEditsItsSavedLink) {
    set(*slot, Slot::kSource, entry(1, 4));
    set(*slot, Slot::kTarget, entry(1, 6));
    picojson::value state;
    slot->getState(state);
    // The saved number is the link's position in the source modulator's list.
    EXPECT_EQ(state.get<picojson::object>().at("linkNumber").get<int64_t>(), 0);

    auto restored = std::make_unique<Slot>(&instrument, "Restored");
    restored->start();
    ASSERT_TRUE(restored->setState(state));
    restored->syncModulatedValues(false);
    restored->syncModulatedValues(true);
    // The restored source and target would be enough to make a link, so a second one here would
    // mean the slot had built its own instead of taking up the saved one.
    EXPECT_EQ(lfoA.getNumLinks(), 1);  // re-synchronising creates nothing
    EXPECT_EQ(restored->getLinkIndex(), 0);
    set(*restored, Slot::kAmount, 0.75f);
    EXPECT_FLOAT_EQ(lfoA.getLinks().getLinkAmount(0), 0.75f);

    // A saved index outside the modulator's links means no link.
    state.get<picojson::object>()["linkNumber"] = picojson::value(int64_t{9});
    ASSERT_TRUE(restored->setState(state));
    restored->syncModulatedValues(true);
    EXPECT_EQ(restored->getLinkIndex(), -1);
    set(*restored, Slot::kAmount, 0.5f);
    // LfoA has a single link, so index 9 matches nothing; the edit is dropped and the amount stays
    // at the earlier 0.75.
    EXPECT_FLOAT_EQ(lfoA.getLinks().getLinkAmount(0), 0.75f);
    restored->stop();
}

TEST_F(ModulationMatrixSlotTest, RebuildsFromAnotherThreadWaitForTheMainThread) {
    set(*slot, Slot::kTarget, entry(1, 6));
    std::thread([&] {
        // Created inside the thread, after it has started, so the thread's own set-up is not
        // counted. The change must reach the queue without allocating.
        ScopedAllocationCounter counter;
        set(*slot, Slot::kSource, entry(1, 4));
        EXPECT_EQ(counter.count(), 0u);
    }).join();
    // The thread has been joined, so the missing link shows that the rebuild was put off, not that
    // it is still running. Draining the queue then carries it out on this thread.
    EXPECT_EQ(lfoA.getNumLinks(), 0);
    instrument.instance->toMain.drain();
    EXPECT_EQ(lfoA.getNumLinks(), 1);

    // Work queued for a slot removed meanwhile never touches it.
    std::thread([&] { set(*slot, Slot::kSource, entry(2, 4)); }).join();
    // The change to LfoB is still queued when the slot is destroyed. Draining afterwards must skip
    // it, which leaves LfoA's link in place.
    slot->stop();
    slot.reset();
    instrument.instance->toMain.drain();
    EXPECT_EQ(lfoA.getNumLinks(), 1);
}

TEST(ModulationMatrixSlotConfig, MissingOrDamagedConfigurationsChooseNothing) {
    // Covers text that does not parse, a root that is not an object, lists and entries of the
    // wrong type, and a missing target list. Each must read as having no entries, without failing.
    for (const char* text : {"", "not json", "[1, 2]", R"({"sources": 3, "targets": [5]})", R"({"sources": []})"}) {
        SCOPED_TRACE(text);
        TempFolder folder;
        folder.write("data/modulationMatrixConfig.json", text);
        std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(folder.file("data"));
        SlotInstrument instrument;
        instrument.packProject.pack = pack.get();
        Slot slot(&instrument, "Slot");
        // With even one usable entry, 1.0 would pick something, so the upper values are the
        // telling ones.
        for (float v : {0.0f, 0.5f, 1.0f}) {
            EXPECT_EQ(slot.getParameterDisplay(Slot::kSource, v), "None");
            EXPECT_EQ(slot.getParameterDisplay(Slot::kTarget, v), "None");
        }
    }
}

// A modulator with several outputs shows its name and the chosen output's.
TEST(ModulationMatrixSlotConfig, SeveralOutputsShowNameAndOutput) {
    TempFolder folder;
    folder.write("data/modulationMatrixConfig.json", R"({"sources": [{"uid": "Macro", "output": 2}, {"uid": "Macro", "output": 4}]})");
    std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(folder.file("data"));
    SlotInstrument instrument;
    instrument.packProject.pack = pack.get();
    Dvk::Mod::DvkMacroControl macro(&instrument, "Macro");
    macro.setInstanceName("Knobs");
    Slot slot(&instrument, "Slot");
    // With two entries, 0.5 picks the first. The output number counts from 0, so output 2 shows as
    // V3, and the prefix is the instance name, not the uid.
    EXPECT_EQ(slot.getParameterDisplay(Slot::kSource, 0.5f), "Knobs:V3");
    EXPECT_EQ(slot.getParameterDisplay(Slot::kSource, 1.0f), "None");  // output 4 of four
}

} // namespace

} // namespace ZORV_TEST_FILE
