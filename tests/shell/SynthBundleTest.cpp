// The product's VST3 bundle "Zorv Synth" loaded by the test host in process: identity, the
// rendered pitch in both precisions, the engine without a data pack, the host-facing parameters,
// the saved state through the real bundle (restored exactly whatever the host set before, and
// unloaded right after a restore), and a preset loaded inside the plug-in reaching the host's
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "shell/product/ProcessorFactory.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/ThreadNames.h"
#include "tests/support/net/LoopbackHttpServer.h"
#include "tools/testhost/HostSession.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::testhost;
using zorv::test::FactoryPackHome;
using zorv::test::PitchMeter;
using zorv::test::ProductDataHome;
using zorv::test::ProductTestPack;
using zorv::test::synthBundle;
using zorv::test::withComponentState;

RenderScore oneNote(int key, double length) {
    RenderScore score;
    score.addNote({key, 100, 0.0, length, 1});
    return score;
}

RenderSettings settings(bool doublePrecision = false) {
    RenderSettings s;
    s.doublePrecision = doublePrecision;
    s.lengthSeconds = 1.0;
    return s;
}

std::string bytesOf(const juce::MemoryBlock& block) {
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// The component part of the host's saved state (the plug-in's own state container).
juce::MemoryBlock componentState(const juce::MemoryBlock& hostState) {
    juce::MemoryBlock bytes;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (xml != nullptr)
        if (const auto* component = xml->getChildByName("IComponent"))
            bytes.fromBase64Encoding(component->getAllSubText());
    return bytes;
}

TEST(SynthBundle, HasTheProductsIdentity) {
    ProductTestPack pack;
    HostSession session;
    session.load(synthBundle);
    const PluginInfo info = session.info();
    EXPECT_EQ(info.name, "Zorv Synth");
    EXPECT_EQ(info.vendor, "Brannoway");
    EXPECT_EQ(info.version, "1.2.5");
    EXPECT_NE(info.category.find("Instrument"), std::string::npos) << info.category;
    EXPECT_NE(info.category.find("Synth"), std::string::npos) << info.category;
    EXPECT_TRUE(info.isInstrument);
    EXPECT_EQ(info.inputChannels, 0);
    EXPECT_EQ(info.outputChannels, 2);
    EXPECT_TRUE(info.acceptsMidi);
}

TEST(SynthBundlePitch, RendersA4At440HzWithinOneCent) {
    ProductTestPack pack;
    HostSession session;
    session.load(synthBundle);
    const auto result = session.render(oneNote(69, 1.0), settings(false));
    ASSERT_EQ(result.audio.getNumChannels(), 2);
    EXPECT_GT(result.peak(), 0.05);
    const auto measured = PitchMeter(44100.0).measure(zorv::test::window(result.audio, 0, 44100.0, 0.3, 1.0));
    ASSERT_TRUE(measured.valid);
    EXPECT_NEAR(PitchMeter::cents(measured.hz, 440.0), 0.0, 1.0) << measured.hz << " Hz";
}

// The engine's effect processes in single precision only (it does not declare double
// replacing), so the plug-in tells VST3 hosts it takes 32-bit samples, and a host asking for
// double precision is refused with a clear message rather than fed converted audio. The
// double-precision processing path itself is covered with the in-process test instrument.
TEST(SynthBundlePitch, ADoublePrecisionRequestIsRefusedClearly) {
    ProductTestPack pack;
    HostSession session;
    session.load(synthBundle);
    EXPECT_THROW(session.render(oneNote(69, 0.2), settings(true)), std::exception);
    // The instance still renders in single precision afterwards.
    EXPECT_GT(session.render(oneNote(69, 0.5), settings(false)).peak(), 0.05);
}

TEST(SynthBundle, WithoutADataPackItLoadsAsASilentInstrument) {
    ProductDataHome home;
    HostSession session;
    session.load(synthBundle);
    EXPECT_EQ(session.info().name, "Zorv Synth");
    // The product's face stays: its factory parameter list (11 of the 12 are automatable).
    const auto automatable = session.parameters();
    ASSERT_GE(automatable.size(), 11u);
    EXPECT_EQ(automatable[0].name, "Level");
    EXPECT_NE(session.findParameter("Unison Detune"), nullptr);
    EXPECT_NE(session.findParameter("Wavetable"), nullptr);
    EXPECT_EQ(session.render(oneNote(69, 0.3), settings()).peak(), 0.0);
    // It still saves and restores a state.
    const auto state = session.saveState();
    session.restoreState(state);
    EXPECT_EQ(componentState(session.saveState()), componentState(state));
}

TEST(SynthBundle, ShowsTheParametersOfTheDataPackWithTheirTexts) {
    ProductTestPack pack;
    HostSession session;
    session.load(synthBundle);
    const auto automatable = session.parameters();
    ASSERT_GE(automatable.size(), 2u);
    EXPECT_EQ(automatable[0].name, "Level");
    EXPECT_EQ(automatable[1].name, "Pan Switch");
    ASSERT_NE(session.findParameter("Locked"), nullptr);
    EXPECT_FALSE(session.findParameter("Locked")->isAutomatable());

}

// A VST3 host's value change reaches the processor with the next processed block; the text a VST3
// host shows of the value is its decimal text (the engine describes no parameter structure).
TEST(SynthBundle, ShowsTheProductsParameterTexts) {
    ProductTestPack pack;
    HostSession session;
    session.load(synthBundle);
    for (const auto& [value, text] : {std::pair{0.2f, "0.2"}, std::pair{0.9f, "0.9"}}) {
        session.setParameter("Pan Switch", value);
        session.render(oneNote(69, 0.01), settings());
        EXPECT_EQ(session.parameters()[1].text, text) << value;
    }
}

// The state a host saves from an instance whose Level it set to `level`.
juce::MemoryBlock savedWithLevel(float level) {
    HostSession first;
    first.load(synthBundle);
    first.setParameter("Level", level);
    return first.saveState();
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& name) {
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(1024) == name)
            return parameter;
    return nullptr;
}

TEST(SynthBundleState, RestoresIntoANewInstanceAndSavesTheSameChunk) {
    ProductTestPack pack;
    const juce::MemoryBlock saved = savedWithLevel(0.3f);
    const auto component = componentState(saved);
    ASSERT_GT(component.getSize(), 60u);
    EXPECT_EQ(std::string(static_cast<const char*>(component.getData()), 4), "CcnK");
    EXPECT_EQ(std::string(static_cast<const char*>(component.getData()) + 8, 4), "FBCh");

    HostSession second;
    second.load(synthBundle);
    EXPECT_GT(std::abs(second.parameterValue("Level") - 0.3f), 0.01f);
    second.restoreState(saved);
    EXPECT_NEAR(second.parameterValue("Level"), 0.3f, 1e-5f);
    EXPECT_EQ(componentState(second.saveState()), component);
}

TEST(SynthBundleState, APresetChangeSurvives) {
    ProductTestPack pack;
    // The state of an engine that switched to the other preset (the engine in process).
    juce::MemoryBlock octaveState;
    {
        auto adapter = zorv::juce_host::createEngineProcessor(512, 44100.0f);
        ASSERT_NE(adapter, nullptr);
        auto* engine = dynamic_cast<Dvk::EngineVst*>(static_cast<AudioEffect*>(adapter->getEffect()->object));
        engine->loadPresetQueued("Octave.dvkp", engine->getProject()->getExpansion(0), false);
        adapter->getStateInformation(octaveState);
    }
    const std::string secondHarmonicOnly = "\"levels\":[0.0,0.0,1.0,";
    ASSERT_NE(bytesOf(octaveState).find(secondHarmonicOnly), std::string::npos);

    HostSession session;
    session.load(synthBundle);
    EXPECT_EQ(bytesOf(componentState(session.saveState())).find(secondHarmonicOnly), std::string::npos);
    session.restoreState(withComponentState(session.saveState(), octaveState));
    EXPECT_NE(bytesOf(componentState(session.saveState())).find(secondHarmonicOnly), std::string::npos);
}

TEST(SynthBundleState, DamagedStatesLeaveThePreviousStateInPlace) {
    ProductTestPack pack;
    HostSession session;
    session.load(synthBundle);
    session.setParameter("Level", 0.4f);
    const auto before = session.saveState();
    const auto component = componentState(before);

    juce::MemoryBlock garbage(component.getSize(), true);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = static_cast<char>((i * 37 + 11) & 0xff);
    juce::MemoryBlock truncated(component.getData(), component.getSize() / 2);
    juce::MemoryBlock damagedChunk(component);
    // The container's header stays whole; the engine's text inside it is cut short of its end.
    for (size_t i = component.getSize() - 8; i < component.getSize(); ++i)
        damagedChunk[i] = '\0';
    juce::MemoryBlock header(component.getData(), 8);

    for (const auto* bytes : {&garbage, &truncated, &damagedChunk, &header}) {
        session.restoreState(withComponentState(before, *bytes));
        EXPECT_TRUE(session.isLoaded());
        EXPECT_NEAR(session.parameterValue("Level"), 0.4f, 1e-5f);
        EXPECT_EQ(componentState(session.saveState()), component);
    }
}

// A host that sets parameters and then restores a saved state (a revert, a project switch, a
// validator's state check) gets exactly the state back: every host parameter and the next saved
// state, every time. The host's changes reach the plug-in just before each restore (JUCE's host
// hands them to the edit controller as the restore begins), while the plug-in's message thread
// goes on with its own work on the effect.
TEST(SynthBundleState, EveryRestoreAfterAHostChangeIsExact) {
    FactoryPackHome home;
    HostSession session;
    session.load(synthBundle);
    const auto automatable = session.parameters();
    ASSERT_GE(automatable.size(), 12u);
    std::mt19937 random(75);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const char* name : {"Level", "Fine Tune", "Cutoff", "Attack"})
        session.setParameter(name, unit(random));
    const auto saved = session.saveState();
    const auto savedComponent = componentState(saved);
    std::vector<float> savedValues;
    for (const auto& p : session.parameters())
        savedValues.push_back(p.value);

    constexpr int kRounds = 1000;
    int inexact = 0;
    for (int round = 0; round < kRounds && inexact < 5; ++round) {
        for (const char* name : {"Level", "Fine Tune", "Cutoff", "Attack"})
            session.setParameter(name, unit(random));
        session.restoreState(saved);
        const auto now = session.parameters();
        bool exact = now.size() == savedValues.size() && componentState(session.saveState()) == savedComponent;
        for (size_t i = 0; exact && i < now.size(); ++i)
            exact = std::abs(now[i].value - savedValues[i]) <= 1e-6f;
        if (!exact) {
            ++inexact;
            ADD_FAILURE() << "round " << round << ": the restore kept a value the host set before it";
        }
    }
}

// A preset loaded inside the plug-in (here by a script of the pack, as the editor's preset
// browser does) reaches the host as a values-changed notice: the new values, no gesture. JUCE's
// hosting offers the controller no run loop (only an editor's frame has one), so the notice
// comes from the plug-in's message thread, or at the host's next action on its UI thread (here
// showing the level's text) when that comes first.
TEST(SynthBundleState, APresetLoadedInsideThePlugInReachesTheHostsValues) {
    ProductTestPack pack;
    pack.writeQuietPresetLoadedByAScript();

    HostSession session;
    session.load(synthBundle);
    auto* level = session.findParameter("Level");
    ASSERT_NE(level, nullptr);
    ASSERT_GT(std::abs(level->getValue() - 0.2f), 0.05f);

    // What the host hears of Level, from whichever thread the plug-in tells it on.
    struct Heard final : juce::AudioProcessorParameter::Listener {
        void parameterValueChanged(int, float value) override {
            const std::lock_guard<std::mutex> lock(mutex);
            events.push_back("value " + juce::String(value, 3).toStdString());
        }
        void parameterGestureChanged(int, bool starting) override {
            const std::lock_guard<std::mutex> lock(mutex);
            events.push_back(starting ? "begin" : "end");
        }
        std::vector<std::string> taken() {
            const std::lock_guard<std::mutex> lock(mutex);
            return events;
        }
        std::mutex mutex;
        std::vector<std::string> events;
    } heard;
    level->addListener(&heard);
    // Active, the host switches Pan Switch on; the script's load runs on the plug-in's message
    // thread and the host is told when it is done.
    session.prepare(settings());
    session.setParameter("Pan Switch", 1.0f);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::abs(level->getValue() - 0.2f) > 1e-6f && std::chrono::steady_clock::now() < deadline) {
        level->getText(level->getValue(), 64);
        HostSession::pumpMessages(5);
    }
    session.release();
    level->removeListener(&heard);

    EXPECT_NEAR(level->getValue(), 0.2f, 1e-6f) << "the host still shows the level before the preset";
    // The change came as a value, without a gesture.
    const auto events = heard.taken();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "value 0.200");
    EXPECT_EQ(std::count(events.begin(), events.end(), "begin"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 0);
    // Every value the host shows is the engine's: restoring the plug-in's own saved state (which
    // the host then reads back from the plug-in) changes none of them.
    std::vector<float> shown;
    for (const auto& p : session.parameters())
        shown.push_back(p.value);
    session.restoreState(session.saveState());
    const auto after = session.parameters();
    ASSERT_EQ(after.size(), shown.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i].value, shown[i], 1e-6f) << after[i].name;
}

// A host unloading the plug-in right after a state load (a validator's state test, a session
// closed while loading), a hundred times through JUCE's hosting, with the host's message loop
// running between cycles. The plug-in tells the host of a restore (here from its own message
// thread: JUCE's hosting offers the controller no run loop) never after the host terminated it,
// so the host never handles a notice for an instance it has freed (such a late notice crashed
// JUCE hosts while unloading).
TEST(SynthBundleState, UnloadingRightAfterAStateLoadCrashesNothing) {
    ProductTestPack pack;
    const juce::MemoryBlock saved = savedWithLevel(0.3f);
    // JUCE's hosting, as a host that found the plug-in once creates each instance.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, juce::File(synthBundle).getFullPathName());
    ASSERT_FALSE(found.isEmpty());
    for (int cycle = 0; cycle < 100; ++cycle) {
        juce::String error;
        auto instance = format.createInstanceFromDescription(*found.getFirst(), 44100.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
        instance->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        if (cycle % 4 == 0) {
            auto* level = findParameter(*instance, "Level");
            ASSERT_NE(level, nullptr);
            EXPECT_NEAR(level->getValue(), 0.3f, 1e-5f) << "cycle " << cycle;
        }
        instance.reset();
        // The host's loop runs on: whatever the plug-in left for it must not reach a freed
        // instance.
        HostSession::pumpMessages(cycle % 2);
    }
    HostSession::pumpMessages(20);
}

// Usage reports stay off without the user's settings file, and a file naming a plain-http
// server is refused: only the tests' hook of the in-process factory allows that, and nothing in
// the product sets it.
TEST(SynthBundleAnalytics, NoReportsWithoutTheFileNorToPlainHttp) {
    LoopbackHttpServer server([](const std::string&, const std::string&) { return HttpReply::with(204); });
    for (const bool withFile : {false, true}) {
        ProductDataHome home;
        if (withFile) {
            std::filesystem::create_directories(home.dataFolder());
            std::ofstream(home.dataFolder() + "/analytics.json")
                << R"({"enabled": true, "endpoint": ")" << server.url("/capture") << R"(", "apiKey": "k"})";
        }
        HostSession session;
        session.load(synthBundle);
        EXPECT_FALSE(hasThreadNamed("reporting")) << withFile;
    }
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
