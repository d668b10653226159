// The module factory's first use from several threads at once: whichever operation comes first
// (a lookup, a create, a registration, the listing), the built-in types are registered exactly
// once and every thread sees all of them. The race runs in a process of its own, so the
// registry is really empty when the threads start.
#include "dsp/instruments/patch/ModuleFactory.h"
#include "dsp/instruments/patch/Q6PartSlot.h"
#include "tests/dsp/instruments/patch/FactoryTypeTable.h"

#include "tests/support/TestFileNamespace.h"
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr int kFactoryRaceThreads = 8;
constexpr int kBuiltInCount =
    static_cast<int>(zorv::test::kFactoryTypeTable.size() - zorv::test::kFactoryTypesNotYetRegistered.size());
const char* const kRacerNames[kFactoryRaceThreads] = {"Racer0", "Racer1", "Racer2", "Racer3",
                                                      "Racer4", "Racer5", "Racer6", "Racer7"};

xrDSP* createNothing(xrDSP_Parent*, xrStreamInfo*) {
    return nullptr;
}

// What thread `index` does first; true when it then finds every built-in type.
bool raceFactory(int index) {
    switch (index % 4) {
    case 0:
        if (ModuleFactory::getCategory("Compressor") != 4)
            return false;
        break;
    case 1: {
        Q6PartSlot slot;
        slot.init();
        ModuleFactory::create(slot, "Q6Part", nullptr, nullptr);
        if (slot.module == nullptr)
            return false;
        slot.release();
        break;
    }
    case 2: ModuleFactory::registerModule(kRacerNames[index], createNothing, 4); break;
    default:
        if (ModuleFactory::getTypeCount() < kBuiltInCount)
            return false;
        break;
    }
    for (const zorv::test::FactoryTypeRow& row : zorv::test::kFactoryTypeTable) {
        const bool later = std::find(zorv::test::kFactoryTypesNotYetRegistered.begin(),
                                     zorv::test::kFactoryTypesNotYetRegistered.end(),
                                     row.name) != zorv::test::kFactoryTypesNotYetRegistered.end();
        if (!later && ModuleFactory::getCategory(row.name) != row.category)
            return false;
    }
    return true;
}

} // namespace

TEST(ConcurrencyModuleFactory, TheFirstUseFromManyThreadsRegistersTheBuiltInsOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> go{false};
            std::atomic<int> failures{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < kFactoryRaceThreads; ++i)
                threads.emplace_back([&, i] {
                    while (!go.load(std::memory_order_acquire))
                        std::this_thread::yield();
                    if (!raceFactory(i))
                        ++failures;
                });
            go.store(true, std::memory_order_release);
            for (std::thread& t : threads)
                t.join();
            // The built-ins once each, then the two racers' own names.
            const bool counted = ModuleFactory::getTypeCount() == kBuiltInCount + 2;
            std::exit(failures.load() == 0 && counted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace ZORV_TEST_FILE
