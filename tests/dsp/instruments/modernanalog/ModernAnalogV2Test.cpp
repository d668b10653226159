/*
 * Pins the parameter table, the frame behaviour and the parameter application of ModernAnalogV2
 * without rendering audio. The tests build a rig, push values through setParameter or setProperty,
 * then read the result back from the parameter rows, the settings block or files on disk. Rows
 * influence one another (types, names, gains and model defaults follow other rows), so the order
 * of the calls inside a test matters. Shape files are loaded and saved in two steps: a property or
 * preset change makes the request, and the idle call on the second thread does the disk work. The
 * bulk update bracket, "prpr" to "uprp", suppresses the side effects that a single edit has.
 */
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include "dsp/instruments/modernanalog/ModernAnalogShapeFiles.h"
#include "dsp/instruments/modernanalog/ModernAnalogTypes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"
#include "tests/support/dsp/ScopedWriteFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;
using Rig = zorv::test::InstrumentRig<ModernAnalogV2>;

// Normalised parameter value of entry index in a list of count entries, with the first at 0 and
// the last at 1: option(9, 12) is 9 / 11, about 0.818. A list needs at least two entries, as count
// 1 divides by zero.
float option(int index, int count) { return static_cast<float>(index) / static_cast<float>(count - 1); }

// Goes through the row's current type, so the same row and value can give another text once a
// different row has changed. The row is dereferenced unchecked and must therefore lie inside the
// table.
std::string textOf(const xrParameterEntry* row, float x) {
    char buffer[72];
    row->type->valueText(buffer, sizeof buffer, x);
    return buffer;
}

// --- The table -------------------------------------------------------------------------------

TEST(ModernAnalogTable, RowsIdsNamesAndDefaults) {
    Rig rig;
    ModernAnalogV2& synth = *rig.instrument;
    EXPECT_EQ(synth.getCount(0), 578);
    struct Row {
        int row;
        const char* id;
        const char* name;
        float defaultValue;
    };
    // A sample of rows from start to end of the table, so a row inserted or dropped shifts what
    // follows and shows up. Ids and names are matched letter for letter and cannot be derived from
    // each other: row 22 has the id "FMOn2" but the name "FM2On".
    const Row rows[] = {
        {0, "Macro1", "Macro 1", 0.5f},
        {22, "FMOn2", "FM2On", 0.0f},
        {33, "Sub1On", "Sub11On", 1.0f},
        {80, "Filter2Input", "Filter1Input", 0.44f},
        {105, "Env1Del", "Env1 Delay", 0.0f},
        {119, "Env2Sus", "Env2 Sustain", 1.0f},
        {124, "Env2Curve", "Env2 Curves", 0.35f},
        {134, "Env3Curve", "Env3 Curves", 0.35f},
        {140, "SpikeEnvTime", "SpikeEnvTime", 0.5f},
        {141, "Mod1Preset", "Mod1 Preset", 0.04f},
        {149, "Mod1NumSteps", "Mod1 LoopEnd", 0.2f},
        {153, "Mod1Step1Length", "Mod1 Step1Length", 0.41f},
        {184, "Mod1Step16Shape", "Mod1 Step16Shape", 0.0f},
        {197, "Mod2Step1Length", "Mod2 Step1Length", 0.41f},
        {228, "Mod2Step16Shape", "Mod2 Step16Shape", 0.0f},
        {235, "Rand1Smooth", "Rand1 Smnooth", 0.1f},
        {244, "Rand2Global", "Random 2 Global", 0.0f},
        {254, "LFO2Fade", "LFO2 Fade", 0.5f},
        {257, "MMOn11to20", "Mod On 1", 1.0f},
        {298, "MMDepth1", "MM Depth 1", 0.5f},
        {308, "MMDepth11", "MM Depth 1", 0.5f},
        {377, "MMCtrlMod20", "Mod Ctrl Mod 20", 0.5f},
        {378, "MM2On1to5", "Mod On 1", 1.0f},
        {421, "MM2Depth1", "MM 2 Depth 1", 0.5f},
        {500, "MM2CtrlMod20", "Mod Ctrl Mod 20", 0.5f},
        {508, "VibShape", "Vib Fade", 0.0f},
        {526, "Polyphonie", "Polyphonie", 1.0f},
        {546, "Unused00", "-", 0.0f},
        {553, "Rsrvd16", "-", 0.5f},
        {561, "MacroName1", "MacroName1", 0.0f},
        {577, "Rsrvd49", "-", 1.0f},
    };
    for (const Row& r : rows) {
        const xrParameterEntry* e = synth.getParameterInfo(r.row);
        // An assertion rather than an expectation, since the next lines dereference the entry.
        ASSERT_NE(e, nullptr) << r.row;
        EXPECT_STREQ(e->id, r.id) << r.row;
        EXPECT_STREQ(e->name, r.name) << r.row;
        EXPECT_FLOAT_EQ(e->defaultValue, r.defaultValue) << r.row;
    }
    // Each entry carries its own position, and this catches two rows swapped between the sampled
    // ones above.
    for (int i = 0; i < 578; ++i)
        ASSERT_EQ(synth.getParameterInfo(i)->index, i);
    EXPECT_EQ(synth.getParameterInfo(578), nullptr);
    // A missing description and an empty one are different answers: row 120 gives null, row 104 an
    // empty string. Code that reads descriptions has to handle both.
    EXPECT_EQ(synth.getParameterInfo(120)->description, nullptr);
    EXPECT_STREQ(synth.getParameterInfo(104)->description, "");
    EXPECT_TRUE(synth.isDependentParameter(522));
    EXPECT_FALSE(synth.isDependentParameter(523));
}

TEST(ModernAnalogTable, PhaseTexts) {
    const xrParameterTypePhase& phase = modernAnalogTypes().phase;
    char text[72];
    // The degrees span 0 to 0.99, not 0 to 1: 0.5 / 0.99 x 360 is 181.8, shown as 182, and 0.99
    // itself still reads 360. Values above that, such as 0.995, are the random setting.
    const std::pair<float, const char*> cases[] = {{0.0f, "0 deg"}, {0.5f, "182 deg"}, {0.99f, "360 deg"},
                                                   {0.995f, "Random"}, {1.0f, "Random"}};
    for (const auto& [x, expected] : cases) {
        phase.valueText(text, sizeof text, x);
        EXPECT_STREQ(text, expected) << x;
    }
}

TEST(ModernAnalogTable, RowTypesFollowTheState) {
    Rig rig;
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(81, option(9, 12)); // "Hybrid HP6"
    // The entry is fetched again after each change, because row 90 takes its list of texts from
    // the filter mode in row 81.
    EXPECT_EQ(textOf(synth.getParameterInfo(90), 0.0f), "Overdrive");
    synth.setParameter(81, option(10, 12)); // "Sallen LP12"
    EXPECT_EQ(textOf(synth.getParameterInfo(90), 0.0f), "Soft");
    EXPECT_EQ(textOf(synth.getParameterInfo(90), 1.0f), "Hard");

    synth.setParameter(521, option(2, 4)); // "Seq-Legato"
    // Compares addresses, which works because modernAnalogTypes() hands out shared type objects.
    // In this glide mode row 522 is a percentage and rows 523 to 525 have no meaning, shown as
    // "-".
    EXPECT_EQ(synth.getParameterInfo(522)->type, &modernAnalogTypes().percent);
    for (const int row : {523, 524, 525})
        EXPECT_EQ(textOf(synth.getParameterInfo(row), 0.5f), "-") << row;
    synth.setParameter(521, 0.0f);
    EXPECT_EQ(textOf(synth.getParameterInfo(524), 1.0f), "Max");
    // Row 522 now has its third possible type. It depends on two rows: the mode in 521, which was
    // just set back to 0, and the time or rate switch in 525.
    synth.setParameter(525, 1.0f); // rate
    EXPECT_EQ(synth.getParameterInfo(522)->type, &modernAnalogTypes().glideRate);

    synth.setParameter(7, option(12, 20)); // "Poly-Saw" has no start phase
    EXPECT_EQ(textOf(synth.getParameterInfo(8), 0.5f), "-");
    synth.setParameter(139, 0.0f); // spike "Time"
    EXPECT_STREQ(synth.getParameterInfo(140)->type->getUnit(), "ms");

    // Both indexes start at zero, with two oscillators of six parameters each; one past either end
    // gives null instead of a neighbour's name.
    EXPECT_EQ(synth.oscillatorParameterName(2, 0), nullptr);
    EXPECT_EQ(synth.oscillatorParameterName(0, 6), nullptr);
    synth.setParameter(18, option(15, 20)); // oscillator 2 "Electric"
    EXPECT_STREQ(synth.oscillatorParameterName(1, 3), "PU Height");
    // Oscillator 1 still has the model chosen through row 7 further up, which shows that the names
    // are looked up for each oscillator separately.
    EXPECT_STREQ(synth.oscillatorParameterName(0, 0), "Voices"); // oscillator 1 on "Poly-Saw"
}

// --- The frame -------------------------------------------------------------------------------

TEST(ModernAnalogFrame, EngineRateOfEachHostRate) {
    struct Case {
        float host;
        float engine;
        bool resampled;
    };
    // Rates of 88.2 and 96 kHz run the engine at half the host rate and 176.4 kHz at a quarter,
    // 44.1 kHz. 192 kHz is the exception and runs undivided, so a general rule of dividing down to
    // 44.1 or 48 kHz would fail here.
    for (const Case& c : {Case{44100.0f, 44100.0f, false}, Case{48000.0f, 48000.0f, false},
                          Case{88200.0f, 44100.0f, true}, Case{96000.0f, 48000.0f, true},
                          Case{176400.0f, 44100.0f, true}, Case{192000.0f, 192000.0f, false}}) {
        Rig rig(c.host);
        EXPECT_EQ(rig.instrument->getEngineRate(), c.engine) << c.host;
        EXPECT_EQ(rig.instrument->isResampled(), c.resampled) << c.host;
    }
}

TEST(ModernAnalogFrame, PropertiesCheckDataAndSize) {
    Rig rig;
    ModernAnalogV2& synth = *rig.instrument;
    const float click[2] = {1.0f, 0.5f};
    // The payload is two floats, 8 bytes. Null data and a size of 4 are tried first, while nothing
    // is pending, so that either one being accepted would be visible in the flag.
    synth.setProperty(fourCharCode("Clck"), nullptr, 8);
    synth.setProperty(fourCharCode("Clck"), click, 4);
    EXPECT_FALSE(synth.isClickPending());
    synth.setProperty(fourCharCode("Clck"), click, 8);
    EXPECT_TRUE(synth.isClickPending());
    EXPECT_FLOAT_EQ(synth.getClickLevel(), 0.0625f);

    const std::string longBank(128, 'B');
    rig.setTextProperty(582, "Bank B");
    // The size passed leaves out the terminating zero of the 128 characters. The rejected name
    // must not disturb the one already stored.
    synth.setProperty(582, longBank.c_str(), 128);
    EXPECT_STREQ(synth.getBankName(0), "Bank B");
    rig.setTextProperty(582, "Bank A");
    EXPECT_TRUE(synth.isBankA(0));
    EXPECT_FALSE(synth.isBankA(1));

    // A folder that does not fit is refused whole; one that fits is taken.
    const std::string longFolder(1100, 'f');
    synth.setProperty(579, longFolder.c_str(), static_cast<int64_t>(longFolder.size() + 1));
    EXPECT_STREQ(synth.getContentFolder(), "");
    rig.setTextProperty(579, "/tmp/zorv");
    EXPECT_STREQ(synth.getContentFolder(), "/tmp/zorv");

    const float hz = 100.0f;
    synth.setProperty(fourCharCode("SC1s"), &hz, 4);
    // h is the number of cycles that 100 Hz makes in 32 samples at 44.1 kHz, about 0.0726. The
    // polynomial then gives about 0.3695.
    const float h = 32.0f * 100.0f / 44100.0f;
    EXPECT_NEAR(synth.getSequencerSmoothing(0), ((h * h - h) * 17.7f + 6.2831855f) * h, 1e-6f);

    int dummy = 0;
    EXPECT_EQ(synth.setProperty(fourCharCode("prpr"), nullptr, 0), true);
    EXPECT_TRUE(synth.isBulkUpdate());
    EXPECT_EQ(synth.setProperty(fourCharCode("uprp"), nullptr, 0), true);
    EXPECT_FALSE(synth.isBulkUpdate());
    // Here the address itself is the value, so a size of 0 is fine and null is a valid way to
    // clear it, unlike the click property above, which ignores null data.
    synth.setProperty(fourCharCode("pSeq"), &dummy, 0);
    EXPECT_EQ(static_cast<void*>(synth.getSequencer()), static_cast<void*>(&dummy));
    synth.setProperty(fourCharCode("pSeq"), nullptr, 0);
    EXPECT_EQ(synth.getSequencer(), nullptr);

    // Starts at a value no answer has, so that the size written by each query is seen. An unknown
    // id must give null and also set the size to 0.
    int64_t size = -1;
    const void* answer = synth.getProperty(fourCharCode("crVc"), size);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(*static_cast<const int32_t*>(answer), 0);
    EXPECT_EQ(synth.getProperty(fourCharCode("zzzz"), size), nullptr);
    EXPECT_EQ(size, 0);
    answer = synth.getProperty(1172, size);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*static_cast<const float*>(answer), 0.0f);
}

// A content folder with a bank of shape files.
struct ShapeFixture : ::testing::Test {
    // Declaration order matters: synth binds to the instrument inside rig, so rig has to be built
    // first. Destruction runs backwards, so the folder outlives the instrument that reads from it.
    zorv::test::TempFolder folder{"zorv-modern"};
    Rig rig;
    ModernAnalogV2& synth = *rig.instrument;

    void SetUp() override {
        // Number n in a file stands for row 149 + n of modulator 1 and 193 + n of modulator 2, for
        // n from 0 to 35. Param 4 thus lands in row 153 or 197. Param 40 would reach row 189 if
        // the limit were not kept, and the other odd lines must be passed over without stopping
        // the read, as the valid Param 1 comes last.
        folder.write("LFO/Bank A/Triangle.lfo", "Param 4: 0.5\nParam 5: -1\nParam 40: 0.3\n"
                                                "Param 2147483653: 0.7\nParam -3: 0.5\nnoise\nParam 1: 0.25\n");
        // One line ends in a carriage return and line feed, which must not spoil its value.
        folder.write("LFO/Bank A/Sine.lfo", "Param 0: 0.6\nParam 7: 0.75\r\nParam 35: 1\n");
        rig.setTextProperty(579, folder.path());
    }
};

TEST_F(ShapeFixture, BankChangeReloadsThePresetInIdle) {
    const float step2Shape = synth.getParameter(156);
    const float mod2Row4 = synth.getParameter(189);
    rig.setTextProperty(582, "Bank A"); // the default preset is "Triangle"
    EXPECT_FLOAT_EQ(synth.getParameter(153), 0.41f) << "nothing is read before idle";
    rig.idleOnSecondThread();
    EXPECT_FLOAT_EQ(synth.getParameter(153), 0.5f);
    EXPECT_FLOAT_EQ(synth.getParameter(150), 0.25f);
    EXPECT_FLOAT_EQ(synth.getParameter(154), 0.0f) << "a value of -1 is skipped";
    EXPECT_FLOAT_EQ(synth.getParameter(156), step2Shape);
    EXPECT_FLOAT_EQ(synth.getParameter(189), mod2Row4) << "numbers past 35 reach no other row";
    EXPECT_FLOAT_EQ(synth.getParameter(197), 0.41f) << "modulator 2 is untouched";
    // Rows written by a file load do not count as edits by hand, which would set the preset row to
    // 0.
    EXPECT_FLOAT_EQ(synth.getParameter(141), 0.04f) << "the preset stays selected";

    rig.setTextProperty(583, "Bank A");
    rig.idleOnSecondThread();
    EXPECT_FLOAT_EQ(synth.getParameter(197), 0.5f);
}

TEST_F(ShapeFixture, PresetSineLoadsItsFileAndKeepsTheBlockIndex) {
    rig.setTextProperty(582, "Bank A");
    rig.idleOnSecondThread();
    // Remembers the preset index held in the modulator's settings block, because loading a file
    // must leave it as it was, even though the parameter row moves on to the new preset.
    const float blockPreset = synth.getModSettings(0).rawValue(0);
    synth.setParameter(141, option(3, 17)); // "Sine"
    rig.idleOnSecondThread();
    EXPECT_FLOAT_EQ(synth.getParameter(149), 0.6f);
    EXPECT_FLOAT_EQ(synth.getParameter(156), 0.75f);
    EXPECT_FLOAT_EQ(synth.getParameter(184), 1.0f);
    // The 0.6 from the file spans 16 steps: 1 + 0.6 x 15 = 10.
    EXPECT_EQ(synth.getModSettings(0).numSteps, 10);
    EXPECT_FLOAT_EQ(synth.getModSettings(0).rawValue(0), blockPreset);
    EXPECT_FLOAT_EQ(synth.getParameter(141), option(3, 17));
}

// Without a bank name the presets are the shapes of the LFO folder itself (lettered, as in every
// bank but "Bank A"); a user shape is written there too.
TEST_F(ShapeFixture, WithoutABankTheShapesAreThoseOfTheLfoFolder) {
    folder.write("LFO/C.lfo", "Param 0: 0.6\n");
    ASSERT_STREQ(synth.getBankName(0), "");
    synth.setParameter(141, option(3, 17)); // "C"
    rig.idleOnSecondThread();
    EXPECT_FLOAT_EQ(synth.getParameter(149), 0.6f);

    const zorv::test::ScopedWriteFolder writeFolder(folder.path());
    const int32_t user = 0;
    // The payload is a zero-based user slot, 0 for "User A". The save is only requested here and
    // happens in the idle call that follows.
    synth.setProperty(580, &user, 4);
    rig.idleOnSecondThread();
    EXPECT_NE(zorv::test::TempFolder::read(folder.file("LFO/User A.lfo")).find("Param 0: 0.600000\n"),
              std::string::npos);
}

TEST_F(ShapeFixture, StepEditOutsideABulkUpdateMakesThePresetCustom) {
    synth.setProperty(fourCharCode("prpr"), nullptr, 0);
    synth.setParameter(158, 0.5f); // Mod1Step3Shape
    EXPECT_FLOAT_EQ(synth.getParameter(141), 0.04f);
    synth.setProperty(fourCharCode("uprp"), nullptr, 0);
    // The same value is sent again on purpose: an edit counts even when it changes nothing, so it
    // is the closed bulk bracket alone that makes the difference. The preset row drops to 0.
    synth.setParameter(158, 0.5f);
    EXPECT_FLOAT_EQ(synth.getParameter(141), 0.0f);
    EXPECT_EQ(synth.getModSettings(0).steps[2].shape, 14);
}

TEST_F(ShapeFixture, NamesThatLeaveTheFolderAreRefused) {
    // Both files really exist, so a refusal below cannot be explained by a missing file. Their 0.9
    // would show up in row 153.
    folder.write("LFO/Triangle.lfo", "Param 4: 0.9\n");
    folder.write("secret.lfo", "Param 4: 0.9\n");
    // Covers the parent folder, both kinds of path separator and a control character. The bank
    // name is empty beforehand, so a refused name leaves it empty.
    for (const char* bank : {"..", "../LFO", "a/b", "a\\b", "x\ty"}) {
        rig.setTextProperty(582, bank);
        EXPECT_STREQ(synth.getBankName(0), "") << bank;
    }
    rig.setTextProperty(582, "Bank A");
    // loadShapeFile works at once and returns its success, so no idle call is needed. Relative to
    // "LFO/Bank A" these two names would lead to the files written above.
    EXPECT_FALSE(synth.loadShapeFile(0, "../../secret"));
    EXPECT_FALSE(synth.loadShapeFile(0, "../Triangle"));
    EXPECT_FALSE(synth.loadShapeFile(0, ""));
    EXPECT_FALSE(synth.loadShapeFile(0, "Missing"));
    EXPECT_FLOAT_EQ(synth.getParameter(153), 0.41f);
    EXPECT_TRUE(synth.loadShapeFile(0, "Triangle"));
    EXPECT_FLOAT_EQ(synth.getParameter(153), 0.5f);
}

TEST_F(ShapeFixture, UserShapeIsWrittenAndReadsBack) {
    const zorv::test::ScopedWriteFolder writeFolder(folder.path());
    rig.setTextProperty(582, "Bank A");
    rig.idleOnSecondThread();
    // 20 / 21 is written with six decimals as 0.952381. Row 150 is Param 1 and row 160 is Param 11
    // in the file.
    synth.setParameter(150, option(20, 22)); // Held
    synth.setParameter(160, 0.25f);          // Mod1Step4Length
    const int32_t user = 2;
    synth.setProperty(580, &user, 4);
    EXPECT_EQ(zorv::test::TempFolder::read(folder.file("LFO/Bank A/User C.lfo")), "") << "written in idle";
    rig.idleOnSecondThread();
    const std::string text = zorv::test::TempFolder::read(folder.file("LFO/Bank A/User C.lfo"));
    EXPECT_NE(text.find("Param 1: 0.952381\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Param 11: 0.250000\n"), std::string::npos) << text;
    // The save goes by way of a ".tmp" name, and no content may remain under it afterwards.
    EXPECT_EQ(zorv::test::TempFolder::read(folder.file("LFO/Bank A/User C.lfo.tmp")), "");

    // Both rows are moved away first, so that finding the old values again proves they came from
    // the file. The tolerance covers the rounding to six decimals.
    synth.setParameter(150, 0.0f);
    synth.setParameter(160, 0.9f);
    synth.setParameter(141, option(11, 17)); // "User C"
    rig.idleOnSecondThread();
    EXPECT_NEAR(synth.getParameter(150), option(20, 22), 1e-6f);
    EXPECT_NEAR(synth.getParameter(160), 0.25f, 1e-6f);

    // User slots run from 0 to 7: slot 2 is preset 11 of 17, so slot 7 is the last preset, 16.
    // Slot 8 must not create a "User I" file.
    const int32_t outOfRange = 8;
    synth.setProperty(581, &outOfRange, 4);
    rig.idleOnSecondThread();
    EXPECT_EQ(zorv::test::TempFolder::read(folder.file("LFO/User I.lfo")), "");
}

// A user shape is written only into the folder named for writing: with none, nothing is written
// (the content folder the document names included); a bank folder there that is a link to
// elsewhere is not followed.
TEST_F(ShapeFixture, UserShapesAreWrittenOnlyIntoTheFolderNamedForWriting) {
    rig.setTextProperty(582, "Bank A");
    rig.idleOnSecondThread();
    const int32_t user = 2;
    synth.setProperty(580, &user, 4);
    rig.idleOnSecondThread();
    EXPECT_EQ(zorv::test::TempFolder::read(folder.file("LFO/Bank A/User C.lfo")), "") << "no folder is named";

    const zorv::test::TempFolder elsewhere{"zorv-modern-elsewhere"};
    const zorv::test::TempFolder writable{"zorv-modern-write"};
    std::filesystem::create_directories(writable.file("LFO"));
    // The bank folder is a link out of the write folder. The LFO folder above it is real, so the
    // link is the one thing that can stop this save.
    std::filesystem::create_directory_symlink(elsewhere.path(), writable.file("LFO/Bank A"));
    const zorv::test::ScopedWriteFolder writeFolder(writable.path());
    synth.setProperty(580, &user, 4);
    rig.idleOnSecondThread();
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("User C.lfo"))) << "written through a link";

    // Removes the link itself and not its target. The next save then has to create the bank folder
    // on its own, and it must land in the write folder while the content folder stays untouched.
    std::filesystem::remove(writable.file("LFO/Bank A"));
    synth.setProperty(580, &user, 4);
    rig.idleOnSecondThread();
    EXPECT_NE(zorv::test::TempFolder::read(writable.file("LFO/Bank A/User C.lfo")), "");
    EXPECT_EQ(zorv::test::TempFolder::read(folder.file("LFO/Bank A/User C.lfo")), "");
}

TEST(ModernAnalogShapeFiles, ParseRules) {
    const std::string text = "Param 3: 0.5\nParam 3: 0.25\nParam  7 :0.1\nParam 8:\nParam 9: nan\n"
                             "Param 10: -0.5\nParam 11: -1\nParam 12.5: 0.3\nParam 35: 2\nParam 36: 1\n";
    const ModernAnalogShapeFiles::Values v = ModernAnalogShapeFiles::parse(text.data(), text.size());
    // When a number occurs twice, the later line wins.
    EXPECT_FLOAT_EQ(v.value[3], 0.25f);
    // A value that is missing or does not read as a number reads as 0.
    for (const int n : {7, 8, 9}) {
        EXPECT_TRUE(v.present[n]) << n;
        EXPECT_FLOAT_EQ(v.value[n], 0.0f) << n;
    }
    // Exactly -1 means "no value" and leaves the entry absent, while other negative numbers such
    // as -0.5 are kept. A number with a fraction, 12.5, is dropped rather than read as 12, and the
    // parser does not clamp: 2 comes through for Param 35.
    EXPECT_FLOAT_EQ(v.value[10], -0.5f);
    EXPECT_FALSE(v.present[11]);
    EXPECT_FALSE(v.present[12]);
    EXPECT_FLOAT_EQ(v.value[35], 2.0f);
}

// --- Parameter application ---------------------------------------------------------------------

TEST(ModernAnalogApply, GainsFollowTheirSwitches) {
    Rig rig;
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(39, 0.5f);
    // The level is squared, 0.5 x 0.5 = 0.25. Switching the oscillator off zeroes the gain in the
    // settings but leaves the level row alone, so switching it on again can restore the gain.
    EXPECT_FLOAT_EQ(synth.getSettings().osc1Gain, 0.25f);
    synth.setParameter(32, 0.0f);
    EXPECT_FLOAT_EQ(synth.getSettings().osc1Gain, 0.0f);
    synth.setParameter(32, 1.0f);
    EXPECT_FLOAT_EQ(synth.getSettings().osc1Gain, 0.25f);
    EXPECT_FLOAT_EQ(synth.getParameter(39), 0.5f);
}

TEST(ModernAnalogApply, ConversionTable) {
    Rig rig;
    ModernAnalogV2& synth = *rig.instrument;
    // Held by reference, so each case reads the settings as the latest setParameter left them.
    const ModernAnalogSettings& s = synth.getSettings();
    struct Case {
        int row;
        float v;
        float (*read)(const ModernAnalogSettings&);
        float expected;
    };
    // The cases run in order on one instrument. Matrix depth is measured from the centre and bent:
    // 0.75 gives (2 x 0.25)^2.5 = 0.1767767, and 0.25 the same with a minus sign. An initial phase
    // of 1 becomes -1, the marker for random, while 0.495 / 0.99 gives 0.5.
    const Case cases[] = {
        {298, 0.75f, [](const ModernAnalogSettings& x) { return x.slots[0].depth; }, 0.1767767f},
        {298, 0.25f, [](const ModernAnalogSettings& x) { return x.slots[0].depth; }, -0.1767767f},
        {298, 0.5f, [](const ModernAnalogSettings& x) { return x.slots[0].depth; }, 0.0f},
        {524, option(12, 14), [](const ModernAnalogSettings& x) { return x.glideMax; }, 24.0f},
        {524, 1.0f, [](const ModernAnalogSettings& x) { return x.glideMax; }, 1089.0f},
        {524, option(11, 14), [](const ModernAnalogSettings& x) { return x.glideMax; }, 12.0f},
        {530, 0.0f, [](const ModernAnalogSettings& x) { return static_cast<float>(x.oversampling); }, 4.0f},
        {530, option(2, 4), [](const ModernAnalogSettings& x) { return static_cast<float>(x.oversampling); }, 2.0f},
        {8, 1.0f, [](const ModernAnalogSettings& x) { return x.oscInitPhase[0]; }, -1.0f},
        {8, 0.495f, [](const ModernAnalogSettings& x) { return x.oscInitPhase[0]; }, 0.5f},
        {4, 0.75f, [](const ModernAnalogSettings& x) { return x.oscTuneRatio[0]; }, 4.0f},
        {102, 1.0f, [](const ModernAnalogSettings& x) { return x.masterGain; }, 1.5f},
        {89, 0.5f, [](const ModernAnalogSettings& x) { return x.filter2DriveGain; }, 1.05f},
        {137, 0.25f, [](const ModernAnalogSettings& x) { return x.slope1TimeMs; }, 7600.0f},
        {503, 0.0f, [](const ModernAnalogSettings& x) { return static_cast<float>(x.wheelTarget); }, 2.0f},
        {515, option(2, 16), [](const ModernAnalogSettings& x) { return static_cast<float>(x.mpePressureTarget); }, 3.0f},
    };
    for (const Case& c : cases) {
        synth.setParameter(c.row, c.v);
        EXPECT_NEAR(c.read(s), c.expected, 1e-4f) << "row " << c.row << " = " << c.v;
    }
    synth.setParameter(522, 0.0f);
    EXPECT_FLOAT_EQ(s.glideCoefficient, 1.0f);
}

TEST(ModernAnalogApply, BellsKeepTheirValuesAfterALadderMode) {
    Rig rig;
    ModernAnalogV2& synth = *rig.instrument;
    const ModernAnalogSettings& s = synth.getSettings();
    synth.setParameter(67, 1.0f); // "Inv Bell"
    EXPECT_EQ(s.filter1Mode, 17);
    EXPECT_FLOAT_EQ(s.bellQ, 2.0f);
    EXPECT_FLOAT_EQ(s.bellGainRange, 8.0f);
    EXPECT_TRUE(s.bellInverted);
    // Going back to a ladder mode does not clear the bell fields; they hold the last bell's values
    // until another bell is chosen.
    synth.setParameter(67, 0.0f); // "Ladder LP24 "
    EXPECT_EQ(s.filter1Mode, 0);
    EXPECT_FLOAT_EQ(s.bellQ, 2.0f);
    EXPECT_FLOAT_EQ(s.bellGainRange, 8.0f);
    EXPECT_TRUE(s.bellInverted);
    synth.setParameter(67, option(15, 18)); // "Bell Q4"
    EXPECT_FLOAT_EQ(s.bellQ, 4.0f);
    EXPECT_FLOAT_EQ(s.bellGainRange, 4.0f);
    EXPECT_FALSE(s.bellInverted);
}

TEST(ModernAnalogApply, ChoosingAModelSetsItsDefaultsOutsideABulkUpdate) {
    Rig rig;
    ModernAnalogV2& synth = *rig.instrument;
    // Set away from 0 so that the reset caused by choosing a model can be seen.
    synth.setParameter(41, 1.0f);
    synth.setParameter(7, option(15, 20)); // "Electric"
    const float expected[6] = {1.0f, 1.0f, 0.25f, 0.5f, 0.0f, 0.0f};
    for (int p = 0; p < 6; ++p) {
        EXPECT_FLOAT_EQ(synth.getParameter(9 + p), expected[p]) << p;
        EXPECT_FLOAT_EQ(synth.getSettings().oscParam[0][p], expected[p]) << p;
    }
    EXPECT_FLOAT_EQ(synth.getParameter(41), 0.0f);
    EXPECT_FALSE(synth.isMatrixReapplyPending());

    synth.setParameter(7, 0.0f);
    // Has to follow the model change, which would otherwise overwrite row 9 with the model's
    // default.
    synth.setParameter(9, 0.3f);
    synth.setProperty(fourCharCode("prpr"), nullptr, 0);
    synth.setParameter(7, option(15, 20));
    synth.setProperty(fourCharCode("uprp"), nullptr, 0);
    EXPECT_FLOAT_EQ(synth.getParameter(9), 0.3f);
    // Inside the bulk bracket the stored parameters survive, but matrix destinations depend on the
    // model, so a reapply is left for idle. It touches all 2 x 20 slots, hence the 40 counted
    // below.
    EXPECT_TRUE(synth.isMatrixReapplyPending());
    const int32_t before = synth.getMatrixChangeCount();
    synth.idle();
    EXPECT_FALSE(synth.isMatrixReapplyPending());
    EXPECT_EQ(synth.getMatrixChangeCount(), before + 40);
}

TEST(ModernAnalogApply, MatrixDestinationClasses) {
    Rig rig;
    ModernAnalogV2& synth = *rig.instrument;
    // Returns a copy, so it has to be called again after each change.
    const auto slot = [&](int matrix, int s) { return synth.getSettings().slots[matrix * 20 + s]; };
    struct Case {
        int matrix, source, destination, expected;
    };
    // The class depends on source, destination and matrix together: destination 21 is class 6 in
    // matrix 1 but 0 in matrix 2, where destination 19 is the one with class 6.
    const Case cases[] = {
        {0, 0, 8, 5},   {0, 12, 8, 5},  {0, 30, 30, 8}, {0, 8, 23, 3},  {0, 5, 3, 2},  {0, 2, 1, 7},
        {0, 10, 38, 0}, {0, 16, 57, 1}, {0, 0, 21, 6},  {1, 0, 21, 0},  {1, 0, 19, 6}, {0, 0, 14, 0},
    };
    for (const Case& c : cases) {
        // Each matrix has 123 rows: 3 group switches, then blocks of 20 for on, source, depth,
        // destination, control and amount. Sources start at +23 and destinations at +63, so slot 3
        // of matrix 2 has its source in row 378 + 26 = 404.
        const int base = c.matrix == 0 ? 255 : 378;
        synth.setParameter(base + 23 + 3, option(c.source, 33));
        synth.setParameter(base + 63 + 3, option(c.destination, 69));
        EXPECT_EQ(slot(c.matrix, 3).destinationClass, c.expected)
            << "matrix " << c.matrix << " source " << c.source << " destination " << c.destination;
    }
    // "Osc1 P1" follows oscillator 1's model.
    synth.setParameter(7, option(15, 20));
    synth.setParameter(255 + 23, option(6, 33)); // Env2
    synth.setParameter(255 + 63, option(24, 69));
    EXPECT_EQ(slot(0, 0).destinationClass, 1);
    synth.setParameter(255 + 83, option(14, 18)); // control "LFO 1"
    EXPECT_EQ(slot(0, 0).controlClass, 1);
    synth.setParameter(255 + 83, option(2, 18));
    EXPECT_EQ(slot(0, 0).controlClass, 2);
}

TEST(ModernAnalogApply, EveryRowAppliesWithoutHarm) {
    Rig rig;
    ModernAnalogV2& synth = *rig.instrument;
    // Each pass starts from the state the previous one left, so rows are also applied in unusual
    // combinations.
    for (const float v : {0.0f, 1.0f, 0.37f})
        for (int i = 0; i < 578; ++i)
            synth.setParameter(i, v);
    // Indexes on both sides of the table are ignored when written, and reading past the end gives
    // 0.
    synth.setParameter(578, 1.0f);
    synth.setParameter(-1, 1.0f);
    synth.idle();
    EXPECT_EQ(synth.getParameter(578), 0.0f);
}

} // namespace ZORV_TEST_FILE
