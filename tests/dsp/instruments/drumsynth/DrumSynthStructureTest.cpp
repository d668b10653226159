/*
 * Checks the synth as a host sees it: parameter rows, option lists, model loading, voice cost, the
 * changed flag and string properties. Choosing a model through parameter 16 resets values at once,
 * but the model's own values arrive later, so the tests settle the rig or use its select before
 * reading them. Each test builds its own rig, so no parameter, cache or flag carries over from one
 * test to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/dsp/instruments/drumsynth/DrumSynthFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::DrumSynth::DrumSynth;
using zorv::test::drumsynth::drumContent;
using zorv::test::drumsynth::DrumRig;

// Formats normalised value x as row `index` displays it at this moment. The row pointer is used
// unchecked, so the index must stay within the 282 described rows; 282 itself would give a null
// row.
std::string drumRowText(DrumSynth& synth, int index, float x) {
    const Vantor::Q6Z::xrParameterEntry* row = synth.getParameterInfo(index);
    char text[72] = {};
    row->type->valueText(text, sizeof text, x);
    return text;
}

TEST(DrumSynthStructure, PublishesSixteenRowsAndDescribesTheHiddenOnes) {
    DrumRig rig;
    EXPECT_EQ(rig.synth().getCount(0), 16);
    EXPECT_EQ(rig.synth().getCount(1), 282);
    EXPECT_STREQ(rig.synth().getParameterInfo(100)->id, "MGnTune");
    EXPECT_STREQ(rig.synth().getParameterInfo(281)->id, "MK9PostSatUnbalanced");
    EXPECT_EQ(rig.synth().getParameterInfo(282), nullptr);
    // The sample lists hold sixteen options, the last (after the trailing separator) empty.
    int count = 0;
    const char* const* options = rig.synth().getParameterInfo(176)->type->getOptions(count);
    ASSERT_EQ(count, 16);
    EXPECT_STREQ(options[14], "15");
    EXPECT_STREQ(options[15], "");
}

TEST(DrumSynthStructure, InstrumentResetsTheModelAndLoadsItOnce) {
    DrumRig rig;
    rig.synth().setParameter(0, 0.5f);
    rig.synth().setParameter(16, zorv::test::drumsynth::drumOption(1, 8));
    // Read before settle: the reset has already overwritten the 0.5 set above, while the model's
    // values are still to come.
    EXPECT_FLOAT_EQ(rig.synth().getParameter(0), 0.0f);
    EXPECT_EQ(drumRowText(rig.synth(), 0, 0.0f), "Eighty");
    rig.settle();
    // Snare "Eighty" switches the first tonal and noise engines on and the kicks off.
    EXPECT_FLOAT_EQ(rig.synth().getParameter(45), 1.0f);
    EXPECT_FLOAT_EQ(rig.synth().getParameter(17), 0.0f);
    // Moves a loaded value away from 1, so that a second load of the same model would show by
    // putting it back.
    rig.synth().setParameter(45, 0.0f);
    rig.synth().setParameter(16, zorv::test::drumsynth::drumOption(1, 8));
    rig.settle();
    EXPECT_FLOAT_EQ(rig.synth().getParameter(45), 0.0f) << "the same instrument again loads nothing";
}

TEST(DrumSynthStructure, RowsFollowTheirSwitchesAndMacros) {
    DrumRig rig;
    rig.synth().setParameter(48, 1.0f);
    // The same row changes its range with switch 48: its bottom is 300 with the switch on and 30
    // with it off.
    const Vantor::Q6Z::xrParameterEntry* row = rig.synth().getParameterInfo(47);
    EXPECT_FLOAT_EQ(row->type->normalisedToPlain(0.0f), 300.0f);
    EXPECT_FLOAT_EQ(row->type->normalisedToPlain(1.0f), 10000.0f);
    EXPECT_EQ(drumRowText(rig.synth(), 47, 0.0f), "300");
    rig.synth().setParameter(48, 0.0f);
    EXPECT_EQ(drumRowText(rig.synth(), 47, 0.0f), "30");

    // No model loaded: no macro has a target.
    const Vantor::Q6Z::xrParameterEntry* hidden = rig.synth().getParameterInfo(9);
    // A row without a target is still a valid row with empty strings, unlike an index past the
    // end, which gives null.
    EXPECT_STREQ(hidden->id, "");
    EXPECT_STREQ(hidden->name, "");
    EXPECT_EQ(hidden->hint, 3);

    // Starts non-empty, so the empty result below proves that unitText wrote a terminator and did
    // not just leave the buffer alone.
    char unit[16] = {"x"};
    const Vantor::Q6Z::xrParameterEntry* glide = rig.synth().getParameterInfo(6);
    EXPECT_EQ(drumRowText(rig.synth(), 6, 0.0005f), "Off");
    glide->type->unitText(unit, sizeof unit, 0.0005f);
    EXPECT_STREQ(unit, "");
    glide->type->unitText(unit, sizeof unit, 0.5f);
    EXPECT_STREQ(unit, "ms");
}

TEST(DrumSynthStructure, VoiceCostSumsTheEnginesAndIsAtLeastOne) {
    DrumRig rig;
    // Kick and 909-kick at construction.
    EXPECT_EQ(rig.synth().getVoiceCost(), 117);
    // Turns all ten engine switches off. The sum is then zero and the reported cost stops at 1;
    // switching 232 back on gives 75, not 76, so the 1 is a floor and not an added base.
    for (int index : {17, 45, 80, 110, 145, 175, 194, 213, 232, 254})
        rig.synth().setParameter(index, 0.0f);
    EXPECT_EQ(rig.synth().getVoiceCost(), 1);
    rig.synth().setParameter(232, 1.0f);
    EXPECT_EQ(rig.synth().getVoiceCost(), 75);
}

TEST(DrumSynthStructure, ChangedFlagIsReportedOnceAfterALoad) {
    DrumRig rig;
    rig.select(0);
    EXPECT_TRUE(rig.changedFlag());
    // Reading the flag clears it, so the second read reports nothing new.
    EXPECT_FALSE(rig.changedFlag());
}

TEST(DrumSynthStructure, NotesBeforeTheFirstLoadAreIgnored) {
    DrumRig rig;
    rig.noteOn(36, 100);
    rig.render(512);
    // The early note is dropped, not queued: after the load one further note gives one voice, not
    // two.
    EXPECT_EQ(rig.activeVoices(), 0);
    rig.select(0);
    rig.noteOn(36, 100);
    rig.render(512);
    EXPECT_EQ(rig.activeVoices(), 1);
}

TEST(DrumSynthStructure, ContentFolderIsBoundedAndMacroNamesAreReported) {
    DrumRig rig(false);
    // 1020 characters and the terminator make 1021 bytes, which the property refuses; a valid
    // folder set afterwards still loads.
    const std::string longFolder(1020, 'a');
    EXPECT_FALSE(rig.synth().setProperty(DrumSynth::kContentFolderProperty, longFolder.c_str(),
                                         static_cast<int64_t>(longFolder.size() + 1)));
    rig.setFolder(drumContent().folder);
    rig.select(0);
    EXPECT_TRUE(rig.synth().samplesLoaded());
    int64_t size = 0;
    const auto* name = static_cast<const char*>(rig.synth().getProperty(1040, size));
    EXPECT_STREQ(name, "Tune");
    // The size counts the terminator: four letters and one zero byte.
    EXPECT_EQ(size, 5);
    const auto* pitch = static_cast<const char*>(rig.synth().getProperty(DrumSynth::kPitchTextProperty, size));
    ASSERT_NE(pitch, nullptr);
    EXPECT_STREQ(pitch, "55Hz (A)");
    // The knob moves the pitch parameter on the audio thread; the text follows what it published.
    rig.synth().setParameter(Vantor::Q6Z::DrumSynth::DrumSynthTable::kFirstMacro, 1.0f);
    pitch = static_cast<const char*>(rig.synth().getProperty(DrumSynth::kPitchTextProperty, size));
    ASSERT_NE(pitch, nullptr);
    // rfind with position 0 tests for a prefix, leaving the digits after the plus sign open.
    EXPECT_EQ(std::string(pitch).rfind("70Hz (Db+", 0), 0u) << pitch;
}

} // namespace ZORV_TEST_FILE
