#include "dsp/parts/content/SampleVoice.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// A float sample whose frame f holds f + 1 on every channel (channel c adds 100 c).
std::unique_ptr<Sample> countingSample(int channels, int frames, int loopEnd = 0, int loopLength = 0) {
    auto* values = new float[static_cast<std::size_t>(channels * frames)];
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            values[f * channels + c] = static_cast<float>(f + 1 + 100 * c);
    auto sample = std::make_unique<Sample>("v.wav", reinterpret_cast<char*>(values), channels * frames * 4, nullptr);
    sample->channels = channels;
    sample->frames = frames;
    sample->storedBits = 32;
    sample->sampleRate = 1.0f; // ratio = rate × scale: a scale of 1 steps one frame a call
    sample->loopEnd = loopEnd;
    sample->loopLength = loopLength;
    return sample;
}

TEST(Q6SampleVoice, PlayOnceEndsAndStaysSilent) {
    auto sample = countingSample(1, 3);
    SampleVoice voice;
    ASSERT_TRUE(voice.start(sample.get(), 0.0f, 1.0f));
    float l = 0.0f;
    float r = 0.0f;
    for (float expected : {1.0f, 2.0f, 3.0f}) {
        EXPECT_TRUE(voice.renderFrame(&l, &r));
        EXPECT_FLOAT_EQ(expected, l);
        EXPECT_FLOAT_EQ(expected, r); // mono: the same value on both sides
    }
    EXPECT_FALSE(voice.renderFrame(&l, &r));
    EXPECT_EQ(0.0f, l);
    EXPECT_TRUE(voice.renderFrame(&l, &r));
    EXPECT_EQ(0.0f, l);
    EXPECT_EQ(0.0f, voice.ratio);
}

TEST(Q6SampleVoice, LoopsStepsAndChannels) {
    auto looped = countingSample(2, 120, 100, 40);
    SampleVoice voice;
    ASSERT_TRUE(voice.start(looped.get(), 0.0f, 1.0f));
    float l = 0.0f;
    float r = 0.0f;
    for (int i = 0; i < 100; ++i)
        voice.renderFrame(&l, &r);
    EXPECT_FLOAT_EQ(100.0f, l); // frame 99
    EXPECT_FLOAT_EQ(200.0f, r);
    EXPECT_TRUE(voice.renderFrame(&l, &r));
    EXPECT_FLOAT_EQ(61.0f, l); // frame 60
    EXPECT_FLOAT_EQ(161.0f, r);

    auto plain = countingSample(4, 3);
    ASSERT_TRUE(voice.start(plain.get(), -12.0f, 1.0f)); // an octave down: step 0.5
    std::vector<float> out;
    for (int i = 0; i < 5; ++i) {
        voice.renderFrame(&l, &r);
        out.push_back(l);
        EXPECT_FLOAT_EQ(l, r); // four channels: the first one plays
    }
    EXPECT_EQ((std::vector<float>{1.0f, 1.5f, 2.0f, 2.5f, 3.0f}), out);
}

// Far up the keyboard a call moves many frames; the output is still the frame pair around the
// exact position, looping or ending where stepping frame by frame would.
TEST(Q6SampleVoice, HighPitchesLandWhereFrameByFrameSteppingWould) {
    struct Case {
        float increment;
        int loopLength; // of 100 frames, ending at the last
    };
    const Case cases[] = {{1.5f, 40}, {37.25f, 40}, {37.25f, 100}, {100003.5f, 40}, {37.25f, 0}, {33.25f, 0}};
    for (const Case& c : cases) {
        auto sample = countingSample(1, 100, c.loopLength != 0 ? 100 : 0, c.loopLength);
        SampleVoice voice;
        ASSERT_TRUE(voice.start(sample.get(), 0.0f, 1.0f));
        voice.increment = c.increment;
        const double loopStart = 100.0 - c.loopLength;
        float l = 0.0f;
        float r = 0.0f;
        for (int n = 0; n < 200; ++n) {
            double x = n * static_cast<double>(c.increment);
            const bool playing = voice.renderFrame(&l, &r);
            if (c.loopLength == 0 && x >= 100.0) {
                EXPECT_EQ(0.0f, l) << c.increment << " at " << n; // past the end of a play-once voice
                continue;
            }
            if (x >= 100.0)
                x = loopStart + std::fmod(x - loopStart, static_cast<double>(c.loopLength));
            // Frame f holds f + 1; after the last frame comes the loop's start, or silence.
            const double frame = std::floor(x);
            const double next = frame + 1.0 < 100.0 ? frame + 2.0 : (c.loopLength != 0 ? loopStart + 1.0 : 0.0);
            const double expected = (frame + 1.0) + (next - frame - 1.0) * (x - frame);
            ASSERT_TRUE(playing) << c.increment << " at " << n;
            ASSERT_NEAR(expected, l, 1e-3) << c.increment << " loop " << c.loopLength << " at " << n;
        }
    }
}

TEST(Q6SampleVoice, SetLoopingStartAndStop) {
    auto sample = countingSample(1, 10);
    SampleVoice voice;
    ASSERT_TRUE(voice.start(sample.get(), 0.0f, 1.0f));
    voice.setLooping(true); // no loop in the item: the whole sample loops
    EXPECT_EQ(10, voice.loopLength);
    float l = 0.0f;
    float r = 0.0f;
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(voice.renderFrame(&l, &r));
    EXPECT_FLOAT_EQ(1.0f, l);

    auto* bits16 = new int16_t[2]{-32768, 32767};
    Sample integer("i.wav", reinterpret_cast<char*>(bits16), 4, nullptr);
    integer.channels = 1;
    integer.frames = 2;
    integer.storedBits = 16;
    integer.sampleRate = 1.0f;
    ASSERT_TRUE(voice.start(&integer, 0.0f, 1.0f));
    voice.renderFrame(&l, &r);
    EXPECT_FLOAT_EQ(-1.0f, l);
    voice.renderFrame(&l, &r);
    EXPECT_NEAR(0.999969f, l, 1e-6f);

    integer.storedBits = 24;
    EXPECT_FALSE(voice.start(&integer, 0.0f, 1.0f));
    EXPECT_EQ(&integer, voice.item);

    const int before = sample->references.load();
    voice.start(sample.get(), 0.0f, 1.0f);
    voice.stop();
    EXPECT_EQ(before, sample->references.load());
    EXPECT_EQ(nullptr, voice.item);
    voice.holdsReference = true;
    voice.start(sample.get(), 0.0f, 1.0f);
    EXPECT_EQ(before + 1, sample->references.load());
    voice.stop();
    EXPECT_EQ(before, sample->references.load());
}

TEST(Q6SampleVoice, LoopBeyondItsEndIsKeptInside) {
    auto sample = countingSample(1, 10, 50, 80); // loop end past the frames, length past the end
    SampleVoice voice;
    ASSERT_TRUE(voice.start(sample.get(), 0.0f, 1.0f));
    EXPECT_EQ(10, voice.end);
    EXPECT_EQ(10, voice.loopLength);
    float l = 0.0f;
    float r = 0.0f;
    for (int i = 0; i < 1000; ++i) {
        voice.renderFrame(&l, &r);
        ASSERT_GE(voice.position, 0);
        ASSERT_LT(voice.position, 10);
    }
}

TEST(Q6SampleVoice, RenderFrameAllocatesNothing) {
    auto sample = countingSample(2, 1000, 900, 300);
    SampleVoice voice;
    ASSERT_TRUE(voice.start(sample.get(), 7.0f, 1.0f));
    float l = 0.0f;
    float r = 0.0f;
    zorv::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 10000; ++i)
        voice.renderFrame(&l, &r);
    EXPECT_EQ(0u, counter.count());
}

} // namespace ZORV_TEST_FILE
