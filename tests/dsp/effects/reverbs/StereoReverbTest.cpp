#include "dsp/effects/reverbs/StereoReverb.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6TailProtocol.h"
#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

struct ReverbRig {
    xrStreamInfo stream;
    StereoReverb reverb{nullptr, nullptr};

    explicit ReverbRig(int blockSize = 64, float rate = 44100.0f) {
        stream.setSampleRate(rate);
        stream.blockSize = blockSize;
        reverb.prepare(&stream);
    }
    // Renders in place in host blocks of `host` frames, each sliced into calls of `call` frames at
    // their offsets (as the engine's wrapper does).
    void run(std::vector<float>& left, std::vector<float>& right, int host = 64, int call = 64) {
        const auto total = static_cast<int>(left.size());
        for (int block = 0; block < total; block += host) {
            const int frames = std::min(host, total - block);
            float* io[2] = {left.data() + block, right.data() + block};
            for (int done = 0; done < frames; done += call) {
                uint64_t flags = 0;
                reverb.process(io, io, std::min(call, frames - done), &flags, done);
            }
        }
    }
    void frame() {
        float l = 0.0f, r = 0.0f;
        float* io[2] = {&l, &r};
        uint64_t flags = 0;
        reverb.process(io, io, 1, &flags, 0);
    }
};

float peakOf(const std::vector<float>& v) {
    float p = 0.0f;
    for (const float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

} // namespace

TEST(StereoReverbTest, WidthMatrix) {
    struct Case {
        float x, diagonal, cross;
    };
    for (const Case& c :
         {Case{0.0f, 0.50815f, 0.49185f}, Case{0.5f, 0.87162f, 0.00134f}, Case{1.0f, 1.1912f, -0.5956f}}) {
        const StereoReverb::WidthGains g = StereoReverb::widthGains(c.x);
        EXPECT_NEAR(c.diagonal, g.diagonal, 1e-4f) << c.x;
        EXPECT_NEAR(c.cross, g.cross, 1e-4f) << c.x;
    }
}

TEST(StereoReverbTest, DecayTimeTextsAndTypedSeconds) {
    const xrParameterEntry* row = ReverbRig().reverb.getParameterInfo(StereoReverb::kTime);
    ASSERT_NE(nullptr, row);
    EXPECT_STREQ("Time", row->name);
    struct Case {
        float x;
        const char* text;
    };
    char buffer[72];
    for (const Case& c : {Case{0.0f, "0.4"}, Case{0.5f, "1.9"}, Case{0.75f, "4.8"}, Case{0.9f, "13.5"},
                          Case{0.98f, "71.5"}, Case{0.99f, "+inf"}, Case{1.0f, "+inf"}}) {
        row->type->valueText(buffer, sizeof buffer, c.x);
        EXPECT_STREQ(c.text, buffer) << c.x;
    }
    EXPECT_EQ(1.0f, row->type->textToNormalised("200", 0.5f));
    EXPECT_EQ(0.0f, row->type->textToNormalised("0.3", 0.5f));
    EXPECT_NEAR(0.5f, row->type->textToNormalised("1.9", 0.2f), 1e-6f);
    EXPECT_EQ(0.25f, row->type->textToNormalised("fast", 0.25f));
    // The type's longest time typed lands past 0.99 and shows as the endless one; "+inf" typed
    // (no number) reads as the top.
    char back[72];
    row->type->valueText(back, sizeof back, row->type->textToNormalised("144.0", 0.5f));
    EXPECT_STREQ("+inf", back);
    EXPECT_EQ(1.0f, row->type->textToNormalised("+inf", 0.5f));
    EXPECT_FLOAT_EQ(0.45f + 143.55f * 0.5f, row->type->normalisedToPlain(0.5f));
}

TEST(StereoReverbTest, NoReflectionsAndNoTailGiveASilentWet) {
    ReverbRig rig;
    rig.reverb.setParameter(StereoReverb::kMix, 1.0f);    // wet only
    rig.reverb.setParameter(StereoReverb::kERGain, 0.0f); // reflections only
    rig.reverb.setParameter(StereoReverb::kERType, 0.0f);
    rig.reverb.prepare(&rig.stream); // the gains at their targets
    std::vector<float> left = zorv::test::whiteNoise(22050), right = left;
    rig.run(left, right);
    EXPECT_EQ(0.0f, peakOf(left));
    EXPECT_EQ(0.0f, peakOf(right));
}

TEST(StereoReverbTest, StructuralChangesFadeWhileDecaysAndGainsActAtOnce) {
    struct Case {
        StereoReverb::Parameter parameter;
        bool tank; // else the reflections
    };
    for (const Case& c : {Case{StereoReverb::kRoomSize, true}, Case{StereoReverb::kDensity, true},
                          Case{StereoReverb::kPreDelay, false}, Case{StereoReverb::kReverbDelay, false},
                          Case{StereoReverb::kERType, false}, Case{StereoReverb::kERSpread, false}}) {
        SCOPED_TRACE(c.parameter);
        ReverbRig rig;
        const auto fading = [&] {
            return c.tank ? rig.reverb.getTank().isFading() : rig.reverb.getReflections().isFading();
        };
        const auto gain = [&] {
            return c.tank ? rig.reverb.getTank().fadeGain() : rig.reverb.getReflections().fadeGain();
        };
        rig.reverb.setParameter(c.parameter, 0.3f);
        EXPECT_FALSE(fading());
        rig.frame();
        ASSERT_TRUE(fading());
        // Out to the bottom, switch, and back in: about 884 frames each way at 44.1 kHz.
        int frames = 0;
        float lowest = 1.0f;
        while (fading() && frames < 5000) {
            rig.frame();
            lowest = std::min(lowest, gain());
            ++frames;
        }
        EXPECT_NEAR(2 * 884, frames, 2);
        EXPECT_LE(lowest, 1e-5f);
    }
    ReverbRig rig;
    const float mainBefore = rig.reverb.getTank().mainGain();
    rig.reverb.setParameter(StereoReverb::kTime, 0.9f);
    rig.reverb.setParameter(StereoReverb::kTimeLow, 0.9f);
    EXPECT_FLOAT_EQ(0.7f * 0.9f, rig.reverb.getTank().mainGain());
    EXPECT_NE(mainBefore, rig.reverb.getTank().mainGain());
    EXPECT_GT(rig.reverb.getTank().lowOffset(), 0.0f);
    const float wetBefore = rig.reverb.getWetGain();
    rig.reverb.setParameter(StereoReverb::kMix, 1.0f);
    rig.frame();
    EXPECT_GT(rig.reverb.getWetGain(), wetBefore);
    EXPECT_FALSE(rig.reverb.getTank().isFading());
    EXPECT_FALSE(rig.reverb.getReflections().isFading());
}

TEST(StereoReverbTest, LowCutBelowTheThresholdIsCutoffZeroAndStillRuns) {
    const auto lowBandWet = [](float lowCut) {
        ReverbRig rig;
        rig.reverb.setParameter(StereoReverb::kMix, 1.0f);
        rig.reverb.setParameter(StereoReverb::kLowCut, lowCut);
        rig.reverb.prepare(&rig.stream);
        std::vector<float> left(44100), right;
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 40.0 * static_cast<double>(i) / 44100.0));
        right = left;
        rig.run(left, right);
        if (lowCut < 0.001f) {
            EXPECT_EQ(0.0f, rig.reverb.getLowCutTarget());
            EXPECT_EQ(0.0f, rig.reverb.getLowCutFilter().g());
            EXPECT_NE(0.0f, rig.reverb.getLowCutFilter().stage(0).previous);
        }
        double energy = 0.0;
        for (size_t i = 22050; i < left.size(); ++i)
            energy += static_cast<double>(left[i]) * left[i];
        return energy;
    };
    const double open = lowBandWet(0.0005f);
    EXPECT_GT(open, 1.0);
    EXPECT_LT(lowBandWet(1.0f), 0.05 * open);
}

TEST(StereoReverbTest, ABlockLongerThanThePreparedSizeYieldsZeros) {
    ReverbRig rig(64);
    std::vector<float> left(65, 0.5f), right(65, 0.5f), outL(65, 1.0f), outR(65, 1.0f);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    uint64_t flags = 0;
    rig.reverb.process(in, out, 65, &flags, 0);
    EXPECT_EQ(0.0f, peakOf(outL));
    EXPECT_EQ(0.0f, peakOf(outR));
    // Never prepared: no buffers, silence.
    StereoReverb bare(nullptr, nullptr);
    std::fill(outL.begin(), outL.end(), 1.0f);
    bare.process(in, out, 16, &flags, 0);
    EXPECT_EQ(0.0f, outL[0]);
}

TEST(StereoReverbTest, CallsAtOffsetsOfLongHostBlocksMatchBlockByBlockRendering) {
    // 512-frame host blocks cut into 64-frame calls at offsets up to 448, over scratch buffers
    // holding one 64-frame block (AddressSanitizer guards them): the same output as 64-frame
    // blocks at offset 0.
    std::vector<float> left = zorv::test::whiteNoise(8192), right = zorv::test::whiteNoise(8200);
    right.resize(left.size());
    std::vector<float> slicedL = left, slicedR = right;
    ReverbRig plain(64), sliced(64);
    EXPECT_EQ(64, sliced.reverb.getScratchCapacity());
    plain.run(left, right, 64, 64);
    sliced.run(slicedL, slicedR, 512, 64);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], slicedL[i]) << i;
        ASSERT_EQ(right[i], slicedR[i]) << i;
    }
    EXPECT_GT(peakOf(left), 0.01f);
}

TEST(StereoReverbTest, SettledReverbRendersTheSameSamplesInAnyCallSize) {
    // At steady settings (the initial preset's, Mix 0.5) the loops along time run eight or four
    // frames at a time where a call allows it and frame by frame in the rest: calls of 3, 7 and 64
    // frames, and calls of 64 in the four-frame forms alone, give the same samples, at 44.1 and
    // 48 kHz (the low cut's cutoff steps every 44 and 48 frames).
    constexpr float kInitial[StereoReverb::kNumParameters] = {0.7f, 0.2f, 0.5f, 0.6f, 0.35f, 0.4f,      0.5f, 0.6f, 0.5f,
                                                              0.5f, 0.266667f, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.5f};
    for (const float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        // Noise on both inputs, then the tail.
        std::vector<float> in = zorv::test::whiteNoise(static_cast<size_t>(0.4f * rate));
        std::vector<float> other(in.rbegin(), in.rend());
        in.resize(static_cast<size_t>(0.8f * rate), 0.0f);
        other.resize(in.size(), 0.0f);
        std::vector<float> outputs[4][2];
        const int calls[4] = {3, 7, 64, 64};
        for (int c = 0; c < 4; ++c) {
            ReverbRig rig(64, rate);
            rig.reverb.setWideLoops(c != 3);
            for (int row = 0; row < StereoReverb::kNumParameters; ++row)
                rig.reverb.setParameter(row, kInitial[row]);
            rig.reverb.prepare(&rig.stream);
            outputs[c][0] = in;
            outputs[c][1] = other;
            rig.run(outputs[c][0], outputs[c][1], 64, calls[c]);
        }
        for (int c = 1; c < 4; ++c) {
            ASSERT_EQ(outputs[0][0], outputs[c][0]) << calls[c];
            ASSERT_EQ(outputs[0][1], outputs[c][1]) << calls[c];
        }
        EXPECT_GT(peakOf(outputs[0][0]), 0.01f);
    }
}

TEST(StereoReverbTest, PropertiesResetLimitAndMixDefault) {
    // The reset property clears the lines before the next block: its tail is far quieter.
    const auto tailEnergy = [](bool reset) {
        ReverbRig rig;
        rig.reverb.setParameter(StereoReverb::kMix, 1.0f);
        rig.reverb.prepare(&rig.stream);
        std::vector<float> left = zorv::test::whiteNoise(8192), right = left;
        rig.run(left, right);
        if (reset) {
            EXPECT_TRUE(rig.reverb.setProperty(StereoReverb::kResetProperty, nullptr, 0));
        }
        std::vector<float> tailL(8192, 0.0f), tailR(8192, 0.0f);
        rig.run(tailL, tailR);
        double energy = 0.0;
        for (const float v : tailL)
            energy += static_cast<double>(v) * v;
        return energy;
    };
    EXPECT_LT(tailEnergy(true), 1e-2 * tailEnergy(false));

    ReverbRig rig;
    rig.reverb.setParameter(StereoReverb::kTime, 0.9f);
    EXPECT_TRUE(rig.reverb.setProperty(static_cast<uint64_t>(fourCharCode("Q6zz")), nullptr, 0));
    EXPECT_FLOAT_EQ(0.7f * 0.7f, rig.reverb.getTank().mainGain());
    EXPECT_FLOAT_EQ(0.9f, rig.reverb.getParameter(StereoReverb::kTime));
    EXPECT_FALSE(rig.reverb.setProperty(12345, nullptr, 0));

    // "PTCC": Mix 1 here and the default of every later instance (restored after the check).
    auto* mixRow = const_cast<xrParameterEntry*>(rig.reverb.getParameterInfo(StereoReverb::kMix));
    const float mixDefault = mixRow->defaultValue;
    EXPECT_TRUE(rig.reverb.setProperty(static_cast<uint64_t>(fourCharCode("PTCC")), nullptr, 0));
    EXPECT_EQ(1.0f, rig.reverb.getParameter(StereoReverb::kMix));
    EXPECT_EQ(1.0f, StereoReverb(nullptr, nullptr).getParameter(StereoReverb::kMix));
    mixRow->defaultValue = mixDefault;
}

// At Mix 0 the output is the input exactly (dry gain 1, wet gain 0), yet the room keeps
// listening: raising Mix brings in the reverb of what was played at Mix 0, gliding in with the
// wet gain (no step), and none of it allocates.
TEST(StereoReverbTest, AtMixZeroTheInputPassesExactlyWhileTheRoomKeepsListening) {
    ReverbRig rig;
    rig.reverb.setParameter(StereoReverb::kMix, 0.0f);
    rig.reverb.setParameter(StereoReverb::kTime, 0.8f);
    rig.reverb.prepare(&rig.stream);
    const std::vector<float> in = zorv::test::whiteNoise(22050);
    std::vector<float> left = in, right = in;
    {
        zorv::test::ScopedAllocationCounter counter;
        rig.run(left, right);
        EXPECT_EQ(0u, counter.count());
    }
    EXPECT_EQ(in, left);
    EXPECT_EQ(in, right);

    // Silence in, Mix raised: what comes out is the room's tail of the noise, and it rises from 0
    // over the wet gain's glide.
    rig.reverb.setParameter(StereoReverb::kMix, 0.5f);
    std::vector<float> tailL(8192, 0.0f), tailR(8192, 0.0f);
    {
        zorv::test::ScopedAllocationCounter counter;
        rig.run(tailL, tailR);
        EXPECT_EQ(0u, counter.count());
    }
    const auto rms = [&tailL](size_t from, size_t to) {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += static_cast<double>(tailL[i]) * tailL[i];
        return std::sqrt(sum / static_cast<double>(to - from));
    };
    EXPECT_GT(rms(2048, 6144), 0.02);
    EXPECT_LT(rms(0, 64), 0.1 * rms(2048, 6144));
}

TEST(StereoReverbTest, PrepareAfterANonFiniteBlockSoundsAgain) {
    ReverbRig rig;
    rig.reverb.setParameter(StereoReverb::kERType, 0.2f);
    rig.reverb.prepare(&rig.stream);
    std::vector<float> left(64, std::nanf("")), right(64, INFINITY);
    rig.run(left, right);
    rig.reverb.prepare(&rig.stream);
    std::vector<float> noiseL = zorv::test::whiteNoise(8192), noiseR = noiseL;
    rig.run(noiseL, noiseR);
    for (size_t i = 0; i < noiseL.size(); ++i) {
        ASSERT_TRUE(std::isfinite(noiseL[i])) << i;
        ASSERT_TRUE(std::isfinite(noiseR[i])) << i;
    }
    EXPECT_GT(peakOf(noiseL), 0.1f);
}

TEST(StereoReverbTest, RendersFiniteAtEveryRateAndSetting) {
    for (const float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        ReverbRig rig(128, rate);
        for (int64_t i = 0; i < StereoReverb::kNumParameters; ++i)
            rig.reverb.setParameter(i, i % 2 == 0 ? 1.0f : 0.0f);
        std::vector<float> left = zorv::test::whiteNoise(static_cast<size_t>(rate / 4)), right = left;
        rig.run(left, right, 128, 128);
        for (const float v : left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace ZORV_TEST_FILE
