/*
 * Sets patch parameters and properties and checks what they change: the derived settings and play
 * state, the property blocks read back, and the text shown for a value. ReactionsRig supplies a
 * prepared patch, and normalisedFor() turns an option index into the 0 to 1 value that
 * setParameter() takes. Most reactions are read back directly after the call, but bypassing
 * effects waits for process(). The SF tests add SfTestModule parts and switch a process-wide flag
 * on through SfParametersOn. The last tests go through getParameterInfo(), whose row types depend
 * on the patch's current settings.
 */
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

#include "tests/support/TestFileNamespace.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// Asks the row's own type for the conversion, so the tests can name an option by index without
// knowing how many options the row has. The row must have a type.
float normalisedFor(int row, int index) {
    return getPatchParameterRow(row)->type->indexToNormalised(index);
}

// The patch is declared last because it takes pointers to the other three members. prepare() runs
// after the sample rate and block size are filled in, so it sees the real values.
struct ReactionsRig {
    ReactionsRig() : voices(64, 16), patch(nullptr, &stream, nullptr, &voices, &streams) {
        stream.sampleRate = 44100.0f;
        stream.blockSize = 64;
        patch.prepare(&stream);
    }
    xrStreamInfo stream{};
    Q6VoiceManager voices;
    Q6StreamManager streams;
    Q6Patch patch;
};

// A part with 101 values whose row 100 has the 'offs' kind: it takes part in the SF values.
class SfTestModule : public xrDSP {
public:
    explicit SfTestModule(xrDSP_Parent* owner) : xrDSP(owner, nullptr) {
        static const xrParameterTypeFloat plain("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f);
        // The table is handed over as a bare pointer, so it is static: built once, shared by every
        // instance and never resized. Row i has id i and starts at 0.25, the value later checks
        // expect from an untouched row.
        static const std::vector<xrParameterEntry> rows = [] {
            std::vector<xrParameterEntry> r(101);
            for (int i = 0; i < 101; ++i)
                r[static_cast<std::size_t>(i)] = {"P",   "P", &plain, nullptr, i, i == 100 ? fourCharCode("offs") : 0,
                                                  0.25f, 0};
            return r;
        }();
        setParameterTable(rows.data(), 101, 101);
    }
};

// The patch becomes the module's owner here, but the slot is not in its list yet; the caller has
// to insert it.
Q6PartSlot* makeSfSlot(Q6Patch* patch) {
    auto* slot = new Q6PartSlot();
    slot->init();
    slot->fade = 0.0f;
    slot->category = kQ6CategoryInstrument;
    slot->typeName = "SfTestModule";
    slot->module = new SfTestModule(patch);
    slot->buildParameterRows();
    return slot;
}

TEST(Q6PatchParameterReactions, DefaultsGiveUnityGainsAndSilentSends) {
    ReactionsRig rig;
    EXPECT_NEAR(1.0f, rig.patch.getSettings().levelGain, 1e-3f);
    EXPECT_FLOAT_EQ(1.0f, rig.patch.getSettings().masterGain);
    char text[64];
    for (int row : {8, 11, 14, 17}) {
        getPatchParameterRow(row)->type->valueText(text, sizeof text, rig.patch.getParameter(row));
        EXPECT_STREQ("-Inf", text) << row;
    }
    EXPECT_EQ(0, rig.patch.getPlayState().transpose);
    EXPECT_FLOAT_EQ(0.0f, rig.patch.getPlayState().pitchOffset);
    EXPECT_EQ(2, rig.patch.getPlayState().bendRanges[0]);
}

TEST(Q6PatchParameterReactions, KeyRangeStaysOrderedAndZonesFollow) {
    ReactionsRig rig;
    rig.patch.setParameter(30, 0.5f);
    rig.patch.setParameter(28, 0.9f);
    EXPECT_FLOAT_EQ(0.5f, rig.patch.getParameter(28));
    rig.patch.setParameter(30, 0.1f); // below KeyLow: becomes KeyLow
    EXPECT_FLOAT_EQ(0.5f, rig.patch.getParameter(30));
    // Both ends now sit at 0.5, which leaves a zone of one key. 0.5 * 127 = 63.5 lands on key 64,
    // so 62 is silent and 64 has full gain.
    EXPECT_EQ(0.0f, rig.patch.getKeyZone().gainFor(62));
    EXPECT_EQ(1.0f, rig.patch.getKeyZone().gainFor(64));
}

TEST(Q6PatchParameterReactions, MuteSoloAndRenderModeSetTheLevel) {
    ReactionsRig rig;
    Q6Patch& p = rig.patch;
    p.setParameter(0, 1.0f);
    EXPECT_EQ(0.0f, p.getSettings().levelGain);
    EXPECT_EQ(0.0f, p.getSettings().partSendsGain);
    // With this option of row 82 a mute no longer brings the level to 0. It follows from row 2
    // instead: 8 * 0.7072 * 0.7072 is about 4, so a trim of 0.5 would give a gain of about 1.
    p.setParameter(82, normalisedFor(82, 1));
    p.setParameter(0, 1.0f);
    const float trim = p.getParameter(2);
    EXPECT_NEAR(8.0f * (0.7072f * trim) * (0.7072f * trim), p.getSettings().levelGain, 1e-5f);
    EXPECT_TRUE(rig.streams.isMainMixEnabled());

    // Another part soloed silences a patch that is neither soloed nor solo safe.
    ReactionsRig other;
    other.patch.setParameter(86, 1.0f);
    EXPECT_TRUE(other.patch.getPlayState().silenced);
    // Row 86 stays at 1; setting row 81 alone is enough to lift the silence and bring the level
    // back.
    other.patch.setParameter(81, 1.0f);
    EXPECT_FALSE(other.patch.getPlayState().silenced);
    EXPECT_NEAR(1.0f, other.patch.getSettings().levelGain, 1e-3f);
}

TEST(Q6PatchParameterReactions, PitchLfoAndGlideSettings) {
    ReactionsRig rig;
    Q6Patch& p = rig.patch;
    // Row 22 at 0.75 is +2 octaves and row 23 at 1 is +12 semitones, so the sum is 24 + 12 = 36.
    // Cents are kept apart in pitchOffset, in semitones: 100 cents is 1.
    p.setParameter(22, 0.75f);
    p.setParameter(23, 1.0f);
    EXPECT_EQ(36, p.getPlayState().transpose);
    p.setParameter(25, 1.0f); // +100 cents
    EXPECT_FLOAT_EQ(1.0f, p.getPlayState().pitchOffset);

    p.setParameter(57, 0.3f);
    EXPECT_EQ(1, p.getSettings().lfo1SourceA);
    EXPECT_EQ(10, p.getSettings().lfo1SourceB);
    EXPECT_FLOAT_EQ(0.8f, p.getSettings().lfo1Mix);
    // 0.7 mirrors 0.3 around the centre: the two sources change places and the mix stays the same.
    p.setParameter(57, 0.7f);
    EXPECT_EQ(10, p.getSettings().lfo1SourceA);
    EXPECT_EQ(1, p.getSettings().lfo1SourceB);
    EXPECT_FLOAT_EQ(0.8f, p.getSettings().lfo1Mix);
    p.setParameter(70, 0.2f);
    EXPECT_EQ(2, p.getSettings().lfo2SourceA);
    EXPECT_EQ(8, p.getSettings().lfo2SourceB);

    // Depth at full travel for each destination. For pitch it is ln 2 = 0.6931, one octave as the
    // natural log of a frequency ratio, which matches the "+12.00 semi" row 59 shows. Only row 58
    // changes in the loop, so a new destination must recompute the depth from the value row 59
    // already holds.
    const struct {
        int option;
        int destination;
        float depth;
    } depths[] = {{1, 2, 0.6931f}, {2, 3, 7.6009f}, {3, 4, 1.0f}, {0, 0, 1.0f}};
    p.setParameter(59, 1.0f);
    for (const auto& c : depths) {
        p.setParameter(58, normalisedFor(58, c.option));
        EXPECT_EQ(c.destination, p.getSettings().lfo1Destination) << c.option;
        EXPECT_NEAR(c.depth, p.getSettings().lfo1Depth, 1e-3f) << c.option;
    }
    p.setParameter(71, normalisedFor(71, 1));
    // The depth row is bipolar, so its bottom end gives the full octave with a negative sign.
    p.setParameter(72, 0.0f);
    EXPECT_NEAR(-0.6931f, p.getSettings().lfo2Depth, 1e-3f);

    // The glide curve is far from linear: half travel gives 1, full travel more than 21.
    const std::pair<float, float> glides[] = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 21.115f}};
    for (const auto& [v, time] : glides) {
        p.setParameter(38, v);
        EXPECT_NEAR(time, p.getSettings().glideTime, 0.01f) << v;
    }
}

TEST(Q6PatchParameterReactions, GlobalRowsDriveTheirSettings) {
    ReactionsRig rig;
    Q6Patch& p = rig.patch;
    p.setParameter(73, 1.0f);
    EXPECT_FLOAT_EQ(4.0f, p.getSettings().masterGain);
    p.setParameter(84, 1.0f);
    // "Disable All Effects" is taken at the start of the next block, not in the middle of one.
    EXPECT_FALSE(p.isBypassingEffects());
    // Each buffer holds 64 samples, the length passed to process() and the block size the patch
    // was prepared with.
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    p.process(nullptr, outputs, 64, nullptr, 0);
    EXPECT_TRUE(p.isBypassingEffects());
    p.setParameter(39, normalisedFor(39, 12));
    EXPECT_EQ(12, p.getMaxVoices());
    p.setParameter(94, normalisedFor(94, 5));
    EXPECT_EQ(5, p.getMuteGroupVoices(1));
    p.setParameter(20, normalisedFor(20, 2));
    EXPECT_EQ(2, p.getPlayState().midiChannel);
    const int32_t before = p.getSettings().smartKnobChanges;
    // Setting the same value twice counts as one change, so the counter moves by one and not by
    // two.
    p.setParameter(41, 0.8f);
    p.setParameter(41, 0.8f);
    EXPECT_EQ(before + 1, p.getSettings().smartKnobChanges);
    EXPECT_FLOAT_EQ(0.8f, p.getSettings().smartKnob[0]);
}

TEST(Q6PatchProperties, TextsShapesCountersAndMeters) {
    ReactionsRig rig;
    Q6Patch& p = rig.patch;
    int64_t size = 0;
    for (uint64_t id : {101u, 103u, 105u, 106u, 107u, 108u, 109u, 110u, 111u}) {
        const std::string text = "text " + std::to_string(id);
        EXPECT_TRUE(p.setProperty(id, text.c_str(), static_cast<int64_t>(text.size())));
        // The length comes back through size, and the comparison uses it rather than relying on a
        // terminator.
        const char* back = static_cast<const char*>(p.getProperty(id, size));
        ASSERT_NE(nullptr, back) << id;
        EXPECT_EQ(text, std::string(back, static_cast<std::size_t>(size))) << id;
        EXPECT_TRUE(p.setProperty(id, nullptr, 4)); // null data leaves the block
        EXPECT_NE(nullptr, p.getProperty(id, size));
    }
    int shapeSize = 0;
    std::vector<uint8_t> shape;
    {
        // The bytes are copied out before the patch is written to, so the comparison below does
        // not run against memory the patch may have changed.
        const uint8_t* record = p.getLfo(false).getState(shapeSize);
        shape.assign(record, record + shapeSize);
    }
    EXPECT_TRUE(p.setProperty(104, shape.data(), static_cast<int64_t>(shape.size())));
    const void* second = p.getProperty(104, size);
    ASSERT_EQ(static_cast<int64_t>(shape.size()), size);
    EXPECT_EQ(0, std::memcmp(shape.data(), second, shape.size()));

    // getProperty() reports the length through its last argument. The comma operator finishes that
    // call before size is read, so each line checks the length of its own block.
    EXPECT_EQ(4, (p.getProperty(130, size), size));
    EXPECT_EQ(144, (p.getProperty(133, size), size));
    const auto* voices = static_cast<const int32_t*>(p.getProperty(134, size));
    ASSERT_EQ(8, size);
    EXPECT_EQ(p.getMaxVoices(), voices[1]);
    EXPECT_EQ(12, (p.getProperty(135, size), size));
    EXPECT_EQ(1, (p.getProperty(136, size), size));
    EXPECT_EQ(nullptr, p.getProperty(137, size));
    // Property 137 is a one-shot flag: the first read returns data and clears it, the next returns
    // null.
    p.getSettings().partFlag = true;
    EXPECT_NE(nullptr, p.getProperty(137, size));
    EXPECT_EQ(nullptr, p.getProperty(137, size));
    EXPECT_FALSE(p.setProperty(static_cast<uint64_t>(fourCharCode("Q6sd")), nullptr, 0));
    EXPECT_EQ(nullptr, p.getProperty(static_cast<uint64_t>(fourCharCode("Q6ls")), size));

    EXPECT_EQ(0.0f, *static_cast<const float*>(p.getProperty(131, size)));
    p.raiseMeterPeaks(0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, *static_cast<const float*>(p.getProperty(131, size)));
    EXPECT_EQ(0.0f, *static_cast<const float*>(p.getProperty(131, size))); // peaks were reset
    // Property 132 has a logarithmic scale, so raising the first two peaks to 1 reads as ln(0.5) *
    // 0.14 + 1, about 0.903, and not as 1.
    p.raiseMeterPeaks(1.0f, 1.0f, 0.0f);
    const auto* stereo = static_cast<const float*>(p.getProperty(132, size));
    ASSERT_EQ(8, size);
    EXPECT_NEAR(std::log(0.5f) * 0.14f + 1.0f, stereo[0], 1e-5f);
}

// The "SF" switch is process-wide: on for this test's patches, off again for every later test
// (a patch made after it would otherwise write the "SF" values and a golden document differ).
struct SfParametersOn {
    SfParametersOn() { setSfParametersEnabled(true); }
    ~SfParametersOn() { setSfParametersEnabled(false); }
    // A copy would switch the parameters off when it is destroyed, while the first object still
    // counts on them.
    SfParametersOn(const SfParametersOn&) = delete;
    SfParametersOn& operator=(const SfParametersOn&) = delete;
};

TEST(Q6PatchProperties, SfTableMovesRecordedPartsAndReadsOnlyWhatItHolds) {
    // Declared before the rig, so the switch is on before the patch is made and goes off only
    // after the patch is destroyed.
    const SfParametersOn sf;
    ReactionsRig rig;
    Q6Patch& p = rig.patch;
    ASSERT_TRUE(p.insertSlot(0, makeSfSlot(&p), "a"));
    ASSERT_TRUE(p.insertSlot(1, makeSfSlot(&p), "b"));
    // Only part 1 gets a new filter mode; part 0 keeps 0.25 in row 46. That difference is what
    // makes row 113 read 1 after the table is built.
    p.setPartParameterByIndex(1, 46, 2.0f / 21.0f);
    p.buildSfTable();
    int64_t size = 0;
    const void* table = p.getProperty(128, size);
    ASSERT_NE(nullptr, table);
    // An 8-byte header, then 60 bytes for each of the two parts: 15 floats each, 128 bytes in all.
    EXPECT_EQ(8 + 60 * 2, size);
    EXPECT_FLOAT_EQ(1.0f, p.getParameter(113)); // the parts' filter modes differ: "Multiple"
    p.setParameter(114, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, p.getPartParameter(0, 47));
    EXPECT_FLOAT_EQ(1.0f, p.getPartParameter(1, 47));
    // Below the centre the recorded value is scaled down: 0.25 * (0.25 / 0.5) = 0.125.
    p.setParameter(115, 0.25f);
    EXPECT_FLOAT_EQ(0.125f, p.getPartParameter(0, 48));

    // A stored table that claims five parts but holds one moves only the first part.
    std::vector<uint8_t> stored(8 + 60);
    // The second word is the part count. It claims five parts, which would need 8 + 5 * 60 = 308
    // bytes, while the block has 68. Reading must stop at the real length, so part 1 keeps its
    // 0.25.
    const int32_t header[2] = {1, 5};
    std::memcpy(stored.data(), header, 8);
    for (int j = 0; j < 15; ++j) {
        const float g = 0.5f;
        std::memcpy(stored.data() + 8 + 4 * j, &g, 4);
    }
    EXPECT_TRUE(p.setProperty(128, stored.data(), static_cast<int64_t>(stored.size())));
    p.setParameter(116, 0.0f);
    EXPECT_FLOAT_EQ(0.0f, p.getPartParameter(0, 52));
    EXPECT_FLOAT_EQ(0.25f, p.getPartParameter(1, 52));

    // The same table written in the other byte order reads the same.
    for (std::size_t i = 0; i < stored.size(); i += 4)
        std::swap(stored[i], stored[i + 3]), std::swap(stored[i + 1], stored[i + 2]);
    // The block is 68 bytes, a multiple of four, so the loop above reversed whole words only,
    // header and floats alike.
    EXPECT_TRUE(p.setProperty(128, stored.data(), static_cast<int64_t>(stored.size())));
    p.setParameter(117, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, p.getPartParameter(0, 56));
    EXPECT_FLOAT_EQ(0.25f, p.getPartParameter(1, 56));
    // Truncated and odd tables are ignored, not read past their end.
    for (int64_t cut : {int64_t{1}, int64_t{3}, int64_t{7}, int64_t{20}}) {
        // 1, 3 and 7 bytes are shorter than the header; 20 bytes hold the header and only three of
        // a part's 15 floats. setProperty() still returns true for them, and moving row 118
        // afterwards must leave part 1 at 0.25.
        EXPECT_TRUE(p.setProperty(128, stored.data(), cut));
        p.setParameter(118, 0.0f);
    }
    EXPECT_FLOAT_EQ(0.25f, p.getPartParameter(1, 60));
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// Takes the type from the patch and not from the static row table, so the text follows the current
// settings. It needs a row that has a type.
std::string rowText(const Q6Patch& patch, int row, float value) {
    char text[96];
    patch.getParameterInfo(row)->type->valueWithUnit(text, sizeof text, value);
    return text;
}

TEST(Q6PatchParameterInfo, RowsTakeTheTypeOfTheCurrentSettings) {
    ReactionsRig rig;
    Q6Patch& p = rig.patch;
    char unit[32];
    p.setParameter(58, normalisedFor(58, 1)); // "Pitch"
    p.getParameterInfo(59)->type->unitText(unit, sizeof unit, 1.0f);
    EXPECT_STREQ("semi", unit);
    EXPECT_EQ("+12.00 semi", rowText(p, 59, 1.0f));
    // The value 1.0 is the same as before; only the destination in row 58 changed, and row 59
    // turns from semitones to percent. Row 72 shows percent without any setup because LFO 2 aims
    // at resonance by default.
    p.setParameter(58, normalisedFor(58, 2));
    EXPECT_EQ("+100 %", rowText(p, 59, 1.0f));
    EXPECT_EQ("+100 %", rowText(p, 72, 1.0f));

    // Smart knobs without an assignment show percent; display mode 2 shows bipolar percent.
    EXPECT_EQ("50 %", rowText(p, 41, 0.5f));
    // In the bipolar display the centre, 0.5, is zero.
    p.setParameter(88, normalisedFor(88, 2));
    EXPECT_EQ("0 %", rowText(p, 42, 0.5f));
    EXPECT_EQ(nullptr, p.getParameterInfo(129));
}

TEST(Q6PatchParameterInfo, MacroKnobDisplayShowsTheTargetsText) {
    ReactionsRig rig;
    // This is a reference to a shared object, so what the cases write stays in it after the test.
    xrParameterTypeMacroKnobDisplay& display = macroKnobDisplayType();
    const struct {
        xrDSP* target;
        int32_t destination;
        float value;
        const char* text;
    } cases[] = {
        {&rig.patch, 22, 0.75f, "+2 oct"},
        {&rig.patch, fourCharCode("mute"), 1.0f, "Mute"},
        {&rig.patch, fourCharCode("solo"), 1.0f, "Solo"},
        {&rig.patch, fourCharCode("solo"), 0.0f, "On"},
        {nullptr, 3, 1.0f, "Solo"},
        {&rig.patch, 86, 0.0f, "On"}, // a row without a type
    };
    for (const auto& c : cases) {
        display.target = c.target;
        display.destination = c.destination;
        display.value = c.value;
        char text[64];
        // The 0.0 passed here does not decide the text; it comes from display.value, as "+2 oct"
        // for 0.75 shows.
        display.valueText(text, sizeof text, 0.0f);
        EXPECT_STREQ(c.text, text) << c.destination;
    }
    // The rig's patch dies with this test, and the shared display would otherwise keep a pointer
    // to it.
    display.target = nullptr;
}

// Every visible row at 0.25 (even rows) or 1.0 (odd rows), as the patch describes it at its
// defaults (LFO 1 aimed at pitch, LFO 2 at resonance, both rates in Hz).
TEST(Q6PatchParameterInfo, VisibleRowsShowValuesWithUnits) {
    ReactionsRig rig;
    // Rows without a unit end in a space, since the separator is written even when the unit is
    // empty. Some numbers worked out: row 20 gives 0.25 * 16 = 4; row 28 gives 0.25 * 127 = 31.75,
    // rounded to key 32, which is G#0; row 32 runs from 1 to 127, so 1 + 0.25 * 126 = 32.5 shows
    // as 33.
    const struct {
        int row;
        float value;
        const char* text;
    } cases[] = {
        {0, 0.25f, "Off "},       {1, 1.00f, "On "},           {2, 0.25f, "-12.1 dB"},  {3, 1.00f, "+6.0 dB"},
        {4, 0.25f, "L 50 "},      {5, 1.00f, "Out 32 "},       {6, 0.25f, "Off "},      {7, 1.00f, "On "},
        {8, 0.25f, "-12.0 dB"},   {9, 1.00f, "On "},           {10, 0.25f, "Off "},     {11, 1.00f, "0.0 dB"},
        {12, 0.25f, "Off "},      {13, 1.00f, "On "},          {14, 0.25f, "-12.0 dB"}, {15, 1.00f, "On "},
        {16, 0.25f, "Off "},      {17, 1.00f, "0.0 dB"},       {18, 0.25f, "Off "},     {19, 1.00f, "On "},
        {20, 0.25f, "4 "},        {21, 1.00f, "FX "},          {22, 0.25f, "-2 oct"},   {23, 1.00f, "+12 semi"},
        {24, 0.25f, "-6  (F#) "}, {25, 1.00f, "+100.0 cents"}, {26, 0.25f, "6 "},       {27, 1.00f, "24 "},
        {28, 0.25f, "G#0 "},      {29, 1.00f, "127 "},         {30, 0.25f, "G#0 "},     {31, 1.00f, "127 "},
        {32, 0.25f, "33 "},       {33, 1.00f, "127 "},         {34, 0.25f, "33 "},      {35, 1.00f, "127 "},
        {36, 0.25f, "Poly "},     {37, 1.00f, "On "},          {38, 0.25f, "10 %"},     {39, 1.00f, "256 "},
        {40, 0.25f, "Normal "},   {41, 1.00f, "100 %"},        {42, 0.25f, "25 %"},     {43, 1.00f, "100 %"},
        {44, 0.25f, "25 %"},      {45, 1.00f, "100 %"},        {46, 0.25f, "25 %"},     {47, 1.00f, "On "},
        {48, 0.25f, "Ramp "},     {49, 1.00f, "On "},          {50, 0.25f, "0.50 Hz"},  {51, 1.00f, "On "},
        {52, 0.25f, "0.50 s"},    {53, 1.00f, "10.0 s"},       {54, 0.25f, "25 %"},     {55, 1.00f, "200 %"},
        {56, 0.25f, "25 %"},      {57, 1.00f, "0:100 "},       {58, 0.25f, "Pitch "},   {59, 1.00f, "+12.00 semi"},
        {60, 0.25f, "Off "},      {61, 1.00f, "Step "},        {62, 0.25f, "Off "},     {63, 1.00f, "20.0 Hz"},
        {64, 0.25f, "1st "},      {65, 1.00f, "10.0 s"},       {66, 0.25f, "0.50 s"},   {67, 1.00f, "100 %"},
        {68, 0.25f, "50 %"},      {69, 1.00f, "100 %"},        {70, 0.25f, "75:25 "},   {71, 1.00f, "Pan "},
        {72, 0.25f, "-50 %"},
    };
    // rowText() only formats the value and never sets it, so the patch stays at its defaults and
    // no case affects a later one.
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, rowText(rig.patch, c.row, c.value)) << c.row;
    }
}

} // namespace ZORV_TEST_FILE
