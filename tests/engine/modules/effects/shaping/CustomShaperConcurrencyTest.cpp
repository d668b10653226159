// The custom shaper's table hand-over: curves loaded on the main thread while a voice renders on
// another thread (the ThreadSanitizer build runs it too). Every block reads one whole table, the
// old one or the new one, so the output stays finite.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/modules/effects/shaping/CustomShaperEffect.h"
#include "engine/modules/effects/shaping/CustomShaperVoice.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::CustomShaperEffect;

TEST(CustomShaperConcurrency, CurvesLoadWhileAVoiceRenders) {
    ShapingRig<CustomShaperEffect> rig;
    rig.writePackFile("panelPresets/@CustomShaper/a.dat", "0 0 2\n-1\n1\n");
    rig.writePackFile("panelPresets/@CustomShaper/b.dat", "0 0 4\n1\n-0.5\n0.25\n-1\n");
    rig.module->setParameter(CustomShaperEffect::kDrive, 0.9f);
    CustomShaperEffect::Voice* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(64);
        std::vector<float> right(64);
        while (!stop.load() || blocks.load() < 50) {
            for (size_t i = 0; i < left.size(); ++i)
                left[i] = right[i] = 0.9f * static_cast<float>(i % 16) / 16.0f - 0.45f;
            float* io[2] = {left.data(), right.data()};
            voice->render(io, io, 0, 64);
            for (float x : left)
                if (!std::isfinite(x))
                    finite = false;
            ++blocks;
        }
    });
    for (int i = 0; i < 200; ++i)
        rig.module->setModel(i % 2 == 0 ? "a" : "b");
    stop = true;
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(rig.module->waveformVersion, 201);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
