/*
 * Checks how per-channel float storage is laid out, cleared and resized. A block size is rounded
 * up to a stride of whole 16-sample units, and the spacing between channel starts equals that
 * stride when packed but may be larger when staggered. The tests read the layout back through
 * pointer differences and addresses, then write to the last samples so that a sanitizer build can
 * catch short storage. Channel pointers have to be fetched again after a change of size, while
 * setting the same size leaves them valid.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "framework/core/IBlockSizeBuffers.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

TEST(IBlockSizeBuffers, ChannelsStartOnSixteenSampleBoundaries) {
    const std::pair<int, int> strides[] = {{100, 112}, {128, 128}, {1, 16}, {0, 0}, {17, 32}};
    for (auto [block, stride] : strides)
        EXPECT_EQ(IBlockSizeBuffers::roundUp16(block), stride) << block;

    IBlockSizeBuffers buffers(4, 100);
    EXPECT_EQ(buffers.getBlockSize(), 100);
    EXPECT_EQ(buffers.getStride(), 112);
    float** channels = buffers.getChannelPointers();
    for (int c = 0; c < 4; ++c) {
        // 112 floats are 448 bytes, or 7 * 64, so once channel 0 is 64-byte aligned the later
        // channels are too.
        EXPECT_EQ(channels[c] - channels[0], 112 * c);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(channels[c]) % 64, 0u);
        EXPECT_EQ(buffers.getChannelLengths()[c], 100);
        // Runs to the stride, not the block size, so the 12 padding samples after the first 100
        // must be zero as well.
        for (int i = 0; i < 112; ++i)
            ASSERT_EQ(channels[c][i], 0.0f);
    }
    EXPECT_EQ(buffers.getChannel(4), nullptr);
}

TEST(IBlockSizeBuffers, ResizeZeroesButTheSameSizeKeepsContents) {
    IBlockSizeBuffers buffers(2, 0);
    EXPECT_EQ(buffers.getBlockSize(), 0);
    EXPECT_EQ(buffers.getChannel(0), nullptr);

    buffers.setBlockSize(64);
    buffers.getChannel(1)[63] = 5.0f;
    float* before = buffers.getChannel(1);
    buffers.setBlockSize(64);
    EXPECT_EQ(buffers.getChannel(1), before);
    EXPECT_EQ(buffers.getChannel(1)[63], 5.0f);

    buffers.setBlockSize(128);
    EXPECT_EQ(buffers.getChannelLengths()[1], 128);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(buffers.getChannel(1)[i], 0.0f);
    buffers.getChannel(1)[127] = 1.0f; // the whole stride is writable (sanitizer build)

    buffers.setBlockSize(-5); // counts as 0: no storage
    EXPECT_EQ(buffers.getBlockSize(), 0);
    EXPECT_EQ(buffers.getChannel(0), nullptr);
}

TEST(IBlockSizeBuffers, StaggeredChannelsNeverShareAPlaceWithinAPage) {
    // Block sizes whose stride is a divisor or a multiple of 4 KiB put packed channels on the
    // same place within a page; staggered ones never, and they survive a resize.
    const std::pair<int, int> spacings[] = {{64, 80}, {100, 112}, {256, 272}, {512, 528}, {1024, 1040}, {48, 48}};
    // 1024 floats fill exactly 4096 bytes, so packed channels would all start at the same page
    // offset. A spacing of 1040 moves each start on by 64 bytes. Strides 112 and 48 are odd
    // multiples of 16 and already give 32 distinct offsets, so they get no extra samples.
    for (auto [block, spacing] : spacings) {
        IBlockSizeBuffers buffers(32, block, IBlockSizeBuffers::Layout::Staggered);
        EXPECT_EQ(buffers.getSpacing(), spacing) << block;
        EXPECT_EQ(buffers.getStride(), IBlockSizeBuffers::roundUp16(block)) << block;
        float** channels = buffers.getChannelPointers();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(channels[0]) % 4096, 0u) << block;
        for (int c = 0; c < 32; ++c) {
            EXPECT_EQ(channels[c] - channels[0], static_cast<ptrdiff_t>(spacing) * c) << block;
            for (int d = 0; d < c; ++d)
                EXPECT_NE(reinterpret_cast<uintptr_t>(channels[c]) % 4096,
                          reinterpret_cast<uintptr_t>(channels[d]) % 4096)
                    << block << " " << c << " " << d;
            for (int i = 0; i < spacing; ++i)
                ASSERT_EQ(channels[c][i], 0.0f);
            // The write comes before the next channel's zero check, so overlapping channels would
            // fail there.
            channels[c][block - 1] = 1.0f; // each channel's whole block is writable (sanitizer build)
        }
    }
    IBlockSizeBuffers packed(2, 1024);
    EXPECT_EQ(packed.getSpacing(), packed.getStride());
    IBlockSizeBuffers empty(2, 0, IBlockSizeBuffers::Layout::Staggered);
    EXPECT_EQ(empty.getSpacing(), 0);
    EXPECT_EQ(empty.getChannel(0), nullptr);
}

TEST(IBlockSizeBuffers, NoChannelsMeansNoStorage) {
    IBlockSizeBuffers buffers(0, 512);
    EXPECT_EQ(buffers.getNumChannels(), 0);
    // The block size is remembered even though there is nothing to allocate for it.
    EXPECT_EQ(buffers.getBlockSize(), 512);
    EXPECT_EQ(buffers.getChannel(0), nullptr);
    buffers.setBlockSize(256);
    EXPECT_EQ(buffers.getBlockSize(), 256);
}

} // namespace ZORV_TEST_FILE
