// The factory pack's host parameters as a VST3 host sees them through the installed bundle. The
// engine describes no parameter structure, so each is continuous with the default 0, the text of
// a value is its decimal text and a typed text is read as its number; the in-process host's text
// of the current value is the target module's own, whole (not cut to the VST 2.4 convention's 8
// bytes).
#include <gtest/gtest.h>

#include <cmath>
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
// and the target module's own text of that value.
struct Expected {
    std::string name;
    float initial = 0.0f;
    std::string initialText;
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
            // The module's text without the blank a unitless library type ends its text with
            // ("16 " shows as "16"), for the value as it is.
            auto text = [&](float v) {
                if (module == nullptr)
                    return std::string("(no module " + target.uid + ")");
                std::string shown =
                    module->getParameterDisplay(target.parameter, Dvk::ParameterApplier::mapToModule(target, v)) +
                    parameter->unit;
                while (!shown.empty() && shown.back() == ' ')
                    shown.pop_back();
                return shown;
            };
            e.initialText = text(e.initial);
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

TEST(FactoryBundleParameters, TextsAreDecimalAndReadBack) {
    FactoryPackHome home;
    const std::vector<Expected> expected = expectedFromTheEngine();
    ASSERT_GE(expected.size(), 12u) << "the factory pack's parameters";
    HostSession session;
    session.load(synthBundle);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        juce::AudioProcessorParameter* p = hostParameter(session, e.name);
        ASSERT_NE(p, nullptr);
        for (const float v : kValues) {
            const juce::String text = p->getText(v, 1024);
            EXPECT_EQ(text, juce::String(v)) << "at " << v;
            EXPECT_NEAR(p->getValueForText(text), v, 1e-6f) << "typed back: " << text;
        }
        // A text with a unit is read as its number.
        EXPECT_NEAR(p->getValueForText("0.7 dB"), 0.7f, 1e-6f);
    }
    // Showing texts changed nothing.
    for (const Expected& e : expected)
        EXPECT_NEAR(session.parameterValue(e.name), e.initial, 1e-6f) << e.name;
}

// The VST 2.4 convention's 8 bytes belong to foreign hosts: the in-process host reads the
// current value's whole text, and names too ("Unison Detune" has 13 characters).
TEST(FactoryBundleParameters, CurrentTextsAreNotCutToEightBytes) {
    FactoryPackHome home;
    const std::vector<Expected> expected = expectedFromTheEngine();
    ASSERT_GE(expected.size(), 12u);
    auto adapter = zorv::juce_host::createEngineProcessor(zorv::juce_host::kFactoryBlockSize,
                                                          zorv::juce_host::kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    for (const Expected& e : expected) {
        const juce::AudioProcessorParameter* p = nullptr;
        for (auto* candidate : adapter->getParameters())
            if (candidate->getName(1024).toStdString() == e.name)
                p = candidate;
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

// Every parameter is continuous with the default 0 (a host's "reset to default" sets 0); the
// bypass is a switch.
TEST(FactoryBundleParameters, ContinuousWithTheDefaultZero) {
    FactoryPackHome home;
    const std::vector<Expected> expected = expectedFromTheEngine();
    ASSERT_GE(expected.size(), 12u);
    HostSession session;
    session.load(synthBundle);
    for (const Expected& e : expected) {
        juce::AudioProcessorParameter* p = hostParameter(session, e.name);
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_EQ(p->getDefaultValue(), 0.0f) << e.name;
        EXPECT_FALSE(p->isDiscrete()) << e.name;
    }
    session.setParameter("Level", hostParameter(session, "Level")->getDefaultValue());
    EXPECT_EQ(session.parameterValue("Level"), 0.0f);
    juce::AudioProcessorParameter* bypass = hostParameter(session, "Bypass");
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getNumSteps(), 2);
    EXPECT_TRUE(bypass->isDiscrete());
}

} // namespace
