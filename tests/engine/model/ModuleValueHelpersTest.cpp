// Module value helpers: rate multipliers, the pan law, note names, names from paths and the
// tempo-sync divisions a module reads (its own list or the project's).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/engine/ModuleTestDoubles.h"
#include "engine/model/ModuleValueHelpers.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

namespace H = Dvk::ModuleValueHelpers;

// The cases fit nine steps, powers of two from 1/16 to 16, picked by rounding x * 8: 0.06 gives
// 0.48 and stays at /16, 0.07 gives 0.56 and moves to /8. Values outside 0..1 are held at the
// ends, and NaN takes the lowest step.
TEST(ModuleValueHelpers, RateMultipliers) {
    struct Case { float x; float value; const char* name; };
    const Case cases[] = {{0.0f, 0.0625f, "/16"}, {0.06f, 0.0625f, "/16"}, {0.07f, 0.125f, "/8"},
                          {0.25f, 0.25f, "/4"},    {0.5f, 1.0f, "x1"},     {0.625f, 2.0f, "x2"},
                          {1.0f, 16.0f, "x16"},    {-3.0f, 0.0625f, "/16"}, {7.0f, 16.0f, "x16"},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0625f, "/16"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Dvk::DvkPlugin::rateMultiplierValue(c.x), c.value) << c.x;
        EXPECT_EQ(Dvk::DvkPlugin::rateMultiplierName(c.x), c.name) << c.x;
    }
}

// The second argument scales both gains. The centre value 0.70741 is a little above the exact
// sine's 0.70711, and the tolerance of 1e-4 tells them apart, so putting std::sin in its place
// would fail here.
TEST(ModuleValueHelpers, PanLaw) {
    struct Case { float pan; float c; float left; float right; };
    const Case cases[] = {{0.5f, 1.0f, 0.70741f, 0.70741f}, {0.0f, 1.0f, 1.0f, 0.0f},
                          {1.0f, 1.0f, 0.0f, 1.0f},         {0.5f, 1.4142f, 1.00042f, 1.00042f},
                          {0.0f, 0.5f, 0.5f, 0.0f}};
    for (const Case& c : cases) {
        const auto [left, right] = H::panGains(c.pan, c.c);
        EXPECT_NEAR(left, c.left, 1e-4f) << c.pan;
        EXPECT_NEAR(right, c.right, 1e-4f) << c.pan;
    }
    // Folding outside 0..1.
    EXPECT_NEAR(H::panSine(-0.5f), -H::panSine(0.5f), 1e-7f);
    EXPECT_NEAR(H::panSine(1.5f), H::panSine(0.5f), 1e-7f);
    // The sign stays positive here, where a true sine with a quarter wave per unit would already
    // be negative.
    EXPECT_NEAR(H::panSine(2.5f), H::panSine(0.5f), 1e-7f);
    // NaN ends as exactly 0 and is not passed on.
    EXPECT_EQ(H::panSine(std::numeric_limits<float>::quiet_NaN()), 0.0f);

    FakeInstrument instrument;
    instrument.project.panCompensation = 2.0f;
    TestModule module(&instrument, "M");
    // Hard left has a gain of 1, so the result is the project's compensation itself.
    EXPECT_NEAR(module.computePanGains(0.0f).first, 2.0f, 1e-6f);
}

// The octave is note / 12 plus the offset: 62 with -2 gives 5 - 2 = 3 and remainder 2, hence "D3".
// Negative octaves are written with their sign.
TEST(ModuleValueHelpers, NoteNames) {
    struct Case { int32_t note; int32_t offset; const char* name; };
    const Case cases[] = {{60, -1, "C4"}, {62, -2, "D3"}, {61, 0, "C#5"}, {71, -1, "B4"}, {0, -2, "C-2"},
                          {127, 0, "G10"}};
    for (const Case& c : cases)
        EXPECT_EQ(H::midiNoteName(c.note, c.offset), c.name) << c.note;
    FakeInstrument instrument;
    // The module takes the offset from its project, so 62 must read as in the table above.
    instrument.project.noteOffset = -2;
    TestModule module(&instrument, "M");
    std::string text;
    module.formatMidiNote(62, text);
    EXPECT_EQ(text, "D3");
}

// Each path part loses one leading run of digits with its hyphen, so "2-3-Name" keeps "3-Name". At
// least one digit is needed and the hyphen must follow directly, which leaves "-x" and "12a-b"
// alone. Only the last part loses its extension: the dot in "v1.2" stays.
TEST(ModuleValueHelpers, NamesFromPaths) {
    struct Case { const char* path; const char* name; };
    const Case cases[] = {{"01-Piano.wav", "Piano"},
                          {"A-Piano.wav", "A-Piano"},
                          {"-x.wav", "-x"},
                          {"12-Strings/03-Warm Pad.wav", "Strings/Warm Pad"},
                          {"/abs/7-Dir/2-3-Name.flac", "/abs/Dir/3-Name"},
                          {"v1.2/01-a", "v1.2/a"},
                          {"NoExtension", "NoExtension"},
                          {"12a-b.wav", "12a-b"}};
    for (const Case& c : cases)
        EXPECT_EQ(Dvk::DvkPlugin::nameFromPath(c.path), c.name) << c.path;
}

TEST(ModuleValueHelpers, TempoDivisionsOwnOrProject) {
    FakeInstrument instrument;
    instrument.instance->tempo = 120.0f;
    TestModule module(&instrument, "M");
    const Dvk::TempoSyncDivisionsManager& projectList = instrument.project.getDefaultTimeDivisions();
    ASSERT_FALSE(projectList.divisions.empty());
    EXPECT_EQ(module.getTimeDivisions(), &projectList);
    // Asking with false only looks: there is no own list yet, and none is made.
    EXPECT_EQ(module.getOrCreateOwnTimeDivisions(false), nullptr);
    EXPECT_FLOAT_EQ(module.tempoSyncValue(0.3f), projectList.getValue(120.0f, instrument.project, 0.3f));
    EXPECT_EQ(module.getTimeDivisionName(0.3f), projectList.getLabel(instrument.project, 0.3f));

    int calls = 0;
    // The callback fills a list only when it is created. The second request returns the same list
    // without calling it, so later callers cannot overwrite the divisions.
    Dvk::TempoSyncDivisionsManager* own = module.getOrCreateOwnTimeDivisions(true, [&](Dvk::TempoSyncDivisionsManager& list) {
        ++calls;
        list.divisions.resize(1);
        list.divisions[0] = Dvk::TempoSyncDivision::fromMultiplier(2.0f);
    });
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(module.getOrCreateOwnTimeDivisions(true, [&](Dvk::TempoSyncDivisionsManager&) { ++calls; }), own);
    EXPECT_EQ(calls, 1);
    // With a single division, position 0.9 can only pick that one: 120 / 60 = 2 beats per second,
    // times 2, gives 4. The project's list is no longer used.
    EXPECT_FLOAT_EQ(module.tempoSyncValue(0.9f), 120.0f / 60.0f * 2.0f);

    // The first number is the left share, 1 - 0.3.
    EXPECT_EQ(module.formatBalance(0.3f), "70:30");
}

// Each getter has to answer without a project to ask: no list, a zero value, an empty name and
// fixed sizes.
TEST(ModuleValueHelpers, WithoutAProjectTheDefaultsApply) {
    FakeInstrument instrument;
    instrument.hasProject = false;
    TestModule module(&instrument, "M");
    EXPECT_EQ(module.getTimeDivisions(), nullptr);
    EXPECT_EQ(module.tempoSyncValue(0.5f), 0.0f);
    EXPECT_EQ(module.getTimeDivisionName(0.5f), "");
    EXPECT_EQ(module.getControlBlockSize(), 128);
    // The rate is one divided by the block size checked just above.
    EXPECT_FLOAT_EQ(module.getControlRate(), 1.0f / 128.0f);
    EXPECT_EQ(module.getNumVoices(), 256);
    std::string text;
    module.formatMidiNote(60, text);
    // The octave offset falls back to 0, so 60 / 12 gives 5.
    EXPECT_EQ(text, "C5");
}

} // namespace
} // namespace zorv::test
