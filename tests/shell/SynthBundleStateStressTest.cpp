// Experiment: a host like pluginval's on JUCE's hosting (values set on a test thread, state calls
// on the message thread, blocks processed on the test thread between them), repeated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/ProductTestPack.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/testhost/HostSession.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// Queues the work for JUCE's message thread and blocks the caller until it has run, so the work
// may capture the caller's locals by reference. Call it only from another thread: on the message
// thread the wait would hold up the very loop that has to run the callback.
template <typename Work>
void onMessageThread(Work&& work) {
    juce::WaitableEvent done;
    juce::MessageManager::callAsync([&] {
        work();
        done.signal();
    });
    done.wait();
}

TEST(SynthBundleStateStress, PluginvalLikeRestoration) {
    FactoryPackHome home;
    const int repeats = std::getenv("ZORV_STRESS_REPEATS") ? std::atoi(std::getenv("ZORV_STRESS_REPEATS")) : 3;
    int failures = 0;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        zorv::testhost::HostSession session;
        session.load(synthBundle);
        auto* plugin = session.plugin();
        plugin->setRateAndBufferSizeDetails(44100.0, 512);
        plugin->prepareToPlay(44100.0, 512);
        std::vector<juce::AudioProcessorParameter*> params;
        for (auto* p : plugin->getParameters())
            if (p->isAutomatable() && !p->getName(64).startsWith("MIDI CC") && p->getName(64) != "Bypass")
                params.push_back(p);
        std::atomic<bool> finished{false};
        std::string message;
        // The test body runs on its own thread because this one, which holds the message loop,
        // must stay free to serve the state calls. The captured locals outlive the thread, as it
        // is joined before they go out of scope.
        std::thread test([&] {
            // The seed depends on the repeat alone (1, then 7920, then 15839), so a failing repeat
            // draws the same values when run again.
            std::mt19937 random(static_cast<unsigned>(repeat * 7919 + 1));
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            // An automation-like test first: values set between blocks.
            const int blocks = std::getenv("ZORV_STRESS_BLOCKS") ? std::atoi(std::getenv("ZORV_STRESS_BLOCKS")) : 40;
            for (int block = 0; block < blocks; ++block) {
                // Setting ZORV_STRESS_NOSET to anything, even 0, drops the value changes while the
                // blocks still run.
                for (int k = 0; k < (std::getenv("ZORV_STRESS_NOSET") ? 0 : 3); ++k)
                    params[static_cast<size_t>(random()) % params.size()]->setValue(unit(random));
                buffer.clear();
                plugin->processBlock(buffer, midi);
            }
            // The state restoration test.
            juce::MemoryBlock state;
            onMessageThread([&] { plugin->getStateInformation(state); });
            std::vector<float> originals;
            for (auto* p : params)
                originals.push_back(p->getValue());
            // No block is processed between these changes and the restore, so the restore has to
            // win over values set just before it.
            for (auto* p : params)
                p->setValue(unit(random));
            onMessageThread([&] { plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
            for (size_t i = 0; i < params.size(); ++i) {
                // With an original of 0.50, 0.58 passes and 0.65 is reported; only the first
                // mismatch is kept.
                if (std::abs(params[i]->getValue() - originals[i]) > 0.1f) {
                    message += params[i]->getName(64).toStdString() + " expected " + std::to_string(originals[i]) +
                               " actual " + std::to_string(params[i]->getValue()) + "; ";
                    break;
                }
            }
            finished = true;
        });
        // Dispatching in 5 ms slices lets the flag be checked again between them.
        while (!finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        // After the join, the message can be read without a lock.
        test.join();
        if (!message.empty()) {
            ++failures;
            ADD_FAILURE() << "repeat " << repeat << ": " << message;
        }
        plugin->releaseResources();
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
