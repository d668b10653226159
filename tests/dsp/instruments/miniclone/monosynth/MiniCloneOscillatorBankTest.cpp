// The four-lane oscillator bank: waveform selection (pulse variants, widths, ignored numbers),
// the Saw lane's quarter-cycle phase move, the naive shapes away from edges, the increment cap
// and a standing lane without NaN.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/instruments/miniclone/monosynth/MiniCloneOscillatorBank.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z::MiniClone;

TEST(MiniCloneOscillatorBank, WaveformSelectionWidthsAndPhaseOffsets) {
    OscillatorBank bank;
    bank.widthOffset[1] = 0.01f;
    struct Case {
        int waveform, shape;
        float width;
    };
    for (const Case& c : {Case{0, 0, 0.5f}, Case{2, 2, 0.76f}, Case{5, 5, 0.495f}, Case{6, 5, 0.295f},
                          Case{7, 5, 0.175f}, Case{8, 5, 0.175f}, Case{-1, 5, 0.175f}}) {
        setOscillatorWaveform(bank, 1, c.waveform);
        EXPECT_EQ(bank.shape[1], c.shape) << c.waveform;
        EXPECT_FLOAT_EQ(bank.width[1], c.width) << c.waveform;
    }
    bank.phase[0] = 0.9f;
    setOscillatorWaveform(bank, 0, 4);
    EXPECT_NEAR(bank.phase[0], 0.15f, 1e-6f);
    setOscillatorWaveform(bank, 0, 3);
    EXPECT_NEAR(bank.phase[0], 0.9f, 1e-6f);
    setOscillatorWaveform(bank, 0, 1); // no offset change: phase untouched
    EXPECT_NEAR(bank.phase[0], 0.9f, 1e-6f);
}

TEST(MiniCloneOscillatorBank, ShapesAwayFromEdgesAndIncrementCap) {
    OscillatorBank bank;
    for (int k = 0; k < 4; ++k) bank.phase[k] = 0.13f;
    const float dt[4] = {0.001f, 0.001f, 0.001f, 0.9f};
    stepOscillatorBank(bank, dt);
    EXPECT_NEAR(bank.ramp[0], -0.74f, 1e-6f);
    EXPECT_NEAR(bank.saw[0], 0.74f, 1e-6f);
    EXPECT_NEAR(bank.pulse[0], 1.0f, 1e-6f); // below the width
    EXPECT_NEAR(bank.triangle[0], 4.0f * 0.37f - 1.0f, 1e-5f);
    EXPECT_NEAR(bank.phase[0], 0.131f, 1e-6f);
    EXPECT_NEAR(bank.phase[3], 0.63f, 1e-6f); // increment capped at 0.5

    // Each lane answers the output field its shape names.
    const int32_t shapes[4] = {1, 2, 4, 5};
    for (int32_t k = 0; k < 4; ++k) bank.shape[k] = shapes[k];
    stepOscillatorBank(bank, dt);
    EXPECT_EQ(bank.fatTriangle[0], bank.output(0));
    EXPECT_EQ(bank.halfSaw[1], bank.output(1));
    EXPECT_EQ(bank.saw[2], bank.output(2));
    EXPECT_EQ(bank.pulse[3], bank.output(3));

    OscillatorBank standing;
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    stepOscillatorBank(standing, zero);
    for (int32_t s = 0; s < OscillatorBank::kNumShapes; ++s)
        for (int32_t k = 0; k < OscillatorBank::kLanes; ++k) EXPECT_TRUE(std::isfinite(standing.outputOfShape(s)[k]));
}

} // namespace

} // namespace ZORV_TEST_FILE
