/*
 * Exercises the tempo-sync lists: a control value from 0 to 1 picks an entry, and that entry's
 * multiplier becomes a rate, a time or a label. A list holds multipliers, while its labels come
 * from the project's table, so the tests that expect a label load the table first. FakeProject
 * supplies that table and the two flip settings that reverse the direction of the look-up. The
 * later tests cover NaN, empty lists, saved state and a table read from a data pack.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/project/FolderFileSystem.h"
#include "engine/project/TempoSyncDivisions.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk;

namespace {

// The overrides read the public fields at the time of the call, so a test can change a flip or
// reload the table between two look-ups and the next one sees it.
struct FakeProject : TempoSyncProjectView {
    bool flipTimes = false;
    bool flipDelays = false;
    ProjectTempoSyncDivisionsManagers lists;
    bool flipTempoSyncTimes() const override { return flipTimes; }
    bool flipTempoSyncDelays() const override { return flipDelays; }
    const ProjectTempoSyncDivisionsManagers& tempoSyncDivisions() const override { return lists; }
};

} // namespace

TEST(TempoSyncDivisions, BuiltInTableShortListSelection) {
    FakeProject project;
    ASSERT_TRUE(project.lists.setStateOrBuiltIn(""));
    const auto& all = project.lists.allDivisions.divisions;
    const auto& shortList = project.lists.shortList;
    ASSERT_EQ(all.size(), 96u);
    ASSERT_EQ(shortList.divisions.size(), 26u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](auto& a, auto& b) { return a.multiplier < b.multiplier; }));
    // Off has the largest multiplier in the table, so the ascending order puts it last, and its
    // length is held as 0.
    EXPECT_EQ(all.back().multiplier, TempoSyncDivision::kOffMultiplier);
    EXPECT_EQ(all.back().length, 0.0f);
    // The labels are the table's own (beats per cycle), multipliers held as the floats written.
    EXPECT_EQ(project.lists.labelFor(1.20000005f), "10/12");
    // A label is one over the multiplier: 1 / 1.2 = 0.833 gives 10/12, and 1 / 0.15 = 6.667 gives
    // 6 2/3.
    EXPECT_EQ(project.lists.labelFor(0.15000001f), "6 2/3");
    EXPECT_EQ(project.lists.labelFor(1.0f), "1");
    EXPECT_EQ(project.lists.labelFor(TempoSyncDivision::kOffMultiplier), "OFF");

    // Without a flip the list runs backwards: of 26 entries, 0 picks index 25 (multiplier 32, so
    // 1/32 beat) and 1 picks index 0 (multiplier 0.125, so 8 beats).
    EXPECT_EQ(shortList.getLabel(project, 0.0f), "1/32");
    EXPECT_EQ(shortList.divisions.front().multiplier, 0.125f);
    EXPECT_EQ(shortList.divisions.back().multiplier, 32.0f);
    EXPECT_EQ(shortList.getLabel(project, 1.0f), "8");
    // The value is scaled by the last index, 0.5 * 25. Rounding halves up would give 13 and
    // another label.
    EXPECT_EQ(shortList.selectIndex(false, 0.5f), 12); // 12.5 rounds to even
    EXPECT_EQ(shortList.getLabel(project, 0.5f), "1 1/4");
    project.flipTimes = true;
    EXPECT_EQ(shortList.getLabel(project, 0.0f), "8");
    EXPECT_EQ(shortList.getLabel(project, 1.0f), "1/32");
    // Values outside 0..1 stay at the ends of the list.
    EXPECT_EQ(shortList.getLabel(project, 7.0f), "1/32");
    EXPECT_EQ(shortList.getLabel(project, -1.0f), "8");
    // NaN selects the same entry as 0. It has to be caught before the conversion to an index,
    // since converting NaN to an integer is undefined.
    EXPECT_EQ(shortList.getLabel(project, std::nanf("")), "8");
}

TEST(TempoSyncDivisions, RatesTimesAndOff) {
    FakeProject project;
    project.lists.setStateOrBuiltIn("");
    TempoSyncDivisionsManager list;
    for (float m : {1.0f, 4.0f, 0.125f})
        list.addDivision(m); // sorted: 0.125, 1, 4
    // x = 1 -> index 0, x = 0.5 -> index 1, x = 0 -> index 2 (default flips)
    const struct { float x, rate, time; const char* label;
    } cases[] = {
        {0.5f, 2.0f, 0.5f, "1"},
        {0.0f, 8.0f, 0.125f, "1/4"},
        {1.0f, 0.25f, 4.0f, "8"},
    };
    for (const auto& c : cases) {
        // The rate is tempo / 60 * multiplier: 120 / 60 * 4 = 8 for the entry at x = 0.
        EXPECT_NEAR(list.getValue(120.0f, project, c.x), c.rate, 1e-5) << c.label;
        // The first argument is minutes per beat, the inverse of the tempo, so the time is 60 /
        // 120 / 4 = 0.125 seconds at x = 0.
        EXPECT_NEAR(list.valueToTime(1.0f / 120.0f, project, c.x), c.time, 1e-6) << c.label;
        EXPECT_EQ(list.getLabel(project, c.x), c.label);
    }
    // flipTempoSyncDelays inverts only the time look-up.
    project.flipDelays = true;
    // With the delay flip, x = 0 reads index 0 for the time, 0.5 / 0.125 = 4, while the rate still
    // reads index 2.
    EXPECT_NEAR(list.valueToTime(1.0f / 120.0f, project, 0.0f), 4.0f, 1e-6);
    EXPECT_NEAR(list.getValue(120.0f, project, 0.0f), 8.0f, 1e-5);

    project.flipDelays = false;
    // Sorted, this list is 3.5 then off, so x = 0 picks off and x = 1 picks 3.5.
    TempoSyncDivisionsManager off;
    off.addDivision(TempoSyncDivision::kOffMultiplier);
    off.addDivision(3.5f); // no row in the table
    // The result is exactly 0, not the tiny quotient 30 / 1e14 that dividing by the multiplier
    // would give.
    EXPECT_EQ(off.valueToTime(0.5f, project, 0.0f), 0.0f);
    EXPECT_EQ(off.getLabel(project, 0.0f), "OFF");
    // The rate has no special case for off: the multiplier of 1e14 goes through the usual formula,
    // so the result is huge rather than 0.
    EXPECT_FLOAT_EQ(off.getValue(60.0f, project, 0.0f), 60.0f * 0.016666668f * 1e14f);
    // A multiplier without a table row still works for rates and times; just its label is empty.
    EXPECT_EQ(off.getLabel(project, 1.0f), "");
}

// Only a script can add a multiplier that is not a number; it goes last and leaves the order of
// the others as it was.
TEST(TempoSyncDivisions, NotANumberSortsLast) {
    TempoSyncDivisionsManager list;
    // NaN goes in second, so the later values must still find their places in front of it. A plain
    // less-than is false both ways against NaN and would not give a valid sort order.
    for (float m : {4.0f, std::nanf(""), 0.5f, 2.0f})
        list.addDivision(m);
    ASSERT_EQ(list.divisions.size(), 4u);
    EXPECT_EQ(list.divisions[0].multiplier, 0.5f);
    EXPECT_EQ(list.divisions[1].multiplier, 2.0f);
    EXPECT_EQ(list.divisions[2].multiplier, 4.0f);
    EXPECT_TRUE(std::isnan(list.divisions[3].multiplier));
}

TEST(TempoSyncDivisions, EmptyListsNeverIndex) {
    FakeProject project;
    TempoSyncDivisionsManager empty;
    // An index of -1 means there is no entry. The look-ups below must test for it before indexing
    // and return 0 or an empty label.
    EXPECT_EQ(empty.selectIndex(false, 0.3f), -1);
    EXPECT_EQ(empty.getValue(120.0f, project, 0.3f), 0.0f);
    EXPECT_EQ(empty.valueToTime(0.5f, project, 0.3f), 0.0f);
    EXPECT_EQ(empty.getLabel(project, 0.3f), "");
    // A table whose short list is empty.
    ASSERT_TRUE(project.lists.setState(std::string("[[1.0,false,\"1\"]]")));
    // The row's second element is false, so 1.0 is in the full table but not in the short list.
    EXPECT_TRUE(project.lists.shortList.divisions.empty());
    EXPECT_EQ(project.lists.shortList.getValue(120.0f, project, 1.0f), 0.0f);
}

TEST(TempoSyncDivisions, ModuleListStateKeepsOrderAndMapsNonNumbersToOff) {
    TempoSyncDivisionsManager list;
    picojson::value parsed;
    ASSERT_TRUE(picojson::parse(parsed, "[4.0,\"s\",0.25,2]").empty());
    // setState keeps the order of the array, unlike addDivision, which sorts. An unusable element
    // becomes off instead of being dropped, so the later entries keep their positions.
    EXPECT_TRUE(list.setState(parsed.get<picojson::array>()));
    ASSERT_EQ(list.divisions.size(), 4u);
    EXPECT_EQ(list.divisions[0].multiplier, 4.0f);
    EXPECT_EQ(list.divisions[1].multiplier, TempoSyncDivision::kOffMultiplier);
    EXPECT_EQ(list.divisions[2].multiplier, 0.25f);
    EXPECT_EQ(list.divisions[3].multiplier, TempoSyncDivision::kOffMultiplier); // integer literal
    picojson::array out;
    // Off must be written in a form that setState maps to off again, and 4.0 as something other
    // than an integer, or the comparison below fails.
    list.writeState(out);
    TempoSyncDivisionsManager back;
    back.setState(out);
    ASSERT_EQ(back.divisions.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(back.divisions[i].multiplier, list.divisions[i].multiplier);
    // Copies are independent.
    TempoSyncDivisionsManager copy(list);
    copy.addDivision(1.0f);
    EXPECT_EQ(list.divisions.size(), 4u);
}

TEST(TempoSyncDivisions, CustomTableFromTheDataPack) {
    zorv::test::TempFolder tmp;
    tmp.write("data.dvkz/tempoDivisions.json",
              "[[4.0,true,\"1/4\"],[2.0,false,\"1/2\"],[1.0,true,\"1\"],\n"
              " [0.5,true,\"2\"],[\"bad row\"],[1.0,true,\"one\"],[3,true,\"1/3\"]]");
    // Here the pack is an ordinary folder bearing a pack's name, read through the folder file
    // system.
    PhysicalFileSystem pack(tmp.file("data.dvkz"));
    FakeProject project;
    ASSERT_TRUE(project.lists.setStateOrBuiltIn(pack.readText("tempoDivisions.json")));
    const auto& all = project.lists.allDivisions.divisions;
    ASSERT_EQ(all.size(), 6u); // the malformed row is skipped, the repeated 1.0 is kept
    EXPECT_EQ(all.front().multiplier, 0.5f);
    EXPECT_EQ(all.back().multiplier, 4.0f);
    // Five of the six valid rows are flagged true; 2.0 is not. Sorted, they are 0.5, 1, 1, 3, 4,
    // so x = 0 gives 4.0 and x = 1 gives 0.5.
    EXPECT_EQ(project.lists.shortList.divisions.size(), 5u);
    EXPECT_EQ(project.lists.labelFor(1.0f), "one"); // a repeated row replaces the label
    EXPECT_EQ(project.lists.labelFor(3.0f), "1/3");  // integer multiplier taken at its value
    EXPECT_EQ(project.lists.shortList.getLabel(project, 0.0f), "1/4");
    EXPECT_EQ(project.lists.shortList.getLabel(project, 1.0f), "2");

    // Not an array, or not JSON: false and the lists stay.
    EXPECT_FALSE(project.lists.setState(std::string("{\"a\":1}")));
    EXPECT_FALSE(project.lists.setState(std::string("[[1.0,")));
    // New text has to be parsed and checked before the current rows are cleared, or a bad document
    // would empty the table.
    EXPECT_EQ(project.lists.allDivisions.divisions.size(), 6u);

    // The table written back reads back the same.
    ProjectTempoSyncDivisionsManagers copy;
    // The repeated 1.0 and the short-list flags must survive the writing, as the counts of six and
    // five show.
    ASSERT_TRUE(copy.setState(project.lists.getStateText(false)));
    EXPECT_EQ(copy.allDivisions.divisions.size(), 6u);
    EXPECT_EQ(copy.shortList.divisions.size(), 5u);
    EXPECT_EQ(copy.labelFor(0.5f), "2");
}

} // namespace ZORV_TEST_FILE
