/*
 * Checks what the analogue polysynth reports rather than how it sounds: voice limits, voice costs,
 * bend range, row types and texts. Tests that need a synth build their own AnaloguePolyRig, set
 * rows by index to positions from 0 to 1, and read the result back from the instrument, its
 * observer or the owning patch. Some results are expected as soon as a row is set, others only
 * after a block has been rendered, so the render calls between set and check matter.
 */
#include "dsp/instruments/analoguepoly/AnaloguePolyParameters.h"
#include "dsp/parts/patch/Q6Patch.h"

#include "tests/dsp/instruments/analoguepoly/AnaloguePolyTestRig.h"
#include "tests/support/TestFileNamespace.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::AnaloguePoly;
using Vantor::Q6Z::AnaloguePoly::AnaloguePoly;
using zorv::test::AnaloguePolyRig;

// Asks the instrument for the row's type at the moment of the call, so the text follows rows whose
// type depends on another row. The entry is not checked for null, so the row must lie in the
// table, below 74.
std::string polyRowText(const AnaloguePoly& synth, int row) {
    char text[64] = {};
    const xrParameterEntry* entry = synth.getParameterInfo(row);
    entry->type->valueText(text, sizeof text, synth.getParameter(row));
    return text;
}

TEST(AnaloguePolyStructure, PolyphonyFourVoicesThenTenAfterTheProperty) {
    AnaloguePolyRig rig;
    EXPECT_EQ("4 Voices", polyRowText(*rig.instrument, 0));
    EXPECT_EQ(4, rig.instrument->getVoiceLimit());
    // Five notes for four voices. The short render after each lets it start before the next
    // arrives, so the last one meets a full pool.
    for (int note = 60; note < 65; ++note) {
        rig.noteOn(note);
        rig.render(64);
    }
    EXPECT_EQ(4, rig.activeVoices()); // the fifth note took the place of one of the four

    // The tag alone carries the request, with no data and size 0; an unknown tag must answer
    // false. Row 0 is not touched, yet its text changes at once from 4 to 10 voices.
    EXPECT_TRUE(rig.instrument->setProperty(fourCharCode("MrVc"), nullptr, 0));
    EXPECT_FALSE(rig.instrument->setProperty(fourCharCode("Xyzw"), nullptr, 0));
    EXPECT_EQ("10 Voices", polyRowText(*rig.instrument, 0));
    rig.render(64); // the new limit takes effect at the next block
    EXPECT_EQ(10, rig.instrument->getVoiceLimit());
    rig.set(0, 0.0f);
    EXPECT_EQ("Legato", polyRowText(*rig.instrument, 0));
    EXPECT_EQ(1, rig.instrument->getVoiceLimit());
}

TEST(AnaloguePolyStructure, VoiceCostReachesTheObserverInVoiceEvents) {
    struct Case {
        float quad, doubling;
        int cost;
    };
    // Row 10 and row 3 each add 25 to the base cost of 116, independently of each other: 116 + 25
    // + 25 = 166.
    for (const Case c : {Case{0.0f, 0.0f, 116}, Case{1.0f, 0.0f, 141}, Case{0.0f, 1.0f, 141}, Case{1.0f, 1.0f, 166}}) {
        AnaloguePolyRig rig;
        rig.set(10, c.quad);
        rig.set(3, c.doubling);
        // The shortest release lets the voice end within the second rendered after the note off,
        // so the last of the three events is in the list too.
        rig.set(42, 0.0f);
        rig.noteOn(60);
        rig.render(256);
        rig.noteOff(60);
        rig.render(44100);
        const auto& costs = rig.costObserver->costs;
        // An assertion, because the loop below indexes three entries without checking.
        ASSERT_EQ(3u, costs.size()) << c.cost;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(4 + i, costs[static_cast<size_t>(i)].event);
            EXPECT_EQ(c.cost, costs[static_cast<size_t>(i)].cost);
        }
    }
}

TEST(AnaloguePolyStructure, RefusedOrUnobservedRequestsStartNoVoice) {
    AnaloguePolyRig rig;
    rig.costObserver->grantVoices = false;
    rig.noteOn(60);
    rig.render(64);
    EXPECT_EQ(0, rig.activeVoices());
}

TEST(AnaloguePolyStructure, BendRangeDefaultIsTwoSemitonesForwardedAsTwentyFourths) {
    AnaloguePolyRig rig;
    // Nothing has set the row yet, so the default must already have reached the patch by the time
    // the rig is built.
    EXPECT_FLOAT_EQ(2.0f / 24.0f, rig.instrument->getForwardedBendRange());
    // The owning patch's "Pitch Bend Up" and "Pitch Bend Down" rows receive it.
    EXPECT_FLOAT_EQ(2.0f / 24.0f, rig.parent.patch->getParameter(26));
    EXPECT_FLOAT_EQ(2.0f / 24.0f, rig.parent.patch->getParameter(27));
    rig.set(2, 1.0f);
    EXPECT_FLOAT_EQ(12.0f / 24.0f, rig.instrument->getForwardedBendRange());
    EXPECT_FLOAT_EQ(12.0f / 24.0f, rig.parent.patch->getParameter(26));
}

TEST(AnaloguePolyStructure, DependentRowTypesBelongToEachInstance) {
    // Only the first instance is changed; the second keeps its defaults and shows whether type
    // state leaks between them.
    AnaloguePolyRig a, b;
    a.set(6, 0.0f);  // "Wide"
    a.set(51, 1.0f); // LFO 1 synced
    a.set(66, 0.5f); // velocity 1 to "Osc 1 Shape"
    EXPECT_TRUE(a.instrument->isDependentParameter(7));
    EXPECT_FALSE(a.instrument->isDependentParameter(8));
    // Asking one instance must not change what the other shows.
    for (int row : {0, 7, 14, 52, 61, 67, 69})
        a.instrument->getParameterInfo(row);
    EXPECT_STREQ("semi", a.instrument->getParameterInfo(7)->type->getUnit());
    EXPECT_EQ(nullptr, b.instrument->getParameterInfo(7)->type->getUnit());
    EXPECT_EQ(17, a.instrument->getParameterInfo(52)->type->getKind()); // the sync divisions
    EXPECT_EQ(2, b.instrument->getParameterInfo(52)->type->getKind());  // square-law hertz
    EXPECT_EQ(12, a.instrument->getParameterInfo(67)->type->getKind()); // bipolar for a shape
    EXPECT_EQ(11, b.instrument->getParameterInfo(67)->type->getKind());
    EXPECT_EQ("0.00", polyRowText(*b.instrument, 7));
    a.set(13, 0.0f); // oscillator 2 in "LFO" range: its fine row reads in hertz
    EXPECT_STREQ("Hz", a.instrument->getParameterInfo(14)->type->getUnit());
    EXPECT_EQ(nullptr, b.instrument->getParameterInfo(14)->type->getUnit());
    // Row 73 is the last one, so 74 is the first index that answers null.
    EXPECT_EQ(nullptr, a.instrument->getParameterInfo(74));
}

TEST(AnaloguePolyStructure, IndicesAboveTheTableAreIgnored) {
    AnaloguePolyRig rig;
    // A copy rather than a reference, so it keeps the state from before the two calls. The byte
    // comparison then notices a change in whichever field it happens.
    const AnaloguePolySettings before = rig.instrument->getSettings();
    rig.set(74, 0.0f);
    rig.set(1000, 0.0f);
    EXPECT_EQ(0, std::memcmp(&before, &rig.instrument->getSettings(), sizeof before));
}

TEST(AnaloguePolyStructure, WaveformAndTimeTexts) {
    const AnaloguePoly::xrParameterTypePlenoxWave wave("Tri");
    struct Case {
        float x;
        const char* text;
    };
    // The range splits into three equal parts: triangle to saw, saw to square, square to narrow
    // pulse. So 0.1 is 0.1 / (1/3) = 30% of the way to the saw, and 0.5 is halfway from saw to
    // square.
    for (const Case c : {Case{0.0f, "Tri"}, Case{0.1f, "30% Saw"}, Case{1.0f / 3.0f, "Saw"}, Case{0.5f, "50% Square"},
                         Case{2.0f / 3.0f, "Square"}, Case{0.9f, "15% Pulse"}, Case{1.0f, "1% Pulse"}}) {
        char text[32] = {};
        wave.valueText(text, sizeof text, c.x);
        EXPECT_STREQ(c.text, text) << c.x;
    }
    const AnaloguePoly::xrParameterTypeWarpedExp time;
    EXPECT_NEAR(0.001f, time.normalisedToPlain(0.0f), 1e-6f);
    EXPECT_NEAR(0.31623f, time.normalisedToPlain(0.5f), 1e-4f); // the geometric middle
    EXPECT_NEAR(100.0f, time.normalisedToPlain(1.0f), 1e-2f);
    // At 0.75, d = 0.5 and the warped position is (0.25 + 1) / 2 = 0.625, which gives 100 *
    // 10^-1.875, about 1.33 s.
    EXPECT_NEAR(time.normalisedToPlain(0.75f), 100.0f * std::pow(1e-5f, 1.0f - 0.625f), 1e-2f);
    // The text shows the warped value once: the plain exponential type's text at the warped
    // position (0.75 warps to 0.625).
    const Vantor::Q6Z::xrParameterTypeExp plainTime("s", nullptr, 0.001f, 100.0f);
    for (const float x : {0.1f, 0.75f, 0.9f}) {
        char warped[48] = {};
        char plain[48] = {};
        time.valueWithUnit(warped, sizeof warped, x);
        const float d = 2.0f * x - 1.0f;
        // Multiplying d by its absolute value squares it but keeps its sign, so both halves bend
        // towards the middle: 0.1 gives d = -0.8 and lands at 0.18, 0.9 lands at 0.82.
        plainTime.valueWithUnit(plain, sizeof plain, (d * std::fabs(d) + 1.0f) * 0.5f);
        EXPECT_STREQ(plain, warped) << x;
    }
}

} // namespace ZORV_TEST_FILE
