// The host's threads on the in-process host over the product's engine at once, as a plug-in
// validator's parameter fuzz meets the rest of its run: a test thread sets every parameter to
// random values and asks for their texts (the display text from the engine, and the value of a
// text), the host's UI thread and the message thread set them too (as the edit controller hands
// host values over on either), the message thread opens, idles and closes the engine's editor,
// and the audio thread runs blocks with notes and host automation.
// Then instances come and go while the audio thread of the last one still runs. The
// ThreadSanitizer build runs these (zero reports); every build checks that each path still works
// afterwards. Threads are driven by counts, never by sleeps; the message loop is turned between
// the main thread's steps.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "shell/product/ProcessorFactory.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/X11TestWindow.h"

namespace {

using namespace zorv::juce_host;
using zorv::test::ProductTestPack;

// Ten host parameters over the layer (level, the product's switch at index 1, fade-in,
// polyphony and legato, which rebuild the layer's voices), the oscillators' shared tuning and the
// oscillator itself, and one the host may not automate.
constexpr const char* kStressParameters = R"({"p": [
    {"id": "level", "n": "Level", "m": {"t": "layer1", "p": 3}},
    {"id": "pan", "n": "Pan Switch", "fl": 1, "m": {"t": "layer1", "p": 4}},
    {"id": "fade", "n": "Fade In", "m": {"t": "layer1", "p": 2}},
    {"id": "poly", "n": "Polyphony", "m": {"t": "layer1", "p": 6}},
    {"id": "legato", "n": "Legato", "m": {"t": "layer1", "p": 7}},
    {"id": "transpose", "n": "Transpose", "m": {"t": "layer1.oscGlobalParameters", "p": 5}},
    {"id": "fine", "n": "Fine Tune", "m": {"t": "layer1.oscGlobalParameters", "p": 6}},
    {"id": "oscLevel", "n": "Osc Level", "m": {"t": "osc1", "p": 3}},
    {"id": "glide", "n": "Glide", "m": {"t": "osc1", "p": 8}},
    {"id": "locked", "n": "Locked", "cba": false, "m": {"t": "layer1", "p": 3}}
]})";

class StressPack : public ProductTestPack {
public:
    StressPack() { write("parameters.json", kStressParameters); }
};

// The audio thread: blocks of 256 frames with a note starting every fourth block and a host
// automation value before each (one parameter after another, as a host's processing call hands
// them over), until told to stop and at least `minimum` blocks are done.
class BlockRunner {
public:
    BlockRunner(DVKVSTPluginInstance& adapter, std::vector<juce::AudioProcessorParameter*> automated, int minimum)
        : adapter(adapter), automated(std::move(automated)), minimum(minimum) {
        thread = std::thread([this] { run(); });
    }
    ~BlockRunner() { stop(); }
    BlockRunner(const BlockRunner&) = delete;
    BlockRunner& operator=(const BlockRunner&) = delete;

    void stop() {
        stopping.store(true);
        if (thread.joinable())
            thread.join();
    }
    int blocks() const { return done.load(); }
    bool outputWasFinite() const { return finite.load(); }

private:
    void run() {
        juce::AudioBuffer<float> block(2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize(256);
        for (int i = 0; !stopping.load() || i < minimum; ++i) {
            midi.clear();
            if (i % 4 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + i % 24, 0.8f), 0);
            if (i % 4 == 2)
                midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (i - 2) % 24), 64);
            if (!automated.empty())
                automated[static_cast<size_t>(i) % automated.size()]->setValue(static_cast<float>(i % 17) / 16.0f);
            block.clear();
            adapter.processBlock(block, midi);
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int s = 0; s < block.getNumSamples(); ++s)
                    if (!std::isfinite(block.getSample(c, s)))
                        finite.store(false);
            done.store(i + 1);
        }
    }

    DVKVSTPluginInstance& adapter;
    const std::vector<juce::AudioProcessorParameter*> automated;
    const int minimum;
    std::atomic<bool> stopping{false};
    std::atomic<int> done{0};
    std::atomic<bool> finite{true};
    std::thread thread;
};

std::vector<juce::AudioProcessorParameter*> automatable(DVKVSTPluginInstance& adapter) {
    std::vector<juce::AudioProcessorParameter*> list;
    for (auto* parameter : adapter.getParameters())
        if (parameter->isAutomatable())
            list.push_back(parameter);
    return list;
}

// What the validator's test thread does: a random value to every parameter, read back, with the
// text of that value, the value of that text and the text of the current value.
void fuzzFromTheTestThread(const std::vector<juce::AudioProcessorParameter*>& parameters, int passes,
                           unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int pass = 0; pass < passes; ++pass) {
        for (auto* parameter : parameters) {
            const float value = unit(random);
            parameter->setValue(value);
            (void)parameter->getValue();
            const juce::String text = parameter->getText(value, 1024);
            (void)parameter->getValueForText(text);
            (void)parameter->getCurrentValueAsText();
        }
    }
}

void turnMessageLoop() {
    juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
}

// JUCE stays up for the whole test, as the plug-in's wrapper (or the test program) keeps it in a
// host: otherwise the last engine to go would shut JUCE down under its own threads.
class ConcurrencyHostStress : public ::testing::Test {
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};

TEST_F(ConcurrencyHostStress, ParametersFromTheHostsThreadsWhileBlocksRunAndTheEditorOpensAndCloses) {
    StressPack pack;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    ASSERT_TRUE(adapter->hasEditor());
    adapter->prepareToPlay(44100.0, 256);
    const auto parameters = automatable(*adapter);
    ASSERT_EQ(parameters.size(), 9u) << "the pack's parameters but the locked one";

    zorv::test::x11::HiddenEditorParent parent;
    int openings = 0;
    {
        BlockRunner audio(*adapter, parameters, 64);
        std::atomic<bool> fuzzed{false};
        std::thread test([&] {
            fuzzFromTheTestThread(parameters, 1500, 1);
            fuzzed.store(true);
        });
        // The host's UI thread where it is not JUCE's message thread (a VST3 host's, while no
        // editor runs on its loop): the edit controller hands its values over there.
        std::thread ui([&] {
            for (size_t i = 0; !fuzzed.load(); ++i) {
                auto* parameter = parameters[i % parameters.size()];
                parameter->setValue(static_cast<float>(i % 101) / 100.0f);
                (void)parameter->getValue();
            }
        });
        // The message thread: the edit controller's hand-over of host values where the host's UI
        // thread is this one, the editor opened, idled and closed, and the message loop (the
        // adapter's timers, the engine's main-thread work) turned between the steps.
        std::mt19937 random(2);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        bool open = false;
        for (int step = 0; !fuzzed.load() || step < 64; ++step) {
            parameters[static_cast<size_t>(step) % parameters.size()]->setValue(unit(random));
            if (step % 8 == 0) {
                if (open) {
                    adapter->dispatch(effEditClose);
                } else {
                    // No ASSERT while the threads run: it would leave them unjoined.
                    EXPECT_EQ(adapter->dispatch(effEditOpen, 0, 0, parent.handle()), 1);
                    ++openings;
                }
                open = !open;
            } else if (open) {
                adapter->dispatch(effEditIdle);
            }
            turnMessageLoop();
        }
        if (open)
            adapter->dispatch(effEditClose);
        test.join();
        ui.join();
        audio.stop();
        EXPECT_GE(audio.blocks(), 64);
        EXPECT_TRUE(audio.outputWasFinite());
    }
    EXPECT_GE(openings, 4);

    // Every path still works: each value set now is what the engine holds and the host reads.
    for (size_t i = 0; i < parameters.size(); ++i) {
        auto* parameter = dynamic_cast<DVKVSTPluginInstance::VSTParameter*>(parameters[i]);
        ASSERT_NE(parameter, nullptr);
        const float value = 0.25f + 0.05f * static_cast<float>(i);
        parameter->setValue(value);
        AEffect* effect = adapter->getEffect();
        EXPECT_FLOAT_EQ(effect->getParameter(effect, parameter->getParameterIndex()), value) << i;
        EXPECT_FLOAT_EQ(parameter->getValue(), value) << i;
    }
    adapter->releaseResources();
}

// Instances created and destroyed on the message thread, each with its audio and test threads:
// in every other round the previous instance (its threads stopped, as a host stops them) goes
// before the next is made, so the last one to go runs the engine's cleanup of its process-wide
// objects and the next makes them anew; in the others it goes while the next one plays.
TEST_F(ConcurrencyHostStress, InstancesComeAndGoWhileTheOthersThreadsRun) {
    StressPack pack;
    std::unique_ptr<DVKVSTPluginInstance> previous;
    auto destroyPrevious = [&previous] {
        if (previous) {
            previous->releaseResources();
            previous.reset();
        }
    };
    for (int round = 0; round < 6; ++round) {
        if (round % 2 == 0)
            destroyPrevious();
        auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        adapter->prepareToPlay(44100.0, 256);
        const auto parameters = automatable(*adapter);
        {
            BlockRunner audio(*adapter, parameters, 8);
            std::thread test([&] { fuzzFromTheTestThread(parameters, 4, static_cast<unsigned>(round + 10)); });
            destroyPrevious();
            for (int step = 0; step < 16; ++step)
                turnMessageLoop();
            test.join();
            audio.stop();
            EXPECT_TRUE(audio.outputWasFinite());
        }
        previous = std::move(adapter);
    }
    destroyPrevious();
}

} // namespace
