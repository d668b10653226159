#include "dsp/parts/patch/Q6StreamManager.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr int kFrames = 64;
constexpr int kScratch = -1;

// Host input and output channels of one block.
struct HostChannels {
    explicit HostChannels(int count) : samples(static_cast<size_t>(count)), pointers(samples.size()) {
        for (size_t c = 0; c < samples.size(); ++c) {
            samples[c].assign(kFrames, static_cast<float>(c + 1));
            pointers[c] = samples[c].data();
        }
    }
    int indexOf(const float* p) const {
        for (size_t c = 0; c < pointers.size(); ++c)
            if (pointers[c] == p)
                return static_cast<int>(c);
        return kScratch;
    }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
};

void fill(float* channel, float value) {
    std::fill(channel, channel + kFrames, value);
}

struct LayoutCase {
    int layout;
    int outputs[8]; // host output of each library channel of the main stream (-1: its scratch)
    int inputCount;
    int inputs[8]; // host input of each reported library channel (-1: silence)
    // L after a block that wrote 1.0 into centre and LFE through 6 channels, and through 2.
    float foldedSix;
    float foldedTwo;
};

constexpr float kBoth = 0.70710671f + 0.1f;
const LayoutCase kLayouts[] = {
    {0, {0, 1, 0, 1, kScratch, kScratch, 0, 1}, 0, {}, kBoth, 0.0f},
    {1, {0, 1, 0, 1, kScratch, kScratch, 0, 1}, 1, {0}, kBoth, 0.0f},
    {2, {0, 1, 0, 1, kScratch, kScratch, 0, 1}, 2, {0, 1}, kBoth, 0.0f},
    {3, {0, 2, 0, 2, 1, kScratch, 0, 2}, 5, {0, 2, -1, -1, 1}, 0.1f, 0.1f},
    {4, {0, 1, 2, 3, kScratch, kScratch, 0, 1}, 4, {0, 1, 2, 3}, kBoth, kBoth},
    {5, {0, 2, 3, 4, 1, kScratch, 0, 2}, 5, {0, 2, 3, 4, 1}, 0.1f, 0.1f},
    {6, {0, 2, 3, 4, 1, 5, 0, 2}, 6, {0, 2, 3, 4, 1, 5}, 0.0f, 0.0f},
    {7, {0, 4, 5, 6, 2, kScratch, 1, 3}, 7, {0, 4, 5, 6, 2, -1, 1, 3}, 0.1f, 0.1f},
    {8, {0, 4, 5, 6, 2, 7, 1, 3}, 8, {0, 4, 5, 6, 2, 7, 1, 3}, 0.0f, 0.0f},
};

// L (host output 0) after one block in which the patch wrote 1.0 into centre and LFE of the
// main stream through `channels` channels.
float leftAfterFold(const LayoutCase& c, int channels) {
    Q6StreamManager streams;
    streams.prepare(kFrames, c.layout);
    HostChannels outputs(8);
    streams.beginBlock(nullptr, outputs.pointers.data(), kFrames, 0);
    float** main = streams.getOutputStream(0, channels);
    fill(main[4], 1.0f);
    fill(main[5], 1.0f);
    streams.endBlock(kFrames, 0);
    return outputs.samples[0][kFrames - 1];
}

} // namespace

TEST(Q6StreamManagerLayouts, MapsOutputsInputsAndFoldsByHostLayout) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.layout);
        Q6StreamManager streams;
        streams.prepare(kFrames, c.layout);
        HostChannels outputs(8);
        HostChannels inputs(8);
        streams.beginBlock(inputs.pointers.data(), outputs.pointers.data(), kFrames, 0);
        const int mainChannels = std::max(2, c.layout);
        // The main outputs are cleared, the others left alone.
        for (int h = 0; h < 8; ++h)
            EXPECT_EQ(h < mainChannels ? 0.0f : static_cast<float>(h + 1), outputs.samples[h][0]) << h;
        float** main = streams.getOutputStream(0, 2);
        for (int ch = 0; ch < 8; ++ch)
            EXPECT_EQ(c.outputs[ch], outputs.indexOf(main[ch])) << "output channel " << ch;
        EXPECT_EQ(c.layout > 2 ? mainChannels : 2, streams.getOutputStreamChannels(0));

        int count = -1;
        float** in = streams.getInputChannels(count);
        EXPECT_EQ(c.inputCount, count);
        if (c.layout == 0) {
            EXPECT_EQ(nullptr, in);
        } else {
            ASSERT_NE(nullptr, in);
            for (int ch = 0; ch < count; ++ch) {
                EXPECT_EQ(c.inputs[ch], inputs.indexOf(in[ch])) << "input channel " << ch;
                if (c.inputs[ch] < 0) {
                    EXPECT_EQ(0.0f, in[ch][kFrames - 1]);
                }
            }
        }
        streams.endBlock(kFrames, 0);

        EXPECT_NEAR(c.foldedSix, leftAfterFold(c, 6), 1e-6f);
        EXPECT_NEAR(c.foldedTwo, leftAfterFold(c, 2), 1e-6f);
    }
}

TEST(Q6StreamManagerRouting, StreamsFindTheirHostPairOrFallBackToTheMainOutputs) {
    Q6StreamManager streams;
    streams.prepare(kFrames, 2);
    streams.setHostOutputPair(2, true);
    HostChannels outputs(6);
    streams.beginBlock(nullptr, outputs.pointers.data(), kFrames, 0);
    EXPECT_EQ(0.0f, outputs.samples[2][0]); // a stream's pair is cleared
    float** one = streams.getOutputStream(1, 2);
    EXPECT_EQ(2, outputs.indexOf(one[0]));
    EXPECT_EQ(3, outputs.indexOf(one[1]));
    float** five = streams.getOutputStream(5, 2);
    EXPECT_EQ(0, outputs.indexOf(five[0]));
    EXPECT_EQ(1, outputs.indexOf(five[1]));
    streams.endBlock(kFrames, 0);

    // Routed all to the main outputs, stream 1 falls back and its pair stays silent.
    streams.setRouteAllToMain(true);
    streams.beginBlock(nullptr, outputs.pointers.data(), kFrames, 0);
    one = streams.getOutputStream(1, 2);
    fill(one[0], 0.5f);
    streams.endBlock(kFrames, 0);
    EXPECT_EQ(0, outputs.indexOf(one[0]));
    EXPECT_EQ(0.5f, outputs.samples[0][5]);
    EXPECT_EQ(0.0f, outputs.samples[2][5]);

    // With the main mix on, stream 0 is mix bus 2 and its channel count is recorded.
    streams.setMainMixEnabled(true);
    streams.beginBlock(nullptr, outputs.pointers.data(), kFrames, 0);
    EXPECT_EQ(streams.getMixBus(2), streams.getOutputStream(0, 6));
    EXPECT_EQ(6, streams.getMainMixChannels());
    EXPECT_EQ(nullptr, streams.getMixBus(3));
    EXPECT_EQ(nullptr, streams.getSendBus(4, 2));
    float** send = streams.getSendBus(1, 4);
    EXPECT_EQ(4, streams.getSendBusChannels(1));
    EXPECT_NE(nullptr, send[3]);
}

// Host outputs past the last stream's pair are ignored instead of marking a stream that does not
// exist; indices below the main channels are ignored too.
TEST(Q6StreamManagerRouting, HostPairsPastTheLastStreamAreIgnored) {
    Q6StreamManager streams;
    streams.prepare(kFrames, 2);
    streams.setHostOutputPair(2 + 2 * 30, true); // stream 31, the last
    streams.setHostOutputPair(2 + 2 * 31, true); // stream 32: none
    streams.setHostOutputPair(500, true);
    streams.setHostOutputPair(1, false); // a main channel
    EXPECT_TRUE(streams.hasHostPair(31));
    EXPECT_TRUE(streams.hasHostPair(0));
    for (int k = 1; k < 31; ++k) {
        EXPECT_FALSE(streams.hasHostPair(k)) << k;
    }
}

// Centre and LFE written through a stream that fell back to the main outputs are heard: the main
// stream folds them into L and R as if they were its own.
TEST(Q6StreamManagerRouting, CentreOfAFallbackStreamIsFoldedIntoTheMainOutputs) {
    Q6StreamManager streams;
    streams.prepare(kFrames, 2);
    HostChannels outputs(2);
    streams.beginBlock(nullptr, outputs.pointers.data(), kFrames, 0);
    float** three = streams.getOutputStream(3, 6);
    fill(three[4], 1.0f);
    fill(three[5], 1.0f);
    streams.endBlock(kFrames, 0);
    EXPECT_NEAR(kBoth, outputs.samples[0][7], 1e-6f);
    EXPECT_NEAR(kBoth, outputs.samples[1][7], 1e-6f);
}

TEST(Q6StreamManagerRouting, AStreamWithAHostPairFoldsItsOwnCentre) {
    Q6StreamManager streams;
    streams.prepare(kFrames, 2);
    streams.setHostOutputPair(2, true);
    HostChannels outputs(4);
    streams.beginBlock(nullptr, outputs.pointers.data(), kFrames, 0);
    float** one = streams.getOutputStream(1, 4);
    fill(one[4], 1.0f);
    streams.endBlock(kFrames, 0);
    EXPECT_NEAR(0.70710671f, outputs.samples[2][0], 1e-6f);
    EXPECT_EQ(0.0f, outputs.samples[0][0]);
    // The scratch was cleared with the fold: the next block starts silent.
    streams.beginBlock(nullptr, outputs.pointers.data(), kFrames, 0);
    EXPECT_EQ(0.0f, streams.getOutputStream(1, 4)[4][0]);
    streams.endBlock(0, 0);
}

TEST(Q6StreamManagerRouting, PrepareAtTheSameSizeAndBlocksAllocateNothing) {
    Q6StreamManager streams;
    streams.prepare(kFrames, 6);
    HostChannels outputs(8);
    HostChannels inputs(8);
    zorv::test::ScopedAllocationCounter allocations;
    streams.prepare(kFrames, 6);
    for (int block = 0; block < 3; ++block) {
        streams.beginBlock(inputs.pointers.data(), outputs.pointers.data(), kFrames, 0);
        int count = 0;
        streams.getInputChannels(count);
        streams.getOutputStream(0, 6);
        streams.getOutputStream(7, 2);
        streams.getSendBus(0, 2);
        streams.endBlock(kFrames, 0);
    }
    EXPECT_EQ(0u, allocations.count());
}

} // namespace ZORV_TEST_FILE
