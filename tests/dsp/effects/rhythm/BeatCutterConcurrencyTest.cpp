// The beat cutter's main-thread side (idle fetching the owner's groove, the accent record, the
// display step) runs while the audio thread renders: the groove crosses in a one-slot hand-over,
// the accents and the display step are relaxed atomics, so the ThreadSanitizer build reports
// nothing.
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "dsp/effects/rhythm/BeatCutter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;

TEST(ConcurrencyBeatCutter, GrooveAccentsAndDisplayStepWhileRendering) {
    LibraryEffectRig<BeatCutter> rig(48000.0f, 256);
    std::vector<float> offsets(16, 0.01f);
    rig.parent.groove.resize(64);
    std::memcpy(rig.parent.groove.data(), offsets.data(), 64);
    rig.set(BeatCutter::kGate, 0.7f);
    rig.set(BeatCutter::kRepeat, 0.7f);
    const StereoSignal noise = StereoSignal::noise(256, 0.5f);
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread owner([&] {
        std::vector<uint8_t> accents(16, 0xF0);
        while (!done.load(std::memory_order_acquire) || rounds.load() == 0) {
            rig.effect.idle();
            accents[static_cast<size_t>(rounds.load() & 15)] ^= 0x80;
            EXPECT_TRUE(rig.effect.setProperty(BeatCutter::kAccentsProperty, accents.data(), 16));
            int64_t size = 0;
            const auto* step =
                static_cast<const int32_t*>(rig.effect.getProperty(BeatCutter::kDisplayStepProperty, size));
            EXPECT_GE(*step, 0);
            EXPECT_LT(*step, 16);
            rounds.fetch_add(1);
        }
    });
    for (int b = 0; b < 400; ++b)
        rig.run(noise, 256);
    done.store(true, std::memory_order_release);
    owner.join();
    EXPECT_GT(rounds.load(), 0);
}

} // namespace ZORV_TEST_FILE
