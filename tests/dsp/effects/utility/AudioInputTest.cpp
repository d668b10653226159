#include "dsp/effects/utility/AudioInput.h"

#include "dsp/parts/patch/Q6StreamManager.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::LibraryTestParent;
using zorv::test::StereoSignal;
using zorv::test::toneLevel;

// The input effect in a test patch whose host delivers `host` block by block: each block's host
// samples sit at the block's offset in host buffers of their own, as a host hands them over.
struct AudioInputRun {
    LibraryEffectRig<AudioInput> rig;

    explicit AudioInputRun(int block = 64) : rig(44100.0f, block, 120.0, LibraryTestParent::Patch::WithBuses) {}

    StereoSignal run(const StereoSignal& host, const StereoSignal& own, int block, int offset) {
        StereoSignal out(own.frames());
        std::vector<float> hostLeft(static_cast<size_t>(offset + block)), hostRight(hostLeft.size());
        float* hostChannels[2] = {hostLeft.data(), hostRight.data()};
        for (size_t done = 0; done < own.frames(); done += static_cast<size_t>(block)) {
            const size_t n = std::min(static_cast<size_t>(block), own.frames() - done);
            StereoSignal part(n);
            for (size_t i = 0; i < n; ++i) {
                hostLeft[static_cast<size_t>(offset) + i] = host.left[done + i];
                hostRight[static_cast<size_t>(offset) + i] = host.right[done + i];
                part.left[i] = own.left[done + i];
                part.right[i] = own.right[done + i];
            }
            rig.parent.buses->streams.beginBlock(hostChannels, nullptr, static_cast<int>(n), offset);
            const StereoSignal rendered = rig.run(part, block, offset);
            std::copy(rendered.left.begin(), rendered.left.end(), out.left.begin() + static_cast<long>(done));
            std::copy(rendered.right.begin(), rendered.right.end(), out.right.begin() + static_cast<long>(done));
        }
        return out;
    }
};

TEST(AudioInputTest, LevelIsFourTimesTheSquare) {
    AudioInputRun r;
    for (const auto& [x, gain] : std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 4.0f}}) {
        r.rig.set(AudioInput::kLevel, x);
        EXPECT_FLOAT_EQ(gain, r.rig.effect.getTargetGain()) << x;
    }
}

// Host input (1 kHz) and the effect's own input (3 kHz) are summed; "Level" scales the host's
// only. Both pass the high-pass near 20 Hz unchanged at these frequencies. Blocks of 64 and 512
// at offsets agree.
TEST(AudioInputTest, LevelScalesTheHostInputOnly) {
    const size_t frames = 8192;
    const StereoSignal host = StereoSignal::sine(frames, 1000.0, 0.25f, 44100.0);
    const StereoSignal own = StereoSignal::sine(frames, 3000.0, 0.5f, 44100.0);
    for (const auto& [level, hostLevel] :
         std::vector<std::pair<float, double>>{{0.0f, 0.0}, {0.5f, 0.25}, {1.0f, 1.0}}) {
        std::vector<StereoSignal> outs;
        for (const auto& [block, offset] : std::vector<std::pair<int, int>>{{64, 0}, {512, 13}}) {
            AudioInputRun r(block);
            r.rig.set(AudioInput::kLevel, level);
            r.rig.prepare();
            outs.push_back(r.run(host, own, block, offset));
            const StereoSignal& out = outs.back();
            EXPECT_NEAR(hostLevel, toneLevel(out.left, 4096, 4096, 1000.0, 44100.0), 0.01) << level;
            EXPECT_NEAR(0.5, toneLevel(out.right, 4096, 4096, 3000.0, 44100.0), 0.01) << level;
        }
        for (size_t i = 0; i < frames; ++i)
            ASSERT_NEAR(outs[0].left[i], outs[1].left[i], 1e-6f) << level << " at " << i;
    }
}

TEST(AudioInputTest, HighPassRemovesDcAndWithoutAPatchTheOwnInputStillPasses) {
    // No patch: no host input; the own input (DC 0.5 plus a tone) still passes the high-pass.
    LibraryEffectRig<AudioInput> rig(44100.0f, 64);
    StereoSignal in = StereoSignal::sine(44100, 2000.0, 0.25f, 44100.0);
    for (float& x : in.left)
        x += 0.5f;
    const StereoSignal out = rig.run(in, 64, 5);
    double mean = 0.0;
    for (size_t i = 22050; i < 44100; ++i)
        mean += out.left[i];
    EXPECT_NEAR(0.0, mean / 22050.0, 1e-3);
    EXPECT_NEAR(0.25, toneLevel(out.left, 22050, 8192, 2000.0, 44100.0), 0.01);
}

TEST(AudioInputTest, MeterReportsTheBlockPeakOnceAndOtherIdsNothing) {
    AudioInputRun r;
    auto& observer = r.rig.observe();
    StereoSignal host(64);
    host.left[10] = 0.5f;
    r.run(host, StereoSignal(64), 64, 0);
    EXPECT_GE(observer.count(8), 1u);
    int64_t size = 0;
    const auto* first = static_cast<const float*>(r.rig.effect.getProperty(AudioInput::kMeterProperty, size));
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(4, size);
    const float expected = std::log(0.5f + 1e-8f) * 0.15f + 1.0f;
    EXPECT_FLOAT_EQ(expected, *first);
    // A second read before the next block repeats the value.
    EXPECT_FLOAT_EQ(expected, *static_cast<const float*>(r.rig.effect.getProperty(AudioInput::kMeterProperty, size)));
    EXPECT_EQ(nullptr, r.rig.effect.getProperty(3, size));
    EXPECT_EQ(0, size);
}

// The channels processed: the host's (a 5.1 host: its order L C R Ls Rs LFE reaches the library's
// L R Ls Rs C LFE), never more than the effect's own stream carries; a mono host still gets its
// stereo pair written. With signal on three or more host channels the status marks them.
TEST(AudioInputTest, ChannelsFollowTheHostWithinTheOwnStream) {
    struct Case {
        int hostLayout;
        size_t ownChannels;
        std::vector<float> expected; // each output's level from host channel k holding 0.1 (k + 1)
        bool surroundBits;
    };
    const std::vector<Case> cases = {
        {6, 6, {0.1f, 0.3f, 0.4f, 0.5f, 0.2f, 0.6f}, true},
        {6, 2, {0.1f, 0.3f}, false},
        {1, 2, {0.1f, 0.0f}, false},
    };
    const int frames = 4096;
    for (const Case& c : cases) {
        AudioInputRun r(frames);
        Q6StreamManager& streams = r.rig.parent.buses->streams;
        streams.prepare(frames, c.hostLayout);
        std::vector<std::vector<float>> host(static_cast<size_t>(c.hostLayout));
        std::vector<float*> hostPointers;
        for (size_t k = 0; k < host.size(); ++k) {
            host[k] = StereoSignal::sine(frames, 1000.0, 0.1f * static_cast<float>(k + 1), 44100.0).left;
            hostPointers.push_back(host[k].data());
        }
        streams.beginBlock(hostPointers.data(), nullptr, frames, 0);
        const zorv::test::ChannelSignal out =
            r.rig.runChannels(zorv::test::ChannelSignal(c.ownChannels, frames), c.ownChannels, frames);
        for (size_t k = 0; k < c.ownChannels; ++k)
            EXPECT_NEAR(c.expected[k], toneLevel(out[k], 1024, 3072, 1000.0, 44100.0), 0.005)
                << c.hostLayout << " host, " << c.ownChannels << " own, channel " << k;
        EXPECT_EQ(c.surroundBits, (r.rig.lastStatus & 0xF00000u) == 0xF00000u) << c.hostLayout;
    }
}

} // namespace ZORV_TEST_FILE
