// The installed bundle with the factory pack in JUCE's VST3 hosting, saved the way hosts save: right
// after values were set and before any block follows, with processing never started, between
// the blocks of a playing instance (automated from the host's audio thread), after processing
// stopped; values set on the host's message thread or on another thread (pluginval's test thread,
// whose values JUCE's hosting hands to the edit controller just before it saves). Every value the
// host set is in the state. Then pluginval's state-restoration check repeated, and a change made
// just before a preset load that must not override the loaded preset.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/ProductTestPack.h"
#include "tools/testhost/HostSession.h"

namespace {

using zorv::test::FactoryPackHome;
using zorv::test::synthBundle;
using zorv::testhost::HostSession;
using zorv::testhost::RenderSettings;

constexpr int kBlock = 256;

// The parameters whose values the state holds: the engine's (not the bypass, nor the wrapper's
// emulated MIDI controllers), those a host may automate.
std::vector<juce::AudioProcessorParameter*> savedParameters(HostSession& session) {
    std::vector<juce::AudioProcessorParameter*> list;
    for (auto* p : session.plugin()->getParameters())
        if (p != session.plugin()->getBypassParameter() && p->isAutomatable() && !p->getName(64).startsWith("MIDI CC"))
            list.push_back(p);
    return list;
}

// A value the parameter can hold: a stepped one on one of its steps, as a host that shows the
// steps sends it.
float onAStep(const juce::AudioProcessorParameter& parameter, float value) {
    const int steps = parameter.getNumSteps();
    if (steps < 2 || steps > 1000)
        return value;
    return std::round(value * static_cast<float>(steps - 1)) / static_cast<float>(steps - 1);
}

// Blocks on a thread of their own, as the host's audio thread sends them; `automated` is set on
// that thread first (automation), when given.
void playOnAudioThread(HostSession& session, int blocks, juce::AudioProcessorParameter* automated = nullptr,
                       float value = 0.0f) {
    std::thread audio([&] {
        if (automated != nullptr)
            automated->setValueNotifyingHost(value);
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i) {
            buffer.clear();
            session.plugin()->processBlock(buffer, midi);
        }
    });
    audio.join();
}

void prepare(HostSession& session) {
    RenderSettings settings;
    settings.sampleRate = 48000.0;
    settings.blockSize = kBlock;
    session.prepare(settings);
}

// Each saved parameter set to a random value, on this thread or on another one.
std::vector<float> randomise(const std::vector<juce::AudioProcessorParameter*>& parameters, std::mt19937& random,
                             bool onAnotherThread) {
    std::vector<float> values;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* p : parameters)
        values.push_back(onAStep(*p, unit(random)));
    const auto set = [&] {
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i]->setValueNotifyingHost(values[i]);
    };
    if (onAnotherThread)
        std::thread(set).join();
    else
        set();
    return values;
}

// The parameters whose value differs from `expected`, by name.
std::vector<std::string> differing(const std::vector<juce::AudioProcessorParameter*>& parameters,
                                   const std::vector<float>& expected) {
    std::vector<std::string> names;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (std::abs(parameters[i]->getValue() - expected[i]) > 1e-6f)
            names.push_back(parameters[i]->getName(64).toStdString() + " (expected " + std::to_string(expected[i]) +
                            ", got " + std::to_string(parameters[i]->getValue()) + ")");
    return names;
}

enum class Moment { NeverPrepared, BetweenBlocks, AfterAutomation, AfterRelease };

struct SaveCase {
    const char* name;
    Moment moment;
    bool fromAnotherThread;
};

class FactoryBundleStateSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(FactoryBundleStateSave, EveryValueSetIsInTheStateSavedRightAfter) {
    const SaveCase& c = GetParam();
    FactoryPackHome home;
    HostSession source;
    source.load(synthBundle);
    const auto parameters = savedParameters(source);
    ASSERT_GT(parameters.size(), 10u);
    if (c.moment != Moment::NeverPrepared) {
        prepare(source);
        playOnAudioThread(source, 8);
    }
    if (c.moment == Moment::AfterAutomation)
        playOnAudioThread(source, 2, parameters.front(), 0.9f);
    if (c.moment == Moment::AfterRelease)
        source.release();

    HostSession target;
    target.load(synthBundle);
    const auto restoredParameters = savedParameters(target);
    ASSERT_EQ(restoredParameters.size(), parameters.size());
    std::mt19937 random(161);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<float> set = randomise(parameters, random, c.fromAnotherThread);
        HostSession::pumpMessages(30); // the host's timers run
        const juce::MemoryBlock state = source.saveState();
        target.restoreState(state);
        const auto lost = differing(restoredParameters, set);
        EXPECT_TRUE(lost.empty()) << lost.size() << " of " << set.size() << " lost, the first: " << lost.front();
        if (c.moment == Moment::BetweenBlocks || c.moment == Moment::AfterAutomation)
            playOnAudioThread(source, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, FactoryBundleStateSave,
                         ::testing::Values(SaveCase{"NeverPrepared", Moment::NeverPrepared, false},
                                           SaveCase{"BetweenBlocks", Moment::BetweenBlocks, false},
                                           SaveCase{"AfterAutomation", Moment::AfterAutomation, false},
                                           SaveCase{"AfterAutomationFromAnotherThread", Moment::AfterAutomation, true},
                                           SaveCase{"AfterRelease", Moment::AfterRelease, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// pluginval's state restoration, repeated after its automation check has run blocks: randomise,
// save, randomise again, restore, compare every parameter with the saved values. The values come
// from its test thread.
TEST(FactoryBundleStateSave, RandomiseSaveRandomiseRestoreRepeated) {
    FactoryPackHome home;
    HostSession session;
    session.load(synthBundle);
    prepare(session);
    const auto parameters = savedParameters(session);
    std::mt19937 random(1);
    for (int repeat = 0; repeat < 30; ++repeat) {
        SCOPED_TRACE("repeat " + std::to_string(repeat));
        playOnAudioThread(session, 2, parameters[static_cast<size_t>(repeat) % parameters.size()], 0.5f);
        const std::vector<float> saved = randomise(parameters, random, true);
        const juce::MemoryBlock state = session.saveState();
        randomise(parameters, random, true);
        session.restoreState(state);
        const auto lost = differing(parameters, saved);
        ASSERT_TRUE(lost.empty()) << lost.size() << " of " << saved.size()
                                  << " not restored, the first: " << lost.front();
    }
}

// A value set on the host's message thread just before it loads a preset, while its audio thread
// keeps sending blocks (which take the host's queued values, perhaps while the load runs): the
// loaded preset's value holds afterwards.
TEST(FactoryBundleStateSave, AChangeJustBeforeALoadDoesNotOverrideThePreset) {
    FactoryPackHome home;
    HostSession session;
    session.load(synthBundle);
    prepare(session);
    juce::AudioProcessorParameter* level = savedParameters(session).front();
    level->setValueNotifyingHost(0.25f);
    playOnAudioThread(session, 2);
    const juce::MemoryBlock preset = session.saveState();

    std::atomic<bool> playing{true};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        while (playing.load()) {
            buffer.clear();
            session.plugin()->processBlock(buffer, midi);
        }
    });
    int overridden = 0;
    for (int round = 0; round < 20; ++round) {
        level->setValueNotifyingHost(0.75f + 0.01f * static_cast<float>(round));
        session.restoreState(preset);
        HostSession::pumpMessages(2);
        // The state the instance saves now is the preset's (the values the blocks carry since are
        // the loaded ones).
        if (session.saveState() != preset)
            ++overridden;
    }
    playing = false;
    audio.join();
    EXPECT_EQ(overridden, 0) << "of 20 loads";
    EXPECT_NEAR(level->getValue(), 0.25f, 1e-6f) << "the host's value";
    HostSession check;
    check.load(synthBundle);
    check.restoreState(session.saveState());
    EXPECT_NEAR(savedParameters(check).front()->getValue(), 0.25f, 1e-6f) << "the engine's value";
}

} // namespace
