// Region voices playing from memory: one-shot ends, loop clamping and crossfade lengths, both
// crossfade seams, reversed play, the choke fade and gain limits.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/modules/sampler/SamplerVoice.h"
#include "tests/engine/modules/sampler/SamplerTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

using Dvk::Sampler::SamplerVoiceMemoryMode;
using msamp::makeSampleData;

class RegionVoice : public SamplerFixture {
protected:
    // A voice over `frames` frames whose value is the frame number (or 1.0), at the root key.
    SamplerVoiceMemoryMode& make(int32_t frames, bool ramp = true) {
        voice = std::make_unique<SamplerVoiceMemoryMode>(engine.get(), nullptr);
        const auto rate = static_cast<uint32_t>(engine->getSampleRate());
        data = makeSampleData(frames, 1, rate, 60, [ramp](int32_t f, int32_t) {
            return ramp ? static_cast<float>(f) : 1.0f;
        });
        EXPECT_TRUE(voice->getMemorySource().openData(data));
        voice->setRootKey(60.0f);
        return *voice;
    }
    bool renderVoice(int32_t frames) {
        left.assign(static_cast<size_t>(frames), 0.0f);
        right.assign(static_cast<size_t>(frames), 0.0f);
        return voice->render({left.data(), right.data()}, 0, frames);
    }

    std::unique_ptr<SamplerVoiceMemoryMode> voice;
    InMemorySampleData::Ptr data;
};

TEST_F(RegionVoice, OneShotEndsOnItsFrameAndOctaveDoublesTheStep) {
    make(100, false).start(nullptr, 60.0f);
    EXPECT_DOUBLE_EQ(voice->step, 1.0);
    EXPECT_FALSE(renderVoice(128));
    EXPECT_EQ(left[97], 1.0f);  // positions 0 .. 97 play; at 98 the next step reaches frame 99
    EXPECT_EQ(left[98], 0.0f);
    voice->updatePitch(72.0f);
    EXPECT_NEAR(voice->step, 2.0, 1e-5);
}

TEST_F(RegionVoice, LoopIsClampedIntoThePlayRange) {
    SamplerVoiceMemoryMode& v = make(100);
    v.getMemorySource().setLoopPoints(95, 99, 0, 1);
    v.start(nullptr, 60.0f);
    EXPECT_EQ(v.reader.loopStart, 92);
    EXPECT_EQ(v.reader.loopEnd, 100);
    EXPECT_TRUE(renderVoice(512));

    // A play range under 9 frames drops the loop; an end equal to the start plays to the end.
    SamplerVoiceMemoryMode& shortRange = make(100);
    shortRange.getMemorySource().setStart(10);
    shortRange.getMemorySource().setEnd(18);
    shortRange.getMemorySource().setLoopPoints(11, 15, 0, 1);
    shortRange.start(nullptr, 60.0f);
    EXPECT_FALSE(renderVoice(64));
    SamplerVoiceMemoryMode& whole = make(100);
    whole.getMemorySource().setStart(10);
    whole.getMemorySource().setEnd(0);
    whole.start(nullptr, 60.0f);
    EXPECT_EQ(whole.reader.frames, 90);
    EXPECT_TRUE(renderVoice(32));
    EXPECT_EQ(left[0], 10.0f);
}

TEST_F(RegionVoice, CrossfadeLengthAndSeams) {
    for (int32_t type : {1, 0}) {
        SamplerVoiceMemoryMode& v = make(10000);
        v.getMemorySource().setLoopPoints(1000, 3000, 1000, type);
        v.start(nullptr, 60.0f);
        EXPECT_EQ(v.reader.crossfadeLength, 500);
        EXPECT_EQ(v.reader.crossfadeShape, type == 1 ? 1 : 2);
        v.reader.position = 2400.0;
        ASSERT_TRUE(renderVoice(1200));  // through the seam and back into the loop
        for (float x : left) {
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_GE(x, 999.0f);
            ASSERT_LE(x, 3001.0f);
        }
    }
}

TEST_F(RegionVoice, ReversedPlaysFromTheEndTowardsTheStart) {
    SamplerVoiceMemoryMode& v = make(100);
    v.getMemorySource().setReverse(true);
    v.start(nullptr, 60.0f);
    EXPECT_FALSE(renderVoice(128));
    EXPECT_EQ(left[0], 99.0f);
    EXPECT_EQ(left[1], 98.0f);
    EXPECT_EQ(left[97], 2.0f);  // at frame 1 the next step reaches the start frame: the end
    EXPECT_EQ(left[98], 0.0f);
}

TEST_F(RegionVoice, ChokeFadesInNineSamplesAndEnds) {
    SamplerVoiceMemoryMode& v = make(1000, false);
    v.start(nullptr, 60.0f);
    v.choke();
    EXPECT_FALSE(renderVoice(16));
    float expected = 1.0f;
    for (int i = 0; i < 9; ++i) {
        expected -= 0.1f;
        EXPECT_FLOAT_EQ(left[static_cast<size_t>(i)], expected) << i;
    }
    EXPECT_EQ(left[9], 0.0f);
    EXPECT_TRUE(v.isFinished());
}

TEST_F(RegionVoice, NegativeGainsBecomeZero) {
    SamplerVoiceMemoryMode& v = make(100);
    v.setGains(-0.5f, 2.0f);
    EXPECT_EQ(v.leftGain, 0.0f);
    EXPECT_EQ(v.rightGain, 2.0f);
}

TEST_F(RegionVoice, MoreThanTwoChannelsPlayTheFirstTwo) {
    voice = std::make_unique<SamplerVoiceMemoryMode>(engine.get(), nullptr);
    const auto rate = static_cast<uint32_t>(engine->getSampleRate());
    data = makeSampleData(100, 3, rate, 60, [](int32_t f, int32_t c) {
        return c == 0 ? static_cast<float>(f) : c == 1 ? -static_cast<float>(f) : 1000.0f;
    });
    ASSERT_TRUE(voice->getMemorySource().openData(data));
    voice->setRootKey(60.0f);
    voice->start(nullptr, 60.0f);
    EXPECT_TRUE(renderVoice(16));
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(left[i], static_cast<float>(i));
        EXPECT_EQ(right[i], -static_cast<float>(i));
    }
}

// A note voice's first region voice writes its mix instead of adding into a zeroed one: over a
// buffer of garbage, renderReplacing leaves what render adds into zeros, with the same answer and
// position, looped and one-shot (ending inside the block), in a choke fade and without data. A
// looped voice with data, not fading, also adds that mix at a note's levels without the mix.
TEST_F(RegionVoice, WritingTheMixLeavesWhatAddingIntoSilenceLeaves) {
    struct Run {
        const char* name;
        bool loop;
        bool choke;
        bool start;
    };
    const Run cases[] = {
        {"looped", true, false, true},
        {"one-shot ending inside the block", false, false, true},
        {"choke fade", true, true, true},
        {"never started", true, false, false},
    };
    for (const Run& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepare = [&]() -> SamplerVoiceMemoryMode& {
            SamplerVoiceMemoryMode& v = make(100);
            if (c.loop)
                v.getMemorySource().setLoopPoints(20, 80, 0, 1);
            v.setGains(0.75f, 0.5f);
            if (c.start)
                v.start(nullptr, 61.0f);
            v.reader.position = c.loop ? 10.0 : 50.0;
            if (c.choke)
                v.choke();
            return v;
        };
        prepare();
        const bool added = renderVoice(64);
        const std::vector<float> addLeft = left, addRight = right;
        const double addPosition = voice->reader.position;
        SamplerVoiceMemoryMode& writing = prepare();
        left.assign(64, 1e30f);
        right.assign(64, -3.0f);
        EXPECT_EQ(writing.renderReplacing({left.data(), right.data()}, 64), added);
        EXPECT_EQ(left, addLeft);
        EXPECT_EQ(right, addRight);
        EXPECT_EQ(writing.reader.position, addPosition);

        SamplerVoiceMemoryMode& scaling = prepare();
        const bool scaled = c.loop && c.start && !c.choke;
        ASSERT_EQ(scaling.canRenderScaled(), scaled);
        if (!scaled)
            continue;
        left.assign(70, 0.125f);
        right.assign(70, -1.0f);
        EXPECT_EQ(scaling.renderScaled({left.data(), right.data()}, 6, 64, 0.3f, 1.25f), added);
        for (size_t k = 0; k < 64; ++k) {
            ASSERT_EQ(left[k + 6], 0.125f + addLeft[k] * 0.3f) << k;
            ASSERT_EQ(right[k + 6], -1.0f + addRight[k] * 1.25f) << k;
        }
        EXPECT_EQ(left[5], 0.125f);
        EXPECT_EQ(scaling.reader.position, addPosition);
    }
}

} // namespace
} // namespace zorv::test::sampler
