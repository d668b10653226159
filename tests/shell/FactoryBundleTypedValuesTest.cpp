// Typed values through the installed bundle, the way a VST3 host turns a text into a value
// (getParamValueByString, which reaches the product's getValueForText): every automatable factory
// parameter reads each text it shows back to a value showing that text, at values between any
// grid a search might use, and texts typed in another unit or spelling find the value showing
// the same quantity.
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
using zorv::test::ProductTestPack;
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

// What users type: the quantity in another unit or spelling, read to the value showing it.
TEST(FactoryBundleTypedValues, TypedTextsInAnyUnitOrSpelling) {
    FactoryPackHome home;
    HostSession session;
    session.load(synthBundle);
    struct Case {
        const char* parameter;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"Cutoff", "4.00 kHz", "4.00 kHz"},
        {"Cutoff", "1 kHz", "1.00 kHz"},
        {"Cutoff", "10 kHz", "10.00 kHz"},
        {"Cutoff", "3.99 kHz", "3.99 kHz"},
        {"Cutoff", "500 Hz", "500 Hz"},
        {"Cutoff", "4000 hz", "4.00 kHz"},
        {"Attack", "1 s", "1.00 s"},
        {"Attack", "0.5 s", "500 ms"},
        {"Attack", "250 ms", "250 ms"},
        {"Attack", "250", "250 ms"},
        {"Decay", "3 s", "3.00 s"},
        {"Release", "1.5 S", "1.50 s"},
        {"LFO Sync", "On", "ON"},
        {"LFO Sync", "on", "ON"},
        {"LFO Sync", "ON", "ON"},
        {"LFO Sync", "off", "OFF"},
        {"Additive Level", "-6 dB", "-6.0 dB"},
        {"Additive Level", "-6.0dB", "-6.0 dB"},
    };
    for (const Case& c : cases) {
        juce::AudioProcessorParameter* p = session.findParameter(c.parameter);
        ASSERT_NE(p, nullptr) << c.parameter;
        EXPECT_EQ(textOf(*p, p->getValueForText(c.typed)), c.shown) << c.parameter << " \"" << c.typed << "\"";
    }
    // Typing into a text field sets the parameter to what it reads as.
    session.setParameterText("Cutoff", "1 kHz");
    EXPECT_EQ(textOf(*session.findParameter("Cutoff"), session.parameterValue("Cutoff")), "1.00 kHz");
}

// What hosts type besides the shown texts (thousands as "k", decimal commas, switch positions as
// numbers or words, note lengths for a synced time), and the step a VST3 host counts a value of a
// switch or a list as: the text of a value is that step's, and a typed text gives the step's
// grid value (step / (steps - 1)).
TEST(FactoryBundleTypedValues, ShorthandsAndHostSteps) {
    FactoryPackHome home;
    HostSession session;
    session.load(synthBundle);
    struct Case {
        const char* parameter;
        const char* typed;
        const char* shown;
        float value; // -1: any value showing the text
    };
    const Case cases[] = {
        {"Cutoff", "4k", "4.00 kHz", -1.0f},       {"Cutoff", "4,00 kHz", "4.00 kHz", -1.0f},
        {"Cutoff", "4000", "4.00 kHz", -1.0f},     {"LFO Sync", "1", "ON", 1.0f},
        {"LFO Sync", "TRUE", "ON", 1.0f},          {"LFO Sync", "yes", "ON", 1.0f},
        {"LFO Sync", "0", "OFF", 0.0f},            {"LFO Sync", "No", "OFF", 0.0f},
        {"Delay Time", "1/4", "1/4", 6.0f / 16.0f}, {"Delay Time", "1/8D", "1/8 D", 5.0f / 16.0f},
        {"Delay Time", "4T", "1/4 T", 4.0f / 16.0f}, {"Delay Time", "1 bar", "1 bar", 12.0f / 16.0f},
        {"Filter Type", "hp", "HP", 0.5f},
        {"Wavetable Level", "0", "0.0 dB", -1.0f}, {"Reverb Time", "+inf", "144.0 s", -1.0f},
    };
    for (const Case& c : cases) {
        juce::AudioProcessorParameter* p = session.findParameter(c.parameter);
        ASSERT_NE(p, nullptr) << c.parameter;
        const float value = p->getValueForText(c.typed);
        EXPECT_EQ(textOf(*p, value), c.shown) << c.parameter << " \"" << c.typed << "\"";
        if (c.value >= 0.0f) {
            EXPECT_FLOAT_EQ(value, c.value) << c.parameter << " \"" << c.typed << "\"";
        }
    }
    // One duration in two units: each lands where the display shows it that way ("1000 ms"
    // just below one second, "1.00 s" from it on), next to each other.
    juce::AudioProcessorParameter* attack = session.findParameter("Attack");
    EXPECT_EQ(textOf(*attack, attack->getValueForText("1000 ms")), "1000 ms");
    EXPECT_EQ(textOf(*attack, attack->getValueForText("1 s")), "1.00 s");
    EXPECT_NEAR(attack->getValueForText("1000 ms"), attack->getValueForText("1 s"), 1e-3f);
    // Values between the steps show the step a VST3 host counts them as.
    EXPECT_EQ(textOf(*session.findParameter("LFO Sync"), 0.5f), "ON");
    EXPECT_EQ(textOf(*session.findParameter("LFO Sync"), 0.49f), "OFF");
    EXPECT_EQ(textOf(*session.findParameter("Filter Type"), 0.25f), "LP");
    EXPECT_EQ(textOf(*session.findParameter("Sub Octave"), 0.75f), "-3");
    juce::AudioProcessorParameter* bypass = session.findParameter("Bypass");
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(textOf(*bypass, 0.5f), "On");
    EXPECT_EQ(textOf(*bypass, 0.3f), "Off");
    // No endless time; a level just below 0 dB (a quarter of the way up a 12 dB boost) keeps
    // its minus sign, as every decibel text of one decimal does.
    EXPECT_EQ(textOf(*session.findParameter("Reverb Time"), 1.0f), "144.0 s");
    EXPECT_EQ(textOf(*session.findParameter("Wavetable Level"), 0.25f), "-0.0 dB");
}

// Where the product shows its own switch texts ("ON" / "OFF" at its switch index), any letter
// case of them reads back.
TEST(FactoryBundleTypedValues, ProductSwitchTextsInAnyCase) {
    ProductTestPack pack;
    HostSession session;
    session.load(synthBundle);
    juce::AudioProcessorParameter* p = session.findParameter("Pan Switch");
    ASSERT_NE(p, nullptr);
    for (const char* typed : {"ON", "on", "On"})
        EXPECT_EQ(p->getValueForText(typed), 1.0f) << typed;
    for (const char* typed : {"OFF", "off", "Off"})
        EXPECT_EQ(p->getValueForText(typed), 0.0f) << typed;
}

} // namespace
} // namespace ZORV_TEST_FILE
