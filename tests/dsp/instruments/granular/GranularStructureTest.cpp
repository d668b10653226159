// The granular synth's structure: the 194-row table with its generated names, polyphony (and
// the voices a lowered one stops), the sample list and sample loading through the content folder
// (names that would leave it are refused), the sync switch of "Grain Interval", the row queries,
// and the bend-range rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/instruments/granular/GranularSampleList.h"
#include "tests/dsp/instruments/granular/GranularTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace zorv::test::granular;
using zorv::test::EventRecordBuilder;
namespace List = Vantor::Q6Z::Granular::GranularSampleList;

// The sampled rows take in the first and last numbers of generated names, such as "Lfo1 Step1" at
// 95 and "Lfo2 Step16" at 128, so a wrong offset in building the table shows up as a wrong name.
TEST(GranularStructure, TableHas194RowsWithGeneratedNames) {
    GranularRig rig;
    GranularSynth& synth = rig.synth();
    EXPECT_EQ(synth.getCount(0), 194);
    EXPECT_EQ(synth.getCount(1), 194);
    const struct {
        int index;
        const char* id;
        const char* name;
        float defaultValue;
        int group;
    } rows[] = {
        {0, "GlideTime", "Glide Time", 0.0f, 0},
        {8, "ReverseProbability", "Grain Reverse %", 0.0f, 2},
        {20, "20", "Mode1", 0.0f, 6},
        {22, "22", "Delay1", 0.0f, 6},
        {37, "37", "Attack Curve2", 0.5f, 7},
        {49, "49", "Release Curve3", 0.5f, 8},
        {51, "51", "Speed1", 0.0f, 9},
        {57, "57", "Delay2", 0.0f, 10},
        {62, "62", "Random3 Skew", 0.5f, 13},
        {71, "71", "Modulation Amount8", 1.0f, 23},
        {74, "Polyphony", "Polyphony", 0.5f, 0},
        {95, "95", "Lfo1 Step1", 0.5f, 9},
        {128, "128", "Lfo2 Step16", 0.5f, 10},
        {129, "129", "Random1 Boolean Mode", 0.0f, 11},
        {136, "136", "Random4 Note-on Mode", 0.0f, 14},
        {137, "137", "Scale1", 0.0f, 16},
        {192, "192", "Type8", 0.0f, 23},
        {193, "GrainIntervalSync", "Grain Sync", 0.0f, 2},
    };
    for (const auto& r : rows) {
        const Vantor::Q6Z::xrParameterEntry* e = synth.getParameterInfo(r.index);
        // Stops the test before a missing row is dereferenced below; the streamed index tells
        // which row failed.
        ASSERT_NE(e, nullptr) << r.index;
        EXPECT_STREQ(e->id, r.id) << r.index;
        EXPECT_STREQ(e->name, r.name) << r.index;
        EXPECT_FLOAT_EQ(e->defaultValue, r.defaultValue) << r.index;
        EXPECT_EQ(e->group, r.group) << r.index;
        // An entry carries its own position, so code holding only the entry can still find its
        // row.
        EXPECT_EQ(e->index, r.index);
    }
    // The extra text: "" for the loop rows of LFOs, randoms, amounts and slots and for row 75.
    EXPECT_EQ(synth.getParameterInfo(0)->description, nullptr);
    // EXPECT_STREQ tells a null pointer from an empty string, so row 0 (null) and row 75 ("") are
    // two different cases and neither may turn into the other.
    EXPECT_STREQ(synth.getParameterInfo(75)->description, "");
    EXPECT_STREQ(synth.getParameterInfo(150)->description, "");
    // The "Target" list is the display names of rows 0..71.
    int count = 0;
    // getOptions writes the length into count. Option numbers equal row numbers here: option 57
    // reads "Delay2", the name of row 57. The length is asserted first because index 71 is the
    // last valid one.
    const char* const* targets = synth.getParameterInfo(139)->type->getOptions(count);
    ASSERT_EQ(count, 72);
    EXPECT_STREQ(targets[17], "Cutoff");
    EXPECT_STREQ(targets[57], "Delay2");
    EXPECT_STREQ(targets[71], "Modulation Amount8");
}

TEST(GranularStructure, PolyphonyLimitsVoices) {
    GranularRig rig;
    // Option numbers are not voice counts throughout: option 4 gives 4 voices, but option 0 gives
    // 1 and option 8 gives 32.
    EXPECT_EQ(rig.synth().getPolyphony(), 4); // default 0.5: "4"
    for (int n = 0; n < 6; ++n)
        rig.noteOn(60 + n);
    rig.render(64);
    size_t sounding = 0;
    // Six keys go down against a limit of four. What is counted is the voices that report
    // sounding, not the length of the active list.
    for (size_t i = 0; i < rig.synth().getActiveVoiceCount(); ++i)
        sounding += rig.synth().getActiveVoice(i)->isSounding() ? 1 : 0;
    EXPECT_EQ(sounding, 4u);
    rig.choose(Rows::kPolyphony, 8);
    EXPECT_EQ(rig.synth().getPolyphony(), 32); // "Poly": 32, not 64
    rig.choose(Rows::kPolyphony, 0);
    EXPECT_EQ(rig.synth().getPolyphony(), 1);
}

TEST(GranularStructure, LoweringPolyphonyStopsReleasedVoicesOnly) {
    GranularRig rig;
    rig.choose(Rows::kPolyphony, 8);
    for (int n = 0; n < 6; ++n)
        rig.noteOn(60 + n);
    rig.render(64);
    // Notes 62 to 65 go up while 60 and 61 stay down, which gives four voices with the key up and
    // two with it held.
    for (int n = 2; n < 6; ++n)
        rig.noteOff(60 + n);
    rig.render(64);
    // All six voices must still be active, the four key-up ones in their release, or lowering the
    // limit would find nothing to stop.
    ASSERT_EQ(rig.synth().getActiveVoiceCount(), 6u);
    // The flag picks the group by note: below 62 the key is held, from 62 on it is up. released
    // cannot simply mean that the key went up, since four keys are up at the first check and only
    // two voices count.
    const auto stopping = [&](bool keyHeld) {
        size_t count = 0;
        for (size_t i = 0; i < rig.synth().getActiveVoiceCount(); ++i) {
            const auto* v = rig.synth().getActiveVoice(i);
            count += v->released && (v->note() < 62) == keyHeld ? 1 : 0;
        }
        return count;
    };
    rig.choose(Rows::kPolyphony, 4); // two past the limit
    EXPECT_EQ(stopping(false), 2u);
    // The two voices stopped by the previous step are still in the list and counted again, so the
    // total goes from 2 to 4. Six voices less a limit of 2 is exactly the four with their keys up,
    // so 60 and 61 play on.
    rig.choose(Rows::kPolyphony, 2); // four past it: only the key-up voices stop
    EXPECT_EQ(stopping(false), 4u);
    EXPECT_EQ(stopping(true), 0u);
}

TEST(GranularStructure, ContentFolderFillsTheListAndSampleLoadsOnIdle) {
    GranularRig rig;
    int count = 0;
    const char* const* options = rig.synth().getParameterInfo(Rows::kSampleFile)->type->getOptions(count);
    // The ten entries of list.txt stand in the order of the ListOption enum. The refused entry
    // keeps its place as an empty option, so an option's number stays its place in the list.
    ASSERT_EQ(count, kOptionCount);
    EXPECT_STREQ(options[kSine], "sine");
    EXPECT_STREQ(options[kSilent], "silent");
    EXPECT_STREQ(options[kEscaping], ""); // "../sine" would leave the folder
    // The rig's constructor ends by naming "none.wav", which the folder does not hold, so a sample
    // seen later comes from load.
    EXPECT_EQ(rig.synth().getSample(), nullptr);
    rig.load(kSine);
    ASSERT_NE(rig.synth().getSample(), nullptr);
    // The list says "sine" while the name in use is "sine.wav": the extension is added when the
    // option is chosen.
    EXPECT_EQ(rig.synth().getSampleName(), "sine.wav");
    EXPECT_EQ(rig.synth().getSample()->rootKey, 69);
    EXPECT_EQ(rig.synth().getSample()->storedBits, 32); // converted from 16 bits
    int64_t size = 0;
    // The property comes back as a pointer and a byte count. The string is built from both, so the
    // test does not count on a terminating zero.
    const auto* name = static_cast<const char*>(rig.synth().getProperty(GranularSynth::kSampleProperty, size));
    EXPECT_EQ(std::string(name, static_cast<size_t>(size)), "sine.wav");
    // The escaping option loads nothing.
    rig.load(kEscaping);
    // Choosing the blank option also drops the sine loaded before it; the old sample does not stay
    // in place.
    EXPECT_EQ(rig.synth().getSample(), nullptr);
}

TEST(GranularStructure, SettingTheCurrentNameAgainDoesNotReload) {
    GranularRig rig;
    ASSERT_TRUE(rig.setTextProperty(GranularSynth::kSampleProperty, "dc.wav"));
    rig.synth().idle();
    // The count is taken after the first load has run in idle. The second idle matters as much,
    // because a load wrongly requested by the repeated name would only run there.
    const int loads = rig.synth().getLoadCount();
    ASSERT_NE(rig.synth().getSample(), nullptr);
    ASSERT_TRUE(rig.setTextProperty(GranularSynth::kSampleProperty, "dc.wav"));
    rig.synth().idle();
    EXPECT_EQ(rig.synth().getLoadCount(), loads);
}

TEST(GranularStructure, SampleNamesThatLeaveTheFolderAreRefused) {
    GranularRig rig;
    ASSERT_TRUE(rig.setTextProperty(GranularSynth::kSampleProperty, "dc.wav"));
    // The explicit length 7 keeps the zero byte inside the last name; built from the literal
    // alone, the string would end at "dc". For the same reason setProperty is called directly with
    // data and size.
    for (const std::string& bad :
         std::vector<std::string>{"../dc.wav", "sub/dc.wav", "sub\\dc.wav", "..", std::string("dc\0.wav", 7)}) {
        EXPECT_FALSE(rig.synth().setProperty(GranularSynth::kSampleProperty, bad.data(), int64_t(bad.size()))) << bad;
        // A refusal must leave the name in use as it was, not clear it.
        EXPECT_EQ(rig.synth().getSampleName(), "dc.wav");
    }
    // Null or empty data changes nothing.
    EXPECT_TRUE(rig.synth().setProperty(GranularSynth::kSampleProperty, nullptr, 0));
    EXPECT_EQ(rig.synth().getSampleName(), "dc.wav");
    const struct {
        const char* name;
        bool plain;
    } names[] = {{"a.wav", true}, {"", false}, {"a..b", false}, {"a/b", false}, {"x\\y", false}};
    // "a..b" has no separator and still fails: two dots anywhere rule a name out, not just a
    // leading "../".
    for (const auto& n : names)
        EXPECT_EQ(List::isPlainName(n.name), n.plain) << n.name;
}

TEST(GranularStructure, IntegerFilesBecomeFloatAndPeakSetsTheGain) {
    GranularRig rig;
    // Both files hold a sine of peak 0.5 (16384 of 32768, and 4194304 of 8388608), so the gain
    // that brings the peak to 1 is 1 / 0.5 = 2.
    for (const int option : {kPcm16, kPcm24}) {
        rig.load(option);
        const Vantor::Q6Z::Sample* s = rig.synth().getSample();
        ASSERT_NE(s, nullptr) << option;
        EXPECT_EQ(s->storedBits, 32) << option;
        EXPECT_NEAR(rig.synth().getMeasuredGain(), 2.0f, 0.01f) << option;
        EXPECT_NEAR(rig.synth().getShared().normalisationGain.load(), 2.0f, 0.01f) << option;
    }
    // Switching the row off sets the shared gain to 1 without a new load. It goes back on before
    // the silent file, so that the 1 found there comes from the measurement and not from the
    // switch.
    rig.set(Rows::kNormalize, 0.0f);
    EXPECT_FLOAT_EQ(rig.synth().getShared().normalisationGain.load(), 1.0f);
    rig.set(Rows::kNormalize, 1.0f);
    rig.load(kSilent); // peak 0: the gain stays 1
    ASSERT_NE(rig.synth().getSample(), nullptr);
    EXPECT_FLOAT_EQ(rig.synth().getMeasuredGain(), 1.0f);
    EXPECT_FLOAT_EQ(rig.synth().getShared().normalisationGain.load(), 1.0f);
}

// An integer file another instrument already holds is left as it is: converting it would free
// the data that instrument is reading. The synth then plays no grains from it.
TEST(GranularStructure, AnIntegerFileOthersHoldIsNotConvertedUnderThem) {
    GranularRig rig;
    const std::string path = std::string(granularContent()) + "/pcm16.wav";
    // The load goes through the rig's own content cache, so the synth asking for the same path
    // later gets this very item.
    Vantor::Q6Z::Q6ContentItem* held = rig.parent.contentCache->load(path.c_str(), true, false);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(held->isSample);
    auto* other = static_cast<Vantor::Q6Z::Sample*>(held);
    ASSERT_EQ(other->storedBits, 16);
    // The address is kept as well as the bit depth: a changed pointer would show that the data had
    // been replaced under its other holder.
    const char* data = other->data;
    rig.load(kPcm16);
    ASSERT_EQ(rig.synth().getSample(), other); // the shared item
    EXPECT_EQ(other->storedBits, 16);
    EXPECT_EQ(other->data, data);
    rig.noteOn(69, 100);
    rig.render(4096);
    // The rig sets VA and noise to 0, which leaves grains as the only source, so one grain from
    // the unconverted data would break the exact zero.
    for (const float x : rig.left)
        ASSERT_EQ(x, 0.0f);
    // The synth moves on to another file before the test gives back the hold it took with load.
    rig.load(kSine);
    held->release();
}

TEST(GranularStructure, GrainSyncSwitchesTheIntervalRow) {
    GranularRig rig;
    GranularSynth& synth = rig.synth();
    // The pointer itself is kept, so the last check proves that the row returns to the same type
    // object and not just to a similar one.
    const auto* freeType = synth.getParameterInfo(Rows::kGrainInterval)->type;
    // Drops the events caused by building the rig, so that a match below can only come from the
    // switch.
    rig.observer->events.clear();
    rig.set(Rows::kGrainSync, 1.0f);
    int count = 0;
    EXPECT_NE(synth.getParameterInfo(Rows::kGrainInterval)->type->getOptions(count), nullptr);
    EXPECT_EQ(count, 18);
    bool notified = false;
    // The pair may stand anywhere among the events; their order and number are left open.
    for (const auto& e : rig.observer->events)
        notified = notified || (e.event == 3 && e.index == 1);
    EXPECT_TRUE(notified);
    rig.set(Rows::kGrainSync, 0.0f);
    EXPECT_EQ(synth.getParameterInfo(Rows::kGrainInterval)->type, freeType);
}

TEST(GranularStructure, DependentAndHiddenRows) {
    GranularRig rig;
    // The range runs one past each end of the table (rows 0 to 193), so -1 and 194 must answer
    // false like an ordinary row.
    for (int i = -1; i <= 194; ++i) {
        EXPECT_EQ(rig.synth().isDependentParameter(i), i == 51 || i == 56) << i;
        EXPECT_EQ(rig.synth().isParameterUnused(i), i == 22) << i;
    }
}

TEST(GranularStructure, BendRangeRowsWithoutPatchChangeNothing) {
    zorv::test::LibraryTestParent parent; // no patch
    Vantor::Q6Z::xrStreamInfo stream;
    // The synth is given the addresses of parent and stream. Both are declared before it and so
    // are destroyed after it.
    GranularSynth synth(&parent, &stream);
    ASSERT_EQ(synth.getPatch(), nullptr);
    synth.setParameter(Rows::kBendUp, 1.0f);
    synth.setParameter(Rows::kBendDown, 0.5f);
    EXPECT_FLOAT_EQ(synth.getParameter(Rows::kBendUp), 1.0f);

    GranularRig rig; // with a patch: forwarded as semitones / 24
    rig.set(Rows::kBendUp, 1.0f);
    // Row value 1 stands for 12 semitones, and 12 / 24 = 0.5 is what the patch receives.
    EXPECT_NEAR(rig.synth().getPatch()->getParameter(26), 0.5f, 1e-6f);
}

TEST(GranularSampleListReader, EntriesAreTrimmedAndEscapingNamesBlanked) {
    // A refused entry turns empty but keeps its separators: the second case has six entries, four
    // of them refused, and still gives five bars. The third text is 7 bytes long with a zero
    // inside its middle entry, which blanks that entry and does not end the list.
    const struct {
        std::string text;
        std::string options;
    } cases[] = {
        {"a|b|c\r\n", "a|b|c"},
        {" a \t|../b|c/d|e\\f|..|g", "a|||||g"},
        {std::string("a|b\0c|d", 7), "a||d"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(List::parse(c.text.data(), c.text.size()), c.options) << c.text;
}

} // namespace ZORV_TEST_FILE
