// Typed values through the installed bundle, the way a VST3 host turns a text into a value
// (getParamValueByString, which reaches the product's getValueForText): every automatable factory
// parameter reads each text it shows back to a value showing that text, at values between any
// grid a search might use. The engine describes no parameter structure, so a typed text is read
// as the number its digits, signs and points make, in any unit; only the bypass knows words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/ProductTestPack.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/testhost/HostSession.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace zorv::testhost;
using zorv::test::FactoryPackHome;
using zorv::test::synthBundle;

std::string textOf(const juce::AudioProcessorParameter& p, float value) {
    return p.getText(value, 1024).toStdString();
}

// Text at 21 values (0, 0.05, ... 1), and at 20 values between them off any thousandth grid,
// -> value -> the same text. A text shown over a stretch of values (a choice, a flat part of a
// curve) may come back as another value of that stretch: the texts are compared, not the values.
TEST(FactoryBundleTypedValues, EveryParameterReadsItsTextsBack) {
    FactoryPackHome home;
    HostSession session;
    session.load(synthBundle);
    const std::vector<ParameterInfo> parameters = session.parameters();
    ASSERT_GE(parameters.size(), 20u) << "the factory pack's automatable parameters";
    int checked = 0;
    for (const ParameterInfo& info : parameters) {
        SCOPED_TRACE(info.name);
        const juce::AudioProcessorParameter* p = session.findParameter(info.id);
        ASSERT_NE(p, nullptr);
        for (int k = 0; k <= 40; ++k) {
            const float v = k % 2 == 0 ? static_cast<float>(k) * 0.025f : static_cast<float>(k) * 0.025f - 0.0037f;
            const std::string text = textOf(*p, v);
            ASSERT_FALSE(text.empty()) << "at " << v;
            const float back = p->getValueForText(juce::String(text));
            EXPECT_EQ(textOf(*p, back), text) << "at " << v << ", read back as " << back;
            ++checked;
        }
    }
    EXPECT_EQ(checked, static_cast<int>(parameters.size()) * 41);
}

// What users type: the number in the text, whatever else stands around it; the bypass reads its
// words and whole numbers.
TEST(FactoryBundleTypedValues, TypedTextsAreReadAsTheirNumber) {
    FactoryPackHome home;
    HostSession session;
    session.load(synthBundle);
    struct Case {
        const char* parameter;
        const char* typed;
        float value;
    };
    const Case cases[] = {
        {"Cutoff", "0.25", 0.25f},  {"Cutoff", "0.7 dB", 0.7f}, {"Attack", " .5 s", 0.5f},
        {"Level", "1", 1.0f},       {"Level", "abc", 0.0f},     {"LFO Sync", "ON", 0.0f},
        {"LFO Sync", "1", 1.0f},    {"Bypass", "yes", 1.0f},    {"Bypass", "2", 1.0f},
        {"Bypass", "0", 0.0f},      {"Bypass", "off", 0.0f},    {"Bypass", "On", 1.0f},
    };
    for (const Case& c : cases) {
        juce::AudioProcessorParameter* p = session.findParameter(c.parameter);
        ASSERT_NE(p, nullptr) << c.parameter;
        EXPECT_FLOAT_EQ(p->getValueForText(c.typed), c.value) << c.parameter << " \"" << c.typed << "\"";
    }
    // Typing into a text field sets the parameter to what it reads as.
    session.setParameterText("Cutoff", "0.4");
    EXPECT_FLOAT_EQ(session.parameterValue("Cutoff"), 0.4f);
    juce::AudioProcessorParameter* bypass = session.findParameter("Bypass");
    EXPECT_EQ(textOf(*bypass, 0.5f), "On");
    EXPECT_EQ(textOf(*bypass, 0.0f), "Off");
}

} // namespace
} // namespace ZORV_TEST_FILE
