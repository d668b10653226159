/*
 * Checks a five-channel reverb tank that renders in place, and the four-line feedback delay
 * network beside it. Room size and density are deferred by default: a setter records a request,
 * process() fades the output down, the values switch at the silent point, and the output fades
 * back up. Tests of that cycle step the tank with one-sample blocks to measure its timing. The
 * others turn deferral off, read gains directly, or send an impulse through a fresh tank and
 * examine what each channel receives.
 */
#include "dsp/effects/surround/SurroundReverbTank.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/effects/surround/FeedbackDelayNetwork4.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Five channel buffers of `frames` for the tank, channel `impulseOn` holding a 1 at frame 0.
struct FiveChannels {
    // The tank reads its input from these buffers and leaves its output in them. `pointers` refers
    // to the storage of `data`, so the vectors must not be resized, and a copy of the struct would
    // still point at the original's buffers.
    std::array<std::vector<float>, 5> data;
    std::array<float*, 5> pointers{};
    explicit FiveChannels(size_t frames, int impulseOn = -1) {
        for (size_t c = 0; c < 5; ++c) {
            data[c].assign(frames, 0.0f);
            pointers[c] = data[c].data();
        }
        // The default of −1 leaves all five channels silent, which the fade tests use to advance
        // time without exciting the tank.
        if (impulseOn >= 0)
            data[static_cast<size_t>(impulseOn)][0] = 1.0f;
    }
};

// Runs one-sample blocks until `done` holds (at most `limit` blocks); answers the blocks run.
template <class Done>
int blocksUntil(SurroundReverbTank& tank, Done done, int limit = 10000) {
    // The same block is passed again and again without being cleared. It starts at zero, and a
    // tank that has heard nothing returns silence, so no signal builds up.
    FiveChannels one(1);
    for (int n = 1; n <= limit; ++n) {
        tank.process(one.pointers.data(), 1);
        if (done())
            return n;
    }
    return -1;
}

} // namespace

TEST(SurroundReverbTankTest, StagesAreSizedForTheRateWithA32kFloor) {
    for (const float rate : {8000.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f}) {
        SurroundReverbTank tank;
        tank.setSampleRate(rate);
        // Rates under 32 kHz are raised to it, so the 8 kHz and 32 kHz cases expect the same stage
        // lengths.
        const float used = std::max(rate, 32000.0f);
        EXPECT_EQ(used, tank.getSampleRate());
        for (int s = 0; s < 5; ++s) {
            // Index 5 holds the longest of a stage's six delays, in samples at 48 kHz, and so
            // decides how long the line has to be.
            const auto longest = static_cast<float>(SurroundReverbTank::kDelays[s][5]);
            EXPECT_EQ(static_cast<int>(longest * used / 48000.0f) + 2, tank.stage(s).getLength()) << rate;
        }
    }
}

TEST(SurroundReverbTankTest, DelaysFollowTheRoomSizeAndStayInsideTheLines) {
    struct Case {
        float rate;
        float room;
    };
    for (const Case c : {Case{44100.0f, 0.0f}, Case{44100.0f, 1.0f}, Case{48000.0f, 1.0f}, Case{96000.0f, 0.5f}}) {
        SurroundReverbTank tank;
        tank.setSampleRate(c.rate);
        // Deferral must be off before the room size is set, because no block is processed here
        // that could carry out a fade.
        tank.setDeferred(false);
        tank.setRoomSize(c.room);
        // Room 0 to 1 maps to 1 % to 100 % of each delay, then to the rate. For the base delay of
        // 479, room 1 at 44.1 kHz gives 440.08, so 441 samples with the added one; room 0.5 at 96
        // kHz gives 483.79, so 484.
        const float scale = (0.99f * c.room + 0.01f) * c.rate / 48000.0f;
        for (int s = 0; s < 5; ++s)
            for (int k = 0; k < 6; ++k) {
                const auto base = static_cast<float>(SurroundReverbTank::kDelays[s][k]);
                // At room 1 the longest delay comes to its truncated length plus one, while the
                // line holds that length plus two. It therefore lands on the last index, with
                // nothing to spare.
                const int expected = std::min(static_cast<int>(base * scale) + 1, tank.stage(s).maximumIndex());
                EXPECT_EQ(expected, tank.stage(s).getDelay(k)) << c.rate << " room " << c.room << " " << s << "/" << k;
                EXPECT_LE(tank.stage(s).getDelay(k), tank.stage(s).getLength() - 1);
            }
    }
    // Room 0: about 1 % of each delay plus one sample (479 × 0.01 × 44100 / 48000 = 4.4).
    SurroundReverbTank tank;
    tank.setDeferred(false);
    tank.setRoomSize(0.0f);
    EXPECT_EQ(5, tank.stage(0).getDelay(0));
}

TEST(SurroundReverbTankTest, DefaultsAndDecayGains) {
    SurroundReverbTank tank;
    // The decay gain is 0.7 times the decay time, so 0.35 corresponds to a setting of 0.5, and the
    // 0.8 set below gives 0.56.
    EXPECT_FLOAT_EQ(0.35f, tank.decayGain());
    EXPECT_FLOAT_EQ(0.70625f, tank.tapGain());
    // In both filters the expected gain is half of one minus the coefficient's magnitude: (1 −
    // 0.969067) / 2 ≈ 0.01547 for the low one and (1 − 0.726543) / 2 ≈ 0.13673 for the high one.
    EXPECT_NEAR(0.969067f, tank.lowFilter().getCoefficient(), 1e-5f);
    EXPECT_NEAR(0.0154663f, tank.lowFilter().getGain(), 1e-6f);
    EXPECT_NEAR(-0.726543f, tank.highFilter().getCoefficient(), 1e-5f);
    EXPECT_NEAR(0.136729f, tank.highFilter().getGain(), 1e-6f);
    EXPECT_FLOAT_EQ(0.6f, tank.stage(2).getGain(1));
    // The decay settings are read back without a processed block although deferral is on, so
    // unlike room size and density they do not wait for a fade.
    tank.setDecayTime(0.8f);
    tank.setDecayLow(1.0f);
    tank.setDecayHigh(0.25f);
    EXPECT_FLOAT_EQ(0.56f, tank.decayGain());
    // Low above its centre scales by 1 − decay, high below it by the decay.
    EXPECT_FLOAT_EQ(0.7f * 1.0f * 0.2f, tank.lowDecayGain());
    // The high setting of 0.25 enters as −0.5, its distance from the centre 0.5 doubled, which
    // makes 0.7 × −0.5 × 0.8 = −0.28. The low setting of 1.0 enters as +1 and gives 0.14.
    EXPECT_FLOAT_EQ(0.7f * -0.5f * 0.8f, tank.highDecayGain());
    tank.setAmbience(1.0f);
    EXPECT_NEAR(0.0f, tank.tapGain(), 1e-7f);
    EXPECT_FLOAT_EQ(1.0f, tank.outputGain());
}

// A deferred change waits for the end of the block, fades out for ln 6 / −ln(1 − 89.37601 / rate)
// samples (883 at 44.1 kHz, 961 at 48 kHz), switches at the silent point and fades back in.
TEST(SurroundReverbTankTest, ARoomChangeFadesOutSwitchesAtTheSilentPointAndFadesIn) {
    for (const auto& [rate, samples] : {std::pair{44100.0f, 883}, std::pair{48000.0f, 961}}) {
        SurroundReverbTank tank;
        tank.setSampleRate(rate);
        tank.setRoomSize(0.25f);
        EXPECT_EQ(1.0f, tank.roomSize()) << "applied before the fade";
        // With one sample per block, the number of blocks is also the length of the fade-out in
        // samples.
        const int out = blocksUntil(tank, [&] { return tank.roomSize() == 0.25f; });
        // One block sees the request, then the fade-out runs.
        EXPECT_NEAR(samples + 1, out, 1) << rate;
        // The switch happens at a gain of about 0.00001, or −100 dB, and not at exact zero, so
        // this check needs a tolerance.
        EXPECT_NEAR(0.00001f, tank.cycle().currentGain(), 1e-6f);
        const int in = blocksUntil(tank, [&] { return !tank.cycle().isFading(); });
        EXPECT_NEAR(samples, in, 1) << rate;
        EXPECT_FLOAT_EQ(1.0f, tank.cycle().currentGain());
        EXPECT_FALSE(tank.hasPendingChange());
    }
}

TEST(SurroundReverbTankTest, TwoChangesInOneBlockMakeOneCycleWithTheLastValue) {
    SurroundReverbTank tank;
    // Three requests are made before any block runs. The room size of 0.3 is replaced by 0.6 while
    // still pending and should never be heard.
    tank.setRoomSize(0.3f);
    tank.setDensity(0.2f);
    tank.setRoomSize(0.6f);
    FiveChannels block(64);
    int fadeOuts = 0;
    bool wasFadingOut = false;
    // 100 blocks of 64 make 6400 frames, well over the roughly 1770 that a full cycle takes at
    // 44.1 kHz, so a second fade-out would have time to show up.
    for (int n = 0; n < 100; ++n) {
        tank.process(block.pointers.data(), 64);
        // Counts the blocks where a fade-out is newly seen. A fade-out lasts far longer than 64
        // frames, so none can begin and end unseen within one block.
        fadeOuts += tank.cycle().isFadingOut() && !wasFadingOut ? 1 : 0;
        wasFadingOut = tank.cycle().isFadingOut();
    }
    EXPECT_EQ(1, fadeOuts);
    EXPECT_EQ(0.6f, tank.roomSize());
    EXPECT_EQ(0.2f, tank.density());
    // Density reaches this stage gain scaled by 0.7: 0.2 × 0.7 = 0.14. The value shows that the
    // switch updated the stages and not just the stored setting.
    EXPECT_FLOAT_EQ(0.2f * 0.7f, tank.stage(4).getGain(0));
    EXPECT_FALSE(tank.hasPendingChange());
}

TEST(SurroundReverbTankTest, AChangeDuringTheFadeOutLandsAtItsSilentPointOneDuringTheFadeInCyclesAgain) {
    SurroundReverbTank tank;
    tank.setRoomSize(0.5f);
    ASSERT_GT(blocksUntil(tank, [&] { return tank.cycle().level() < 0.5f; }), 0);
    tank.setRoomSize(0.4f); // during the fade-out
    // The test waits for any departure from the default 1.0 instead of for 0.4, so a switch to the
    // earlier 0.5 would be caught by the next check.
    ASSERT_GT(blocksUntil(tank, [&] { return tank.roomSize() != 1.0f; }), 0);
    EXPECT_EQ(0.4f, tank.roomSize()) << "both requests applied at the same silent point";

    ASSERT_GT(blocksUntil(tank, [&] { return tank.cycle().level() < 0.5f; }), 0);
    tank.setRoomSize(0.2f); // during the fade-in
    ASSERT_GT(blocksUntil(tank, [&] { return !tank.cycle().isFading(); }), 0);
    EXPECT_EQ(0.4f, tank.roomSize()) << "the fade-in runs to its end first";
    EXPECT_TRUE(tank.hasPendingChange());
    // The request left pending by the fade-in starts a cycle of its own, and 0.2 arrives at that
    // cycle's silent point.
    ASSERT_GT(blocksUntil(tank, [&] { return tank.roomSize() == 0.2f; }), 0);
}

// Stage 4's output is fed back nowhere: an impulse into channel 4 stays there, while channel 4
// hears stages 0 and 1 through −s0 − s1.
TEST(SurroundReverbTankTest, TheFifthChannelIsStageFoursOwnSignal) {
    SurroundReverbTank tank;
    FiveChannels fifth(16384, 4);
    tank.process(fifth.pointers.data(), 16384);
    for (int c = 0; c < 4; ++c) {
        float peak = 0.0f;
        for (const float x : fifth.data[static_cast<size_t>(c)])
            peak = std::max(peak, std::fabs(x));
        EXPECT_LT(peak, 1e-12f) << "channel " << c;
    }
    float energy4 = 0.0f;
    for (const float x : fifth.data[4])
        energy4 += x * x;
    EXPECT_GT(energy4, 0.01f);

    // A fresh tank is needed because the first one still holds the tail of its impulse, which
    // would be heard in channel 4 as well.
    SurroundReverbTank second;
    FiveChannels first(16384, 0);
    second.process(first.pointers.data(), 16384);
    float heard = 0.0f;
    for (const float x : first.data[4])
        heard = std::max(heard, std::fabs(x));
    EXPECT_GT(heard, 1e-3f);
}

TEST(SurroundReverbTankTest, TheTailDecaysFasterWithAShorterDecayTime) {
    const auto tailEnergy = [](float decay) {
        SurroundReverbTank tank;
        tank.setDecayTime(decay);
        FiveChannels burst(44100, 0);
        tank.process(burst.pointers.data(), 44100);
        double late = 0.0;
        // Only the second half of the 44100 frames is summed, which leaves out the early sound and
        // compares what is left of the tails.
        for (size_t i = 22050; i < 44100; ++i)
            for (size_t c = 0; c < 5; ++c)
                late += static_cast<double>(burst.data[c][i]) * burst.data[c][i];
        return late;
    };
    const double short_ = tailEnergy(0.2f), medium = tailEnergy(0.5f), long_ = tailEnergy(0.9f);
    EXPECT_LT(short_, medium);
    EXPECT_LT(medium, long_);
    // An infinite energy would satisfy the comparison above, so a tail that blows up at the
    // longest decay has to be ruled out separately.
    EXPECT_TRUE(std::isfinite(long_));
}

TEST(SurroundReverbTankTest, FeedbackDelayNetworkIsSilentUntilItsShortestLineHasPassed) {
    FeedbackDelayNetwork4 network;
    // Each line is 1.5 times the one before, starting at 1000 × 0.5 = 500 samples: 750, 1125, then
    // 1687.5, which is rounded up to 1688.
    network.setup(1000.0f, 0.5f, 1.5f);
    EXPECT_EQ(500, network.lineLength(0));
    EXPECT_EQ(750, network.lineLength(1));
    EXPECT_EQ(1125, network.lineLength(2));
    EXPECT_EQ(1688, network.lineLength(3));
    network.setDecay(0.5f);
    // A decay of 0.5 gives a feedback gain of about 0.9857, close to one but below it.
    EXPECT_NEAR(1.0f - std::exp(-4.25f), network.getFeedbackGain(), 1e-6f);
    std::vector<float> out(3000);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = network.process(i == 0 ? 1.0f : 0.0f);
    for (size_t i = 0; i < 500; ++i)
        ASSERT_EQ(0.0f, out[i]) << i;
    EXPECT_EQ(1.0f, out[500]);
    // The earliest recirculated signal needs two passes of the shortest line, 1000 samples, so
    // frame 750 holds just the first pass of the second line at full level.
    EXPECT_EQ(1.0f, out[750]);
}

TEST(SurroundReverbTankTest, FeedbackDelayNetworkKeepsEveryLineAtLeastOneSample) {
    for (const auto& args : {std::array{0.0f, 0.0f, 0.0f}, std::array{44100.0f, -1.0f, 2.0f},
                             std::array{NAN, 1.0f, 1.0f}, std::array{1e30f, 1e30f, 1e30f}}) {
        // The four cases are all zeros, a negative length, a rate that is not a number, and values
        // whose product overflows a float to infinity. Each must still end as a length from 1 to
        // kMaxLength.
        FeedbackDelayNetwork4 network;
        network.setup(args[0], args[1], args[2]);
        network.setDecay(1.0f);
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(network.lineLength(k), 1);
            EXPECT_LE(network.lineLength(k), FeedbackDelayNetwork4::kMaxLength);
        }
        // Lines may be as short as one sample here, so 100 samples can carry the impulse round the
        // feedback many times at a decay of 1.
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(std::isfinite(network.process(i == 0 ? 1.0f : 0.0f)));
    }
}

} // namespace ZORV_TEST_FILE
