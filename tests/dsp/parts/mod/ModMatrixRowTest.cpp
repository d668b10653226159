// The modulation matrix's parameter block and kernels: the active row count, row modes of
// "Amp" rows by source polarity, the amount laws, the time type and time steps, the "Wrap"
// fold, and indices out of range.
#include "dsp/parts/mod/ModMatrixRow.h"
#include "dsp/parts/mod/ModMatrixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Gives the flat parameter index of one field in one row. Rows lie end to end, so row 5's
// destination is at 5 * kFieldsPerRow + kDestination. Nothing is range-checked here.
int fieldIndex(int row, ModMatrixRow::Field field) {
    return row * ModMatrixRow::kFieldsPerRow + field;
}

} // namespace

TEST(ModMatrixRows, ActiveCountFollowsTheLastRowWithADestination) {
    ModMatrixRow matrix;
    // The count is the last used row's index plus one, so row 5 alone gives 6 even though rows 0
    // to 4 are still empty.
    matrix.setParameter(fieldIndex(5, ModMatrixRow::kDestination), ModMatrixRow::kCutoff);
    EXPECT_EQ(6, matrix.activeCount());
    matrix.setParameter(fieldIndex(2, ModMatrixRow::kDestination), ModMatrixRow::kPitch);
    EXPECT_EQ(6, matrix.activeCount());
    // Destination 0 means none. Clearing row 5 must bring the count back to row 2, giving 3 and
    // not 5, so the empty rows in between are skipped.
    matrix.setParameter(fieldIndex(5, ModMatrixRow::kDestination), 0);
    EXPECT_EQ(3, matrix.activeCount());
    matrix.setParameter(fieldIndex(2, ModMatrixRow::kDestination), 0);
    EXPECT_EQ(0, matrix.activeCount());
    // Each of the four writes altered a stored value, and each counted once.
    EXPECT_EQ(4, matrix.changes());
}

TEST(ModMatrixRows, AmpRowsChooseTheirModeBySourcePolarity) {
    struct Case {
        int source;
        int modifier;
        int mode;
    };
    // With modifier 0 the source alone picks mode 0, 1 or 2. Modifier 1 gives mode 1 for sources
    // 10 and 7 alike, while modifier 39 keeps its number and gains 512 for source 1 or 256 for
    // source 10.
    for (const Case c : {Case{7, 0, 0}, Case{10, 0, 2}, Case{1, 0, 1}, Case{10, 1, 1}, Case{7, 1, 1},
                         Case{1, 39, 39 + 512}, Case{10, 39, 39 + 256}}) {
        ModMatrixRow matrix;
        matrix.setParameter(fieldIndex(0, ModMatrixRow::kSource), static_cast<float>(c.source));
        matrix.setParameter(fieldIndex(0, ModMatrixRow::kModifier), static_cast<float>(c.modifier));
        // The destination arrives last, so the mode must take account of the source and modifier
        // already stored.
        matrix.setParameter(fieldIndex(0, ModMatrixRow::kDestination), ModMatrixRow::kAmp);
        EXPECT_EQ(c.mode, matrix.row(0).mode) << c.source << " " << c.modifier;
    }
    ModMatrixRow other;
    // Outside "Amp" the modifier number is the mode, with neither 256 nor 512 added.
    other.setParameter(fieldIndex(0, ModMatrixRow::kModifier), 44);
    other.setParameter(fieldIndex(0, ModMatrixRow::kDestination), ModMatrixRow::kPan);
    EXPECT_EQ(44, other.row(0).mode);
}

TEST(ModMatrixRows, AmountLawsByDestination) {
    struct Case {
        int destination;
        float atOne;
    };
    // The amount is bipolar around 0.5. For pitch, 1 gives ln 2 (about 0.693), 0.5 gives 0 and 0
    // gives -0.693; the destination sets only the scale.
    for (const Case c : {Case{ModMatrixRow::kPitch, std::log(2.0f)}, Case{ModMatrixRow::kCutoff, std::log(2000.0f)},
                         Case{ModMatrixRow::kLfo3Rate, std::log(10.0f)}, Case{ModMatrixRow::kLfo4Rate, std::log(10.0f)},
                         Case{ModMatrixRow::kAmp, 1.0f}, Case{ModMatrixRow::kDelay, 1.0f}}) {
        ModMatrixRow matrix;
        matrix.setParameter(fieldIndex(3, ModMatrixRow::kAmount), 1.0f);
        // Set after the amount on purpose: the amount already stored must be converted by the new
        // destination's law.
        matrix.setParameter(fieldIndex(3, ModMatrixRow::kDestination), static_cast<float>(c.destination));
        EXPECT_NEAR(c.atOne, matrix.row(3).amountValue, 1e-3f) << c.destination;
        matrix.setParameter(fieldIndex(3, ModMatrixRow::kAmount), 0.5f);
        // Compared exactly, because a centred amount must leave no residual modulation.
        EXPECT_EQ(0.0f, matrix.row(3).amountValue) << c.destination;
        matrix.setParameter(fieldIndex(3, ModMatrixRow::kAmount), 0.0f);
        EXPECT_NEAR(-c.atOne, matrix.row(3).amountValue, 1e-3f) << c.destination;
    }
}

TEST(ModMatrixRows, TheTimeTypeReadsInfWhereTheStepStops) {
    ModMatrixRow matrix;
    // The modifier decides which type the row's parameter reports, so it is set before the type is
    // fetched.
    matrix.setParameter(fieldIndex(0, ModMatrixRow::kModifier), 48); // "Lag"
    const xrParameterType* type = matrix.getParameterType(fieldIndex(0, ModMatrixRow::kParameter));
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(8, type->getKind());
    char text[72], unit[16];
    type->valueText(text, sizeof text, 0.99f);
    type->unitText(unit, sizeof unit, 0.99f);
    EXPECT_EQ(std::string("inf"), text);
    EXPECT_EQ(std::string(""), unit);
    type->unitText(unit, sizeof unit, 0.5f);
    EXPECT_EQ(std::string("s"), unit);
    // The control rate is shared by the step functions and not held by the matrix, so it outlives
    // this test unless set again at the end.
    setControlRate(1000.0f);
    EXPECT_EQ(0.0f, tickStep(0.995f));
    // 10 ms is 10 ticks here, so each tick covers 1/10.
    EXPECT_NEAR(0.1f, tickStep(0.0f), 1e-6f);   // 10 ms at 1000 ticks per second
    EXPECT_NEAR(0.001f, tickStep(0.5f), 1e-7f); // 1 s
    // From 0 to 0.5 the time grows a hundredfold, so 0.25 below 0 is a tenth of 10 ms, the 1 ms
    // where the fast scale starts.
    EXPECT_NEAR(tickStep(-0.25f), tickStepFast(0.0f), 1e-6f);
    EXPECT_NEAR(1.0f, tickStepFast(0.0f), 1e-5f); // 1 ms
    EXPECT_EQ(tickStep(0.6f), tickStepFast(0.6f));
    setControlRate(1378.125f);
}

TEST(ModMatrixRows, WrapFoldsIntoATriangleOfPeriodFour) {
    float source = 0.0f, destination = 0.0f;
    ModRowProcessor row;
    row.kernel = modRowKernel(39);
    row.source = &source;
    row.destination = &destination;
    row.k = 1.0f;
    row.a = 1.0f;
    struct Case {
        float s;
        float folded;
    };
    // Past 1 the value turns back: 1.5 folds to 2 - 1.5 = 0.5 and 3 to 2 - 3 = -1. From there it
    // rises again, so 4 gives 0 and 4.5 repeats 0.5.
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{1.0f, 1.0f}, Case{1.5f, 0.5f}, Case{3.0f, -1.0f},
                         Case{4.0f, 0.0f}, Case{-1.0f, -1.0f}, Case{4.5f, 0.5f}}) {
        source = c.s;
        destination = 0.0f;
        runModRow(row);
        EXPECT_NEAR(c.folded, destination, 1e-4f) << c.s;
    }
}

TEST(ModMatrixRows, LevelAndPlainRowsScaleOrAdd) {
    float source = 0.5f, modifier = 0.0f, destination = 2.0f;
    ModRowProcessor level;
    level.kernel = modRowKernel(2);
    level.source = &source;
    level.modifier = &modifier;
    // Times the source this is -2, enough to push the level below zero, so the clamp decides the
    // result.
    level.a = -4.0f;
    level.destination = &destination;
    runModRow(level);
    EXPECT_EQ(0.0f, destination); // clamped at 0
    ModRowProcessor plain;
    // No kernel is assigned, so this takes the plain path: 0.5 * 0.5 is added to the 0 the level
    // row left behind. The order of the two runs matters.
    plain.source = &source;
    plain.a = 0.5f;
    plain.destination = &destination;
    runModRow(plain);
    EXPECT_FLOAT_EQ(0.25f, destination);
    EXPECT_EQ(nullptr, modRowKernel(0));
    EXPECT_EQ(nullptr, modRowKernel(51));
    // A mode carrying the 256 flag still finds a kernel, whereas the bare number 51 does not.
    EXPECT_NE(nullptr, modRowKernel(256 + 50));
}

TEST(ModMatrixRows, IndicesOutOfRangeAreIgnored) {
    ModMatrixRow matrix;
    // One below the first index, one past the last, and one far outside.
    for (const int index : {-1, ModMatrixRow::kParameters, 1000})
        matrix.setParameter(index, 1.0f);
    matrix.setParameter(fieldIndex(0, ModMatrixRow::kSource), 33.0f);
    matrix.setParameter(fieldIndex(0, ModMatrixRow::kModifier), -2.0f);
    matrix.setParameter(fieldIndex(0, ModMatrixRow::kDestination), 19.0f);
    // NaN fails every ordered comparison, so a check written only to reject values below or above
    // the limits would let it through.
    matrix.setParameter(fieldIndex(0, ModMatrixRow::kAmount), std::nanf(""));
    // Refused writes are not counted as changes, and the fields keep their defaults instead of
    // being clamped to the nearest limit.
    EXPECT_EQ(0, matrix.changes());
    EXPECT_EQ(0, matrix.row(0).source);
    EXPECT_EQ(0, matrix.row(0).destination);
    EXPECT_EQ(0.5f, matrix.row(0).amount);
    EXPECT_EQ(nullptr, matrix.getParameterType(ModMatrixRow::kParameters));
}

TEST(ModMatrixRows, AnOwnersLongerDestinationListIsTaken) {
    // An owner with a 20th destination gets rows to 19 and none past its list; counts shorter
    // than the common list or beyond the room for extras are ignored.
    ModMatrixRow matrix;
    for (const int ignored :
         {0, ModMatrixRow::kDestinations - 1, ModMatrixRow::kDestinations + ModMatrixRow::kMaxExtraDestinations + 1})
        matrix.setDestinationCount(ignored);
    EXPECT_EQ(ModMatrixRow::kDestinations, matrix.destinationCount());
    matrix.setDestinationCount(20);
    // The same value is refused under the common list; a count of 20 makes 0 to 19 valid.
    matrix.setParameter(fieldIndex(3, ModMatrixRow::kDestination), 19.0f);
    EXPECT_EQ(19, matrix.row(3).destination);
    EXPECT_EQ(4, matrix.activeCount());
    // One past the longer list: the row keeps 19 and is not cleared.
    matrix.setParameter(fieldIndex(3, ModMatrixRow::kDestination), 20.0f);
    EXPECT_EQ(19, matrix.row(3).destination);
    matrix.reset();
    EXPECT_EQ(20, matrix.destinationCount()); // the list's length belongs to the owner, not the rows
}

} // namespace ZORV_TEST_FILE
