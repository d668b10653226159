// The snapshot modulator: storing, morphing, the select parameters, restored states, displays
// and the settings' bounds.

#include <gtest/gtest.h>

#include "engine/modules/modulators/SnapshotModulator.h"
#include "tests/engine/modules/modulators/ModulatorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Mod::DvkSnapshotModulator;
using F = zorv::test::ModulatorFixture<DvkSnapshotModulator>;
// Input k is parameter kIn + k for k from 0 to 7; the same k is the last index of a grid cell and
// the number of the output.
constexpr int32_t kIn = DvkSnapshotModulator::kFirstInput;

// A fresh grid holds zeros, so the first morph pulls the inputs down to 0 wherever X and Y stand.
TEST(SnapshotModulator, NewModuleMorphsToZero) {
    F f;
    EXPECT_EQ(f.module.getTypeId(), "lSNAP");
    EXPECT_EQ(f.module.getNumParameters(), 20);
    EXPECT_EQ(f.module.getNumModulationOutputs(), 8);
    EXPECT_EQ(f.module.getDefaultOutputName(7), "V8");
    EXPECT_EQ(f.module.getParameterName(kIn + 7), "Input8");
    f.module.setParameter(kIn, 0.6f);
    f.module.setParameter(DvkSnapshotModulator::kX, 0.7f);
    f.module.setParameter(DvkSnapshotModulator::kY, 0.3f);
    auto* v = f.startVoice();
    f.tick();
    for (int32_t k = 0; k < 8; ++k) {
        // The morph writes its result back to the input parameters as well as to the outputs, so
        // the 0.6 set above is gone.
        EXPECT_EQ(f.module.getParameter(kIn + k), 0.0f);
        EXPECT_EQ(v->getOutput(k), 0.0f);
    }
}

// Two stores fill neighbouring cells of the default two-column grid, then X and Y move between
// them to check the weights.
TEST(SnapshotModulator, StoresAtExactlyOneAndMorphsBilinearly) {
    F f;
    auto* v = f.startVoice();
    f.tick();
    // Store 0.2 at (0, 0) and 0.8 at (1, 0).
    f.set(kIn, 0.2f);
    f.set(kIn + 3, 0.4f);
    f.set(DvkSnapshotModulator::kSnapshot, 0.99f);  // not exactly 1: nothing
    // A store happens as soon as the parameter change is handed on; no tick lies between the set
    // and the reads of the cell here.
    EXPECT_EQ(f.module.getSnapshotSettings().getCell(0, 0, 0), 0.0f);
    f.set(DvkSnapshotModulator::kSnapshot, 1.0f);
    EXPECT_EQ(f.module.getSnapshotSettings().getCell(0, 0, 0), 0.2f);
    f.tick();
    // Snapshot returns to 0 between stores, so each later store is a new move to 1.
    f.set(DvkSnapshotModulator::kSnapshot, 0.0f);
    f.set(DvkSnapshotModulator::kX, 1.0f);
    // The morph to the empty column 1 runs before the new inputs are set. Run after them, it would
    // put that cell's zeros over the 0.8 before it could be stored.
    f.tick();
    f.set(kIn, 0.8f);
    f.set(kIn + 3, 0.0f);
    f.set(DvkSnapshotModulator::kSnapshot, 1.0f);
    EXPECT_EQ(f.module.getSnapshotSettings().getCell(1, 0, 0), 0.8f);
    f.tick();
    f.set(DvkSnapshotModulator::kX, 0.5f);
    f.tick();
    // X 0.5 lies halfway between the columns: 0.5 * 0.2 + 0.5 * 0.8 = 0.5. Input 4 mixes 0.4 and 0
    // to 0.2.
    EXPECT_FLOAT_EQ(f.module.getParameter(kIn), 0.5f);
    EXPECT_FLOAT_EQ(v->getOutput(0), 0.5f);
    EXPECT_FLOAT_EQ(v->getOutput(3), 0.2f);
    // Y between row 0 and the empty row 1 halves it again.
    f.set(DvkSnapshotModulator::kY, 0.5f);
    f.tick();
    EXPECT_FLOAT_EQ(v->getOutput(0), 0.25f);

    // X 0.5 over two columns rounds to column 0 (halves to even).
    f.set(DvkSnapshotModulator::kSnapshot, 0.0f);
    f.set(DvkSnapshotModulator::kY, 0.0f);
    f.tick();
    f.set(kIn + 5, 0.9f);
    f.set(DvkSnapshotModulator::kSnapshot, 1.0f);
    // Reading blends the neighbouring cells, but storing picks one: the 0.9 lands in column 0 and
    // column 1 keeps its 0.
    EXPECT_EQ(f.module.getSnapshotSettings().getCell(0, 0, 5), 0.9f);
    EXPECT_EQ(f.module.getSnapshotSettings().getCell(1, 0, 5), 0.0f);
}

// The link runs one way: a select parameter copies its value to X or Y, while a direct move of X
// leaves Select X where it was.
TEST(SnapshotModulator, SelectParametersMoveXY) {
    F f;
    f.module.setParameter(DvkSnapshotModulator::kSelectX, 0.75f);
    EXPECT_EQ(f.module.getParameter(DvkSnapshotModulator::kX), 0.75f);
    f.module.setParameter(DvkSnapshotModulator::kSelectY, 0.25f);
    EXPECT_EQ(f.module.getParameter(DvkSnapshotModulator::kY), 0.25f);
    f.module.setParameter(DvkSnapshotModulator::kX, 0.1f);
    EXPECT_EQ(f.module.getParameter(DvkSnapshotModulator::kSelectX), 0.75f);
}

// Restoring a state brings back both a position and input values, and the morph at that position
// could overwrite the inputs. The test checks which of the two wins for each form of the ignore
// key.
TEST(SnapshotModulator, RestoredInputsStayWhileXYAreIgnored) {
    struct Case { const char* ignoreKey; float expected; };
    // Without the key the result is the same as with true: the saved 0.7 stays. With false the
    // grid's 0.2 replaces it.
    const Case cases[] = {{"", 0.7f}, {R"("ignoreXYAfterSettingsState": true,)", 0.7f},
                          {R"("ignoreXYAfterSettingsState": false,)", 0.2f}};
    for (const Case& c : cases) {
        F f;
        f.startVoice();
        f.tick();
        // The position as a pad sets it: "Select X" moves "X" (and a state applies both).
        f.set(DvkSnapshotModulator::kSelectX, 1.0f);
        f.set(kIn, 0.7f);
        picojson::value state;
        // The state is taken with Select X at 1 and the input at 0.7; its settings are then
        // replaced by the case's own.
        f.module.getProgramState(state, false);
        // The grid gives 0.2 at the saved position (column 1, row 0).
        std::string grid = "[";
        // The grid is a flat list with eight inputs per cell, so index 8 is input 0 of column 1 in
        // row 0.
        for (int i = 0; i < 512; ++i)
            grid += (i ? "," : "") + std::string(i == 8 ? "0.2" : "0");
        grid += "]";
        state.get<picojson::object>()["pluginSettings"] =
            zorv::test::jsonValue(std::string("{") + c.ignoreKey + R"("grid": )" + grid + "}");
        // The live values move away from the saved ones, so a 0.7 found later must come from the
        // restored state and not be left over.
        f.set(DvkSnapshotModulator::kSelectX, 0.0f);
        f.set(kIn, 0.1f);
        f.tick();
        f.module.setProgramState(state, false);
        // Twenty ticks outlast the ignore period, which shows that the restored position does not
        // trigger a late morph when it ends.
        f.tick(20);
        EXPECT_FLOAT_EQ(f.module.getParameter(kIn), c.expected) << c.ignoreKey;
        // After the ignore ticks a move of X morphs again.
        f.set(DvkSnapshotModulator::kX, 0.0f);
        f.tick();
        // Column 0 holds 0, so the input drops to 0 in each case, also where the inputs were
        // protected before.
        EXPECT_FLOAT_EQ(f.module.getParameter(kIn), 0.0f) << c.ignoreKey;
    }
}

TEST(SnapshotModulator, Displays) {
    F f;
    // The "d" settings are JSON arrays kept as strings, numbered from 1 like the inputs. "{}" is
    // not an array, so input 2 falls back to the percentage, as does input 5, which has no list.
    f.applySettings(R"({"gridWidth": 4, "d1": "[\"soft\", \"hard\", 3]", "d2": "{}", "dt3": true, "d3": "[\"a\", \"b\"]"})");
    struct Case { int32_t index; float value; const char* text; };
    // Positions are shown counting from 1: X at 1.0 on four columns is index 3, shown as "4", and
    // 9.0 is held to that last column. The height keeps its default of two rows.
    const Case cases[] = {
        {7, 0.0f, "1"},      {7, 0.34f, "2"},   {7, 0.66f, "3"},     {7, 1.0f, "4"},     {7, 9.0f, "4"},
        {8, 1.0f, "2"},      {9, 1.0f, "ON"},   {9, 0.5f, "OFF"},    {kIn, 0.2f, "soft"}, {kIn, 0.5f, "hard"},
        {kIn, 0.8f, "3"},    {kIn + 1, 0.5f, "50 %"}, {kIn + 2, 0.1f, "a"}, {kIn + 2, 0.9f, "b"}, {kIn + 4, 0.25f, "25 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.module.getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    f.applySettings(R"({"gridWidth": 1})");
    // With a single column there is nothing to choose, so 0.8 still shows "1".
    EXPECT_EQ(f.module.getParameterDisplay(7, 0.8f), "1");
}

// "gridWidth"/"gridHeight" beyond the stored grid used to read and write outside it.
TEST(SnapshotModulator, GridSizesAndShortGridsStayInside) {
    F f;
    // Width 40 is held to 16 and height -3 to 1. The text entry counts as 0 but keeps its place,
    // so 0.25 is still input 3.
    f.applySettings(R"({"gridWidth": 40, "gridHeight": -3, "grid": [0.5, "x", 0.25]})");
    // A reference to the live settings, so the store made further down is visible through it.
    const auto& s = f.module.getSnapshotSettings();
    EXPECT_EQ(s.getGridWidth(), 16);
    EXPECT_EQ(s.getGridHeight(), 1);
    EXPECT_EQ(s.getCell(0, 0, 0), 0.5f);
    EXPECT_EQ(s.getCell(0, 0, 1), 0.0f);
    EXPECT_EQ(s.getCell(0, 0, 2), 0.25f);
    auto* v = f.startVoice();
    f.set(DvkSnapshotModulator::kX, 1.0f);
    f.set(DvkSnapshotModulator::kY, 1.0f);
    f.set(kIn + 7, 0.6f);
    f.set(DvkSnapshotModulator::kSnapshot, 1.0f);
    // X 1 on sixteen columns is index 15, and with one row Y 1 is still row 0.
    EXPECT_EQ(s.getCell(15, 0, 7), 0.6f);
    f.set(DvkSnapshotModulator::kX, 4.0f);  // outside 0..1: the last column
    f.tick();
    EXPECT_FLOAT_EQ(v->getOutput(7), 0.6f);
    picojson::value state = f.settingsState();
    // The grid is saved at its full size of 512 values, whatever the width and height and however
    // short the loaded list was.
    EXPECT_EQ(state.get("grid").get<picojson::array>().size(), 512u);
    EXPECT_TRUE(state.get("gridWidth").is<int64_t>());
    EXPECT_TRUE(state.get("dtp1").is<int64_t>());
    // Without a "dtp1" in the loaded settings it is saved as the integer -1.
    EXPECT_EQ(state.get("dtp1").get<int64_t>(), -1);

    // Counting begins after the JSON work above, which allocates; what follows is parameter
    // changes and morphing ticks.
    zorv::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 200; ++i) {
        f.module.setParameter(DvkSnapshotModulator::kX, static_cast<float>(i % 10) / 10.0f);
        f.tick();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace

} // namespace ZORV_TEST_FILE
