// The surround tank's deferred settings from a setting thread while the processing thread renders
// (run under ThreadSanitizer: the pending values, request counter and writing flag are shared).
#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "dsp/effects/surround/SurroundReverbTank.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(ConcurrencySurroundReverbTank, SettingsFromAnotherThreadLandWithTheLastValues) {
    SurroundReverbTank tank;
    std::array<std::vector<float>, 5> buffers;
    std::array<float*, 5> channels{};
    for (size_t c = 0; c < 5; ++c) {
        buffers[c].assign(64, 0.0f);
        channels[c] = buffers[c].data();
    }
    std::atomic<bool> finished{false};
    std::thread setter([&] {
        for (int i = 1; i <= 2000; ++i) {
            tank.setRoomSize(static_cast<float>(i % 100) / 100.0f);
            tank.setDensity(static_cast<float>(i % 50) / 50.0f);
        }
        tank.setRoomSize(0.42f);
        tank.setDensity(0.24f);
        finished.store(true, std::memory_order_release);
    });
    int blocks = 0;
    while (!finished.load(std::memory_order_acquire) || tank.hasPendingChange()) {
        buffers[0][0] = 0.1f;
        tank.process(channels.data(), 64);
        ASSERT_LT(++blocks, 1000000);
    }
    setter.join();
    EXPECT_EQ(0.42f, tank.roomSize());
    EXPECT_EQ(0.24f, tank.density());
    EXPECT_EQ(tank.cycle().requests(), tank.cycle().applied());
}

} // namespace ZORV_TEST_FILE
