/*
 * Checks the registry entries whose ids begin with "@Q6" against the creators that build their
 * modules. The first test compares chosen names and flags exactly and then sweeps the whole table
 * for values the family shares. The second builds a module from each creator and requires it to
 * point back at the record it was looked up by.
 */
#include <gtest/gtest.h>
#include <string>

#include "engine/instrument/CreatorsTable.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

#include <memory>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk;

TEST(Q6EffectRecordsTest, DisplayNamesFlagsAndCosts) {
    struct Case {
        const char* id;
        const char* name;
        uint64_t flags;
    };
    // Names are compared letter by letter, including where they differ in spelling from the id.
    // The two flag values differ in the single bit 0x800.
    const Case cases[] = {{"@Q6AnimatedReverb", "Animated Reverb", 0x1816},
                          {"@Q6DattorroReverb", "Dattoro Reverb", 0x1016},
                          {"@Q6DattorroReverbSimplified", "Dattoro Reverb (no octaves)", 0x1016},
                          {"@Q6DiffuserDelay", "DiffusorDelay", 0x1016},
                          {"@Q6DiffusorDelayMKII", "DiffusorDelayMKII", 0x1016},
                          {"@Q6SaprielMKII", "SaprielMKII", 0x1816},
                          {"@Q6PitchShifter", "PitchShifter", 0x1816},
                          {"@Q6PitchShift", "PitchShift", 0x1016}};
    for (const Case& c : cases) {
        const ModuleRecord* record = findModuleRecord(c.id);
        ASSERT_NE(nullptr, record) << c.id;
        EXPECT_EQ(c.name, std::string(record->info.displayName)) << c.id;
        EXPECT_EQ(c.flags, static_cast<uint64_t>(record->info.flags)) << c.id;
    }
    int members = 0;
    for (const ModuleRecord& record : moduleRecords()) {
        const std::string id(record.info.typeId);
        // rfind with position 0 can match at the start alone, so this is a prefix test that does
        // not search the rest of the id.
        if (id.rfind("@Q6", 0) != 0)
            continue;
        ++members;
        EXPECT_EQ("Q6", std::string(record.info.category)) << id;
        EXPECT_EQ(0, record.info.panelVersion) << id;
        EXPECT_FLOAT_EQ(0.1f, record.info.cost) << id;
        EXPECT_EQ(0u, static_cast<uint64_t>(record.info.flags) & 0x8u) << id; // level 0 never allowed
    }
    EXPECT_GT(members, 0); // the count follows the table
}

TEST(Q6EffectRecordsTest, EveryFilledCreatorBuildsAModuleOfItsOwnRecord) {
    int members = 0;
    for (const ModuleRecord& record : moduleRecords()) {
        if (record.info.typeId.rfind("@Q6", 0) != 0)
            continue;
        ++members;
        // A missing creator is a failure, whereas a creator that returns null is skipped below.
        const EffectCreator creator = ModuleCreators::effect(record.info.typeId);
        ASSERT_NE(nullptr, creator) << record.info.typeId;
        std::unique_ptr<DvkEffect> module(creator(nullptr, "q6"));
        if (module == nullptr)
            continue; // no library class yet
        EXPECT_EQ(record.info.typeId, module->getPluginInfo().typeId);
        // Compares addresses: the module must refer to the table's own record, not to a copy with
        // equal contents.
        EXPECT_EQ(&record.info, &module->getPluginInfo());
    }
    EXPECT_GT(members, 0); // the count follows the table
}

} // namespace ZORV_TEST_FILE
