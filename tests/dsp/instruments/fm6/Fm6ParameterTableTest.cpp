// The FM synth's generated 702-row table: identifiers, names, types, defaults and texts, and the
// "Target" list made of the first 222 names.
#include <gtest/gtest.h>

#include <string>

#include "dsp/instruments/fm6/FM6.h"
#include "dsp/instruments/fm6/Fm6ParameterTypes.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::xrParameterEntry;
using Vantor::Q6Z::FM6::FM6;

// Gives the text a row shows at normalised position x, so the tests can compare whole strings.
std::string fm6RowText(const xrParameterEntry& row, float x) {
    char text[72];
    row.type->valueWithUnit(text, sizeof text, x);
    // Option lists have no unit: the blank before it is dropped.
    std::string shown(text);
    // The empty check comes first because back() must not be called on an empty string; a text of
    // blanks alone ends up empty.
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    return shown;
}

TEST(Fm6ParameterTable, HasExactly702RowsWithIndexIdentifiersWhereNoNameIsGiven) {
    zorv::test::InstrumentRig<FM6> rig;
    FM6& synth = *rig.instrument;
    EXPECT_EQ(synth.getCount(0), 702);
    EXPECT_EQ(synth.getCount(1), 702);
    // One past the last row answers null, so callers can use the pointer as the range check.
    EXPECT_EQ(synth.getParameterInfo(702), nullptr);
    int indexIds = 0;
    for (int i = 0; i < 702; ++i) {
        const xrParameterEntry* row = synth.getParameterInfo(i);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->index, i);
        ASSERT_NE(row->type, nullptr) << i;
        ASSERT_NE(row->name, nullptr) << i;
        EXPECT_STREQ(row->description, i == 696 ? "%" : "") << i;
        // Rows 443 to 622 inclusive are 180 rows, the number taken off the total at the end of
        // this test.
        const bool mirror = i >= 443 && i <= 622;
        if (std::string(row->id) == std::to_string(i)) {
            ++indexIds;
        } else if (!mirror) {
            // An id that is not the row's own index must not start with a digit. An id "38" on row
            // 37 would fail here, since it would pass for another row's index.
            EXPECT_TRUE(row->id[0] < '0' || row->id[0] > '9') << i << " " << row->id;
        }
        // A fresh instrument has to hold the table's default in every row, so the table and the
        // stored values cannot drift apart.
        EXPECT_FLOAT_EQ(synth.getParameter(i), row->defaultValue) << i;
    }
    // Everything but the 45 named rows and the 180 effect mirrors ("--").
    EXPECT_EQ(indexIds, 702 - 45 - 180);
}

TEST(Fm6ParameterTable, TargetListOffersTheFirst222NamesAndDefaultsToFmScaling) {
    zorv::test::InstrumentRig<FM6> rig;
    FM6& synth = *rig.instrument;
    const xrParameterEntry* target = synth.getParameterInfo(223);
    ASSERT_STREQ(target->name, "Target1");
    int count = 0;
    // getOptions reports the list's length through count. The length is asserted before the loop,
    // which would otherwise read past a shorter list.
    const char* const* options = target->type->getOptions(count);
    ASSERT_EQ(count, 222);
    // Names are compared by position: option i must be the name of row i, so inserting or moving a
    // row among the first 222 changes what a stored target index refers to.
    for (int i = 0; i < 222; ++i) {
        EXPECT_STREQ(options[i], synth.getParameterInfo(i)->name) << i;
    }
    EXPECT_STREQ(options[7], "FM Scaling");
    EXPECT_EQ(target->type->normalisedToIndex(target->defaultValue), 7);
    // The slots hold the decoded option index, not the normalised value, and each must start on
    // the same option as the row's default.
    for (int j = 0; j < FM6::kSlots; ++j)
        EXPECT_EQ(synth.getSlot(j).target, 7) << j;
    // The top position selects the last option, index 221.
    EXPECT_EQ(fm6RowText(*target, 1.0f), "Sample Vel");
}

TEST(Fm6ParameterTable, SpotCheckedRows) {
    zorv::test::InstrumentRig<FM6> rig;
    FM6& synth = *rig.instrument;
    struct Case {
        int row;
        const char* id;
        const char* name;
        float defaultValue;
        const char* atZero;
        const char* atHalf;
        const char* atOne;
    };
    // The texts at 0, 0.5 and 1 fix both the range and the curve. Cutoff1 reads the geometric mean
    // in the middle, √(55 * 20000), about 1049 Hz, while LFO2 Fadein follows a square: 15000 *
    // 0.25 = 3750 ms. Ratio1 is linear to 64, so its default 1/64 is a ratio of 1.
    const Case cases[] = {
        {0, "MasterLevel", "Global Level", 0.25f, "-Inf dB", "-6.0 dB", "+6.0 dB"},
        {1, "MasterTranspose", "Transpose", 0.5f, "-48 Semitones", "0 Semitones", "+48 Semitones"},
        {9, "9", "Macro 2", 0.0f, "0 %", "50 %", "100 %"},
        {16, "Filter1Cutoff", "Cutoff1", 1.0f, "55.0 Hz", "1.05 kHz", "20.0 kHz"},
        {22, "22", "Ratio1", 0.015625f, "0.0000", "32.0000", "64.0000"},
        {37, "37", "Offset2", 0.5f, "-9999.00", "0.00", "9999.00"},
        {41, "41", "Mix1-2", 1.0f, "0 %", "50 %", "100 %"},
        {47, "47", "FM24", 0.5f, "-100 %", "0 %", "+100 %"},
        {77, "77", "FM Filtering-4", 0.5f, "0 %", "50 %", "100 %"},
        {78, "78", "LFO1 Speed", 0.5f, "0.10 Hz", "2.24 Hz", "50.00 Hz"},
        {87, "87", "LFO2 Fadein", 0.0f, "0.00 ms", "3750.00 ms", "15000.00 ms"},
        {100, "100", "Attack1", 0.0f, "0.50 ms", "2500.38 ms", "10000.00 ms"},
        {170, "170", "Time Scale6", 1.0f, "10.00 %", "55.00 %", "100.00 %"},
        {176, "176", "Modulation Amount1", 1.0f, "0 %", "50 %", "100 %"},
        {212, "212", "Ramp2 Curve", 0.5f, "-100 %", "0 %", "+100 %"},
        {220, "SampleDecay", "Sample Decay/Release", 1.0f, "10.00 ms", "1257.50 ms", "OFF"},
        {412, "412", "Max32", 1.0f, "0 %", "50 %", "100 %"},
        {413, "413", "Type32", 0.0f, "Bipolar", "Bipolar (scaled)", "Unipolar (reverse)"},
        {425, "425", "TempoSync6", 0.0f, "OFF", "4D", "16"},
        {426, "Filter1Type", "Filter1", 0.0f, "OFF", "HP1", "HP1+AP3"},
        {431, "431", "LFO2 Type", 0.0f, "RAMP UP", "SINE", "RND2"},
        {443, "--", "--", 0.0f, "0 %", "50 %", "100 %"},
        {624, "NoteCounterRange2", "NoteCounter2 Range", 0.2f, "2 Notes", "9 Notes", "16 Notes"},
        {627, "Polyphony", "Polyphony", 0.75f, "Legato", "4", "Poly"},
        {631, "631", "OpEnabled4", 0.0f, "Off", "Off", "On"},
        {663, "663", "Shaper32", 0.0f, "OFF", "Sine", "Quantize75100"},
        {696, "GlobalEnvelopeTimeStretch", "Env Time Stretch", 0.0f, "100.00 %", "250.00 %", "400.00 %"},
        {701, "701", "FX5 Enable", 1.0f, "Off", "Off", "On"},
    };
    for (const Case& c : cases) {
        // The row is dereferenced without a null check, so a case may only name rows 0 to 701.
        const xrParameterEntry& row = *synth.getParameterInfo(c.row);
        EXPECT_STREQ(row.id, c.id) << c.row;
        EXPECT_STREQ(row.name, c.name) << c.row;
        EXPECT_FLOAT_EQ(row.defaultValue, c.defaultValue) << c.row;
        EXPECT_EQ(fm6RowText(row, 0.0f), c.atZero) << c.row;
        EXPECT_EQ(fm6RowText(row, 0.5f), c.atHalf) << c.row;
        EXPECT_EQ(fm6RowText(row, 1.0f), c.atOne) << c.row;
    }
    // Groups: operators 0..3, envelopes 4..9, slots 14..45, effect mirrors 48..52.
    EXPECT_EQ(synth.getParameterInfo(63)->group, 2);
    // Groups follow the number in the row's name: the sixth envelope is 4 + 5 = 9 and the 32nd
    // slot 14 + 31 = 45. Rows 622 and 701 share group 52 although they lie far apart in the table.
    EXPECT_EQ(synth.getParameterInfo(170)->group, 9);
    EXPECT_EQ(synth.getParameterInfo(413)->group, 45);
    EXPECT_EQ(synth.getParameterInfo(622)->group, 52);
    EXPECT_EQ(synth.getParameterInfo(701)->group, 52);
}

} // namespace ZORV_TEST_FILE
