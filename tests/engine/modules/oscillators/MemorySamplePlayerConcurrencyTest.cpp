// Publishing sample sets while voices render: the main thread loads samples and new keys while
// an audio thread starts notes and renders them. Run under ThreadSanitizer and AddressSanitizer:
// no race, no read of a freed set or sample.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "tests/engine/modules/oscillators/MemorySampleTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::msamp::ZORV_TEST_FILE {
namespace {

using Module = MemorySamplePlayerOsc;
using MemorySamplePlayerConcurrency = MemorySampleFixture;

TEST_F(MemorySamplePlayerConcurrency, SetsArePublishedWhileVoicesRender) {
    osc->getSettings().octaveSamples = true;
    osc->setParameter(Module::kLoopMode, 0.0f);
    osc->installSample(makeSampleData(3000, 2, 44100, 60, sineOf(220.0, 44100.0)), Module::kKeepPitch, false);

    // The voice is built here (main thread), then used by the audio thread only.
    Module::Voice voice(osc.get());
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    bool finite = true;
    std::thread audio([&] {
        float left[64] = {}, right[64] = {};
        float* outputs[2] = {left, right};
        int note = 60;
        while (!stop.load()) {
            voice.note = static_cast<uint8_t>(note);
            voice.start();
            voice.noteOn(0, note, 100);
            voice.setTrackedNote(static_cast<float>(note));
            for (int b = 0; b < 8; ++b) {
                voice.render(nullptr, outputs, 0, 64);
                blocks.fetch_add(1);
            }
            for (float v : left)
                finite = finite && std::isfinite(v);
            note = note == 60 ? 90 : 60;
        }
    });
    for (int i = 0; i < 40; ++i) {
        osc->installSample(makeSampleData(2000 + 100 * i, 1 + i % 2, 44100, 50 + i, sineOf(110.0, 44100.0)),
                           Module::kKeepPitch, false);
        osc->baseKey = 60 + i % 5;
        osc->republishKeys();
    }
    while (blocks.load() < 64)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(osc->getSampleSet().getNumReaders(), 0u);
}

} // namespace
} // namespace zorv::test::msamp
