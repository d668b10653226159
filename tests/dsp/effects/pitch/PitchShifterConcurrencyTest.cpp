// The pitch shifter's idle on the main thread beside the audio thread rendering, changing modes
// and preparing again (as the engine prepares its effects after voice starts): the two meet only
// in the mode-change word, and neither allocates once the lines exist.
#include "dsp/effects/pitch/PitchShifter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(ConcurrencyPitchShifter, IdleBesideRenderingModeChangesAndPrepares) {
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = 64;
    PitchShifter effect(nullptr, &stream);
    effect.prepare(&stream);
    std::atomic<bool> done{false};
    std::atomic<size_t> idleAllocations{0};
    std::thread mainThread([&] {
        zorv::test::ScopedAllocationCounter allocations;
        while (!done.load(std::memory_order_acquire))
            effect.idle();
        idleAllocations.store(allocations.count());
    });

    std::vector<float> left(64), right(64);
    bool finite = true;
    size_t audioAllocations = 0;
    {
        zorv::test::ScopedAllocationCounter allocations;
        for (int block = 0; block < 6000; ++block) {
            for (int i = 0; i < 64; ++i)
                left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                    0.5f * std::sin(0.03f * static_cast<float>(block * 64 + i));
            if (block % 50 == 0)
                effect.setParameter(PitchShifter::kMode, static_cast<float>((block / 50) % 5) / 4.0f);
            if (block % 70 == 0)
                effect.setParameter(PitchShifter::kShift, (block / 70) % 2 == 0 ? 0.75f : 0.3f);
            if (block % 230 == 0)
                effect.prepare(&stream);
            float* io[2] = {left.data(), right.data()};
            uint64_t status = 0;
            effect.process(io, io, 64, &status, 0);
            finite = finite && std::isfinite(left[63]) && std::isfinite(right[63]);
        }
        audioAllocations = allocations.count();
    }
    done.store(true, std::memory_order_release);
    mainThread.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(audioAllocations, 0u);
    EXPECT_EQ(idleAllocations.load(), 0u);
}

} // namespace ZORV_TEST_FILE
