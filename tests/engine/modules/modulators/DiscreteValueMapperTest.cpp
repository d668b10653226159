// The discrete value mapper: nearest and interpolated entries, mappings, the fallback, the
// zero divisor and the table's hand-over while voices read it.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/modules/modulators/DiscreteValueMapper.h"
#include "tests/engine/modules/modulators/ModulatorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Mod::DvkDiscreteValueMapper;
using F = zorv::test::ModulatorFixture<DvkDiscreteValueMapper>;

// Reads the output straight after setting the value, with no tick of its own in between, so the
// mapping has to follow the current parameter at the time of the read.
float outputAt(F& f, DvkDiscreteValueMapper::Voice* v, float x) {
    f.set(DvkDiscreteValueMapper::kValue, x);
    return v->getOutput(0);
}

TEST(DiscreteValueMapper, DefaultMappingNearestAndInterpolated) {
    F f;
    EXPECT_EQ(f.module.getTypeId(), "nValueMapper");
    EXPECT_EQ(f.module.getNumParameters(), 8);
    EXPECT_TRUE(f.module.usesCustomOutputNames());
    auto* v = f.startVoice();
    const float inputs[] = {0.0f, 0.33f, 0.5f, 0.67f, 1.0f};
    // The default table is 1, 2, 3, 4 divided by 4. An input picks the entry nearest to x * 3:
    // 0.33 gives 0.99, so entry 1 (0.5), and the tie at 0.5 (position 1.5) goes up to entry 2
    // (0.75).
    const float nearest[] = {0.25f, 0.5f, 0.75f, 0.75f, 1.0f};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(outputAt(f, v, inputs[i]), nearest[i]) << inputs[i];
    f.applySettings(R"({"interpolate": true})");
    // Position 1.5 now blends entries 1 and 2 equally: (0.5 + 0.75) / 2 = 0.625.
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.5f), 0.625f);
    EXPECT_FLOAT_EQ(outputAt(f, v, 1.0f), 1.0f);
    // Inputs outside 0..1 are taken to the ends.
    EXPECT_FLOAT_EQ(outputAt(f, v, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(outputAt(f, v, -1.0f), 0.25f);
    // Freeze does not hold the output.
    f.set(4, 1.0f);
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.0f), 0.25f);
}

TEST(DiscreteValueMapper, MappingsAndFallbacks) {
    F f;
    auto* v = f.startVoice();
    // The mapping is a string that itself holds a JSON array. Its entries are divided by nsteps,
    // giving 0 and 12 / 24 = 0.5, and with two entries the switch comes at input 0.5.
    f.applySettings(R"({"mapping": "[ 0, 12 ]", "nsteps": 24})");
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.49f), 0.0f);
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.5f), 0.5f);
    f.applySettings(R"({"mapping": "[ 0, 8 ]", "nsteps": 4})");
    EXPECT_FLOAT_EQ(outputAt(f, v, 1.0f), 2.0f);  // entries above nsteps give outputs above 1

    // Each mapping breaks one rule: a fractional entry, fewer than two entries, an object in place
    // of an array, text that does not parse, and an entry that is a string.
    const char* refused[] = {
        R"({"mapping": "[ 1, 2.5 ]", "interpolate": true, "nsteps": 8})",
        R"({"mapping": "[ 3 ]", "interpolate": true, "nsteps": 8})",
        R"({"mapping": "{\"a\": 1}", "interpolate": true, "nsteps": 8})",
        R"({"mapping": "[ 1, 2", "interpolate": true, "nsteps": 8})",
        R"({"mapping": "[ 1, \"2\" ]", "interpolate": true, "nsteps": 8})",
    };
    for (const char* settings : refused) {
        f.applySettings(settings);
        picojson::value s = f.settingsState();
        EXPECT_EQ(s.get("mapping").get<std::string>(), "[ 1, 2, 3, 4 ]") << settings;
        // A refused mapping takes the interpolate flag down with it, although the settings asked
        // for true. The divisor 8 is kept and applied to the default entries, so the table starts
        // at 1 / 8 = 0.125.
        EXPECT_FALSE(s.get("interpolate").get<bool>()) << settings;
        EXPECT_EQ(s.get("nsteps").get<int64_t>(), 8) << settings;
        EXPECT_EQ(f.module.getMapperSettings().getStepTable(), (std::vector<float>{0.125f, 0.25f, 0.375f, 0.5f}));
    }
    // Keys of the wrong JSON type keep their defaults.
    f.applySettings(R"({"mapping": 7, "nsteps": "8"})");
    // The loop above left the divisor at 8, so a table starting at 1 / 4 shows that a key of the
    // wrong type returns to its default and does not keep the earlier value.
    EXPECT_EQ(f.module.getMapperSettings().getStepTable(), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    picojson::value s = f.settingsState();
    EXPECT_TRUE(s.get("nsteps").is<int64_t>());
}

// "nsteps" 0 used to divide by zero (infinite or undefined outputs).
TEST(DiscreteValueMapper, ZeroDivisorReadsAsFour) {
    F f;
    auto* v = f.startVoice();
    f.applySettings(R"({"mapping": "[ 0, 2, 4 ]", "nsteps": 0})");
    EXPECT_EQ(f.settingsState().get("nsteps").get<int64_t>(), 4);
    // With 4 as the divisor the table is 0, 0.5, 1, and input 0.5 lands exactly on the middle
    // entry.
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(outputAt(f, v, 1.0f), 1.0f);
}

// The table used to be emptied and refilled while the audio thread read it.
TEST(DiscreteValueMapper, ReadersSeeWholeTablesWhileStatesAreApplied) {
    F f;
    auto* v = f.startVoice();
    // Input 0 reads the first entry, which is 1 / 2 = 0.5 in one table and 1 / 4 = 0.25 in the
    // other. The reader counts any other value as a broken read.
    f.set(DvkDiscreteValueMapper::kValue, 0.0f);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const float out = v->getOutput(0);
            if (out != 0.25f && out != 0.5f)
                bad.fetch_add(1);
        }
    });
    // Alternating the two states makes every call replace the table with a different one while the
    // reader keeps running.
    for (int i = 0; i < 300; ++i)
        f.module.getSettings()->setState(i % 2 == 0 ? zorv::test::jsonValue(R"({"mapping": "[ 1, 2 ]", "nsteps": 2})")
                                                    : zorv::test::jsonValue(R"({})"));
    stop.store(true);
    // The join comes before the count is checked, so no read can still add to it.
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // Counting starts only after the reader has ended and the states are applied, so it covers the
    // voice's reads alone, which must not allocate.
    zorv::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        v->getOutput(0);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace

} // namespace ZORV_TEST_FILE
