#include "dsp/core/dynamics/NoiseGate.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/dsp/core/dynamics/DynamicsTestValues.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

using zorv::test::dynamics::dBToLinear;
using zorv::test::dynamics::expValue;

struct GateRig {
    xrStreamInfo stream;
    NoiseGate gate{nullptr, nullptr};

    explicit GateRig(float rate = 44100.0f) {
        stream.setSampleRate(rate);
        stream.blockSize = 64;
        gate.prepare(&stream);
        gate.setParameter(NoiseGate::kThreshold, 100.0f / 120.0f); // open at -20 dB, close at -26 dB
    }
    // DC at `level` on both channels for `frames`; answers the per-frame gain (out / in).
    std::vector<float> run(float level, int frames) {
        std::vector<float> gains;
        std::vector<float> left(64), right(64);
        float* io[2] = {left.data(), right.data()};
        for (int done = 0; done < frames; done += 64) {
            const int n = std::min(64, frames - done);
            std::fill(left.begin(), left.end(), level);
            std::fill(right.begin(), right.end(), level);
            uint64_t status = 0;
            gate.process(io, io, n, &status, 0);
            for (int i = 0; i < n; ++i)
                gains.push_back(level != 0.0f ? left[static_cast<size_t>(i)] / level : gate.getGain());
        }
        return gains;
    }
};

} // namespace

TEST(NoiseGateTest, ClosesSixDecibelsBelowWhereItOpens) {
    GateRig open;
    open.run(dBToLinear(-10.0), 1000);                        // open
    EXPECT_FLOAT_EQ(1.0f, open.run(dBToLinear(-23.0), 44100).back()); // between: stays open

    GateRig closed;
    closed.gate.setParameter(NoiseGate::kHold, 0.0f);
    closed.run(0.0f, 44100);                                    // closed
    EXPECT_LT(closed.run(dBToLinear(-23.0), 44100).back(), 1e-5f); // between: stays closed
    EXPECT_FLOAT_EQ(1.0f, closed.run(dBToLinear(-10.0), 44100).back());
}

TEST(NoiseGateTest, AttackRampAndReleaseSlope) {
    GateRig rig;
    rig.gate.setParameter(NoiseGate::kHold, 0.0f);
    rig.gate.setParameter(NoiseGate::kAttack, expValue(10.0, 0.01, 1000.0));  // 441 samples
    rig.gate.setParameter(NoiseGate::kRelease, expValue(100.0, 1.0, 3000.0)); // 20 dB per 4410
    rig.run(0.0f, 44100);
    const auto rise = rig.run(dBToLinear(-10.0), 1000);
    const auto full = std::find(rise.begin(), rise.end(), 1.0f) - rise.begin();
    EXPECT_NEAR(441.0, static_cast<double>(full) + 1.0, 1.0);

    // Below the threshold (hold 0): the gain falls 20 dB per release time.
    const auto fall = rig.run(dBToLinear(-60.0), 20000);
    EXPECT_NEAR(0.1, fall[100 + 4410] / fall[100], 0.001);
    EXPECT_NEAR(0.01, fall[100 + 8820] / fall[100], 0.0001);
}

TEST(NoiseGateTest, DepthFloorsTheGain) {
    GateRig none;
    none.gate.setParameter(NoiseGate::kDepth, 0.0f); // 0 dB: never gates
    for (const float g : none.run(dBToLinear(-90.0), 44100))
        ASSERT_FLOAT_EQ(1.0f, g);

    GateRig half;
    half.gate.setParameter(NoiseGate::kDepth, 0.25f); // -30 dB
    EXPECT_NEAR(dBToLinear(-30.0), half.run(dBToLinear(-90.0), 44100).back(), 1e-6);
    const xrParameterEntry* depth = half.gate.getParameterInfo(NoiseGate::kDepth);
    EXPECT_FLOAT_EQ(0.5f, depth->type->textToNormalised("-60", 0.0f)); // the range runs downward
}

TEST(NoiseGateTest, DenoiseOnSilenceGlidesToTheLowestCutoff) {
    GateRig rig;
    rig.gate.setParameter(NoiseGate::kDenoise, 1.0f);
    EXPECT_FLOAT_EQ(22000.0f, rig.gate.getSmoothedCutoff());
    rig.run(0.0f, 44100);
    EXPECT_NEAR(362.0f, rig.gate.getSmoothedCutoff(), 0.5f);
}

// The glide keeps its time at every rate: 0.1 s of silence takes the cut-off from 22 kHz to
// 362 + 21638 x 0.9995^4410 = 2742 Hz (at 22.05 kHz it had hardly moved, at 192 kHz it was there
// within a few milliseconds).
TEST(NoiseGateTest, DenoiseGlideTakesTheSameTimeAtEveryRate) {
    for (const float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        GateRig rig(rate);
        rig.gate.setParameter(NoiseGate::kDenoise, 1.0f);
        rig.run(0.0f, static_cast<int>(0.1f * rate));
        EXPECT_NEAR(2742.0f, rig.gate.getSmoothedCutoff(), 30.0f) << rate;
    }
}

// Loud noise opens the denoise low-pass to 22 kHz, past half of a low rate, where its pole left
// the unit circle (infinite output at 22.05 kHz): at every rate the output peaks within 1.5 times
// the input's.
TEST(NoiseGateTest, DenoiseOpenAtLowRatesStaysBounded) {
    for (const float rate : {11025.0f, 16000.0f, 22050.0f, 44100.0f}) {
        GateRig rig(rate);
        rig.gate.setParameter(NoiseGate::kDenoise, 1.0f);
        std::vector<float> left(64), right(64);
        float* io[2] = {left.data(), right.data()};
        uint32_t seed = 3;
        float peak = 0.0f;
        for (int done = 0; done < static_cast<int>(rate); done += 64) {
            for (size_t i = 0; i < 64; ++i) {
                seed = seed * 1664525u + 1013904223u;
                left[i] = right[i] = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
            uint64_t status = 0;
            rig.gate.process(io, io, 64, &status, 0);
            for (const float v : left) {
                ASSERT_TRUE(std::isfinite(v)) << rate;
                peak = std::max(peak, std::fabs(v));
            }
        }
        EXPECT_LT(peak, 0.75f) << rate;
        EXPECT_GT(rig.gate.getSmoothedCutoff(), 20000.0f) << rate;
    }
}

TEST(NoiseGateTest, MillisecondTextsReadBackAsTheirValue) {
    // The unit "ms" starts with the milli prefix letter; the type's own texts must read back.
    NoiseGate gate(nullptr, nullptr);
    const xrParameterType* attack = gate.getParameterInfo(NoiseGate::kAttack)->type;
    char text[72], again[72];
    for (const float x : {0.0f, 0.25f, 0.4f, 0.8f, 1.0f}) {
        attack->valueWithUnit(text, sizeof text, x);
        attack->valueWithUnit(again, sizeof again, attack->textToNormalised(text, 0.5f));
        EXPECT_STREQ(text, again);
    }
    EXPECT_NEAR(expValue(5.0, 0.01, 1000.0), attack->textToNormalised("5 ms", 0.5f), 1e-5f);
    EXPECT_NEAR(1.0f, attack->textToNormalised("1000ms", 0.5f), 1e-5f);
}

} // namespace ZORV_TEST_FILE
