// The live-input effects' other-thread readers while the audio thread renders: the recorder's
// loop written to a file from the main thread and its overview window and progress read by a
// display thread while it records and plays; the input's meter read likewise. Every exchange
// goes through atomics, so the ThreadSanitizer build reports nothing.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "dsp/effects/utility/AudioInput.h"
#include "dsp/effects/utility/AudioRecorder.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;

TEST(ConcurrencyAudioRecorder, LoopWrittenAndOverviewReadWhileRecordingAndPlaying) {
    zorv::test::ScopedMemoryQ6Files files;
    // A short bar (240 bpm, 2 beats) so recording and playing alternate quickly.
    LibraryEffectRig<AudioRecorder> rig(8000.0f, 64, 240.0);
    rig.stream.beatsPerBar = 2.0;
    rig.setTempo(240.0);
    rig.set(AudioRecorder::kBars, 0.0f);
    rig.prepare();
    const StereoSignal noise = StereoSignal::noise(64, 0.5f);
    std::atomic<bool> done{false};
    std::atomic<int> writes{0}, reads{0};
    std::thread writer([&] {
        const char path[] = "take.wav";
        while (!done.load(std::memory_order_acquire) || writes.load() == 0)
            if (rig.effect.setProperty(AudioRecorder::kWriteProperty, path, sizeof path))
                writes.fetch_add(1);
    });
    std::thread display([&] {
        int64_t size = 0;
        while (!done.load(std::memory_order_acquire) || reads.load() == 0) {
            rig.effect.getProperty(AudioRecorder::kWindowProperty, size);
            rig.effect.getProperty(AudioRecorder::kProgressProperty, size);
            rig.effect.getProperty(AudioRecorder::kChangesProperty, size);
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 6; ++round) {
        rig.set(AudioRecorder::kMode, round % 2 == 0 ? 0.0f : 1.0f);
        for (int b = 0; b < 150; ++b)
            rig.run(noise, 64);
    }
    done.store(true, std::memory_order_release);
    writer.join();
    display.join();
    EXPECT_GT(writes.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

TEST(ConcurrencyAudioRecorder, InputMeterReadWhileRendering) {
    LibraryEffectRig<AudioInput> rig;
    const StereoSignal noise = StereoSignal::noise(256, 0.6f);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        int64_t size = 0;
        while (!done.load(std::memory_order_acquire) || reads.load() == 0) {
            rig.effect.getProperty(AudioInput::kMeterProperty, size);
            reads.fetch_add(1);
        }
    });
    for (int b = 0; b < 400; ++b)
        rig.run(noise, 64);
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_GT(reads.load(), 0);
}

} // namespace ZORV_TEST_FILE
