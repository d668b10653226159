// The module factory's first use from several threads at once: whichever operation comes first
// (a lookup, a create, a registration, the listing), the built-in types are registered exactly
// once and every thread sees all of them. The race runs in a process of its own, so the
// registry is really empty when the threads start.
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/parts/patch/Q6PartSlot.h"

#include "tests/support/TestFileNamespace.h"
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr int kFactoryRaceThreads = 8;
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
        if (ModuleFactory::getTypeCount() < ModuleFactory::getBuiltInTypeCount())
            return false;
        break;
    }
    // Every name is there, once, with a category, whichever thread filled the registry (a racer
    // may have registered its own name before the fill).
    const int builtIns = ModuleFactory::getBuiltInTypeCount();
    for (int i = 0; i < ModuleFactory::getTypeCount(); ++i) {
        const char* name = ModuleFactory::getTypeName(i);
        if (name == nullptr || ModuleFactory::getCategory(name) < 1 || ModuleFactory::getCategory(name) > 4)
            return false;
    }
    return builtIns > 100;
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
            // The built-ins once each and the two racers' own names, before or after them.
            const int builtIns = ModuleFactory::getBuiltInTypeCount();
            const int total = ModuleFactory::getTypeCount();
            std::set<std::string> names;
            for (int i = 0; i < total; ++i)
                names.insert(ModuleFactory::getTypeName(i));
            const bool counted = total == builtIns + 2 && names.size() == static_cast<std::size_t>(total) &&
                                 names.count("Racer2") == 1 && names.count("Racer6") == 1;
            std::exit(failures.load() == 0 && counted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace ZORV_TEST_FILE
