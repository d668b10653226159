/*
 * Checks a reduced front end that passes a few parameters to an embedded StereoReverb and adds
 * Mode and Setup, which together select a preset. Tests write through the front end and read the
 * result from the embedded reverb, while an observer counts the settings that reach it. Order
 * matters: until a first Mode change no preset is in use and Setup is only remembered; after that,
 * changing either one can load new values.
 */
#include "dsp/effects/reverbs/StereoReverbSimplified.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Counts the parameter settings the embedded reverb receives.
struct SettingCounter : xrObserver {
    // Points at a counter held by the rig, so a test can zero it between steps.
    int* count;
    explicit SettingCounter(int* target) : count(target) {}
    void notify(xrDSP*, int event, int64_t, const void*, int64_t, float) override {
        if (event == ParameterSet)
            ++*count;
    }
};

// The observer keeps the address of settings, so a rig must stay where it was built and not be
// copied or moved.
struct PresetRig {
    xrStreamInfo stream;
    StereoReverbSimplified effect{nullptr, nullptr};
    int settings = 0;

    PresetRig() {
        stream.setSampleRate(44100.0f);
        stream.blockSize = 64;
        effect.prepare(&stream);
        // Attached after prepare, so the count starts at zero whatever preparing sets.
        effect.getReverb().setObserver(new SettingCounter(&settings));
    }
    float reverb(int64_t index) const { return effect.getReverb().getParameter(index); }
};

// Mode items as normalised values (4 items: 0, 1/3, 2/3, 1).
float modeValue(int item) {
    return static_cast<float>(item) / 3.0f;
}
// Ten items spread over 0..1, so item 1 is 1/9, about 0.111.
float setupValue(int item) {
    return static_cast<float>(item) / 9.0f;
}

} // namespace

TEST(StereoReverbSimplifiedTest, RowsZeroToThreeAreTheReverbsOwn) {
    PresetRig rig;
    EXPECT_EQ(6, rig.effect.getCount(1));
    EXPECT_EQ(5, rig.effect.getCount(0));
    struct Row {
        int64_t index;
        const char* name;
        float defaultValue;
    };
    // These defaults are exact in binary, which is why plain equality works on the floats.
    for (const Row& r : {Row{0, "Low Cut", 0.0f}, Row{1, "Time", 0.5f}, Row{2, "High Cut", 0.75f}, Row{3, "Mix", 0.5f},
                         Row{4, "Mode", 0.5f}, Row{5, "Setup", 0.0f}}) {
        const xrParameterEntry* row = rig.effect.getParameterInfo(r.index);
        ASSERT_NE(nullptr, row) << r.index;
        EXPECT_STREQ(r.name, row->name);
        EXPECT_EQ(r.defaultValue, row->defaultValue) << r.index;
        EXPECT_EQ(r.defaultValue, rig.effect.getParameter(r.index)) << r.index;
    }
    // Index 6 is the first past the end: it has no entry and reads as 0.
    EXPECT_EQ(nullptr, rig.effect.getParameterInfo(6));
    EXPECT_EQ(0.0f, rig.effect.getParameter(6));
    rig.effect.setParameter(1, 0.8f);
    // The value must arrive in the embedded reverb as well as read back from the front end.
    EXPECT_EQ(0.8f, rig.reverb(StereoReverb::kTime));
    EXPECT_EQ(0.8f, rig.effect.getParameter(1));
    rig.effect.setParameter(99, 0.8f); // out of range: ignored
}

TEST(StereoReverbSimplifiedTest, FirstModeChangeAppliesTheWholePresetAndTheModeInUseSendsNothing) {
    PresetRig rig;
    // -1 means no preset has been applied yet, even though the Mode row already reads 0.5.
    EXPECT_EQ(-1, rig.effect.getPresetIndex());
    EXPECT_EQ(1.0f, rig.reverb(StereoReverb::kRoomSize));                 // the reverb's own default
    rig.effect.setParameter(StereoReverbSimplified::kMode, modeValue(0)); // Hall
    // One Mode change reaches the reverb as 14 separate settings.
    EXPECT_EQ(14, rig.settings);
    EXPECT_EQ(0, rig.effect.getPresetIndex());
    // Synth Hall.
    EXPECT_FLOAT_EQ(0.05f, rig.reverb(StereoReverb::kPreDelay));
    EXPECT_FLOAT_EQ(0.84f, rig.reverb(StereoReverb::kRoomSize));
    EXPECT_FLOAT_EQ(0.743333f, rig.reverb(StereoReverb::kERType));
    EXPECT_FLOAT_EQ(0.85f, rig.reverb(StereoReverb::kERGain));
    EXPECT_EQ(11, rig.effect.getReverb().getReflections().type()); // Concert Hall
    rig.settings = 0;
    // 0.05 is far short of item 1 at 0.333, so the value changes but the item does not, and
    // nothing is sent.
    rig.effect.setParameter(StereoReverbSimplified::kMode, modeValue(0) + 0.05f); // still Hall
    EXPECT_EQ(0, rig.settings);
    rig.effect.setParameter(StereoReverbSimplified::kMode, modeValue(3)); // Abstract
    EXPECT_EQ(14, rig.settings);
    EXPECT_FLOAT_EQ(0.2f, rig.reverb(StereoReverb::kRoomSize));
}

// Mode is set first so that a preset is in use; the later Setup change must then reload the room
// from the other bank without another Mode change. Setup 1 moves the room size from 0.42 to 0.5,
// and the other items leave it at 0.42.
TEST(StereoReverbSimplifiedTest, SetupOneIsTheDrumsBankEveryOtherItemTheSynthBank) {
    for (int setup = 0; setup < 10; ++setup) {
        SCOPED_TRACE(setup);
        PresetRig rig;
        rig.effect.setParameter(StereoReverbSimplified::kMode, modeValue(2)); // Room
        rig.effect.setParameter(StereoReverbSimplified::kSetup, setupValue(setup));
        EXPECT_EQ(setup, rig.effect.getSetupIndex());
        EXPECT_FLOAT_EQ(setup == 1 ? 0.5f : 0.42f, rig.reverb(StereoReverb::kRoomSize));
        EXPECT_FLOAT_EQ(setup == 1 ? 0.37f : 0.25f, rig.reverb(StereoReverb::kERGain));
    }
}

// With no preset in use, Setup sends nothing and the room size keeps the reverb's default. The
// stored item still counts: the first Mode change afterwards reads it to choose the bank.
TEST(StereoReverbSimplifiedTest, SetupBeforeAnyModeChangeOnlyStores) {
    PresetRig rig;
    rig.effect.setParameter(StereoReverbSimplified::kSetup, setupValue(1));
    EXPECT_EQ(0, rig.settings);
    EXPECT_EQ(1, rig.effect.getSetupIndex());
    EXPECT_EQ(1.0f, rig.reverb(StereoReverb::kRoomSize));
    rig.effect.setParameter(StereoReverbSimplified::kMode, modeValue(1)); // Stadium, from the Drums bank
    EXPECT_FLOAT_EQ(0.78f, rig.reverb(StereoReverb::kAmbience));
}

} // namespace ZORV_TEST_FILE
