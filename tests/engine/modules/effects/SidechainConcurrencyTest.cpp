// The sidechain pair across threads: a gain voice renders on one thread while the main thread
// restarts the source with a new control block (a new gain buffer) and then removes and frees
// it. Neither may leave the voice reading freed memory (ThreadSanitizer and AddressSanitizer
// report anything else).

#include <gtest/gtest.h>

#include <picojson.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/modules/effects/SidechainCompressorEffect.h"
#include "engine/modules/effects/SidechainGainEffect.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

TEST(ConcurrencySidechain, RestartingAndRemovingTheSourceWhileAGainVoiceRenders) {
    EffectVoiceRig<Dvk::SidechainGainEffect> rig{"G"};
    auto* source = new Dvk::SidechainCompressorEffect(&rig.instrument, "SC");
    source->start();
    picojson::value state;
    ASSERT_TRUE(picojson::parse(state, R"({"uid":"G","sidechainUid":"SC"})").empty());
    rig.module->setState(state);
    rig.module->syncModulatedValues(true);
    ASSERT_EQ(rig.module->getSource(), source);
    rig.module->setParameter(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(64, 0.25f), right(64, -0.25f);
        float* io[2] = {left.data(), right.data()};
        while (!stop.load()) {
            voice->render(io, io, 0, 64);
            blocks.fetch_add(1);
        }
    });
    auto waitBlocks = [&](int64_t count) {
        const int64_t from = blocks.load();
        while (blocks.load() < from + count)
            std::this_thread::yield();
    };
    waitBlocks(50);
    for (int32_t size : {64, 16, 128, 32}) {
        rig.instrument.project.controlBlockSize = size;
        source->start();  // a new buffer while the voice may be reading the old one
        waitBlocks(20);
    }
    rig.instrument.moduleEvents.moduleRemoved.raise("SC");
    EXPECT_EQ(rig.module->getSource(), nullptr);
    source->stop();
    source->dispose();  // the voice may still be rendering: it must no longer reach the source
    waitBlocks(50);
    stop.store(true);
    audio.join();
}

} // namespace
} // namespace zorv::test
