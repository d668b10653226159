/*
 * Checks the parameter rows a part slot keeps for its module, who releases a slot shared between
 * list entries, and how an empty container treats silence flags. A slot is initialised, given a
 * module and then asked to build its rows, which copy the module's current values and add mute and
 * solo. List entries can share one slot pointer, and the owned flag decides which of them releases
 * it.
 */
#include "dsp/parts/patch/Q6PartSlot.h"
#include "dsp/parts/patch/Q6Part.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

const xrParameterTypeFloat kSlotPlain("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f);
// The defaults all differ, so a value copied to the wrong row shows up.
const xrParameterEntry kSlotRows[] = {
    {"A", "A", &kSlotPlain, nullptr, 0, 0, 0.1f, 0}, {"B", "B", &kSlotPlain, nullptr, 1, 0, 0.2f, 0},
    {"C", "C", &kSlotPlain, nullptr, 2, 0, 0.3f, 0}, {"D", "D", &kSlotPlain, nullptr, 3, 0, 0.4f, 0},
    {"E", "E", &kSlotPlain, nullptr, 4, 0, 0.5f, 0},
};

struct SlotReleaseRecorder : xrObserver {
    // The counter lives in the test, so it can still be read once the module and its observer are
    // gone.
    explicit SlotReleaseRecorder(int& releases_) : releases(releases_) {}
    void notify(xrDSP*, int event, int64_t, const void*, int64_t, float) override {
        if (event == xrObserver::Released)
            ++releases;
    }
    int& releases;
};

struct FiveRowModule : xrDSP {
    FiveRowModule() : xrDSP(nullptr, nullptr) { setParameterTable(kSlotRows, 5, 5); }
};

} // namespace

TEST(Q6PartSlots, RowsMirrorTheModuleMuteAndSolo) {
    int releases = 0;
    auto* entry = new Q6PartListEntry();
    entry->slot = new Q6PartSlot();
    Q6PartSlot& slot = *entry->slot;
    slot.init();
    EXPECT_EQ(3, slot.state);
    EXPECT_EQ(nullptr, slot.rows);
    slot.buildParameterRows(); // no module: nothing
    EXPECT_EQ(nullptr, slot.rows);

    auto* module = new FiveRowModule();
    module->setParameter(2, 0.75f);
    module->setObserver(new SlotReleaseRecorder(releases));
    slot.module = module;
    slot.name = new char[4]{'O', 'n', 'e', '\0'};
    slot.mute = true;
    slot.buildParameterRows();
    ASSERT_EQ(5, slot.count);
    // There are two rows beyond count: 5 is mute, 1.0 because it was set above, and 6 is solo,
    // 0.0. Row 2 shows the module's present 0.75 and not its default 0.3.
    const float expected[] = {0.1f, 0.2f, 0.75f, 0.4f, 0.5f, 1.0f, 0.0f};
    for (int i = 0; i < 7; ++i) {
        EXPECT_FLOAT_EQ(expected[i], slot.rows[i].value) << i;
        EXPECT_EQ(nullptr, slot.rows[i].relativeAssignments);
    }

    // Copying hands the slot over; only the owning entry releases it.
    Q6PartListEntry borrowed;
    // Copying the entry leaves this flag as it is. If it became true, both entries would release
    // the same slot.
    borrowed.owned = false;
    borrowed = *entry;
    entry->childCount = 2;
    EXPECT_EQ(entry->slot, borrowed.slot);
    EXPECT_FALSE(borrowed.owned);
    // From here borrowed.slot points at a destroyed slot and must not be read. The destructor of
    // borrowed still runs at the end of the test and relies on owned being false.
    delete entry;
    EXPECT_EQ(1, releases);
}

TEST(Q6PartSlots, ContainerPassesItsInputOn) {
    struct Case {
        uint64_t flags;
        uint64_t after;
    };
    // Bit 0 marks the input silent and bit 1 the output. Bit 1 is cleared when bit 0 is clear, so
    // 0x102 becomes 0x100.
    const Case cases[] = {
        {2, 0},         // input sounding, output marked silent: output sounds
        {3, 3},         // both silent: unchanged
        {0x102, 0x100}, // other bits untouched
        {1, 1},
    };
    Q6Part part(nullptr, nullptr);
    EXPECT_EQ(0, part.getCount(0));
    float samples[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    float* channels[1] = {samples};
    for (const Case& c : cases) {
        uint64_t flags = c.flags;
        // Input and output are the same buffer, so the samples must come through unchanged.
        part.process(channels, channels, 4, &flags, 0);
        EXPECT_EQ(c.after, flags) << c.flags;
    }
    EXPECT_EQ(0.3f, samples[2]);
    // A caller that tracks no silence may pass null flags.
    part.process(channels, channels, 4, nullptr, 0);
}

} // namespace ZORV_TEST_FILE
