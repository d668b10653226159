// A bus removed while a send voice renders on another thread: the removal returns only once the
// voice can no longer add into the bus, so the bus can be disposed at once (ThreadSanitizer and
// AddressSanitizer report anything else).

#include <gtest/gtest.h>

#include <picojson.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/model/FxBus.h"
#include "engine/modules/effects/BusSendEffect.h"
#include "engine/modules/effects/BusSendVoice.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

TEST(ConcurrencyBusSend, RemovingTheBusWhileASendRenders) {
    EffectVoiceRig<Dvk::BusSendEffect> rig{"Send"};
    auto* bus = new Dvk::EffectsBus(&rig.instrument, "Bus1");
    bus->start();
    picojson::value state;
    ASSERT_TRUE(picojson::parse(state, R"({"uid":"Send","bus":"Bus1"})").empty());
    rig.module->setState(state);
    ASSERT_EQ(rig.module->getTargetBus(), bus);
    rig.module->setParameter(Dvk::BusSendEffect::kAmount, 0.5f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(16, 0.25f), right(16, -0.25f);
        float* io[2] = {left.data(), right.data()};
        while (!stop.load()) {
            voice->render(io, io, 0, 16);
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() < 100)
        std::this_thread::yield();
    rig.instrument.moduleEvents.moduleRemoved.raise("Bus1");
    EXPECT_EQ(rig.module->getTargetBus(), nullptr);
    bus->stop();
    bus->dispose();  // the voice may still be rendering: it must no longer reach the bus
    const int64_t after = blocks.load();
    while (blocks.load() < after + 100)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
}

} // namespace
} // namespace zorv::test
