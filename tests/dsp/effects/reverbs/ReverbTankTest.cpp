#include "dsp/effects/reverbs/ReverbTank.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/dsp/effects/reverbs/ReverbDecayMeasure.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::reverb::decayDbPerSecond;

namespace {

constexpr int32_t kTankDelayTable[4][6] = {
    {487, 719, 1069, 1567, 2309, 3407},
    {509, 761, 1123, 1657, 2447, 3607},
    {659, 971, 1433, 2113, 3119, 4603},
    {739, 1093, 1613, 2381, 3511, 5179},
};

// The left output after a burst (noise on the left, or band-passed noise around hz on both), then
// `seconds` of silence; only the silent part is answered.
std::vector<float> tailAfter(ReverbTank& tank, double hz, double seconds) {
    const float rate = tank.sampleRate();
    const auto burst = static_cast<size_t>(0.3 * rate);
    std::vector<float> left = zorv::test::whiteNoise(burst), right(burst, 0.0f);
    if (hz > 0.0) {
        // Noise through a band-pass (Q 4) around hz, on both inputs.
        const double w = 2.0 * M_PI * hz / rate, alpha = std::sin(w) / 8.0, a0 = 1.0 + alpha;
        const double b0 = alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (size_t i = 0; i < burst; ++i) {
            const double x = left[i];
            const double y = b0 * x - b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            left[i] = right[i] = static_cast<float>(y);
        }
    }
    tank.process(left.data(), right.data(), static_cast<int64_t>(burst));
    const auto total = static_cast<size_t>(seconds * rate);
    std::vector<float> tail(total, 0.0f), other(total, 0.0f);
    for (size_t done = 0; done < total; done += 256) {
        const size_t n = std::min<size_t>(256, total - done);
        tank.process(tail.data() + done, other.data() + done, static_cast<int64_t>(n));
    }
    return tail;
}

} // namespace

TEST(ReverbTankTest, StagesAreSizedForTheRateWithA32kFloor) {
    struct Case {
        float rate;
        int32_t lengths[4];
    };
    for (const Case& c : {Case{48000.0f, {3409, 3609, 4605, 5181}}, Case{22050.0f, {2273, 2406, 3070, 3454}},
                          Case{32000.0f, {2273, 2406, 3070, 3454}}}) {
        SCOPED_TRACE(c.rate);
        ReverbTank tank;
        tank.setSampleRate(c.rate);
        EXPECT_EQ(std::max(32000.0f, c.rate), tank.sampleRate());
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(c.lengths[s], tank.stage(s).getLength()) << s;
    }
}

TEST(ReverbTankTest, RoomSizeScalesEveryDelayAndSizeOneFillsEachStage) {
    for (const float rate : {32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        ReverbTank tank;
        tank.setSampleRate(rate);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(tank.stage(s).maximumIndex(), tank.stage(s).getDelay(5)) << s;
        tank.setDeferred(false);
        tank.setRoomSize(0.0f);
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(static_cast<int32_t>(kTankDelayTable[s][k] * 0.01 * rate / 48000.0) + 1,
                          tank.stage(s).getDelay(k))
                    << s << "/" << k;
    }
}

TEST(ReverbTankTest, DeferredChangesApplyTogetherUnderOneFadeCycle) {
    ReverbTank tank;
    tank.setSampleRate(44100.0f);
    const float gainBefore = tank.stage(0).getGain(0);
    const int32_t delayBefore = tank.stage(3).getDelay(5);
    tank.setDensity(0.5f);
    tank.setRoomSize(0.3f);
    EXPECT_EQ(gainBefore, tank.stage(0).getGain(0));
    EXPECT_FALSE(tank.isFading());

    float l = 0.0f, r = 0.0f;
    tank.process(&l, &r, 0); // the block end starts the fade-out
    ASSERT_TRUE(tank.isFading());
    int fadeOut = 0;
    while (tank.stage(3).getDelay(5) == delayBefore && fadeOut < 5000) {
        if (fadeOut == 100)
            tank.setRoomSize(0.6f); // before the apply step: taken with the first request
        EXPECT_EQ(gainBefore, tank.stage(0).getGain(0));
        l = r = 0.1f;
        tank.process(&l, &r, 1);
        ++fadeOut;
    }
    EXPECT_NEAR(884, fadeOut, 1);
    EXPECT_NEAR(1e-5f, tank.fadeGain(), 1e-7f);
    EXPECT_FLOAT_EQ(0.35f, tank.stage(0).getGain(0));
    EXPECT_FLOAT_EQ(0.6f, tank.roomSize());
    const float scale = (0.6f * 0.99f + 0.01f) * 44100.0f * 2.0833333e-5f;
    EXPECT_EQ(static_cast<int32_t>(5179.0f * scale) + 1, tank.stage(3).getDelay(5));

    // A change during the fade-in waits for it to end, then runs a cycle of its own.
    int fadeIn = 0;
    for (; tank.isFading() && fadeIn < 5000; ++fadeIn) {
        if (fadeIn == 10)
            tank.setDensity(0.9f);
        tank.process(&l, &r, 1);
    }
    EXPECT_NEAR(884, fadeIn, 2);
    EXPECT_FLOAT_EQ(1.0f, tank.fadeGain());
    EXPECT_FLOAT_EQ(0.35f, tank.stage(0).getGain(0));
    tank.process(&l, &r, 0);
    EXPECT_TRUE(tank.isFading());
}

TEST(ReverbTankTest, NotDeferredAppliesAtOnce) {
    ReverbTank tank;
    tank.setSampleRate(48000.0f);
    tank.setDeferred(false);
    tank.setDensity(0.5f);
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(0.5f * (0.7f - 0.1f * static_cast<float>(k)), tank.stage(2).getGain(k));
    float l = 0.0f, r = 0.0f;
    tank.process(&l, &r, 0);
    EXPECT_FALSE(tank.isFading());
}

TEST(ReverbTankTest, DefaultsAmbienceAndDecayGains) {
    ReverbTank tank;
    EXPECT_FLOAT_EQ(0.96906739f, tank.lowCrossover());
    EXPECT_FLOAT_EQ(-0.72654253f, tank.highCrossover());
    struct Ambience {
        float x, midTap, output;
    };
    for (const Ambience& a :
         {Ambience{0.0f, 1.0f, 0.0f}, Ambience{0.5f, 0.70625f, 0.70625f}, Ambience{1.0f, 0.0f, 1.0f}}) {
        tank.setAmbience(a.x);
        EXPECT_NEAR(a.midTap, tank.midTapGain(), 1e-6f) << a.x;
        EXPECT_NEAR(a.output, tank.outputGain(), 1e-6f) << a.x;
    }
    // The loop gain of a band (main + its offset): 0 at setting 0, 0.7 m at 0.5, 0.7 at 1.
    struct Decay {
        float main, band, loop;
    };
    for (const Decay& d : {Decay{0.6f, 0.0f, 0.0f}, Decay{0.6f, 0.5f, 0.42f}, Decay{0.6f, 1.0f, 0.7f},
                           Decay{0.2f, 0.25f, 0.07f}, Decay{1.0f, 0.0f, 0.0f}}) {
        tank.setDecayTime(d.main);
        tank.setDecayLow(d.band);
        tank.setDecayHigh(d.band);
        EXPECT_NEAR(d.loop, tank.mainGain() + tank.lowOffset(), 1e-6f) << d.main << "/" << d.band;
        EXPECT_NEAR(d.loop, tank.mainGain() + tank.highOffset(), 1e-6f) << d.main << "/" << d.band;
    }
}

TEST(ReverbTankTest, FlatDecayAtBandSettingsOfOneHalfAndShorterHighsBelowIt) {
    const auto rateAt = [](float high, double hz) {
        ReverbTank tank;
        tank.setSampleRate(44100.0f);
        tank.setLowCrossover(2.0f * 200.0f / 44100.0f);
        tank.setHighCrossover(2.0f * 6325.0f / 44100.0f);
        tank.setDecayTime(0.8f);
        tank.setDecayHigh(high);
        return decayDbPerSecond(tailAfter(tank, hz, 3.0), 44100.0, 0.2, 2.8);
    };
    const double low = rateAt(0.5f, 200.0), high = rateAt(0.5f, 5000.0);
    ASSERT_GT(low, 1.0);
    EXPECT_NEAR(1.0, high / low, 0.1) << low << " / " << high << " dB/s";
    EXPECT_GT(rateAt(0.1f, 5000.0), 1.5 * high);
}

TEST(ReverbTankTest, DecayRateFallsWithDecayTimeAndTheLongestStillDecays) {
    double previous = 1e9;
    for (const float time : {0.2f, 0.5f, 0.8f, 0.95f, 1.0f}) {
        ReverbTank tank;
        tank.setSampleRate(44100.0f);
        tank.setDecayTime(time);
        const double rate = decayDbPerSecond(tailAfter(tank, 0.0, 3.0), 44100.0, 0.3, 2.9);
        EXPECT_LT(rate, previous) << time;
        EXPECT_GT(rate, 0.0) << time;
        previous = rate;
    }
}

TEST(ReverbTankTest, StageLengthChangeKeepsDelaysInsideTheLine) {
    DiffusionStage stage;
    stage.setLength(1000);
    stage.setDelay6(900.0f);
    EXPECT_EQ(901, stage.getDelay(5));
    stage.setDelay1(-3.0f);
    EXPECT_EQ(1, stage.getDelay(0));
    stage.setLength(100);
    EXPECT_EQ(99, stage.getDelay(5));
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(std::isfinite(stage.process(0.5f)));
    DiffusionStage empty;
    EXPECT_EQ(0.0f, empty.process(1.0f));
}

// A stage with its gains at 0 is six delays in series, each a whole number of samples: an impulse
// comes out once, at full level, after the sum of the delays the setters give (trunc(x) + 1,
// capped at the maximum index, 1 for a negative x).
TEST(ReverbTankTest, StageDelaysAreWholeSamplesInSeries) {
    DiffusionStage stage;
    stage.setLength(64);
    const float asked[6] = {10.25f, 1.5f, -3.0f, 33.5f, 7.0f, 200.0f};
    const int32_t expected[6] = {11, 2, 1, 34, 8, 63};
    int32_t total = 0;
    for (int k = 0; k < 6; ++k) {
        stage.setGain(k, 0.0f);
        stage.setDelay(k, asked[k]);
        EXPECT_EQ(expected[k], stage.getDelay(k)) << k;
        total += expected[k];
    }
    std::vector<float> out;
    for (int n = 0; n < total + 20; ++n)
        out.push_back(stage.process(n == 0 ? 1.0f : 0.0f));
    for (int n = 0; n < total + 20; ++n)
        EXPECT_NEAR(n == total ? 1.0f : 0.0f, out[static_cast<size_t>(n)], 1e-6f) << n;
}

// A single low partial through the tank (a steady sine, the reverb's modes dense around it) keeps
// about its level at every rate. The delays are whole samples, scaled by rate / 48 kHz and
// truncated, so the modes move a little with the rate: a partial lands within half a decibel up
// to about 1.3 kHz, while higher ones may move by several decibels.
TEST(ReverbTankTest, ALowPartialKeepsAboutItsLevelAtEveryRate) {
    const auto levelAt = [](float rate, double hz) {
        ReverbTank tank;
        tank.setSampleRate(rate);
        tank.setDeferred(false);
        tank.setRoomSize(0.7f);
        tank.setDecayTime(0.7f);
        tank.setLowCrossover(2.0f * 200.0f / rate);
        tank.setHighCrossover(2.0f * 8000.0f / rate);
        const auto frames = static_cast<size_t>(0.6 * rate), settle = static_cast<size_t>(0.2 * rate);
        std::vector<float> left(frames), right(frames);
        for (size_t i = 0; i < frames; ++i)
            left[i] = right[i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        for (size_t done = 0; done < frames; done += 256)
            tank.process(left.data() + done, right.data() + done,
                         static_cast<int64_t>(std::min<size_t>(256, frames - done)));
        double power = 0.0;
        for (size_t i = settle; i < frames; ++i)
            power += static_cast<double>(left[i]) * left[i];
        return 10.0 * std::log10(power / static_cast<double>(frames - settle));
    };
    for (const double hz : {261.6, 440.0, 1046.5, 1318.5}) {
        const double reference = levelAt(48000.0f, hz);
        for (const float rate : {44100.0f, 96000.0f})
            EXPECT_NEAR(levelAt(rate, hz), reference, 0.5) << hz << " Hz at " << rate << " Hz (dB against 48 kHz)";
    }
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// The tank runs a block in chunks bounded by its shortest delay: one frame at a time (a chunk of
// one sample, as the network is written) and blocks of any size give the same samples, down to
// the smallest room, where a chunk is a few samples long.
TEST(ReverbTankTest, AnyBlockSizeRendersTheSameSamples) {
    for (const float rate : {44100.0f, 96000.0f}) {
        for (const float size : {0.0f, 0.35f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, room size " << size);
            ReverbTank single, blocks;
            for (ReverbTank* tank : {&single, &blocks}) {
                tank->setSampleRate(rate);
                tank->setDeferred(false);
                tank->setRoomSize(size);
                tank->setDecayTime(0.8f);
                tank->setDecayLow(0.7f);
                tank->setDecayHigh(0.3f);
                tank->setAmbience(0.4f);
            }
            const auto frames = static_cast<size_t>(0.25 * rate);
            std::vector<float> left = zorv::test::whiteNoise(frames), right(frames, 0.0f);
            for (size_t i = frames / 3; i < frames; ++i)
                left[i] = 0.0f;
            for (size_t i = 0; i < frames / 3; ++i)
                right[i] = 0.5f * left[frames / 3 - 1 - i];
            std::vector<float> l1 = left, r1 = right, l2 = left, r2 = right;
            for (size_t i = 0; i < frames; ++i)
                single.process(&l1[i], &r1[i], 1);
            const size_t sizes[] = {64, 100, 512, 7};
            for (size_t done = 0, b = 0; done < frames; ++b) {
                const size_t n = std::min(sizes[b % 4], frames - done);
                blocks.process(&l2[done], &r2[done], static_cast<int64_t>(n));
                done += n;
            }
            ASSERT_EQ(l1, l2);
            ASSERT_EQ(r1, r2);
            EXPECT_GT(*std::max_element(l1.begin() + frames / 2, l1.end()), 1e-4f) << "the tail rings";
        }
    }
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

namespace {

// The network one sample at a time as the tank is specified, each stage's six sections in series
// (DiffusionStage::process), on stages set up like the tank's.
struct SampleBySampleTank {
    DiffusionStage stages[4];
    float out[4] = {};
    float low[4] = {}, high[4] = {}, previous[4] = {};

    explicit SampleBySampleTank(const ReverbTank& tank) {
        for (int s = 0; s < 4; ++s) {
            stages[s].setLength(tank.stage(s).getLength());
            for (int k = 0; k < 6; ++k) {
                stages[s].setGain(k, tank.stage(s).getGain(k));
                stages[s].setDelay(k, static_cast<float>(tank.stage(s).getDelay(k) - 1));
            }
        }
    }

    void process(const ReverbTank& tank, float& left, float& right) {
        const float feedback[4] = {out[0] - out[1], out[2] - out[3], -out[2] - out[3], out[0] + out[1]};
        float feed[4];
        for (int k = 0; k < 4; ++k) {
            low[k] = tank.lowCrossover() * low[k] + (1.0f - tank.lowCrossover()) * 0.5f * (feedback[k] + previous[k]);
            high[k] =
                tank.highCrossover() * high[k] + (1.0f + tank.highCrossover()) * 0.5f * (feedback[k] - previous[k]);
            previous[k] = feedback[k];
            feed[k] = feedback[k] * tank.mainGain() + low[k] * tank.lowOffset() + high[k] * tank.highOffset();
        }
        const float inputs[4] = {feed[0] + left, feed[1] + right, feed[2] + left, feed[3] + right};
        float next[4];
        for (int s = 0; s < 4; ++s)
            next[s] = stages[s].process(inputs[s]);
        left = (out[0] + out[2]) * tank.outputGain() + (stages[0].midTap() + stages[2].midTap()) * tank.midTapGain();
        right = (out[1] + out[3]) * tank.outputGain() + (stages[1].midTap() + stages[3].midTap()) * tank.midTapGain();
        std::copy(next, next + 4, out);
    }
};

} // namespace

// The tank runs a chunk's stages along time, a stage's output as its chain on a silent input
// plus the product of its gains times its input: what the sections in series give one sample at
// a time but for the last places (a few parts in ten million of the peak), over a long ringing
// tail, from the smallest room (chunks of a few samples) to the largest, with the bands apart and
// the lines' ends crossed many times.
TEST(ReverbTankTest, ChunksRenderWhatTheSectionsInSeriesRenderOneSampleAtATime) {
    for (const float rate : {32000.0f, 44100.0f, 96000.0f}) {
        for (const float size : {0.0f, 0.6f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, room size " << size);
            ReverbTank tank;
            tank.setSampleRate(rate);
            tank.setDeferred(false);
            tank.setRoomSize(size);
            tank.setDensity(0.9f);
            tank.setDecayTime(0.9f);
            tank.setDecayLow(0.8f);
            tank.setDecayHigh(0.3f);
            tank.setAmbience(0.3f);
            SampleBySampleTank reference(tank);
            const auto frames = static_cast<size_t>(1.5 * rate);
            std::vector<float> left = zorv::test::whiteNoise(frames), right(frames);
            for (size_t i = 0; i < frames; ++i) {
                right[i] = i < frames / 4 ? 0.5f * left[frames - 1 - i] : 0.0f;
                if (i >= frames / 5)
                    left[i] = 0.0f;
            }
            std::vector<float> l = left, r = right;
            for (size_t done = 0; done < frames; done += 64)
                tank.process(&l[done], &r[done], static_cast<int64_t>(std::min<size_t>(64, frames - done)));
            double peak = 0.0, worst = 0.0, tail = 0.0;
            for (size_t i = 0; i < frames; ++i) {
                reference.process(tank, left[i], right[i]);
                peak = std::max({peak, std::fabs(double(left[i])), std::fabs(double(right[i]))});
                worst = std::max({worst, std::fabs(double(left[i]) - l[i]), std::fabs(double(right[i]) - r[i])});
                if (i >= frames - frames / 10)
                    tail = std::max(tail, std::fabs(double(left[i])));
            }
            // The smallest room dies away within the render; the others ring on.
            EXPECT_TRUE(size == 0.0f || tail > 0.1 * peak) << "the tail rings: " << tail << " of " << peak;
            EXPECT_LT(worst, 2e-6 * peak) << "peak " << peak;
        }
    }
}

// The chunks' passes eight samples a vector (AVX) and four (SSE2) render the same samples.
TEST(ReverbTankTest, WideAndNarrowPassesRenderTheSameSamples) {
    ReverbTank wide, narrow;
    narrow.setWidePasses(false);
    for (ReverbTank* tank : {&wide, &narrow}) {
        tank->setSampleRate(48000.0f);
        tank->setDeferred(false);
        tank->setRoomSize(0.45f);
        tank->setDecayTime(0.85f);
        tank->setDecayLow(0.7f);
        tank->setDecayHigh(0.2f);
        tank->setAmbience(0.6f);
    }
    const std::vector<float> noise = zorv::test::whiteNoise(24000);
    std::vector<float> l1 = noise, r1(noise.rbegin(), noise.rend()), l2 = l1, r2 = r1;
    const size_t sizes[] = {64, 13, 40, 1, 64, 7};
    for (size_t done = 0, b = 0; done < noise.size(); ++b) {
        const size_t n = std::min(sizes[b % 6], noise.size() - done);
        wide.process(&l1[done], &r1[done], static_cast<int64_t>(n));
        narrow.process(&l2[done], &r2[done], static_cast<int64_t>(n));
        done += n;
    }
    for (size_t i = 0; i < noise.size(); ++i) {
        ASSERT_EQ(l1[i], l2[i]) << i;
        ASSERT_EQ(r1[i], r2[i]) << i;
    }
}

} // namespace ZORV_TEST_FILE
