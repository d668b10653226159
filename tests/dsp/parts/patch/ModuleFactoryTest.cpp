/*
 * Registers test-only types in the process-wide module registry and checks what lookup, creation
 * and listing answer for them and for the built-in types. The creators hand out PatchTestModule
 * objects and count their calls, so a test can tell which registration a create went through.
 * Entries and counters outlive a single test, so the tests use names of their own, and those that
 * need an untouched registry run in a child process and report through its exit code. A slot
 * starts from emptySlot(), goes through ModuleFactory::create, is compared, and is released if it
 * got a module.
 */
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/core/base/DebugPrint.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6PartSlot.h"
#include "tests/dsp/parts/patch/FactoryTypeTable.h"
#include "tests/dsp/parts/patch/Q6PatchTestModules.h"

#include "tests/support/TestFileNamespace.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::PatchTestModule;

namespace {

// These totals run for the whole process and are not reset between tests. Compare against a value
// read beforehand, unless nothing else in the process can have raised the counter.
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

// A module whose constructor fails after its base is built (as one that runs out of memory).
class ThrowingModule : public PatchTestModule {
public:
    // The base constructor has completed when this throws, so C++ runs the PatchTestModule
    // destructor but not one for ThrowingModule, and the new expression frees the storage. That
    // base destructor is what the released counter shows later.
    ThrowingModule(xrDSP_Parent* parent, xrStreamInfo* stream) : PatchTestModule(parent, stream) {
        throw std::runtime_error("no room");
    }
};

// Never returns a pointer: the exception leaves through the new expression into the factory call
// that invoked the creator.
xrDSP* throwingCreator(xrDSP_Parent* parent, xrStreamInfo* stream) {
    return new ThrowingModule(parent, stream);
}

// The level-0 texts printed while it lives.
struct FactoryErrorLines {
    // Static because the hook is a lambda without captures and has no instance to write to. All
    // instances therefore share one list, and constructing a second one empties what the first had
    // collected.
    static inline std::vector<std::string> lines;
    // The previous hook is kept for the destructor. The list is cleared here, not on destruction,
    // so lines from an earlier instance can't satisfy a later check.
    FactoryErrorLines() : savedHook(setDebugPrintHook([](const char* text) { lines.emplace_back(text); })) {
        lines.clear();
    }
    // Puts back whatever hook was active before, so overlapping instances have to end in reverse
    // order of their construction.
    ~FactoryErrorLines() { setDebugPrintHook(savedHook); }
    // A copy would restore the saved hook a second time, possibly over a newer one.
    FactoryErrorLines(const FactoryErrorLines&) = delete;
    FactoryErrorLines& operator=(const FactoryErrorLines&) = delete;
    // Matches part of a line, so a test need not know the full wording of a message.
    bool has(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    DebugPrintHook savedHook;
};

// Category 99 lies outside the valid 1 to 4, so a test can tell a category written by create from
// one left alone. It is set after init() so that init() can't overwrite it.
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
        // The note flag follows from the category: 1, 2 and 3 receive notes, 4 does not.
        // FactoryTestNoteEffect (3) gives true, Compressor (4) gives false.
        EXPECT_EQ(category != 4, slot.receivesNotes) << name;
        EXPECT_EQ(category, ModuleFactory::getCategory(name));
        slot.release();
    }
}

TEST(Q6ModuleFactoryRegistry, UnknownNamesLeaveTheSlotAndAnswerMinusOne) {
    // The lower-case spelling shows that names match by case. The cast gives all three entries the
    // type const char*; a bare nullptr would stop the list's type from being deduced.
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
    // The factory in use (its built-ins filled in) before a built-in name is registered again.
    ASSERT_EQ(4, ModuleFactory::getCategory("Q6Part"));
    ModuleFactory::registerModule("FactoryTestTwice", firstCreator, 2);
    // The later registration differs in both creator and category, so the checks below would
    // notice if either half of the entry were replaced.
    ModuleFactory::registerModule("FactoryTestTwice", secondCreator, 4);
    // A built-in name registered again keeps the built-in entry.
    ModuleFactory::registerModule("Q6Part", secondCreator, 2);
    EXPECT_EQ(2, ModuleFactory::getCategory("FactoryTestTwice"));
    EXPECT_EQ(4, ModuleFactory::getCategory("Q6Part"));
    const int first = createdByFirst;
    Q6PartSlot slot = emptySlot();
    ModuleFactory::create(slot, "FactoryTestTwice", nullptr, nullptr);
    EXPECT_EQ(first + 1, createdByFirst);
    // An absolute zero works here because the one registration of secondCreator that takes effect
    // is made in another test's child process.
    EXPECT_EQ(0, createdBySecond);
    slot.release();
}

// The built-in types (the factory's own list, which the sweeps take): unique names, each of a
// category, and every category there.
TEST(Q6ModuleFactoryTable, BuiltInNamesAreUniqueEachWithACategory) {
    // Indexed directly by category, so element 0 stays unused. The range assertions in the loop
    // must come before the increment, or a bad category would write outside the array.
    int counts[5] = {};
    std::set<std::string> names;
    for (const zorv::test::FactoryTypeRow& row : zorv::test::factoryTypes()) {
        ASSERT_NE(nullptr, row.name);
        ASSERT_GE(row.category, 1) << row.name;
        ASSERT_LE(row.category, 4) << row.name;
        ++counts[row.category];
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
    }
    for (int category = 1; category <= 4; ++category)
        EXPECT_GT(counts[category], 0) << category;
}

// Every built-in name creates, in a patch, a module of its category.
TEST(Q6ModuleFactoryTable, EveryRegisteredNameCreatesAModuleOfItsCategory) {
    // Declared outside the loop so that the patch and stream handed to each module outlive it;
    // every slot is released before the host goes away.
    PatchHost host(44100.0f, 128, 2);
    for (const zorv::test::FactoryTypeRow& row : zorv::test::factoryTypes()) {
        Q6PartSlot slot = emptySlot();
        ModuleFactory::create(slot, row.name, &host.getPatch(), &host.getStream());
        ASSERT_NE(nullptr, slot.module) << row.name;
        EXPECT_STREQ(row.name, slot.typeName);
        EXPECT_EQ(row.category, slot.category) << row.name;
        EXPECT_EQ(row.category != 4, slot.receivesNotes) << row.name;
        slot.release();
    }
}

// In a process of its own (no test has registered names of its own yet): every name is built in;
// a host's name comes after them and is not counted as one.
TEST(Q6ModuleFactoryTable, AHostsNamesComeAfterTheBuiltIns) {
    // The threadsafe style starts the test binary afresh for the child. A plain fork would inherit
    // the names registered by earlier tests, and the count comparison would fail.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Indexes start at zero, so with 150 built-ins the host's type would be at index 150 and index
    // 151 would answer null. The results are folded into the exit code, which is what the parent
    // process checks.
    EXPECT_EXIT(
        {
            const int builtIns = ModuleFactory::getBuiltInTypeCount();
            const bool allBuiltIn = ModuleFactory::getTypeCount() == builtIns && builtIns > 0;
            ModuleFactory::registerModule("FactoryTestHostType", firstCreator, 4);
            const bool after = ModuleFactory::getBuiltInTypeCount() == builtIns &&
                               ModuleFactory::getTypeCount() == builtIns + 1 &&
                               std::strcmp(ModuleFactory::getTypeName(builtIns), "FactoryTestHostType") == 0 &&
                               ModuleFactory::getTypeName(builtIns + 1) == nullptr;
            std::exit(allBuiltIn && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a process of its own: a host's type registered before the factory's first use comes first
// and takes a built-in's name; the built-in fill then adds the others and not that one.
TEST(Q6ModuleFactoryTable, AHostsTypeRegisteredBeforeTheFirstUseReplacesABuiltIn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The registration must stay the first factory call, since a lookup before it would fill in
    // the built-in Chorus. The built-in count covers only what the fill added: if it had 150 names
    // to offer, 149 would go in, and the total with the host's Chorus would be 150.
    EXPECT_EXIT(
        {
            ModuleFactory::registerModule("Chorus", secondCreator, 2);
            Q6PartSlot slot = emptySlot();
            ModuleFactory::create(slot, "Chorus", nullptr, nullptr);
            const bool host = slot.module != nullptr && createdBySecond == 1 && slot.category == 2 &&
                              slot.receivesNotes && ModuleFactory::getCategory("Chorus") == 2;
            slot.release();
            const bool first = std::strcmp(ModuleFactory::getTypeName(0), "Chorus") == 0;
            const bool counted = ModuleFactory::getTypeCount() == ModuleFactory::getBuiltInTypeCount() + 1 &&
                                 ModuleFactory::getCategory("Compressor") == 4;
            std::exit(host && first && counted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Q6ModuleFactoryRegistry, NamedTypesGetTheirCategoryAndNoteFlag) {
    struct Case {
        const char* name;
        int category;
        bool notes;
    };
    // Flags are written out instead of derived from the category, which pins both independently.
    // Chorus is still 4 here because its replacement happens only in a child process.
    const Case cases[] = {{"Chorus", 4, false},      {"SH101", 2, true},           {"Harmonizer", 3, true},
                          {"AmpSimulator", 3, true}, {"StepSequencerV2", 1, true}, {"TuningReference", 2, true},
                          {"Q6Part", 4, false}};
    for (const Case& c : cases) {
        Q6PartSlot slot = emptySlot();
        ModuleFactory::create(slot, c.name, nullptr, nullptr);
        ASSERT_NE(nullptr, slot.module) << c.name;
        EXPECT_EQ(c.category, slot.category) << c.name;
        EXPECT_EQ(c.notes, slot.receivesNotes) << c.name;
        EXPECT_EQ(c.category, ModuleFactory::getCategory(c.name)) << c.name;
        slot.release();
    }
    // Near misses in case, trailing space and punctuation: a name has to match exactly, with no
    // trimming or normalising.
    for (const char* name : {"chorus", "Chorus ", "SH-101", "NoSuchType"}) {
        Q6PartSlot slot = emptySlot();
        ModuleFactory::create(slot, name, nullptr, nullptr);
        EXPECT_EQ(nullptr, slot.module) << name;
        EXPECT_EQ(99, slot.category) << name;
        EXPECT_EQ(-1, ModuleFactory::getCategory(name)) << name;
    }
}

// A constructor that throws: the factory stops the exception, frees the module and leaves the
// slot as it was; a document naming the type reports the failed part and loads the others.
TEST(Q6ModuleFactoryRegistry, AThrowingConstructorLeavesTheSlotAndTheLoadGoesOn) {
    ModuleFactory::registerModule("FactoryTestThrows", throwingCreator, 4);
    const int releasedBefore = PatchTestModule::released.load();
    {
        // The inner scope ends this capture before the second one below begins, so the message
        // from the direct create can't count for the document load.
        FactoryErrorLines errors;
        Q6PartSlot slot = emptySlot();
        ModuleFactory::create(slot, "FactoryTestThrows", nullptr, nullptr);
        EXPECT_EQ(nullptr, slot.module);
        EXPECT_EQ(nullptr, slot.typeName);
        EXPECT_EQ(99, slot.category);
        EXPECT_TRUE(errors.has("FactoryTestThrows"));
    }
    EXPECT_EQ(releasedBefore + 1, PatchTestModule::released.load()); // the base was destroyed

    const std::string document = "<Q6Patch Version=\"1.0\"><Q6Part Type=\"Compressor\" Name=\"Comp\"/>"
                                 "<Q6Part Type=\"FactoryTestThrows\" Name=\"Broken\"/>"
                                 "<Q6Part Type=\"Gain\" Name=\"Level\"/></Q6Patch>";
    FactoryErrorLines errors;
    PatchHost host(44100.0f, 64, 2);
    // The load still answers true although one of its parts can't be created.
    ASSERT_TRUE(host.loadState(document.data(), static_cast<int64_t>(document.size())));
    EXPECT_TRUE(errors.has("failed to create FactoryTestThrows \"Broken\""));
    // Three parts are named and the middle one fails, leaving Comp at index 0 and Level at index
    // 1. The assertion stops the test before getPart(1) if the count is different.
    ASSERT_EQ(2, host.getPatch().getPartCount());
    EXPECT_NE(nullptr, host.getPatch().getPart(1));
}

} // namespace ZORV_TEST_FILE
