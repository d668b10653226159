// The trance gate's pattern records and groove record change from the owner's thread while the
// audio thread renders: records are relaxed atomic bytes and the groove reaches the audio thread
// through atomics and a release/acquire flag, so the ThreadSanitizer build reports nothing and
// every record a step reads is one the rules allow.
#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "dsp/effects/rhythm/TranceGate.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;

TEST(ConcurrencyTranceGate, RecordsAndGrooveChangeWhileRendering) {
    LibraryEffectRig<TranceGate> rig;
    // "1/32 note" at 120 bpm: a step every 1378 samples, so steps start all through the run.
    rig.set(TranceGate::kRate, 9.0f / 14.0f);
    std::vector<float> offsets(16, 0.0f);
    offsets[3] = 0.02f;
    rig.parent.groove.resize(offsets.size() * sizeof(float));
    std::memcpy(rig.parent.groove.data(), offsets.data(), rig.parent.groove.size());
    const StereoSignal noise = StereoSignal::noise(256, 0.6f);
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread owner([&] {
        std::vector<uint8_t> record(161, 0);
        uint8_t count = 1;
        while (!done.load(std::memory_order_acquire) || rounds.load() == 0) {
            count = static_cast<uint8_t>(count % 32 + 1);
            std::fill(record.begin(), record.end(), static_cast<uint8_t>(count * 7));
            record[0] = count;
            EXPECT_TRUE(rig.effect.setProperty(13, record.data(), 161));
            EXPECT_TRUE(rig.effect.setProperty(48, &count, 1));
            int64_t size = 0;
            const auto* read = static_cast<const uint8_t*>(rig.effect.getProperty(50, size));
            EXPECT_TRUE(read != nullptr && read[0] >= 1 && read[0] <= 32);
            rig.effect.getProperty('.', size);
            rig.effect.idle();
            rounds.fetch_add(1);
        }
    });
    for (int b = 0; b < 400; ++b) {
        const StereoSignal out = rig.run(noise, 64);
        for (size_t i = 0; i < out.frames(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
    }
    done.store(true, std::memory_order_release);
    owner.join();
    EXPECT_GT(rounds.load(), 0);
}

} // namespace ZORV_TEST_FILE
