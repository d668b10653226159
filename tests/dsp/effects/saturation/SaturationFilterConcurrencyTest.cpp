// The saturation filter's hand-over of its kernels between the audio thread (process, type
// changes, cut-off automation) and the main thread's idle, which applies a change only while the
// output is held silent. Run under ThreadSanitizer with the other concurrency tests.
#include "dsp/effects/saturation/SaturationFilter.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(ConcurrencySaturationFilter, IdleAppliesChangesWhileTheAudioThreadRenders) {
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = 256;
    SaturationFilter effect(nullptr, &stream);
    effect.prepare(&stream);
    std::atomic<bool> done{false};
    std::atomic<int> applied{0};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        for (int block = 0; block < 3000; ++block) {
            for (size_t i = 0; i < 256; ++i)
                left[i] = right[i] = 0.5f * std::sin(0.01f * static_cast<float>(block * 256 + static_cast<int>(i)));
            if (block % 40 == 0)
                effect.setParameter(SaturationFilter::kFilterAlgorithm, static_cast<float>(block / 40 % 23) / 22.0f);
            if (block % 7 == 0)
                effect.setParameter(SaturationFilter::kCutoffFrequency, static_cast<float>(block % 100) / 100.0f);
            float* io[2] = {left.data(), right.data()};
            uint64_t status = 0;
            effect.process(io, io, 256, &status, 0);
            ASSERT_TRUE(std::isfinite(left[0]) && std::isfinite(right[255]));
        }
        done = true;
    });
    // Idle finds the output held silent after each change and hands the kernels back.
    while (!done) {
        effect.idle();
        if (effect.fadeStateNow() == SaturationFilter::kApplied)
            ++applied;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_GT(applied.load(), 0);
}

} // namespace ZORV_TEST_FILE
