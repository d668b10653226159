// The factory pack's host parameters as a VST3 host sees them through the installed bundle: the
// text of each at 0, 0.25, 0.5 and 1 is its target module's own text of the mapped value (with
// the parameter's unit), typing that text back returns to the value, texts are not cut to the
// VST 2.4 convention's 8 bytes, and each parameter's default is its value in a new instance
// (the initial preset). Choices, switches and integer ranges have their step counts.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/ParameterApplier.h"
#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "shell/product/ProcessorFactory.h"
#include "tests/shell/ProductTestPack.h"
#include "tools/testhost/HostSession.h"

namespace {

using namespace zorv::testhost;
using zorv::test::FactoryPackHome;
using zorv::test::synthBundle;

constexpr float kValues[] = {0.0f, 0.25f, 0.5f, 1.0f};

// What the engine in process says of each factory parameter: name, value in a new instance,
// and the target module's own text of each value of kValues.
struct Expected {
    std::string name;
    float initial = 0.0f;
    std::vector<std::string> texts;
    std::string initialText; // the text of `initial`
    bool stepped = false;    // fewer than 50 texts over 101 values (a choice, not a range)
};

std::vector<Expected> expectedFromTheEngine() {
    auto adapter = zorv::juce_host::createEngineProcessor(zorv::juce_host::kFactoryBlockSize,
                                                          zorv::juce_host::kFactorySampleRate);
    if (adapter == nullptr)
        return {};
    auto* engine = dynamic_cast<Dvk::EngineVst*>(static_cast<AudioEffect*>(adapter->getEffect()->object));
    Dvk::DvkInstrument* instrument = engine != nullptr ? engine->getInstrument() : nullptr;
    if (instrument == nullptr || engine->getProject() == nullptr)
        return {};
    const Dvk::ParametersDefinition& definition = engine->getProject()->getParametersDefinition();
    std::vector<Expected> expected;
    for (int32_t i = 0; i < definition.getNumParameters(); ++i) {
        const Dvk::ParametersDefinition::Parameter* parameter = definition.getParameter(i);
        Expected e;
        e.name = definition.getParameterName(i);
        e.initial = engine->getParameter(i);
        if (parameter != nullptr && !parameter->targets.empty()) {
            const auto& target = parameter->targets.front();
            auto* module = dynamic_cast<Dvk::DvkPlugin*>(instrument->getModuleRegistry().find(target.uid));
            // A host shows the module's text without the blank a unitless library type ends
            // its text with ("16 " shows as "16"); a stepped parameter shows the step a VST3
            // host counts the value as (LFO Sync at 0.5 is on, Filter Type at 0.25 the first).
            const int32_t steps = engine->getParameterStepCount(i);
            auto text = [&](float v) {
                if (module == nullptr)
                    return std::string("(no module " + target.uid + ")");
                const float step = Dvk::ParameterApplier::onStep(v, steps);
                std::string shown =
                    module->getParameterDisplay(target.parameter, Dvk::ParameterApplier::mapToModule(target, step)) +
                    parameter->unit;
                while (!shown.empty() && shown.back() == ' ')
                    shown.pop_back();
                return shown;
            };
            for (float v : kValues)
                e.texts.push_back(text(v));
            e.initialText = text(e.initial);
            std::set<std::string> distinct;
            for (int k = 0; k <= 100; ++k)
                distinct.insert(text(static_cast<float>(k) / 100.0f));
            e.stepped = distinct.size() < 50;
        }
        expected.push_back(std::move(e));
    }
    return expected;
}

juce::AudioProcessorParameter* hostParameter(const HostSession& session, const std::string& name) {
    for (auto* p : session.plugin()->getParameters())
        if (p->getName(1024).toStdString() == name)
            return p;
    return nullptr;
}

TEST(FactoryBundleParameters, TextsAreTheTargetModulesOwnAndReadBack) {
    FactoryPackHome home;
    const std::vector<Expected> expected = expectedFromTheEngine();
    ASSERT_GE(expected.size(), 12u) << "the factory pack's parameters";
    HostSession session;
    session.load(synthBundle);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        juce::AudioProcessorParameter* p = hostParameter(session, e.name);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(e.texts.size(), std::size(kValues));
        for (size_t k = 0; k < std::size(kValues); ++k) {
            const float v = kValues[k];
            const std::string text = p->getText(v, 1024).toStdString();
            EXPECT_EQ(text, e.texts[k]) << "at " << v;
            // Typed back, the text stands for the value again: the same text, and the value
            // itself to the text's resolution (a stepped parameter such as the wavetable choice
            // gives a value of the same step).
            const float back = p->getValueForText(juce::String(text));
            EXPECT_EQ(p->getText(back, 1024).toStdString(), text) << "at " << v << ", read back as " << back;
            // The value comes back to the text's resolution: within 0.01 of v, or, where the
            // text is coarser (a time shown to a tenth of a second), among the values that show
            // the same text.
            if (!e.stepped) {
                float low = v, high = v;
                while (low > 0.0f && p->getText(low - 0.001f, 1024).toStdString() == text)
                    low -= 0.001f;
                while (high < 1.0f && p->getText(high + 0.001f, 1024).toStdString() == text)
                    high += 0.001f;
                EXPECT_GE(back, std::min(v - 0.01f, low - 0.002f)) << "text " << text;
                EXPECT_LE(back, std::max(v + 0.01f, high + 0.002f)) << "text " << text;
            }
        }
    }
    // Showing texts changed nothing.
    for (const Expected& e : expected)
        EXPECT_NEAR(session.parameterValue(e.name), e.initial, 1e-6f) << e.name;
}

// The VST 2.4 convention's 8 bytes belong to foreign hosts: a VST3 host gets whole texts.
TEST(FactoryBundleParameters, TextsAreNotCutToEightBytes) {
    FactoryPackHome home;
    const std::vector<Expected> expected = expectedFromTheEngine();
    ASSERT_GE(expected.size(), 12u);
    HostSession session;
    session.load(synthBundle);
    for (const Expected& e : expected) {
        // Names too: "Unison Detune" has 13 characters.
        const juce::AudioProcessorParameter* p = hostParameter(session, e.name);
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_EQ(p->getCurrentValueAsText().toStdString(), e.initialText) << e.name;
        if (e.name == "Additive Level") {
            EXPECT_EQ(e.initialText, "-4.5 dB");
        }
        if (e.name == "Wavetable") {
            EXPECT_GT(e.initialText.size(), 7u) << "the wavetable's whole name: " << e.initialText;
        }
    }
}

TEST(FactoryBundleParameters, DefaultsAreTheValuesOfANewInstance) {
    FactoryPackHome home;
    const std::vector<Expected> expected = expectedFromTheEngine();
    ASSERT_GE(expected.size(), 12u);
    HostSession session;
    session.load(synthBundle);
    int nonZero = 0;
    for (const Expected& e : expected) {
        juce::AudioProcessorParameter* p = hostParameter(session, e.name);
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_NEAR(p->getDefaultValue(), e.initial, 1e-6f) << e.name;
        EXPECT_NEAR(p->getDefaultValue(), p->getValue(), 1e-6f) << e.name;
        nonZero += e.initial != 0.0f ? 1 : 0;
    }
    EXPECT_GE(nonZero, 5) << "the initial preset sets most parameters away from 0";
    // The initial preset plays its layer at full level (its one note peaks in the factory
    // presets' window) and centred.
    EXPECT_NEAR(hostParameter(session, "Level")->getDefaultValue(), 1.0f, 1e-6f);
    EXPECT_NEAR(hostParameter(session, "Pan")->getDefaultValue(), 0.5f, 1e-6f);
    // Its velocity follows the key fully: the default a host is told, and the "100 %" the front
    // panel's golden pictures show on the Velocity knob of a new instance.
    juce::AudioProcessorParameter* velocity = hostParameter(session, "Velocity");
    ASSERT_NE(velocity, nullptr);
    EXPECT_NEAR(velocity->getDefaultValue(), 1.0f, 1e-6f);
    EXPECT_EQ(velocity->getText(velocity->getDefaultValue(), 64), "100 %");
    // A host's "reset to default" after a change returns to the new instance's sound.
    session.setParameter("Level", 0.1f);
    session.setParameter("Level", hostParameter(session, "Level")->getDefaultValue());
    EXPECT_NEAR(session.parameterValue("Level"), 1.0f, 1e-6f);
}

// A host shows a choice as a list and a switch as a switch: each host parameter has the step
// count of the module parameter it drives, and each step shows one of its values; continuous
// parameters stay continuous and the bypass stays a switch.
TEST(FactoryBundleParameters, ChoicesAndSwitchesHaveTheirStepCounts) {
    FactoryPackHome home;
    const std::vector<Expected> expected = expectedFromTheEngine();
    ASSERT_GE(expected.size(), 12u);
    HostSession session;
    session.load(synthBundle);
    // The wavetable choice has one step per wavetable of the pack: its distinct texts.
    size_t wavetables = 0;
    {
        juce::AudioProcessorParameter* wavetable = hostParameter(session, "Wavetable");
        ASSERT_NE(wavetable, nullptr);
        std::set<std::string> names;
        for (int k = 0; k <= 1000; ++k)
            names.insert(wavetable->getText(static_cast<float>(k) / 1000.0f, 1024).toStdString());
        wavetables = names.size();
    }
    ASSERT_GE(wavetables, 2u);
    const struct {
        const char* name;
        int steps;                      // 0: continuous
        std::vector<std::string> texts; // the text of each step (when listed)
    } cases[] = {
        {"Filter Type", 3, {"LP", "HP", "BP"}},
        {"LFO Sync", 2, {"OFF", "ON"}},
        {"Sub Octave", 4, {"0", "-1", "-2", "-3"}},
        {"Wavetable", static_cast<int>(wavetables), {}},
        {"Level", 0, {}},
        {"Cutoff", 0, {}},
        {"Attack", 0, {}},
        {"Wave Position", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        juce::AudioProcessorParameter* p = hostParameter(session, c.name);
        ASSERT_NE(p, nullptr);
        if (c.steps == 0) {
            EXPECT_FALSE(p->isDiscrete());
            continue;
        }
        EXPECT_TRUE(p->isDiscrete());
        ASSERT_EQ(p->getNumSteps(), c.steps);
        std::set<std::string> shown;
        for (int k = 0; k < c.steps; ++k) {
            const std::string text =
                p->getText(static_cast<float>(k) / static_cast<float>(c.steps - 1), 1024).toStdString();
            shown.insert(text);
            if (!c.texts.empty()) {
                EXPECT_EQ(text, c.texts[static_cast<size_t>(k)]) << "step " << k;
            }
        }
        EXPECT_EQ(shown.size(), static_cast<size_t>(c.steps)) << "each step shows its own value";
    }
    // Every parameter the engine shows in a few texts only is stepped for the host too.
    for (const Expected& e : expected)
        if (e.stepped) {
            EXPECT_TRUE(hostParameter(session, e.name)->isDiscrete()) << e.name;
        }
    juce::AudioProcessorParameter* bypass = hostParameter(session, "Bypass");
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getNumSteps(), 2);
    EXPECT_TRUE(bypass->isDiscrete());
}

} // namespace
