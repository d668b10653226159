/*
 * Settles an expander on a constant level and compares the resulting gain with a closed formula,
 * then checks how ratio texts are parsed and printed and what some defaults read as. The gain
 * tests build their own rig for each measurement and change parameters after it has been prepared,
 * leaving the threshold at its default.
 */
#include "dsp/core/dynamics/Expander.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

struct ExpanderRig {
    xrStreamInfo stream;
    Expander expander{nullptr, nullptr};

    ExpanderRig() {
        stream.setSampleRate(44100.0f);
        stream.blockSize = 256;
        expander.prepare(&stream);
    }

    // Settled gain in dB for DC at `levelDb` on both channels.
    double settledGainDb(double levelDb) {
        const float level = static_cast<float>(std::pow(10.0, levelDb / 20.0));
        std::vector<float> left(256), right(256);
        float* in[2] = {left.data(), right.data()};
        // The buffers are refilled for each block because process works in place; otherwise the
        // gain would be applied again to its own output. Only the last sample is read, when the
        // gain has settled.
        for (int block = 0; block < 800; ++block) { // 4.6 s: past the slowest release used here
            std::fill(left.begin(), left.end(), level);
            std::fill(right.begin(), right.end(), level);
            uint64_t status = 0;
            expander.process(in, in, 256, &status, 0);
        }
        return 20.0 * std::log10(static_cast<double>(left.back()) / level);
    }
};

} // namespace

TEST(ExpanderTest, StaticGainBelowThresholdFlooredAtRange) {
    struct Case {
        float ratio, range;
        double level, expectedDb;
    };
    // Threshold -20 dB throughout; gain 10x² × (level − threshold) dB, at least −Range.
    const Case cases[] = {
        {0.3f, 1.0f, -30.0, 0.9 * -10.0},      {0.3f, 1.0f, -35.0, 0.9 * -15.0},
        {0.505f, 1.0f, -24.0, 2.55025 * -4.0}, {0.505f, 0.5f, -30.0, -20.0}, // floored at the 20 dB range
        {0.3f, 1.0f, -10.0, 0.0},              // above the threshold
        {0.0f, 1.0f, -35.0, 0.0},              // ratio 0: no expansion
        {0.505f, 0.0f, -35.0, 0.0},            // range 0: floor 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " " << c.range << " " << c.level);
        ExpanderRig rig;
        rig.expander.setParameter(Expander::kRatio, c.ratio);
        rig.expander.setParameter(Expander::kRange, c.range);
        rig.expander.setParameter(Expander::kRelease, 0.0f);
        EXPECT_NEAR(c.expectedDb, rig.settledGainDb(c.level), 0.02);
    }
}

TEST(ExpanderTest, RangeZeroAppliesOnlyTheOutputGain) {
    ExpanderRig rig;
    rig.expander.setParameter(Expander::kRange, 0.0f);
    rig.expander.setParameter(Expander::kOutput, 0.75f); // +10 dB
    // The level is 18 dB below the threshold, so expansion would show here if the zero range did
    // not hold the gain at 1.
    EXPECT_NEAR(10.0, rig.settledGainDb(-38.0), 0.01);
}

TEST(ExpanderTest, RatioTextsAndDefaults) {
    const auto& ratio = Expander::ratioType();
    // Text with or without the leading "1:" reads the same: (1 - 1/4) / 0.99 = 0.757576. Ratios
    // outside 1 to 100 clamp to the ends, while unreadable or null text answers the fallback 0.2.
    EXPECT_NEAR(0.757576f, ratio.textToNormalised("1:4", 0.2f), 1e-5f);
    EXPECT_NEAR(0.757576f, ratio.textToNormalised("4", 0.2f), 1e-5f);
    EXPECT_FLOAT_EQ(0.0f, ratio.textToNormalised("0.5", 0.2f));
    EXPECT_FLOAT_EQ(1.0f, ratio.textToNormalised("1:400", 0.2f));
    EXPECT_FLOAT_EQ(0.2f, ratio.textToNormalised("x", 0.2f));
    EXPECT_FLOAT_EQ(0.2f, ratio.textToNormalised(nullptr, 0.2f));
    char text[72];
    ratio.valueText(text, sizeof text, 0.505f);
    EXPECT_STREQ("1:2.0", text);
    ratio.valueText(text, sizeof text, 1.0f);
    EXPECT_STREQ("1:100", text);

    Expander expander(nullptr, nullptr);
    // Indexed by parameter number, so it needs one entry per row, in the table's order; nullptr
    // marks a row whose default is not checked here.
    const char* const expected[] = {"-20.0 dB", nullptr, "20.0 dB", nullptr, nullptr, "0.0 dB"};
    for (int i = 0; i < Expander::kNumParameters; ++i) {
        if (expected[i] == nullptr)
            continue;
        const xrParameterEntry* row = expander.getParameterInfo(i);
        row->type->valueWithUnit(text, sizeof text, row->defaultValue);
        EXPECT_STREQ(expected[i], text);
    }
}

} // namespace ZORV_TEST_FILE
