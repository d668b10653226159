/*
 * Checks the module registry's records for the type ids that begin with "@Q6". Eight of them are
 * looked up by id and compared with their exact display name and flags. A walk over the whole
 * registry then holds every record with that prefix to the same category, panel version and cost,
 * and counts them.
 */
#include <gtest/gtest.h>
#include <string>

#include "engine/model/ModuleRegistryTable.h"

using namespace Dvk;

TEST(Q6EffectRecordsTest, DisplayNamesFlagsAndCosts) {
    struct Case {
        const char* id;
        const char* name;
        uint64_t flags;
    };
    // Two flag sets occur here, differing only in the bit 0x800.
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
        // Stops the test, since the record is dereferenced next.
        ASSERT_NE(nullptr, record) << c.id;
        EXPECT_EQ(c.name, std::string(record->info.displayName)) << c.id;
        EXPECT_EQ(c.flags, static_cast<uint64_t>(record->info.flags)) << c.id;
    }
    int members = 0;
    for (const ModuleRecord& record : moduleRecords()) {
        const std::string id(record.info.typeId);
        if (id.rfind("@Q6", 0) != 0)
            continue;
        ++members;
        EXPECT_EQ("Q6", std::string(record.info.category)) << id;
        EXPECT_EQ(0, record.info.panelVersion) << id;
        EXPECT_FLOAT_EQ(0.1f, record.info.cost) << id;
        EXPECT_EQ(0u, static_cast<uint64_t>(record.info.flags) & 0x8u) << id; // level 0 never allowed
    }
    // An exact count, so adding or dropping a record with this prefix means changing this number
    // too.
    EXPECT_EQ(77, members);
}
