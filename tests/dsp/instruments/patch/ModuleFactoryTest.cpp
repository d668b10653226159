/*
 * Checks how the module factory turns a type name into a filled slot, what it does with names it
 * doesn't know, and which entry holds when a name is registered twice. Each test registers what it
 * needs, creates into a slot pre-marked by a helper, then compares the slot with the category
 * lookup. The factory is called without an object, so the tests share one registry; each uses type
 * names of its own, because a name already taken would keep its earlier creator.
 */
#include "dsp/instruments/patch/ModuleFactory.h"
#include "dsp/instruments/patch/Q6PartSlot.h"
#include "tests/dsp/instruments/patch/Q6PatchTestModules.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::PatchTestModule;

namespace {

// Counts calls per creator, which shows whose function the factory kept for a name. The counts run
// on across tests and are not reset.
int createdByFirst = 0;
int createdBySecond = 0;

xrDSP* firstCreator(xrDSP_Parent* parent, xrStreamInfo* stream) {
    ++createdByFirst;
    return new PatchTestModule(parent, stream);
}

xrDSP* secondCreator(xrDSP_Parent* parent, xrStreamInfo* stream) {
    ++createdBySecond;
    return new PatchTestModule(parent, stream);
}

// Category 99 matches no category registered here, so a test can tell a slot that was left alone
// from one that was filled.
Q6PartSlot emptySlot() {
    Q6PartSlot slot;
    slot.init();
    slot.category = 99;
    slot.fade = 0.0f;
    return slot;
}

} // namespace

TEST(Q6ModuleFactoryRegistry, CreateFillsTheSlotByCategory) {
    ModuleFactory::registerModule("FactoryTestMidi", firstCreator, 1);
    ModuleFactory::registerModule("FactoryTestInstrument", firstCreator, 2);
    ModuleFactory::registerModule("FactoryTestNoteEffect", firstCreator, 3);
    // The first three rows use the creators registered above; the category 4 rows rely on the
    // built-in types.
    const std::pair<const char*, int> cases[] = {{"FactoryTestMidi", 1},
                                                 {"FactoryTestInstrument", 2},
                                                 {"FactoryTestNoteEffect", 3},
                                                 {"Q6Part", 4},
                                                 {"Compressor", 4},
                                                 {"DeEsser", 4},
                                                 {"Dyn3Compressor", 4},
                                                 {"Expander", 4},
                                                 {"Gate", 4},
                                                 {"Maximizer", 4},
                                                 {"NoiseGate", 4},
                                                 {"Pumper", 4},
                                                 {"SafetyLimiter", 4}};
    for (const auto& [name, category] : cases) {
        Q6PartSlot slot = emptySlot();
        ModuleFactory::create(slot, name, nullptr, nullptr);
        ASSERT_NE(nullptr, slot.module) << name;
        EXPECT_STREQ(name, slot.typeName);
        EXPECT_EQ(category, slot.category);
        // Categories 1 to 3 take notes, category 4 does not.
        EXPECT_EQ(category != 4, slot.receivesNotes) << name;
        EXPECT_EQ(category, ModuleFactory::getCategory(name));
        slot.release();
    }
}

TEST(Q6ModuleFactoryRegistry, UnknownNamesLeaveTheSlotAndAnswerMinusOne) {
    // "q6part" differs from the built-in "Q6Part" only in case, so the lookup must be
    // case-sensitive; empty and null names must count as unknown too.
    for (const char* name : {"q6part", "", static_cast<const char*>(nullptr)}) {
        Q6PartSlot slot = emptySlot();
        ModuleFactory::create(slot, name, nullptr, nullptr);
        EXPECT_EQ(nullptr, slot.module);
        EXPECT_EQ(nullptr, slot.typeName);
        EXPECT_EQ(99, slot.category);
        EXPECT_EQ(-1, ModuleFactory::getCategory(name));
    }
}

TEST(Q6ModuleFactoryRegistry, TheFirstRegistrationOfANameWins) {
    ModuleFactory::registerModule("FactoryTestTwice", firstCreator, 2);
    ModuleFactory::registerModule("FactoryTestTwice", secondCreator, 4);
    // A built-in name registered again keeps the built-in entry.
    ModuleFactory::registerModule("Q6Part", secondCreator, 2);
    EXPECT_EQ(2, ModuleFactory::getCategory("FactoryTestTwice"));
    EXPECT_EQ(4, ModuleFactory::getCategory("Q6Part"));
    // Other tests also create through the first creator, so only the increase is compared. The
    // second creator is only ever registered under names already taken, so its total must stay 0.
    const int first = createdByFirst;
    Q6PartSlot slot = emptySlot();
    ModuleFactory::create(slot, "FactoryTestTwice", nullptr, nullptr);
    EXPECT_EQ(first + 1, createdByFirst);
    EXPECT_EQ(0, createdBySecond);
    slot.release();
}

} // namespace ZORV_TEST_FILE
