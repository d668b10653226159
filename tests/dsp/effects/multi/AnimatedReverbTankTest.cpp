/*
 * Checks an eight-stage reverb tank by setting its controls, running audio through process() and
 * reading its state back. process() works in place on a left and a right buffer, so silence has to
 * be written again before a block if the last output must not become input. Density and room size
 * changes on a prepared tank wait for a fade that only process() moves forward, so those tests run
 * blocks before they expect the new values. Where a value must hold at every sample, the tank is
 * fed one frame at a time.
 */
#include "dsp/effects/multi/AnimatedReverbTank.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/dsp/effects/reverbs/ReverbDecayMeasure.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Feeds zeros for the given number of frames. The buffers are refilled on each pass because
// process() has overwritten them with its output. The last block is shortened, so 100 frames in
// blocks of 64 run as 64 and 36.
void runSilence(AnimatedReverbTank& tank, int frames, int block = 64) {
    std::vector<float> left(static_cast<size_t>(block), 0.0f), right(static_cast<size_t>(block), 0.0f);
    for (int done = 0; done < frames; done += block) {
        const int n = std::min(block, frames - done);
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        tank.process(left.data(), right.data(), n);
    }
}

// Runs silent blocks until the running transition (if any) has ended.
void finishTransitions(AnimatedReverbTank& tank) {
    // The limit of 1000 blocks, 64000 frames, keeps a transition that never ends from hanging the
    // test. Reaching it is not reported here, so callers check the new value themselves.
    for (int i = 0; i < 1000 && tank.isTransitionActive(); ++i)
        runSilence(tank, 64);
}

} // namespace

TEST(AnimatedReverbTankTest, StageSizesFollowTheRateWithA32kFloor) {
    const int32_t at48k[8] = {4609, 4731, 4809, 5325, 5531, 5805, 6101, 6381};
    AnimatedReverbTank tank;
    tank.setSampleRate(48000.0f);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(at48k[k], tank.stage(k).getSize()) << k;
    // 1200 samples are 25 ms at 48 kHz.
    EXPECT_EQ(1200, tank.getModHeadroom());
    AnimatedReverbTank low, floor;
    // 16 kHz is raised to 32 kHz, so this tank must match, stage by stage, one that was set to 32
    // kHz directly.
    low.setSampleRate(16000.0f);
    floor.setSampleRate(32000.0f);
    EXPECT_EQ(32000.0f, low.getSampleRate());
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(floor.stage(k).getSize(), low.stage(k).getSize()) << k;
}

TEST(AnimatedReverbTankTest, AmbienceWeighsTapsAgainstStageOutputs) {
    AnimatedReverbTank tank;
    tank.setSampleRate(44100.0f);
    struct Case {
        float x, a, b;
    };
    // A weighs the taps and B the stage outputs. The middle is 0.70625 for both and not 0.5; the
    // squares add up to about 0.998, so the power stays nearly even across the range.
    for (const Case& c : {Case{0.0f, 1.0f, 0.0f}, Case{1.0f, 0.0f, 1.0f}, Case{0.5f, 0.70625f, 0.70625f}}) {
        tank.setAmbience(c.x);
        EXPECT_NEAR(c.a, tank.getAmbienceA(), 1e-6f) << c.x;
        EXPECT_NEAR(c.b, tank.getAmbienceB(), 1e-6f) << c.x;
    }
}

TEST(AnimatedReverbTankTest, DensityZeroMakesEveryStageAPureDelay) {
    AnimatedReverbTank tank;
    tank.setSampleRate(48000.0f);
    tank.setDensity(0.0f);
    EXPECT_EQ(1.0f, tank.getDensity()); // deferred once prepared
    // The first block lets process() start the pending change. Without it finishTransitions()
    // could find no transition active and return at once.
    runSilence(tank, 64);
    finishTransitions(tank);
    EXPECT_EQ(0.0f, tank.getDensity());
    // Each stage has six coefficients, and with all of them at 0 the signal just passes through
    // its six delays in turn.
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 6; ++n)
            ASSERT_EQ(0.0f, tank.stage(k).getCoefficient(n));
    tank.setDecayTime(0.0f); // no feedback: each stage sees the input only
    tank.setAmbience(1.0f);  // stage outputs only
    tank.setModulation(1.0f, 0.0f);
    // Clears what the earlier blocks left behind, so the output below depends on the impulse
    // alone.
    tank.clear();

    const int frames = 30000;
    std::vector<float> left(static_cast<size_t>(frames), 0.0f), right(static_cast<size_t>(frames), 0.0f);
    left[0] = 1.0f;
    tank.process(left.data(), right.data(), frames);
    // The left input feeds stages 1, 4, 6 and 7 (indices 0, 3, 5, 6), whose outputs reach the
    // left output one sample later.
    std::vector<float> expected(static_cast<size_t>(frames), 0.0f);
    for (const int k : {0, 3, 5, 6}) {
        // Starts at 1 for the extra sample on the way to the output. Six taps that sum to N
        // therefore put the pulse at N + 1.
        int delay = 1;
        for (int n = 0; n < 6; ++n)
            delay += tank.stage(k).getTap(n);
        // Each stage arrives with a gain of 0.71. The values are added, so two stages with equal
        // delays would still be predicted correctly.
        expected[static_cast<size_t>(delay)] += 0.71f;
    }
    // Every sample is compared, including the zeros between the pulses, so feedback, a stray tap
    // or a wrong input routing would show up too.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(expected[i], left[i], 1e-6f) << i;
}

TEST(AnimatedReverbTankTest, ModulationDepthZeroStaysAtTheBaseTaps) {
    AnimatedReverbTank tank;
    tank.setSampleRate(44100.0f);
    tank.setModulationStages(8);
    tank.setModulation(2.0f, 0.0f);
    tank.clear();
    EXPECT_EQ(0, tank.getModAmplitude());
    std::vector<float> left = zorv::test::whiteNoise(44100), right = left;
    // One frame per call, so both modulation values are seen at each sample of the second and not
    // just at block ends.
    for (size_t done = 0; done < left.size(); done += 1) {
        tank.process(left.data() + done, right.data() + done, 1);
        ASSERT_EQ(0.0f, tank.getModulationValue(1));
        ASSERT_EQ(0.0f, tank.getModulationValue(2));
    }
}

TEST(AnimatedReverbTankTest, ModulationBeyondTheHeadroomIsClamped) {
    AnimatedReverbTank tank;
    tank.setSampleRate(48000.0f);
    tank.setModulationStages(8);
    tank.setModulation(5.0f, 100.0f);
    tank.clear();
    // The amplitude itself is not limited and may exceed the headroom. The limit applies to the
    // running offset, which is what the loop below observes.
    ASSERT_GT(tank.getModAmplitude(), tank.getModHeadroom());
    float highest1 = 0.0f, highest2 = 0.0f;
    std::vector<float> left(1, 0.0f), right(1, 0.0f);
    for (int i = 0; i < 48000; ++i) {
        // Cleared each time because the previous call left its output in these buffers.
        left[0] = right[0] = 0.0f;
        tank.process(left.data(), right.data(), 1);
        highest1 = std::max(highest1, tank.getModulationValue(1));
        highest2 = std::max(highest2, tank.getModulationValue(2));
        ASSERT_TRUE(std::isfinite(left[0]));
    }
    // The highest offset allowed is one below the headroom, 1199 for the 1200 samples at 48 kHz.
    EXPECT_EQ(static_cast<float>(tank.getModHeadroom() - 1), highest1);
    EXPECT_EQ(static_cast<float>(tank.getModHeadroom() - 1), highest2);

    // A moderate depth moves the offset over its amplitude and back.
    tank.setModulation(5.0f, 0.1f);
    tank.clear();
    const float amplitude = static_cast<float>(tank.getModAmplitude());
    // The amplitude has to fit inside the headroom, or the clamp would decide the peak and the
    // comparison below would say nothing about the depth.
    ASSERT_LT(amplitude, static_cast<float>(tank.getModHeadroom()));
    float top = 0.0f;
    // At a rate of 5 one cycle takes 48000 / 5 = 9600 samples, enough to pass the peak once.
    for (int i = 0; i < 48000 / 5; ++i) {
        tank.process(left.data(), right.data(), 1);
        top = std::max(top, tank.getModulationValue(1));
    }
    EXPECT_NEAR(amplitude, top, 0.02f * amplitude);
    // Bad rates stop the modulation instead of dividing by zero.
    for (const float bad : {0.0f, -1.0f, std::nanf("")}) {
        tank.setModulation(bad, 1.0f);
        tank.clear();
        EXPECT_EQ(0, tank.getModAmplitude());
    }
}

TEST(AnimatedReverbTankTest, RoomSizeChangeFadesOutSwitchesAndFadesBackIn) {
    AnimatedReverbTank tank;
    tank.setSampleRate(44100.0f);
    const int32_t tapBefore = tank.stage(7).getTap(5);
    tank.setRoomSize(0.3f);
    // The setter alone must not move the taps, since a jump at full level would be heard as a
    // click.
    EXPECT_EQ(tapBefore, tank.stage(7).getTap(5));
    std::vector<float> left = zorv::test::whiteNoise(20000), right = left;
    tank.process(left.data(), right.data(), 64);
    ASSERT_TRUE(tank.isTransitionActive());
    float lowest = 1.0f;
    // The index is shared by both loops, so the noise carries on without a gap from the fade-out
    // into the fade-in.
    size_t i = 64;
    for (; i < left.size() && tank.isFadingOut(); ++i) {
        // Checked before each sample of the fade-out: the old taps must stay until the gain has
        // reached its lowest point.
        ASSERT_EQ(tapBefore, tank.stage(7).getTap(5));
        tank.process(left.data() + i, right.data() + i, 1);
        lowest = std::min(lowest, tank.getTransitionGain());
    }
    // The fade ends at 1e-5, which is -100 dB, and not at 0.
    EXPECT_NEAR(1e-5f, lowest, 1e-7f);
    // Size 0.3 becomes 0.3 * 0.99 + 0.01 = 0.307, and the step from 48 to 44.1 kHz brings it to
    // about 0.28206. The tap is then 5179.8 * 0.28206, about 1460.99, cut to 1460, plus 1 = 1461.
    const float scale = (0.3f * 0.99f + 0.01f) * 44100.0f / 48000.0f;
    EXPECT_EQ(static_cast<int32_t>(5179.8f * scale) + 1, tank.stage(7).getTap(5));
    for (; i < left.size() && tank.isTransitionActive(); ++i)
        tank.process(left.data() + i, right.data() + i, 1);
    // The loop above also stops when the noise runs out, so the end of the transition has to be
    // checked explicitly.
    EXPECT_FALSE(tank.isTransitionActive());
    EXPECT_FLOAT_EQ(1.0f, tank.getTransitionGain());
}

TEST(AnimatedReverbTankTest, SilenceSettlesTheFiltersToExactZero) {
    AnimatedReverbTank tank;
    tank.setSampleRate(44100.0f);
    tank.setDecayTime(0.1f);
    tank.setDecayHigh(0.3f);
    std::vector<float> left = zorv::test::whiteNoise(1024), right = left;
    tank.process(left.data(), right.data(), 1024);
    // Proves that the noise reached the filter, without which the zeros expected at the end would
    // mean nothing.
    EXPECT_NE(0.0f, tank.getLowpassOut(0));
    // Twelve seconds are far longer than the short decay set above. Exact zero is demanded because
    // a purely multiplicative decay can linger in denormal numbers, which are slow to compute on
    // many processors.
    runSilence(tank, 44100 * 12, 512);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(0.0f, tank.getLowpassOut(k)) << k;
        EXPECT_EQ(0.0f, tank.getHighpassOut(k)) << k;
    }
}

TEST(AnimatedReverbTankTest, PreparingAgainClearsANonFiniteState) {
    AnimatedReverbTank tank;
    tank.setSampleRate(44100.0f);
    // Not-a-number on one side and infinity on the other. In a feedback loop such values feed
    // themselves, since arithmetic on NaN gives NaN again.
    std::vector<float> left(64, std::nanf("")), right(64, INFINITY);
    tank.process(left.data(), right.data(), 64);
    // The rate is the same as before, so the repeated preparation must not count on a changed rate
    // to reset the state.
    tank.setSampleRate(44100.0f);
    tank.clear();
    std::vector<float> noise = zorv::test::whiteNoise(4096), other = noise;
    tank.process(noise.data(), other.data(), 4096);
    for (size_t i = 0; i < noise.size(); ++i)
        ASSERT_TRUE(std::isfinite(noise[i]) && std::isfinite(other[i])) << i;
}

TEST(AnimatedReverbTankTest, TheLongestDecayStillDecays) {
    AnimatedReverbTank tank;
    tank.setSampleRate(44100.0f);
    tank.setDecayTime(1.0f);
    // 13230 samples are 0.3 s of noise to fill the tank before the tail is recorded.
    std::vector<float> left = zorv::test::whiteNoise(13230), right = left;
    tank.process(left.data(), right.data(), static_cast<int>(left.size()));
    const int total = 44100 * 10;
    std::vector<float> tail(static_cast<size_t>(total), 0.0f), other(static_cast<size_t>(total), 0.0f);
    // The tail buffers start as zeros and are processed in place, so they are the silent input and
    // the recording at once. The last block is 168 frames long, as 441000 is not a multiple of
    // 256.
    for (int done = 0; done < total; done += 256)
        tank.process(tail.data() + done, other.data() + done, std::min(256, total - done));
    const double rate = zorv::test::reverb::decayDbPerSecond(tail, 44100.0, 0.5, 9.9);
    // The limits are wide on purpose: above 0.1 dB per second the level really falls, and below 30
    // a drop of 60 dB takes more than two seconds, so the decay is still a long one.
    EXPECT_GT(rate, 0.1);
    EXPECT_LT(rate, 30.0);
}

} // namespace ZORV_TEST_FILE
