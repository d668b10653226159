/*
 * Checks the MiniClone parameter table and what its rows turn into: texts, voice limits,
 * oscillator factors, envelope times and bend ranges. Tests set a normalised value from 0 to 1
 * through the rig, then read the derived settings or the row's text. The text comes from the type
 * attached to the row at that moment, and switching LFO sync replaces that type. Some values also
 * travel outwards, to an observer or to the patch that owns the instrument.
 */
#include "dsp/parts/common/xrParameterTypeCustomMeasurements.h"
#include "dsp/instruments/miniclone/MiniCloneParameters.h"
#include "dsp/parts/patch/Q6Patch.h"

#include "tests/dsp/instruments/miniclone/MiniCloneTestRig.h"
#include "tests/support/TestFileNamespace.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::MiniClone;
using zorv::test::MiniCloneRig;

// The row must exist, as its entry is used without a null check. The text follows both the present
// value and the present type of the row.
std::string miniRowText(const Vantor::Q6Z::MiniClone::MiniClone& synth, int row) {
    char text[64] = {};
    const xrParameterEntry* entry = synth.getParameterInfo(row);
    entry->type->valueText(text, sizeof text, synth.getParameter(row));
    return text;
}

TEST(MiniCloneStructure, TableRowsAndDefaults) {
    MiniCloneRig rig;
    const auto& synth = *rig.instrument;
    // The row count is the first index past the table and must give null.
    EXPECT_EQ(nullptr, synth.getParameterInfo(kRowCount));
    struct Row {
        int index;
        const char* id;
        const char* name;
        const char* text;
    };
    for (const Row r :
         {Row{0, "Polyphony", "Polyphony", "Legato"}, Row{3, "OutputVolume", "Gain", "50"},
          Row{6, "Osc1Range", "Osc 1 Range", "8'"}, Row{7, "Osc1Shape", "Osc 1 Shape", "Saw"},
          Row{41, "ModSourceRight", "Mod Source 2", "RANDOM"}, Row{58, "LfoDirection", "Lfo Direction", "Both"},
          Row{60, "VcaModulation", "VCA Modulation", "Off"}}) {
        const xrParameterEntry* e = synth.getParameterInfo(r.index);
        // Stops the test here on a missing row, as the next lines read through the pointer.
        ASSERT_NE(nullptr, e);
        EXPECT_STREQ(r.id, e->id);
        EXPECT_STREQ(r.name, e->name);
        // One side is a std::string, so the characters are compared and not the pointers.
        EXPECT_EQ(r.text, miniRowText(synth, r.index)) << r.index;
    }
    const Settings& s = rig.settings();
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(4, s.oscWaveform[lane]);
        // 8' is the reference range with factor 1.
        EXPECT_FLOAT_EQ(1.0f, s.oscRangeFactor[lane]);
    }
    EXPECT_EQ(9, s.modSource2);
    // Scale 2 and offset -1 spread an LFO value of 0 to 1 over -1 to 1, which is what "Both"
    // stands for: 0.5 lands on 0.
    EXPECT_FLOAT_EQ(2.0f, rig.instrument->lfoScale());
    EXPECT_FLOAT_EQ(-1.0f, rig.instrument->lfoOffset());
    EXPECT_TRUE(synth.isDependentParameter(kModWheel));
    EXPECT_FALSE(synth.isDependentParameter(kLfoSpeed));
}

TEST(MiniCloneStructure, PolyphonyOptionsSetVoiceLimitAndMode) {
    struct Case {
        float v;
        int limit;
        bool unison, retrigger;
    };
    // The options lie 0.2 apart. The first two both play one voice and differ in retriggering, and
    // the last stacks three voices in unison.
    for (const Case c : {Case{0.0f, 1, false, false}, Case{0.2f, 1, false, true}, Case{0.4f, 2, false, false},
                         Case{0.8f, 4, false, false}, Case{1.0f, 3, true, false}}) {
        MiniCloneRig rig;
        rig.set(kPolyphony, c.v);
        EXPECT_EQ(c.limit, rig.instrument->getVoiceLimit()) << c.v;
        EXPECT_EQ(c.unison, rig.instrument->isUnison()) << c.v;
        EXPECT_EQ(c.retrigger, rig.instrument->isRetrigger()) << c.v;
    }
}

TEST(MiniCloneStructure, RangesAndEnvelopeCurves) {
    MiniCloneRig rig;
    rig.set(kOsc1Range, 0.0f);
    // 0.03125 is 1/32, five octaves below 8', while the top range of 4 is two octaves above it.
    EXPECT_FLOAT_EQ(0.03125f, rig.settings().oscRangeFactor[0]);
    EXPECT_EQ("LFO", miniRowText(*rig.instrument, kOsc1Range));
    rig.set(kOsc1Range, 1.0f);
    EXPECT_FLOAT_EQ(4.0f, rig.settings().oscRangeFactor[0]);

    // The release curve is very steep at its end: the last hundredth of the control goes from 30
    // seconds to an hour. The amplifier and filter attacks have separate maxima, so the row passed
    // in matters.
    EXPECT_NEAR(3600.0f, envelopeSeconds(kAmpRelease, 1.0f), 1e-3f);
    EXPECT_NEAR(30.0f, envelopeSeconds(kAmpRelease, 0.99f), 1e-3f);
    EXPECT_NEAR(25.0f, envelopeSeconds(kAmpAttack, 1.0f), 1e-4f);
    EXPECT_NEAR(10.0f, envelopeSeconds(kFilterAttack, 1.0f), 1e-4f);
    EXPECT_NEAR(0.001f, envelopeSeconds(kFilterRelease, 0.0f), 1e-6f);
    rig.set(kAmpRelease, 1.0f);
    EXPECT_NEAR(3600.0f, rig.settings().ampEnv.releaseSeconds, 1e-3f);
}

TEST(MiniCloneStructure, MeasuredCurveTextFindsItsPositionByBisection) {
    const xrParameterTypeCustomMeasurements curve("%.2f", "s", {{0.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 10.0f}});
    // Values between points lie on a straight line. 0.25 is halfway from 1 to 2 and gives 1.5, and
    // 0.75 is halfway from 2 to 10 and gives 6. The text checks below take the same two points
    // backwards.
    EXPECT_FLOAT_EQ(1.5f, curve.normalisedToPlain(0.25f));
    EXPECT_FLOAT_EQ(6.0f, curve.normalisedToPlain(0.75f));
    EXPECT_NEAR(0.75f, curve.textToNormalised("6", 0.0f), 1e-5f);
    EXPECT_NEAR(0.25f, curve.textToNormalised("1.5", 0.0f), 1e-5f);
    EXPECT_FLOAT_EQ(1.0f, curve.textToNormalised("99", 0.0f)); // clamped to the range
    // 0 lies under the curve's lowest value of 1, so it lands on position 0, and the 0.5 passed in
    // does not come back.
    EXPECT_FLOAT_EQ(0.0f, curve.textToNormalised("0", 0.5f));
    char text[32] = {};
    curve.valueText(text, sizeof text, 0.75f);
    EXPECT_STREQ("6.00", text);
}

TEST(MiniCloneStructure, LfoSyncSwitchesRow39AndTellsTheObserver) {
    MiniCloneRig rig;
    // Drops what was reported during setup, so an event found below comes from the sync switch.
    rig.observer->events.clear();
    rig.set(kLfoSync, 1.0f);
    // Compares addresses: the row must point to the shared division type itself, not to an equal
    // copy.
    EXPECT_EQ(&lfoDivisionType(), rig.instrument->getParameterInfo(kLfoSpeed)->type);
    bool told = false;
    for (const auto& e : rig.observer->events)
        told = told || (e.event == 3 && e.index == kLfoSpeed);
    EXPECT_TRUE(told);
    // Sync has to be on here, because the same position would otherwise be read as a rate in Hz.
    rig.set(kLfoSpeed, 10.0f / 16.0f);
    EXPECT_EQ("4", miniRowText(*rig.instrument, kLfoSpeed));
    rig.set(kLfoSync, 0.0f);
    EXPECT_EQ(&lfoHertzType(), rig.instrument->getParameterInfo(kLfoSpeed)->type);
}

TEST(MiniCloneStructure, Osc3OffTheKeyboardInLfoRangeRunsAtTheFreeRate) {
    MiniCloneRig rig;
    rig.set(kOsc3Keyboard, 0.0f);
    rig.set(kOsc3Range, 0.0f);
    rig.set(kOsc3Pitch, 0.0f);
    // 261.63 Hz x 1/32 x ratio: the oscillator's rate in Hz.
    const float hz = 261.63f * 0.03125f * rig.settings().oscPitchRatio[2];
    // 261.63 / 32 is about 8.18 Hz, so the ratio has to be near 0.0122 to reach 0.1 Hz.
    EXPECT_NEAR(0.1f, hz, 1e-4f);
    // Switching the keyboard back on makes the same pitch position count in semitones again: 0 now
    // means 7 semitones down, a ratio of about 0.667.
    rig.set(kOsc3Keyboard, 1.0f);
    EXPECT_NEAR(std::exp2(-7.0f / 12.0f), rig.settings().oscPitchRatio[2], 1e-5f);
}

TEST(MiniCloneStructure, PitchBendRangesAreForwardedToTheOwner) {
    MiniCloneRig rig;
    EXPECT_EQ("1", miniRowText(*rig.instrument, kBendUp));
    // Ranges are passed on as semitones over 24, so 1 semitone becomes 1/24 and the full 12 become
    // 0.5. Up and down go to two neighbouring rows of the patch, 26 and 27.
    EXPECT_FLOAT_EQ(1.0f / 24.0f, rig.instrument->getForwardedBendUp());
    EXPECT_FLOAT_EQ(1.0f / 24.0f, rig.parent.patch->getParameter(26));
    rig.set(kBendDown, 1.0f);
    EXPECT_FLOAT_EQ(12.0f / 24.0f, rig.parent.patch->getParameter(27));
}

} // namespace ZORV_TEST_FILE
