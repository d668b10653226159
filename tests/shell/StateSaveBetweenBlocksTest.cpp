// The in-process host saves the factory instrument's state the way hosts do: right after setting
// parameters and before any block follows, with processing never started, between blocks of a
// playing instance, and after processing stopped. Every value the host set and the instance shows
// is in the state: a new instance given that state shows the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "shell/product/ProcessorFactory.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellDisplayTest.h"

namespace {

using namespace zorv::juce_host;
using zorv::test::engineOf;
using zorv::test::FactoryPackHome;

enum class Moment { NeverPrepared, BetweenBlocks, AfterRelease, FromAnotherThread };

struct SaveCase {
    const char* name;
    Moment moment;
};

class StateSaveBetweenBlocks : public ::testing::TestWithParam<SaveCase> {};

void play(DVKVSTPluginInstance& adapter, int blocks) {
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    for (int i = 0; i < blocks; ++i) {
        buffer.clear();
        adapter.processBlock(buffer, midi);
        midi.clear();
    }
}

// A value the parameter can hold: a stepped one (a choice, a switch, a synced time) on one of its
// steps, as a host that shows the steps sends it.
float onAStep(const juce::AudioProcessorParameter& parameter, float value) {
    const int steps = parameter.getNumSteps();
    if (steps < 2 || steps > 1000)
        return value;
    return std::round(value * static_cast<float>(steps - 1)) / static_cast<float>(steps - 1);
}

TEST_P(StateSaveBetweenBlocks, TheStateHoldsEveryValueSetJustBefore) {
    const SaveCase& c = GetParam();
    FactoryPackHome home;
    auto source = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(source, nullptr);
    if (c.moment != Moment::NeverPrepared) {
        source->prepareToPlay(48000.0, 256);
        play(*source, 20);
    }
    if (c.moment == Moment::AfterRelease)
        source->releaseResources();

    const int count = source->getEffect()->numParams;
    ASSERT_GT(count, 10);
    std::mt19937 random(161);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto randomise = [&] {
            for (int i = 0; i < count; ++i)
                if (auto* p = source->getVstParameter(i); p != nullptr && p->isAutomatable())
                    p->setValue(onAStep(*p, unit(random)));
        };
        if (c.moment == Moment::FromAnotherThread)
            std::thread(randomise).join();
        else
            randomise();
        std::vector<float> shown(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            shown[static_cast<size_t>(i)] = source->getVstParameter(i)->getValue();
        juce::MemoryBlock state;
        source->getStateInformation(state);

        auto restored = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(restored, nullptr);
        restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        int lost = 0;
        for (int i = 0; i < count; ++i) {
            const float back = restored->getVstParameter(i)->getValue();
            if (std::abs(back - shown[static_cast<size_t>(i)]) > 1e-6f) {
                ++lost;
                ADD_FAILURE() << source->getVstParameter(i)->getName(64) << ": shown " << shown[static_cast<size_t>(i)]
                              << ", restored " << back;
            }
        }
        EXPECT_EQ(lost, 0) << "of " << count;
        if (c.moment == Moment::BetweenBlocks)
            play(*source, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, StateSaveBetweenBlocks,
                         ::testing::Values(SaveCase{"NeverPrepared", Moment::NeverPrepared},
                                           SaveCase{"BetweenBlocks", Moment::BetweenBlocks},
                                           SaveCase{"AfterRelease", Moment::AfterRelease},
                                           SaveCase{"FromAnotherThread", Moment::FromAnotherThread}),
                         [](const auto& info) { return std::string(info.param.name); });

// Factory presets of every kind, playing: the state saved right after the host set every parameter is the
// one saved after a block more, byte for byte (no value waits for a block or a control tick to
// reach what the state is written from).
TEST(StateSaveBetweenBlocks, EveryPresetSavesWhatTheNextBlockWouldSave) {
    FactoryPackHome home;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    Dvk::EngineVst* engine = engineOf(*adapter);
    ASSERT_NE(engine, nullptr);
    adapter->prepareToPlay(48000.0, 256);
    // Presets of every kind of sound: the initial one, pads, plucks, keys, basses, leads, organs.
    const std::vector<std::string> presets = {"Init.dvkp",         "Evolving Pad.dvkp", "Nylon Pluck.dvkp",
                                              "Glass Keys.dvkp",   "Acid Bass.dvkp",    "Airy Pad.dvkp",
                                              "Echo Pluck.dvkp",   "Bell Keys.dvkp",    "Rock Organ.dvkp",
                                              "Squelch Lead.dvkp", "Shape Morph.dvkp",  "Choir Hall.dvkp"};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const std::string& preset : presets) {
        SCOPED_TRACE(preset);
        engine->loadPresetQueued(preset, engine->getProject()->getExpansion(0), false);
        play(*adapter, 4);
        for (int i = 0; i < adapter->getEffect()->numParams; ++i)
            if (auto* p = adapter->getVstParameter(i); p != nullptr && p->isAutomatable())
                p->setValue(onAStep(*p, unit(random)));
        juce::MemoryBlock rightAfter, afterABlock;
        adapter->getStateInformation(rightAfter);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer none;
        adapter->processBlock(buffer, none);
        adapter->getStateInformation(afterABlock);
        EXPECT_TRUE(rightAfter == afterABlock);
    }
}

} // namespace
