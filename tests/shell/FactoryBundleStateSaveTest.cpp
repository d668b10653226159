// The installed bundle with the factory pack in JUCE's VST3 hosting, saved the way hosts save: right
// after values were set and before any block follows, with processing never started, between
// the blocks of a playing instance (automated from the host's audio thread), after processing
// stopped; values set on the host's message thread or on another thread (pluginval's test thread,
// whose values JUCE's hosting hands to the edit controller just before it saves). Every value the
// host set is in the state. Then pluginval's state-restoration check repeated (also in fresh
// instances unloaded at once, as pluginval runs it), a change made just before a preset load that
// must not override the loaded preset, and values set twice before a load, with the host's audio
// thread sending blocks all the time or only now and then (starved).
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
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

// Work run on JUCE's message thread (this test's main thread, which pumps meanwhile) from the
// thread that asks for it, as pluginval's test thread asks for its state calls.
template <typename Work>
void onMessageThread(Work&& work) {
    juce::WaitableEvent done;
    juce::MessageManager::callAsync([&] {
        work();
        done.signal();
    });
    done.wait();
}

// Runs `test` on a thread of its own while this thread runs JUCE's message loop (pluginval's
// threads: its tests on one, the message loop on the main thread).
template <typename Test>
void onTestThread(Test&& test) {
    std::atomic<bool> finished{false};
    std::thread thread([&] {
        test();
        finished = true;
    });
    while (!finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    thread.join();
}

// pluginval's state restoration as it runs it, in a fresh instance each time, right after its
// automation check ran a block, and the instance unloaded at once: values randomised on its test
// thread, the state saved and restored on the message thread with values randomised again in
// between; every value read back is the saved one. A notice the plug-in sends a host that defers
// it makes the host read the controller's values back as its own, and loses the values it had
// not handed over yet; a host that unloads before it runs the deferred call reads freed memory.
TEST(FactoryBundleStateSave, RestorationInFreshInstancesRightAfterAutomation) {
    FactoryPackHome home;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int repeat = 0; repeat < 40; ++repeat) {
        SCOPED_TRACE("repeat " + std::to_string(repeat));
        HostSession session;
        session.load(synthBundle);
        prepare(session);
        const auto parameters = savedParameters(session);
        std::vector<std::string> lost;
        onTestThread([&] {
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            for (int k = 0; k < 3; ++k)
                parameters[random() % parameters.size()]->setValueNotifyingHost(unit(random));
            buffer.clear();
            session.plugin()->processBlock(buffer, midi);
            juce::MemoryBlock state;
            onMessageThread([&] { session.plugin()->getStateInformation(state); });
            std::vector<float> saved;
            for (auto* p : parameters)
                saved.push_back(p->getValue());
            for (auto* p : parameters)
                p->setValueNotifyingHost(onAStep(*p, unit(random)));
            onMessageThread([&] { session.plugin()->setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
            lost = differing(parameters, saved);
        });
        ASSERT_TRUE(lost.empty()) << lost.size() << " not restored, the first: " << lost.front();
    }
}

// Blocks on the host's audio thread, sent all the time or only when the test lets one go (an
// audio thread starved by a loaded machine).
class AudioThread {
public:
    AudioThread(HostSession& session, bool starved) : session(session), starved(starved) {
        thread = std::thread([this] { run(); });
    }
    ~AudioThread() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    // A starved thread sends `blocks` more blocks when it next gets to run.
    void allow(int blocks) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            allowed += blocks;
        }
        wake.notify_all();
    }

private:
    void run() {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        for (;;) {
            if (starved) {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || allowed > 0; });
                if (stopping)
                    return;
                --allowed;
            } else {
                const std::lock_guard<std::mutex> lock(mutex);
                if (stopping)
                    return;
            }
            buffer.clear();
            session.plugin()->processBlock(buffer, midi);
        }
    }

    HostSession& session;
    const bool starved;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    int allowed = 0;
    bool stopping = false;
};

// The same parameters set twice on another thread, a while apart, then a preset loaded: after the
// load every parameter reads the preset's value in the host and in the engine (the state it
// saves, restored into a new instance), whatever came between; then a value set after the load
// wins over it. With blocks flowing all the time, and with an audio thread that sends a block
// only now and then (before, between, during and after the changes and the load).
TEST(FactoryBundleStateSave, ValuesSetTwiceBeforeALoadDoNotOutliveIt) {
    FactoryPackHome home;
    for (const bool starved : {false, true}) {
        SCOPED_TRACE(starved ? "starved audio thread" : "blocks all the time");
        HostSession session;
        session.load(synthBundle);
        prepare(session);
        auto parameters = savedParameters(session);
        parameters.resize(6);
        std::mt19937 random(starved ? 3 : 5);
        const std::vector<float> presetValues = randomise(parameters, random, false);
        playOnAudioThread(session, 2);
        const juce::MemoryBlock preset = session.saveState();
        AudioThread audio(session, starved);
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            randomise(parameters, random, true);
            audio.allow(round % 3);
            HostSession::pumpMessages(20); // the host's timers hand its values to the controller
            randomise(parameters, random, true);
            audio.allow(round % 2);
            HostSession::pumpMessages(round % 4 * 5);
            session.restoreState(preset);
            audio.allow(1);
            HostSession::pumpMessages(5);
            const auto lost = differing(parameters, presetValues);
            EXPECT_TRUE(lost.empty()) << "the host's values: " << lost.size() << " not the preset's, the first: "
                                      << lost.front();
            HostSession check;
            check.load(synthBundle);
            check.restoreState(session.saveState());
            auto checked = savedParameters(check);
            checked.resize(parameters.size());
            const auto engineLost = differing(checked, presetValues);
            EXPECT_TRUE(engineLost.empty()) << "the engine's values: the first not the preset's: " << engineLost.front();
        }
        parameters.front()->setValueNotifyingHost(0.125f);
        audio.allow(1);
        HostSession check;
        check.load(synthBundle);
        check.restoreState(session.saveState());
        EXPECT_NEAR(savedParameters(check).front()->getValue(), 0.125f, 1e-6f) << "a value set after the load";
    }
}

} // namespace
