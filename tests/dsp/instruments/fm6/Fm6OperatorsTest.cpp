// The FM synth's operator block: the waveform under formant and pulse factors, the vector step
// against its scalar reference, pitch, phase modulation sidebands and the modulation-input
// smoothing coefficient.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/instruments/fm6/Fm6Operators.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::FM6::Fm6Operators;
using zorv::test::hannBinMagnitude;
namespace fm6 = Vantor::Q6Z::FM6;

// All four operators take this same level on every step, so fm6Render's output changes through
// phase and modulation and not through an envelope.
const float kFm6FullEnvelope[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Operator 1 alone at `hz`, full level, into bus 1.
Fm6Operators fm6Carrier(float hz, float rate) {
    Fm6Operators ops;
    // The increment is in cycles per sample: 440 Hz at 44100 gives about 0.00998, roughly 100
    // samples a cycle.
    ops.incrementTarget[0] = hz / rate;
    ops.levelTarget[0] = Fm6Operators::kPeakGain;
    ops.mixTarget[0][0] = 1.0f;
    ops.fmScaleTarget = 1.0f;
    ops.approach = 1000.0f / rate;
    // The values above are only targets, which the block otherwise approaches gradually. Without
    // the jump the first samples would carry a glide from the block's initial settings, and the
    // pitch and level checks would measure that glide too.
    fm6::fm6JumpToTargets(ops);
    return ops;
}

// Runs the block sample by sample and keeps bus 1 only, the one fm6Carrier mixes into. The block
// is advanced in place, so a second call goes on from the phases the first one left.
std::vector<float> fm6Render(Fm6Operators& ops, int frames) {
    std::vector<float> out;
    float bus[3];
    for (int i = 0; i < frames; ++i) {
        fm6::fm6Step(ops, kFm6FullEnvelope, 1.0f, bus);
        out.push_back(bus[0]);
        // A control period is 64 samples, so it closes after samples 63, 127 and so on. The count
        // restarts with each call, and 44100 frames leave the last 4 samples in an open period.
        if (i % 64 == 63)
            fm6::fm6EndControlPeriod(ops);
    }
    return out;
}

TEST(Fm6Operators, WaveformFollowsFormantAndPulse) {
    for (float p : {0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 0.95f}) {
        // Maps the phase 0..1 to -1..1 for the cubic (1 - v²)v. At p = 0.25, v is -0.5 and plain
        // is 0.75 * -0.5 = -0.375; at p = 0.5 it is 0.
        const float v = 2.0f * p - 1.0f;
        const float plain = (1.0f - v * v) * v;
        // Formant 0, PW 0: one plain cycle per period.
        EXPECT_FLOAT_EQ(fm6::fm6Waveform(p, 0.0f, 1.0f), plain) << p;
        // Formant 1: the same cycle under the window 1 - p².
        EXPECT_FLOAT_EQ(fm6::fm6Waveform(p, 1.0f, 1.0f), plain * (1.0f - p * p)) << p;
        // Formant 2: two cycles per period under the same window.
        const float v2 = 2.0f * (2.0f * p - std::floor(2.0f * p)) - 1.0f;
        // For p = 0.7 the doubled phase 1.4 wraps to 0.4, v2 is -0.2, the cycle gives -0.192 and
        // the window 0.51, so about -0.098 is expected. The wrap costs some precision, hence an
        // absolute tolerance.
        EXPECT_NEAR(fm6::fm6Waveform(p, 2.0f, 1.0f), (1.0f - v2 * v2) * v2 * (1.0f - p * p), 1e-6f) << p;
        // Pulse factor 4: the cycle in the first quarter, silence after it.
        const float u = 4.0f * p;
        // At p = 0.1, u is 0.4 and v4 is -0.2. At p = 0.25, u is exactly 1 and already belongs to
        // the silent part.
        const float v4 = 2.0f * u - 1.0f;
        EXPECT_FLOAT_EQ(fm6::fm6Waveform(p, 0.0f, 4.0f), u < 1.0f ? (1.0f - v4 * v4) * v4 : 0.0f) << p;
    }
    // The level factor brings the cubic's peak to 1.
    const float peak = fm6::fm6Waveform(0.5f + 0.5f / std::sqrt(3.0f), 0.0f, 1.0f);
    // v - v³ peaks at v = 1/√3, which is phase 0.789, with the value 2/(3√3), about 0.385. The
    // gain therefore has to be about 2.598.
    EXPECT_NEAR(peak * Fm6Operators::kPeakGain, 1.0f, 1e-5f);
}

// Two copies of one randomly set block run side by side, one through each implementation. There is
// no jump to the targets, so the approach from the initial settings is compared as well. The fixed
// seed makes a failure repeatable.
TEST(Fm6Operators, VectorStepMatchesTheScalarReference) {
    std::mt19937 random(119);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Fm6Operators ops;
    for (int i = 0; i < 4; ++i) {
        ops.incrementTarget[i] = 0.001f + 0.05f * unit(random);
        ops.levelTarget[i] = Fm6Operators::kPeakGain * unit(random);
        // The fourth power crowds the pulse factors near 1 while still reaching toward 16: a draw
        // of 0.5 gives 1 + 15 * 0.0625, about 1.94.
        ops.pulseTarget[i] = 1.0f + 15.0f * std::pow(unit(random), 4.0f);
        // Operator 1 stays at formant 0, where the waveform has no window, so one vector step has
        // to handle windowed and unwindowed operators together.
        ops.formantTarget[i] = i == 0 ? 0.0f : 10.0f * unit(random);
        ops.shaping[i] = unit(random);
        ops.smoothing[i] = 0.75f * unit(random);
        for (int k = 0; k < 3; ++k)
            ops.mixTarget[k][i] = unit(random);
        // The first index is the modulating operator and the second the modulated one. The
        // diagonal is filled too, so operators also modulate themselves and a deviation can feed
        // back into later samples.
        for (int j = 0; j < 4; ++j)
            ops.column[j][i] = 2.0f * unit(random) - 1.0f;
    }
    ops.fmScaleTarget = 0.8f;
    ops.approach = 1000.0f / 44100.0f;
    // The copy is taken after every target is set. Each step changes its block, so the two paths
    // need separate state with the same start.
    Fm6Operators reference = ops;
    float envelope[4] = {1.0f, 0.7f, 0.5f, 0.25f};
    float bus[3], busRef[3];
    for (int n = 0; n < 4096; ++n) {
        fm6::fm6Step(ops, envelope, 1.01f, bus);
        fm6::fm6StepReference(reference, envelope, 1.01f, busRef);
        for (int k = 0; k < 3; ++k) {
            ASSERT_NEAR(bus[k], busRef[k], 1e-6f) << n << " bus " << k;
        }
        if (n % 64 == 63) {
            fm6::fm6EndControlPeriod(ops);
            fm6::fm6EndControlPeriod(reference);
        }
    }
}

TEST(Fm6Operators, RunGivesTheStepsSampleForSample) {
    // Pieces of several lengths (whole quads and left-over samples), while the settings move and
    // once they have arrived, with moving envelopes: the same bus values and state bit for bit.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Fm6Operators run;
    for (int i = 0; i < 4; ++i) {
        run.incrementTarget[i] = 0.002f + 0.03f * unit(random);
        run.levelTarget[i] = Fm6Operators::kPeakGain * unit(random);
        run.pulseTarget[i] = 1.0f + 3.0f * unit(random);
        run.formantTarget[i] = i == 1 ? 0.0f : 4.0f * unit(random);
        run.shaping[i] = unit(random);
        run.smoothing[i] = 0.5f * unit(random);
        for (int k = 0; k < 3; ++k)
            run.mixTarget[k][i] = unit(random);
        for (int j = 0; j < 4; ++j)
            run.column[j][i] = 2.0f * unit(random) - 1.0f;
    }
    run.fmScaleTarget = 0.6f;
    run.approach = 1000.0f / 48000.0f;
    Fm6Operators single = run;
    // No piece exceeds 64, the size of the buffers below, and each split (7 + 57, 1 + 63, 3 + 61)
    // adds up to 64 again. A piece reaching across a multiple of 64 would skip the end of a
    // control period.
    const int lengths[] = {64, 64, 7, 57, 64, 64, 64, 64, 1, 63, 64, 64, 64, 64, 64, 64, 64, 64, 64, 3, 61};
    int piece = 0, sample = 0;
    bool ranStill = false;
    for (int length : lengths) {
        // Piece 10 starts at sample 449, one sample into a control period, so the jump also
        // happens off the period grid. Both blocks must jump at the same sample.
        if (++piece == 10) {
            fm6::fm6JumpToTargets(run);
            fm6::fm6JumpToTargets(single);
        }
        alignas(16) float envelopes[64][4];
        // The angle uses sample + n, so the envelopes run on smoothly from one piece to the next.
        // They stay within 0..1, and operator i moves i + 1 times as fast as the first.
        for (int n = 0; n < length; ++n)
            for (int i = 0; i < 4; ++i)
                envelopes[n][i] = 0.5f + 0.5f * std::sin(0.001f * static_cast<float>((sample + n) * (i + 1)));
        // Read before the run, so it records whether some piece began with settled values. If none
        // did, the test would have compared moving settings only, and the check after the loop
        // fails.
        ranStill = ranStill || !run.moving;
        float bus[3][64];
        float* const buses[3] = {bus[0], bus[1], bus[2]};
        fm6::fm6Run(run, envelopes, 1.02f, buses, length);
        for (int n = 0; n < length; ++n) {
            float values[3];
            fm6::fm6Step(single, envelopes[n], 1.02f, values);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(bus[k][n], values[k]) << "piece " << piece << " sample " << n << " bus " << k;
        }
        sample += length;
        if (sample % 64 == 0) {
            fm6::fm6EndControlPeriod(run);
            fm6::fm6EndControlPeriod(single);
        }
    }
    EXPECT_TRUE(ranStill);
    // Equal phases at the end catch a state difference that has not yet reached a bus value.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(run.phase[i], single.phase[i]);
}

TEST(Fm6Operators, PitchAndPhaseModulation) {
    const float rate = 44100.0f;
    Fm6Operators ops = fm6Carrier(440.0f, rate);
    const std::vector<float> plain = fm6Render(ops, 44100);
    int rising = 0;
    // The cubic crosses zero upward once a cycle, at phase 0.5, so one second of 440 Hz has about
    // 440 rising crossings. The tolerance of 1 covers the cut cycles at the ends.
    for (size_t i = 1; i < plain.size(); ++i)
        rising += plain[i - 1] <= 0.0f && plain[i] > 0.0f ? 1 : 0;
    EXPECT_NEAR(rising, 440, 1);

    // Operator 2 at 110 Hz, silent on the buses, moving operator 1's phase: sidebands at
    // 440 ± 110 Hz appear only with the FM amount set.
    auto sidebands = [&](float amount) {
        Fm6Operators fm = fm6Carrier(440.0f, rate);
        fm.incrementTarget[1] = 110.0f / rate;
        fm.levelTarget[1] = Fm6Operators::kPeakGain;
        fm.column[1][0] = amount;
        // fm6Carrier has already jumped, but operator 2's targets were set after that, so a second
        // jump is needed for the modulation to be complete from the first sample.
        fm6::fm6JumpToTargets(fm);
        const std::vector<float> out = fm6Render(fm, 16384);
        return hannBinMagnitude(out, 550.0, rate) + hannBinMagnitude(out, 330.0, rate);
    };
    // The carrier is read over the same 16384 samples as the sidebands, which keeps the magnitudes
    // comparable.
    const double carrierLevel = hannBinMagnitude(std::vector<float>(plain.begin(), plain.begin() + 16384), 440.0, rate);
    EXPECT_LT(sidebands(0.0f), carrierLevel * 1e-3);
    EXPECT_GT(sidebands(0.5f), carrierLevel * 0.1);
}

// At 44100 Hz the coefficient is 0.75 times the setting, so 0.4 gives 0.3. At twice that rate a
// setting of 0 no longer means no smoothing: the coefficient is 1/6.
TEST(Fm6Operators, ModulationInputSmoothingDependsOnTheRate) {
    EXPECT_FLOAT_EQ(fm6::fm6FmSmoothing(0.0f, 44100.0f), 0.0f);
    EXPECT_FLOAT_EQ(fm6::fm6FmSmoothing(1.0f, 44100.0f), 0.75f);
    EXPECT_FLOAT_EQ(fm6::fm6FmSmoothing(0.4f, 44100.0f), 0.3f);
    EXPECT_NEAR(fm6::fm6FmSmoothing(0.0f, 88200.0f), 1.0f / 6.0f, 1e-6f);
}

} // namespace ZORV_TEST_FILE
