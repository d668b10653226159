// The granulator's frozen-loop save against a voice rendering on another thread (the
// ThreadSanitizer build runs it too): the audio thread renders under the instrument's processing
// guard and flips Freeze between blocks, the main thread saves; every saved loop is whole and the
// copy never overlaps a block.
#include <gtest/gtest.h>

#include <picojson.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/modules/effects/time/GranulatorEffect.h"
#include "engine/modules/effects/time/GranulatorSettings.h"
#include "engine/modules/effects/time/GranulatorVoice.h"
#include "framework/core/Base64.h"
#include "framework/core/VoiceManager.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::DvkGranulator;

// Holding processing takes the lock every rendered block takes.
class GuardedInstrument : public ShapingPackInstrument {
public:
    std::mutex processing;
    void suspendProcessing() noexcept override { processing.lock(); }
    void resumeProcessing() noexcept override { processing.unlock(); }
};

TEST(GranulatorConcurrency, FrozenLoopSavesWhileAVoiceRendersAndFreezes) {
    GuardedInstrument instrument;
    instrument.instance->sampleRate = 44100.0f;
    DvkGranulator module(&instrument, "Granulator");
    module.start();
    module.getGranulatorSettings().maxDelayTime = 100.0f;
    module.getGranulatorSettings().saveFrozenBuffer = true;
    module.setParameter(DvkGranulator::kFreeze, 1.0f);
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    module.noteOn(0, 60, 100);
    auto* voice = static_cast<DvkGranulator::Voice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    ASSERT_NE(voice, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(64);
        std::vector<float> right(64);
        while (!stop.load() || blocks.load() < 50) {
            std::lock_guard<std::mutex> lock(instrument.processing);
            for (size_t i = 0; i < left.size(); ++i)
                left[i] = right[i] = 0.5f * std::sin(0.1f * static_cast<float>(blocks.load() * 64 + static_cast<int>(i)));
            voice->setParameterValue(DvkGranulator::kFreeze, blocks.load() % 3 == 0 ? 0.0f : 1.0f);
            float* io[2] = {left.data(), right.data()};
            voice->render(io, io, 0, 64);
            ++blocks;
        }
    });
    int saved = 0;
    for (int i = 0; i < 100; ++i) {
        picojson::value state;
        module.getProgramState(state, true);
        const picojson::value& left = state.get("leftFrozenBuffer");
        if (left.is<std::string>()) {
            EXPECT_EQ(Halvern::decodeBase64(left.get<std::string>()).size(), 4410u * 4u);
            ++saved;
        }
    }
    stop = true;
    audio.join();
    EXPECT_EQ(saved, 100);
    module.stop();
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
