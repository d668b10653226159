#include "dsp/core/dynamics/Gate.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "tests/dsp/core/dynamics/DynamicsTestValues.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

using zorv::test::dynamics::dBToLinear;
using zorv::test::dynamics::expValue;

struct GateRig {
    xrStreamInfo stream;
    Gate gate{nullptr, nullptr};
    double phase = 0.0;

    GateRig() {
        stream.setSampleRate(44100.0f);
        stream.blockSize = 64;
        gate.prepare(&stream);
    }
    // `frames` of a sine (frequency 0: DC) at `level`; answers the output's left channel and,
    // per frame, the gain after it.
    std::vector<float> run(float level, int frames, double frequency = 0.0, std::vector<float>* gains = nullptr) {
        std::vector<float> out;
        std::vector<float> left(1), right(1);
        float* io[2] = {left.data(), right.data()};
        for (int i = 0; i < frames; ++i) {
            const float x = frequency == 0.0 ? level : level * static_cast<float>(std::sin(phase));
            phase += 2.0 * M_PI * frequency / 44100.0;
            left[0] = right[0] = x;
            uint64_t status = 0;
            gate.process(io, io, 1, &status, 0);
            out.push_back(left[0]);
            if (gains != nullptr)
                gains->push_back(gate.getGain());
        }
        return out;
    }
};

double rms(const std::vector<float>& v, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}

} // namespace

TEST(GateTest, HoldThenReleaseWithItsTimeConstant) {
    GateRig rig;
    rig.run(0.5f, 100); // open (Attack 0: within one sample)
    EXPECT_FLOAT_EQ(1.0f, rig.gate.getGain());
    std::vector<float> gains;
    rig.run(dBToLinear(-50.0), 10000, 0.0, &gains);
    const auto held = std::find_if(gains.begin(), gains.end(), [](float g) { return g < 1.0f; }) - gains.begin();
    EXPECT_NEAR(4410.0, static_cast<double>(held), 1.0); // 0.1 s at the default Hold
    // Release 0.01 s: e^-1 of the way left after 441 samples.
    EXPECT_NEAR(std::exp(-1.0), gains[static_cast<size_t>(held) + 440], 0.01);
}

TEST(GateTest, AttackTimeConstant) {
    GateRig rig;
    rig.gate.setParameter(Gate::kAttack, expValue(0.001, 0.00001, 1.0)); // 1 ms: 44.1 samples
    std::vector<float> gains;
    rig.run(0.5f, 200, 0.0, &gains);
    EXPECT_NEAR(1.0 - std::exp(-1.0), gains[43], 0.01);
}

TEST(GateTest, RangeSetsTheOpenAndClosedLevels) {
    struct Case {
        float range, open, closed;
    };
    const Case cases[] = {{1.0f, 1.0f, 1e-8f}, {0.75f, 1.0f, 0.25f}, {0.5f, 1.0f, 1.0f}, {0.25f, 0.25f, 1.0f}, {0.0f, 1e-8f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        GateRig rig;
        rig.gate.setParameter(Gate::kRange, c.range);
        rig.gate.prepare(&rig.stream);
        rig.run(0.5f, 2000);
        EXPECT_NEAR(c.open, rig.gate.getGain(), 1e-6f);
        rig.run(dBToLinear(-50.0), 20000);
        EXPECT_NEAR(c.closed, rig.gate.getGain(), 1e-4f); // a float one-pole stalls within 1e-5
    }
}

TEST(GateTest, KeyFilterListensToTheHighBand) {
    const auto keyed = [](double frequency, double level, float mode) {
        GateRig rig;
        rig.gate.setParameter(Gate::kHighpass, expValue(1000.0, 20.0, 20000.0));
        rig.gate.setParameter(Gate::kKeyFilter, mode);
        rig.gate.setParameter(Gate::kRelease, 0.0f);
        std::vector<float> gains;
        const auto out = rig.run(dBToLinear(level), 20000, frequency, &gains);
        return std::make_pair(gains.back(), rms(out, 10000));
    };
    EXPECT_LT(keyed(250.0, -6.0, 0.5f).first, 1e-6f);  // In: 250 Hz below the band stays closed
    EXPECT_FLOAT_EQ(1.0f, keyed(4000.0, -20.0, 0.5f).first); // 4 kHz inside it opens
    // Listen: the key comes out even while closed (threshold -30 dB, key at -40 dB).
    const auto listened = keyed(4000.0, -40.0, 1.0f);
    EXPECT_LT(listened.first, 1e-6f);
    EXPECT_NEAR(-40.0 - 3.01, 20.0 * std::log10(listened.second), 0.3);
}

// A silent block (input flagged silent, tail run out) writes nothing; a gain below the closed
// level (a ducker's, 1) settles on it instead of gliding there unheard.
TEST(GateTest, SilentBlockSettlesAGainBelowTheClosedLevel) {
    GateRig ducker;
    ducker.gate.setParameter(Gate::kRange, 0.0f);  // -100 %: closed level 1
    ducker.gate.setParameter(Gate::kAttack, 1.0f); // 1 s toward it
    ducker.gate.prepare(&ducker.stream);           // gain 0, levels at their targets
    std::vector<float> left(256, 0.0f), right(256, 0.0f);
    float* io[2] = {left.data(), right.data()};
    uint64_t status = kInputSilent;
    ducker.gate.process(io, io, 256, &status, 0);
    EXPECT_NE(0u, status & kOutputSilent);
    EXPECT_EQ(1.0f, ducker.gate.getGain());
}

} // namespace ZORV_TEST_FILE
