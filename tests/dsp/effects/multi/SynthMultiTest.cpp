// The channel strip's table, texts, per-instance display types, properties and events.
#include "dsp/effects/multi/SynthMulti.h"
#include "dsp/effects/multi/SynthMultiV2.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::RecordingObserver;
using zorv::test::StereoSignal;

using Strip = SynthMulti;

// Asks the type object that this instance returns for the row, so the text can depend on the
// instance's own modes. x is the normalised value to format and need not be the value stored in
// the row. The zeroed buffer gives an empty string if the type writes nothing.
std::string valueText(const xrDSP& dsp, int64_t row, float x) {
    char text[64] = {};
    dsp.getParameterInfo(row)->type->valueText(text, sizeof text, x);
    return text;
}

std::string unitText(const xrDSP& dsp, int64_t row, float x) {
    char text[64] = {};
    dsp.getParameterInfo(row)->type->unitText(text, sizeof text, x);
    return text;
}

// The array reference accepts only literals of four characters plus the terminator. A null
// property becomes NAN, which fails the comparison that follows instead of crashing. Reading a
// meter changes it, so each call counts.
float readProperty(xrDSP& dsp, const char (&id)[5]) {
    int64_t size = 0;
    const auto* v = static_cast<const float*>(dsp.getProperty(static_cast<uint64_t>(fourCharCode(id)), size));
    EXPECT_EQ(4, size) << id;
    return v != nullptr ? *v : NAN;
}

// getCount(0) covers rows 0 to 71 and getCount(1) adds the hidden rows 72 to 79. The hidden rows
// still have parameter info and keep what is set; row 80 is the first without info.
TEST(SynthMultiStructure, CountsAndHiddenFeedbackRows) {
    LibraryEffectRig<Strip> rig;
    EXPECT_EQ(72, rig.effect.getCount(0));
    EXPECT_EQ(80, rig.effect.getCount(1));
    for (int64_t row = 72; row < 80; ++row) {
        ASSERT_NE(nullptr, rig.effect.getParameterInfo(row));
        rig.set(row, 0.125f);
        EXPECT_EQ(0.125f, rig.effect.getParameter(row)) << row;
    }
    EXPECT_STREQ("FdbkComp", rig.effect.getParameterInfo(79)->id);
    EXPECT_EQ(nullptr, rig.effect.getParameterInfo(80));
}

TEST(SynthMultiStructure, FeedbackSetupWritesTheHiddenRowsAndNotifiesEachTwice) {
    LibraryEffectRig<Strip> rig;
    RecordingObserver& observer = rig.observe();
    // The choice is normalised by its last index, so 13/23 selects entry 13 counted from 0.
    rig.set(Strip::kFdbkSetup, 13.0f / 23.0f); // "Reso Mid"
    EXPECT_EQ("Reso Mid", valueText(rig.effect, Strip::kFdbkSetup, 13.0f / 23.0f));
    // In row order from 72, so the last value, 0.88, belongs to row 79, "FdbkComp".
    const float expected[8] = {0.25f, 0.9f, 0.6f, 0.5f, 0.45f, 0.5f, 0.15f, 0.88f};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(expected[k], rig.effect.getParameter(72 + k)) << k;
        // Counting by row index ignores notices for other rows and the order in which they arrive.
        int notices = 0;
        for (const auto& e : observer.events)
            notices += e.event == xrObserver::ParameterSet && e.index == 72 + k ? 1 : 0;
        EXPECT_EQ(2, notices) << 72 + k;
    }
    // The set-up's scale (0.8) applies to the feedback amount.
    EXPECT_NEAR(0.8f * 1.5f * 0.4f, rig.effect.feedbackTarget(), 1e-6f);
}

TEST(SynthMultiStructure, TextsOfTheOwnTypes) {
    LibraryEffectRig<Strip> rig;
    struct Case {
        int64_t row;
        float x;
        const char* value;
        const char* unit;
    };
    // The time rows fit 1 + 3999·x² ms: 0.44 gives 775.2 and 0.49 gives 961.2. At 0.49995 the
    // result is about 1000.55 ms, already past the change to seconds, so it reads "1.00" with "s".
    const Case cases[] = {
        {Strip::kTime, 0.5f, "1.00", "s"},         {Strip::kTime, 0.49f, "961.2", "ms"},
        {Strip::kTime, 0.44f, "775.2", "ms"},      {Strip::kTime, 0.49995f, "1.00", "s"},
        {Strip::kOutLimit, 1.0f, "Off", ""},
        {Strip::kOutLimit, 0.5f, "0.1", "dB"},     {Strip::kCompAttack, 0.0f, "0.01", "ms"},
        {Strip::kCompAttack, 1.0f, "20.00", "ms"}, {Strip::kCompRelease, 0.5f, "500", "ms"},
        {Strip::kCompRelease, 1.0f, "2500", "ms"}, {Strip::kFdbkLFORate, 0.0f, "10", "mHz"},
        {Strip::kFdbkLFORate, 1.0f, "5.00", "Hz"}, {Strip::kEQMidQ, 0.5f, "0.95", ""},
    };
    for (const Case& c : cases) {
        // One side is a std::string, so the characters are compared and not the pointers.
        EXPECT_EQ(c.value, valueText(rig.effect, c.row, c.x)) << c.row << " at " << c.x;
        EXPECT_EQ(c.unit, unitText(rig.effect, c.row, c.x)) << c.row << " at " << c.x;
    }
    // Texts beyond the ends of the range land exactly on 0 or 1, not on the 0.3 passed alongside.
    // The middle is entered with four decimals because the displayed "0.95" is rounded and the
    // tolerance is only 1e-4.
    const xrParameterType& q = *rig.effect.getParameterInfo(Strip::kEQMidQ)->type;
    EXPECT_EQ(0.0f, q.textToNormalised("0.4", 0.3f));
    EXPECT_EQ(1.0f, q.textToNormalised("12", 0.3f));
    EXPECT_NEAR(0.5f, q.textToNormalised("0.9524", 0.3f), 1e-4f);
}

TEST(SynthMultiStructure, DisplayTypesFollowTheirModesPerInstance) {
    LibraryEffectRig<Strip> wow, tremolo;
    // The two instances take entries 1 and 2 of a choice whose last index is 3. Both stay alive so
    // that their answers can be interleaved.
    wow.set(Strip::kMod1Mode, 1.0f / 3.0f);
    tremolo.set(Strip::kMod1Mode, 2.0f / 3.0f);
    EXPECT_EQ("0.10", valueText(wow.effect, Strip::kMod1Rate, 0.0f));
    EXPECT_EQ("4.00", valueText(wow.effect, Strip::kMod1Rate, 1.0f));
    // The other instance answers its own mode: the LFO-rate text and "-" rows.
    EXPECT_EQ("0.01", valueText(tremolo.effect, Strip::kMod1Rate, 0.0f));
    EXPECT_EQ("-", valueText(tremolo.effect, Strip::kMod1Drift, 0.3f));
    // Asking the first instance again after the second has answered shows that the mode is not
    // kept in shared state.
    EXPECT_EQ("0.10", valueText(wow.effect, Strip::kMod1Rate, 0.0f));

    wow.set(Strip::kSync, 1.0f);
    EXPECT_EQ("8/4", valueText(wow.effect, Strip::kTime, 1.0f));
    EXPECT_EQ("50", valueText(wow.effect, Strip::kTime2, 1.0f)); // Single: the spread in ms
    // The same row and value gave "50" just before; only the tap mode has changed, so the text
    // must be worked out from the current mode at each request.
    wow.set(Strip::kTapMode, 1.0f);
    EXPECT_EQ("-", valueText(wow.effect, Strip::kTime2, 1.0f));
    wow.set(Strip::kEQMode, 1.0f / 31.0f);
    for (int64_t row = Strip::kEQLowGain; row <= Strip::kEQHighFreq; ++row)
        EXPECT_EQ("-", valueText(wow.effect, row, 0.5f)) << row;
    // Checks both directions over all 80 rows: the 13 listed must be dependent and the others must
    // not. A row whose text starts to follow another parameter has to be added here.
    for (int64_t row = 0; row < 80; ++row) {
        const bool dependent =
            row == 9 || row == 10 || row == 11 || row == 18 || row == 28 || row == 29 || (row >= 62 && row <= 68);
        EXPECT_EQ(dependent, wow.effect.isDependentParameter(row)) << row;
    }
}

TEST(SynthMultiStructure, MetersHalveTheirHeldPeakAtEachRead) {
    LibraryEffectRig<Strip> rig;
    rig.run(StereoSignal::click(256, 1.0f, 0.25f, 10));
    // A meter reads 1 + dB/100, so a peak of 1.0 gives 1.0. That read halves the held peak, which
    // is -6.02 dB, and the second gives about 0.94. The right channel's 0.25 is -12.04 dB, about
    // 0.88; it is read for the first time, so the left reads must not have lowered it.
    EXPECT_FLOAT_EQ(1.0f, readProperty(rig.effect, "imtl"));
    EXPECT_NEAR(1.0f - 6.0206f / 100.0f, readProperty(rig.effect, "imtl"), 1e-4f);
    EXPECT_NEAR(1.0f + 20.0f * std::log10(0.25f) / 100.0f, readProperty(rig.effect, "imtr"), 1e-4f);
    // Starts non-zero to show that an unknown id resets the size as well as returning null.
    int64_t size = 7;
    EXPECT_EQ(nullptr, rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("abcd")), size));
    EXPECT_EQ(0, size);
}

// A strip that passes only the delay's echoes: dry signal out, reverb, compressor and return
// equaliser off.
void echoesOnly(LibraryEffectRig<Strip>& rig) {
    rig.set(Strip::kRevOn, 0.0f);
    rig.set(Strip::kCompOn, 0.0f);
    rig.set(Strip::kCompRouting, 1.0f); // "Del+Rev": the mix is not compressed
    rig.set(Strip::kWetEQOn, 0.0f);
    rig.set(Strip::kCombinedMix, 1.0f);
    rig.set(Strip::kDelOutMix, 1.0f);
    rig.set(Strip::kEnvMixOn, 0.0f);
    rig.set(Strip::kPitchOn, 0.0f);
    // Without feedback a click is not repeated, so no echo of one click reaches the check of the
    // next.
    rig.set(Strip::kFeedback, 0.0f);
    rig.prepare();
    rig.silence(48000, 512); // the delay input fades in after prepare
}

TEST(SynthMultiStructure, AllSoundOffOnTheFirstChannelOnlyClearsTheLines) {
    LibraryEffectRig<Strip> rig(48000.0f, 512);
    echoesOnly(rig);
    // 40.99 ms is about 1968 frames at 48 kHz. Each message below is sent after the 512-frame
    // block holding the click, while the echo is still in the line, and the 4096 frames that
    // follow are long enough to contain it.
    rig.set(Strip::kTime, 0.1f); // 40.99 ms
    rig.silence(9600, 512);      // the taps take the new length at their next crossfades
    // 0xB1 is a control change on the second channel and controller 120 is All Sound Off. The
    // event is accepted but the echo survives, which also proves that the set-up produces one, so
    // the silent results below mean something.
    const unsigned char otherChannel[20] = {0xB1, 120, 0};
    rig.run(StereoSignal::click(512, 0.5f, 0.5f, 0), 512);
    EXPECT_TRUE(rig.effect.processEvent(otherChannel));
    EXPECT_GT(peakOf(rig.silence(4096, 512).left), 0.1f);
    // As MIDI and in the patch's controller form.
    for (const unsigned char status : {0xB0, 0x40}) {
        const unsigned char firstChannel[20] = {status, 120, 0};
        rig.run(StereoSignal::click(512, 0.5f, 0.5f, 0), 512);
        EXPECT_TRUE(rig.effect.processEvent(firstChannel));
        EXPECT_EQ(0.0f, peakOf(rig.silence(4096, 512).left)) << static_cast<int>(status);
    }
    rig.run(StereoSignal::click(512, 0.5f, 0.5f, 0), 512);
    // An unknown property is refused and must leave the lines alone; the clear property works with
    // no data at all.
    EXPECT_FALSE(rig.effect.setProperty(80, nullptr, 0));
    EXPECT_GT(peakOf(rig.silence(4096, 512).left), 0.1f);
    rig.run(StereoSignal::click(512, 0.5f, 0.5f, 0), 512);
    EXPECT_TRUE(rig.effect.setProperty(Strip::kClearProperty, nullptr, 0));
    EXPECT_EQ(0.0f, peakOf(rig.silence(4096, 512).left));
}

// The block arrays hold one stream block: a longer call renders in slices, exactly as that many
// calls of one block (here with the delay, reverb and compressor of the defaults working).
TEST(SynthMultiStructure, LongCallRendersAsBlockCalls) {
    // Each 2048-frame call exceeds the prepared 256 and must match eight calls of 256. Two rigs
    // are needed because a second run on one would start from the state left by the first.
    LibraryEffectRig<Strip> whole(48000.0f, 256), pieces(48000.0f, 256);
    whole.set(Strip::kTime, 0.05f);
    pieces.set(Strip::kTime, 0.05f);
    whole.prepare();
    pieces.prepare();
    const StereoSignal in = StereoSignal::noise(8192, 0.5f, 7);
    const StereoSignal a = whole.run(in, 2048, 3);
    const StereoSignal b = pieces.run(in, 256);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    // Two silent outputs would also be equal, so the result must contain sound.
    EXPECT_GT(peakOf(a.left), 0.1f);
}

// Values far outside 0..1 (a damaged preset) read back as stored and render finite audio.
template <class Effect>
void renderOutOfRangeValues() {
    // A failed ASSERT leaves only this function, so the other effect is still tested.
    for (const float value : {1e9f, -1e9f, 7.0f}) {
        LibraryEffectRig<Effect> rig(48000.0f, 256);
        // Ascending order matters: the feedback set-up row writes rows 72 to 79 itself, and these
        // get the test value afterwards. Reading back in a separate loop catches a row altered by
        // a later one.
        for (int64_t row = 0; row < rig.effect.getCount(1); ++row)
            rig.set(row, value);
        for (int64_t row = 0; row < rig.effect.getCount(1); ++row)
            ASSERT_EQ(value, rig.effect.getParameter(row)) << row;
        rig.prepare();
        const StereoSignal out = rig.run(StereoSignal::noise(24000, 0.5f), 256);
        for (size_t i = 0; i < out.frames(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << value << " at " << i;
    }
}

TEST(SynthMultiStructure, OutOfRangeValuesAreAppliedWithinRange) {
    renderOutOfRangeValues<SynthMulti>();
    renderOutOfRangeValues<SynthMultiV2>();
}

} // namespace ZORV_TEST_FILE
