// The shell's processing path as a host drives it: blocks of the in-process host over the
// engine (on the product's data pack, through the engine's wrapper as the product builds it;
// the product class adds its editor and texts, which no block reaches), host automation sent
// from the audio thread inside each block (as a VST3 host sends it inside its process call) and
// from another thread, notes the engine sends to the host (as its editor's keyboard does), while
// a request of the message thread holds the effect and while a state load is in flight. In the
// RealtimeSanitizer build every call made during a block and every parameter read or write of
// the audio thread is checked for allocation, locks and blocking calls (a report ends the
// program with an error); in every build the test checks what the blocks and the automation did.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "framework/core/Realtime.h"
#include "framework/core/VstPlugin.h"
#include "shell/DVKVSTPluginFormat.h"
#include "shell/MainTimerPump.h"
#include "shell/engineface/EngineVstWrapper.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace zorv::juce_host;
using zorv::test::ProductTestPack;

// The engine on the test pack of the product's data folder, with the main-thread timers running
// as in the product (the engine's deferred work runs from them).
class PackEngine final : public Dvk::EngineVstWrapper {
public:
    explicit PackEngine(audioMasterCallback host)
        : EngineVstWrapper(host, ProductTestPack::productDataFolder(), "data.dvkz") {}

private:
    juce::SharedResourcePointer<MainTimerPump> mainTimerPump;
};

AEffect* packEngineEntry(audioMasterCallback host) {
    return (new PackEngine(host))->getAeffect();
}

// One process call of a host: the automation of this block sent the way JUCE's VST3 wrapper
// sends it (read the value, write it when it differs), then the block. Real-time as a whole.
void hostProcessCall(DVKVSTPluginInstance& adapter, juce::AudioProcessorParameter& parameter, float value,
                     juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept ZORV_NONBLOCKING {
    if (parameter.getValue() != value)
        parameter.setValue(value);
    adapter.processBlock(block, midi);
}

float effectValue(DVKVSTPluginInstance& adapter, int index) {
    AEffect* effect = adapter.getEffect();
    return effect->getParameter(effect, index);
}

// A note the engine sends to the host with its next block (what its editor's keyboard does).
void sendNoteToHost(DVKVSTPluginInstance& adapter, int note) {
    auto* engine = dynamic_cast<Halvern::VstPlugin*>(static_cast<AudioEffect*>(adapter.getEffect()->object));
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->sendMidiEvent(0x90, static_cast<uint8_t>(note), 100, 0, true));
}

// The audio thread's side: blocks of 512 frames with a note, the level moving every block.
class AudioSide {
public:
    AudioSide(DVKVSTPluginInstance& adapter, juce::AudioProcessorParameter& level)
        : adapter(adapter),
          level(level),
          block(2, kBlock) {
        midi.ensureSize(2048); // a host's reserved room for its MIDI, as JUCE's VST3 wrapper has it
    }

    // `count` blocks; a note-on with the first block when `noteOn`. Returns the loudest sample.
    float render(int count, bool noteOn = false) {
        float peak = 0.0f;
        for (int i = 0; i < count; ++i) {
            block.clear();
            midi.clear();
            if (noteOn && i == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 69, 0.8f), 0);
            lastSent = 0.2f + 0.01f * static_cast<float>(sent++ % 50);
            hostProcessCall(adapter, level, lastSent, block, midi);
            peak = std::max(peak, block.getMagnitude(0, kBlock)); // both channels: the pan moves
            for (const auto event : midi)
                notesFromEngine += event.getMessage().isNoteOn() ? 1 : 0;
        }
        return peak;
    }

    float lastLevel() const { return lastSent; }
    int notesReceived() const { return notesFromEngine; }

    static constexpr int kBlock = 512;

private:
    DVKVSTPluginInstance& adapter;
    juce::AudioProcessorParameter& level;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int sent = 0;
    float lastSent = 0.0f;
    int notesFromEngine = 0;
};

TEST(ProcessingRealtime, BlocksWithAutomationWhileTheEffectIsHeldAndWhileAStateLoadIsInFlight) {
    const juce::ScopedJuceInitialiser_GUI juceRuntime; // this thread is the message thread
    ProductTestPack pack;
    auto adapter = DVKVSTPluginFormat::createFromMainCall(&packEngineEntry, AudioSide::kBlock, {}, "RWD37", 44100.0);
    ASSERT_NE(adapter, nullptr);
    adapter->prepareToPlay(44100.0, AudioSide::kBlock);
    juce::MemoryBlock state;
    adapter->getStateInformation(state);
    auto* level = adapter->getVstParameter(0);
    auto* pan = adapter->getVstParameter(1);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(pan, nullptr);

    AudioSide audioSide(*adapter, *level);
    // 1. Playing, the effect free: automation reaches the engine at once, the engine's notes
    // reach the host.
    sendNoteToHost(*adapter, 60);
    EXPECT_GT(audioSide.render(20, true), 0.01f);
    EXPECT_FLOAT_EQ(effectValue(*adapter, 0), audioSide.lastLevel());
    EXPECT_EQ(audioSide.notesReceived(), 1);

    // 2. A request of the message thread holds the effect: the audio thread's automation and
    // another thread's reach the engine without waiting for it, blocks go on.
    {
        const juce::ScopedLock request(adapter->getEffectLock());
        std::thread audio([&] { EXPECT_GT(audioSide.render(10), 0.01f); });
        std::thread automation([&] {
            pan->setValue(1.0f);
            sendNoteToHost(*adapter, 61);
        });
        audio.join();
        automation.join();
    }
    audioSide.render(1);
    EXPECT_FLOAT_EQ(effectValue(*adapter, 1), 1.0f);
    EXPECT_FLOAT_EQ(effectValue(*adapter, 0), audioSide.lastLevel());
    EXPECT_EQ(audioSide.notesReceived(), 2);

    // 3. A state load in flight (held open by the adapter's load hook until the audio side is
    // done): blocks and automation from both threads go on; the newest values arrive after it.
    std::promise<void> loadEntered, sidesDone;
    std::future<void> entered = loadEntered.get_future();
    std::future<void> done = sidesDone.get_future();
    std::atomic<bool> loadWaitedTooLong{false};
    adapter->setStateLoadHook([&] {
        loadEntered.set_value();
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            loadWaitedTooLong = true;
    });
    float peakWhileLoading = 0.0f;
    std::thread audio([&] {
        entered.wait();
        std::thread automation([&] {
            pan->setValue(0.0f);
            sendNoteToHost(*adapter, 62);
        });
        peakWhileLoading = audioSide.render(20);
        automation.join();
        peakWhileLoading = std::max(peakWhileLoading, audioSide.render(20));
        sidesDone.set_value();
    });
    // This thread is the message thread: the load runs here and stops in the hook.
    adapter->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    audio.join();
    adapter->setStateLoadHook({});
    EXPECT_FALSE(loadWaitedTooLong) << "the audio thread waited for the load";
    EXPECT_GT(peakWhileLoading, 0.01f) << "the previous sound stopped during the load";
    EXPECT_FLOAT_EQ(effectValue(*adapter, 0), audioSide.lastLevel());
    EXPECT_FLOAT_EQ(effectValue(*adapter, 1), 0.0f);
    EXPECT_EQ(audioSide.notesReceived(), 3);

    // 4. After the load: playing on with automation.
    audioSide.render(10, true);
    EXPECT_FLOAT_EQ(effectValue(*adapter, 0), audioSide.lastLevel());
    adapter->releaseResources();
}

} // namespace

} // namespace ZORV_TEST_FILE
