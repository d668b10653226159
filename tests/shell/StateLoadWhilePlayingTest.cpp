// The audio thread never waits for a state load: while a load holds the effect (held open here
// by the adapter's load hook until the audio side is done), blocks keep rendering the previous
// sound and host parameter changes are queued; they reach the engine after the load. A change
// queued before a load (the effect was busy when the host made it) is older than the state: the
// state overwrites it. Engine changes announced to the host never carry the effect's value over a
// newer host change on its way to the effect. No timing: the hook's wait has a generous limit
// only so that a regression fails instead of hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/script/EngineVst.h"
#include "shell/QueuedParameterChanges.h"
#include "shell/product/ProcessorFactory.h"
#include "tests/shell/EffectBusy.h"
#include "tests/shell/InProcessHostTestSupport.h"
#include "tests/shell/ProductTestPack.h"

namespace {

using namespace zorv::juce_host;
using zorv::test::EffectBusy;
using zorv::test::ProductTestPack;

float effectValue(DVKVSTPluginInstance& adapter, int index) {
    AEffect* effect = adapter.getEffect();
    return effect->getParameter(effect, index);
}

TEST(StateLoadWhilePlaying, BlocksAndAutomationGoOnWhileALoadIsHeldOpen) {
    ProductTestPack pack;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    adapter->prepareToPlay(44100.0, 512);
    juce::MemoryBlock state;
    adapter->getStateInformation(state);
    auto* level = adapter->getVstParameter(0);
    ASSERT_NE(level, nullptr);

    juce::AudioBuffer<float> block(2, 512);
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 69, 0.8f), 0);
        block.clear();
        adapter->processBlock(block, midi);
    }

    std::promise<void> loadEntered, audioDone;
    std::future<void> entered = loadEntered.get_future();
    std::future<void> done = audioDone.get_future();
    std::atomic<bool> loadWaitedTooLong{false};
    adapter->setStateLoadHook([&] {
        loadEntered.set_value();
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            loadWaitedTooLong = true;
    });

    constexpr int kBlocks = 40;
    int blocksDone = 0;
    float peakWhileLoading = 0.0f, lastSent = 0.0f;
    bool readsGaveWhatWasSent = true;
    std::thread audio([&] {
        entered.wait();
        for (int i = 0; i < kBlocks; ++i) {
            lastSent = 0.05f + 0.02f * static_cast<float>(i);
            level->setValue(lastSent);
            readsGaveWhatWasSent = readsGaveWhatWasSent && level->getValue() == lastSent;
            block.clear();
            juce::MidiBuffer midi;
            adapter->processBlock(block, midi);
            peakWhileLoading = std::max(peakWhileLoading, block.getMagnitude(0, 0, block.getNumSamples()));
            ++blocksDone;
        }
        audioDone.set_value();
    });
    // This thread is the message thread: the load runs here and stops in the hook.
    adapter->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    audio.join();
    adapter->setStateLoadHook({});

    EXPECT_FALSE(loadWaitedTooLong) << "the audio thread waited for the load";
    EXPECT_EQ(blocksDone, kBlocks);
    EXPECT_TRUE(readsGaveWhatWasSent);
    EXPECT_GT(peakWhileLoading, 0.01f) << "the previous sound stopped during the load";
    // The newest queued value reached the engine after the load (the restored state did not
    // overwrite it), and nothing is left queued.
    EXPECT_FLOAT_EQ(effectValue(*adapter, 0), lastSent);
    EXPECT_FLOAT_EQ(level->getValue(), lastSent);
}

TEST(StateLoadWhilePlaying, ChangesQueuedDuringALoadArriveAfterItNewestWins) {
    ProductTestPack pack;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    juce::MemoryBlock state;
    adapter->getStateInformation(state);
    auto* level = adapter->getVstParameter(0);
    std::promise<void> loadEntered, sideDone;
    std::future<void> entered = loadEntered.get_future();
    std::future<void> done = sideDone.get_future();
    adapter->setStateLoadHook([&] {
        loadEntered.set_value();
        done.wait_for(std::chrono::seconds(60));
    });
    std::thread other([&] {
        entered.wait();
        level->setValue(0.3f);
        level->setValue(0.7f);  // the newer value replaces the queued one
        sideDone.set_value();
    });
    adapter->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    other.join();
    adapter->setStateLoadHook({});
    EXPECT_FLOAT_EQ(effectValue(*adapter, 0), 0.7f);
}

TEST(StateLoadWhilePlaying, AChangeQueuedBeforeARestoreDoesNotOutliveIt) {
    ProductTestPack pack;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    juce::MemoryBlock state;
    adapter->getStateInformation(state);
    const float restored = effectValue(*adapter, 0);
    auto* level = adapter->getVstParameter(0);
    ASSERT_NE(level, nullptr);
    constexpr float kStray = 0.9f;
    ASSERT_NE(restored, kStray);
    {
        const EffectBusy busy(*adapter);
        level->setValue(kStray); // queued: the effect is busy
    }
    // When the load reads the state, the queued change has reached the effect already.
    float whenTheStateIsRead = -1.0f;
    adapter->setStateLoadHook([&] { whenTheStateIsRead = effectValue(*adapter, 0); });
    adapter->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    adapter->setStateLoadHook({});
    EXPECT_FLOAT_EQ(whenTheStateIsRead, kStray);

    EXPECT_FLOAT_EQ(effectValue(*adapter, 0), restored);
    EXPECT_FLOAT_EQ(level->getValue(), restored);
    juce::MemoryBlock saved;
    adapter->getStateInformation(saved);
    EXPECT_EQ(saved, state) << "the next saved state is the restored one";
    // A reader that finds the effect busy gets the restored value too (the last known value).
    const EffectBusy busy(*adapter);
    EXPECT_FLOAT_EQ(level->getValue(), restored);
}

// The values a host hears of one parameter, from whichever thread the adapter tells it on.
struct HeardValues final : juce::AudioProcessorParameter::Listener {
    void parameterValueChanged(int, float value) override {
        const std::lock_guard<std::mutex> lock(mutex);
        values.push_back(value);
    }
    void parameterGestureChanged(int, bool) override {}
    std::vector<float> taken() {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<float> out;
        out.swap(values);
        return out;
    }
    std::mutex mutex;
    std::vector<float> values;
};

void renderBlock(DVKVSTPluginInstance& adapter) {
    juce::AudioBuffer<float> block(2, 64);
    block.clear();
    juce::MidiBuffer midi;
    adapter.processBlock(block, midi);
}

// The effect asks for a display update (as after a preset loaded in its editor); the message
// loop runs until the adapter's announcement of engine changes has run.
void announceEngineChanges(DVKVSTPluginInstance& adapter) {
    std::atomic<bool> announced{false};
    adapter.setAnnounceHook([&] { announced = true; });
    adapter.handleHostRequest(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    zorv::test::pumpUntil(announced);
    adapter.setAnnounceHook({});
}

// A host change that arrives from another thread while the adapter announces engine changes
// (it is queued: the announcement holds the effect) is newer than the effect's value: the host
// is not told that older value, and after the next block both sides hold the host's.
TEST(StateLoadWhilePlaying, AnnouncedEngineChangesNeverCarryAnOlderValueOverAHostChange) {
    ProductTestPack pack;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    adapter->prepareToPlay(44100.0, 64);
    auto* level = adapter->getVstParameter(0);
    ASSERT_NE(level, nullptr);
    constexpr float kHost = 0.3f;
    ASSERT_GT(std::abs(effectValue(*adapter, 0) - kHost), 0.05f);
    HeardValues heard;
    level->addListener(&heard);

    std::atomic<bool> announced{false};
    adapter->setAnnounceHook([&] {
        std::thread([&] { level->setValue(kHost); }).join();
        announced = true;
    });
    adapter->handleHostRequest(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    zorv::test::pumpUntil(announced);
    adapter->setAnnounceHook({});
    renderBlock(*adapter);
    announceEngineChanges(*adapter);
    level->removeListener(&heard);

    EXPECT_EQ(heard.taken(), std::vector<float>{}) << "the host was told a value it did not set";
    EXPECT_FLOAT_EQ(effectValue(*adapter, 0), kHost);
    EXPECT_FLOAT_EQ(level->getValue(), kHost);
}

// An edit of the effect's own (its editor, a script) made while a host change to the same
// parameter waits in the queue is the newer one: the host is told of the edit, and the effect
// keeps it instead of taking the older queued change at the next block.
TEST(StateLoadWhilePlaying, AnEditOfTheEffectOutranksAHostChangeStillQueued) {
    ProductTestPack pack;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    adapter->prepareToPlay(44100.0, 64);
    auto* engine = dynamic_cast<Dvk::EngineVst*>(static_cast<AudioEffect*>(adapter->getEffect()->object));
    ASSERT_NE(engine, nullptr);
    auto* level = adapter->getVstParameter(0);
    HeardValues heard;
    level->addListener(&heard);
    {
        const EffectBusy busy(*adapter);
        level->setValue(0.3f);  // queued: the effect is busy
        engine->setParameterAutomated(0, 0.7f);
    }
    renderBlock(*adapter);
    announceEngineChanges(*adapter);
    level->removeListener(&heard);

    EXPECT_EQ(heard.taken(), std::vector<float>{0.7f});
    EXPECT_FLOAT_EQ(effectValue(*adapter, 0), 0.7f);
    EXPECT_FLOAT_EQ(level->getValue(), 0.7f);
}

// Host changes made at any moment (at once after creation, at once after a restore, from the
// message thread and from the audio thread while blocks run and engine changes are announced)
// are what the host and the plug-in both hold afterwards, round after round.
TEST(StateLoadWhilePlaying, HostChangesAtAnyMomentAreWhatBothSidesHold) {
    ProductTestPack pack;
    std::unique_ptr<DVKVSTPluginInstance> adapter;
    juce::MemoryBlock state;
    HeardValues heard;
    constexpr int kRounds = 200;
    int lostByTheHost = 0, lostByThePlugIn = 0;
    for (int round = 0; round < kRounds; ++round) {
        const float value = 0.05f + 0.9f * static_cast<float>((round * 37) % 101) / 100.0f;
        if (round % 50 == 0) {
            if (adapter != nullptr)
                adapter->getVstParameter(0)->removeListener(&heard);
            adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
            ASSERT_NE(adapter, nullptr);
            adapter->prepareToPlay(44100.0, 64);
            adapter->getStateInformation(state);
            adapter->getVstParameter(0)->addListener(&heard);
        } else if (round % 2 == 1) {
            adapter->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        }
        auto* level = adapter->getVstParameter(0);
        heard.taken();
        std::atomic<bool> audioDone{false};
        std::thread audio;
        if (round % 4 < 2) {
            // From the message thread at once, while blocks run.
            level->setValue(value);
            audio = std::thread([&] {
                for (int b = 0; b < 4; ++b)
                    renderBlock(*adapter);
                audioDone = true;
            });
        } else {
            // From the audio thread, between blocks, as a host hands changes over in its
            // processing call.
            audio = std::thread([&] {
                renderBlock(*adapter);
                level->setValue(value);
                for (int b = 0; b < 3; ++b)
                    renderBlock(*adapter);
                audioDone = true;
            });
        }
        adapter->handleHostRequest(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
        zorv::test::pumpUntil(audioDone);
        audio.join();
        renderBlock(*adapter);
        announceEngineChanges(*adapter);

        const std::vector<float> told = heard.taken();
        const bool hostHolds = std::abs(level->getValue() - value) < 1e-6f &&
                               std::none_of(told.begin(), told.end(), [&](float v) { return std::abs(v - value) > 1e-6f; });
        lostByTheHost += hostHolds ? 0 : 1;
        lostByThePlugIn += std::abs(effectValue(*adapter, 0) - value) < 1e-6f ? 0 : 1;
    }
    adapter->getVstParameter(0)->removeListener(&heard);
    EXPECT_EQ(lostByTheHost, 0);
    EXPECT_EQ(lostByThePlugIn, 0);
}

TEST(QueuedParameterChanges, KeepsTheNewestValuePerParameterAndHandsEachOutOnce) {
    QueuedParameterChanges queue(4);
    EXPECT_TRUE(queue.isEmpty());
    queue.post(2, 0.25f);
    queue.post(2, 0.5f);
    queue.post(0, 1.0f);
    queue.post(4, 0.9f);   // outside the list: ignored
    queue.post(-1, 0.9f);  // likewise
    float value = 0.0f;
    ASSERT_TRUE(queue.pendingValue(2, value));
    EXPECT_EQ(value, 0.5f);
    EXPECT_FALSE(queue.pendingValue(1, value));

    std::vector<std::pair<int, float>> taken;
    queue.takeAll([&](int index, float v) { taken.emplace_back(index, v); });
    EXPECT_EQ(taken, (std::vector<std::pair<int, float>>{{0, 1.0f}, {2, 0.5f}}));
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.lastKnown(2), 0.5f);
    taken.clear();
    queue.takeAll([&](int index, float v) { taken.emplace_back(index, v); });
    EXPECT_TRUE(taken.empty());
}

} // namespace
