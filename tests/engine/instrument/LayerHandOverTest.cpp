// Polyphony and mono-mode changes from the main thread while an audio thread renders the layer:
// the requests are handed over, never applied under the audio thread's feet. Run under the
// thread sanitizer this shows the hand-over is race-free; in any build the last request wins.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using F = LayerAudioFixture;

TEST(LayerHandOver, PolyphonyAndMonoRequestsWhileAnAudioThreadRenders) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    constexpr int kBlocks = 300;
    std::atomic<bool> started{false};
    std::thread audio([&] {
        std::vector<float> l(128), r(128);
        float* outputs[2] = {l.data(), r.data()};
        for (int i = 0; i < kBlocks; ++i) {
            VstMidiEvent events[2] = {F::midi(0x90, static_cast<uint8_t>(48 + i % 24), 100, 3),
                                      F::midi(0x80, static_cast<uint8_t>(48 + (i + 21) % 24), 0, 60)};
            VstEvent* pointers[2] = {reinterpret_cast<VstEvent*>(&events[0]), reinterpret_cast<VstEvent*>(&events[1])};
            Halvern::MidiEventsSource source(pointers, 2);
            a.instrument().process(&source, nullptr, outputs, 128);
            started.store(true);
        }
    });
    while (!started.load())
        std::this_thread::yield();
    for (int i = 0; i < kBlocks; ++i) {
        layer->applyPolyphony(1 + i % 4);
        layer->requestMonoMode();
    }
    layer->applyPolyphony(3);
    layer->requestMonoMode();
    audio.join();

    a.render(32);
    Dvk::LayerVoiceManager& m = F::manager(*layer);
    EXPECT_EQ(m.getLimit(), 3);
    EXPECT_LE(m.getNumActiveVoices(), m.getCapacity());
}

} // namespace
} // namespace zorv::test
