// Two DJ delays in different modes answer their parameter info on other threads while each
// one's own thread changes its mode back and forth: every answer is a list of the asking
// instance's mode, and nothing is written that the other reads.
#include "dsp/effects/delays/DJDelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/effects/delays/DjDelayTables.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

int rowsOptionCount(const DJDelay& effect) {
    int count = 0;
    effect.getParameterInfo(DJDelay::kParam1)->type->getOptions(count);
    return count;
}

float rowsMode(int mode) { return static_cast<float>(mode) / static_cast<float>(DjDelayTables::kModeCount - 1); }

} // namespace

TEST(ConcurrencyDjDelayRows, InstancesInDifferentModesReadTheirOwnRows) {
    DJDelay fill(nullptr, nullptr), helixOut(nullptr, nullptr);
    fill.setParameter(DJDelay::kMode, rowsMode(DJDelay::kFillOut));       // 13 patterns
    helixOut.setParameter(DJDelay::kMode, rowsMode(DJDelay::kHelixOut));  // 5 times
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    // helixOut's own thread flips it between Helix Out and Roll (7 times).
    std::thread owner([&] {
        for (int i = 0; i < 2000; ++i)
            helixOut.setParameter(DJDelay::kMode, rowsMode(i % 2 == 0 ? DJDelay::kRoll : DJDelay::kHelixOut));
        stop.store(true);
    });
    std::thread reader([&] {
        while (!stop.load()) {
            const int n = rowsOptionCount(helixOut);
            if (n != 5 && n != 7)
                wrong.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000; ++i)
        if (rowsOptionCount(fill) != 13)
            wrong.fetch_add(1);
    owner.join();
    reader.join();
    EXPECT_EQ(0, wrong.load());
}

} // namespace ZORV_TEST_FILE
