// The factory parameters' texts through the engine's host face (the 'dvk6' text request a host
// with large buffers sends): what people type for each kind of unit reads as the value a host
// then shows as the expected text, switches and lists show and read the step a VST3 host counts
// a value as, and no value shows an endless time or a minus zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "engine/model/DvkPlugin.h"
#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

class TextsRig : public FactoryRig {
public:
    TextsRig() : FactoryRig(FactoryRigOptions::at(48000.0, 128)) {}

    int32_t index(const char* id) const {
        return engine->getProject()->getParametersDefinition().getParameterIndex(id);
    }

    // The text a host shows for `value`.
    std::string shown(int32_t i, float value) {
        char buffer[256] = {};
        DvkParameterTextRequest request{effGetParamDisplay, i, 1, value, buffer, sizeof buffer};
        EXPECT_EQ(engine->dispatcher(effVendorSpecific, kDvkRequest, kDvkParameterText, &request, 0.0f), kDvkAnswer);
        return buffer;
    }

    // The value a typed text stands for; -1 when the engine does not answer.
    float typed(int32_t i, const std::string& text) {
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        DvkParameterTextRequest request{effString2Parameter, i, 0, -1.0f, buffer.data(),
                                        static_cast<VstInt32>(buffer.size())};
        if (engine->dispatcher(effVendorSpecific, kDvkRequest, kDvkParameterText, &request, 0.0f) != kDvkAnswer)
            return -1.0f;
        return request.value;
    }

    int32_t steps(int32_t i) {
        DvkParameterStepsRequest request{i, -1};
        engine->dispatcher(effVendorSpecific, kDvkRequest, kDvkParameterSteps, &request, 0.0f);
        return request.numSteps;
    }
};

// The shown text ends in a blank for a unitless library type ("16 "); hosts trim it.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Typed text -> value -> shown text, per unit kind. `value` -1: any value showing the text.
TEST(FactoryParameterTexts, TypedTextsOfEachUnitKind) {
    TextsRig rig;
    struct Case {
        const char* id;
        const char* typed;
        const char* shown;
        float value;
    };
    const Case cases[] = {
        // Hz
        {"cutoff", "4k", "4.00 kHz", -1},
        {"cutoff", "4K", "4.00 kHz", -1},
        {"cutoff", "4 kHz", "4.00 kHz", -1},
        {"cutoff", "4000", "4.00 kHz", -1},
        {"cutoff", "4,00 kHz", "4.00 kHz", -1},
        {"cutoff", "4000 hz", "4.00 kHz", -1},
        {"cutoff", "0,5 kHz", "500 Hz", -1},
        {"cutoff", "1,000 Hz", "1.00 kHz", -1},
        // dB
        {"wavetableLevel", "-6", "-6.0 dB", -1},
        {"wavetableLevel", "-6 dB", "-6.0 dB", -1},
        {"wavetableLevel", "-6,0 dB", "-6.0 dB", -1},
        {"wavetableLevel", "0", "0.0 dB", -1},
        {"wavetableLevel", "-inf", "-oo", 0.0f},
        {"additiveLevel", "-12 db", "-12.0 dB", -1},
        // ms / s
        {"ampAttack", "1 s", "1.00 s", -1},
        {"ampAttack", "1000 ms", "1000 ms", -1},
        {"ampAttack", "1,5 s", "1.50 s", -1},
        {"ampAttack", "0.5 sec", "500 ms", -1},
        {"ampAttack", "250", "250 ms", -1},
        {"ampRelease", "3 S", "3.00 s", -1},
        // percent
        {"ampSustain", "75 %", "75 %", -1},
        {"ampSustain", "75", "75 %", -1},
        {"chorusMix", "40%", "40 %", -1},
        // switches
        {"lfoSync", "1", "ON", 1.0f},
        {"lfoSync", "on", "ON", 1.0f},
        {"lfoSync", "TRUE", "ON", 1.0f},
        {"lfoSync", "Yes", "ON", 1.0f},
        {"lfoSync", "0", "OFF", 0.0f},
        {"lfoSync", "OFF", "OFF", 0.0f},
        {"lfoSync", "false", "OFF", 0.0f},
        {"lfoSync", "no", "OFF", 0.0f},
        // lists
        {"filterType", "LP", "LP", 0.0f},
        {"filterType", "hp", "HP", -1},
        {"filterType", "BP", "BP", 1.0f},
        {"subOctave", "-2", "-2", 2.0f / 3.0f},
        {"wavetable", "PWM", "pwm", 0.5f},
        // tempo-synced (the delay's divisions, shown in the delay's own list texts, "4" its
        // quarter and "4/4" its bar; the list's texts and note names in other spellings read)
        {"delayTime", "4", "4", 6.0f / 16.0f},
        {"delayTime", "1/4", "4", 6.0f / 16.0f},
        {"delayTime", "1/8 D", "8D", 5.0f / 16.0f},
        {"delayTime", "1/8D", "8D", 5.0f / 16.0f},
        {"delayTime", "1/8.", "8D", 5.0f / 16.0f},
        {"delayTime", "8D", "8D", 5.0f / 16.0f},
        {"delayTime", "1/16T", "16", 0.0f},
        {"delayTime", "1/8t", "8T", 1.0f / 16.0f},
        {"delayTime", "1/2", "2", 9.0f / 16.0f},
        {"delayTime", "1/1", "4/4", 12.0f / 16.0f},
        {"delayTime", "1 bar", "4/4", 12.0f / 16.0f},
        {"delayTime", "4/4", "4/4", 12.0f / 16.0f},
        {"delayTime", "2 bars", "8/4", 1.0f},
        {"delayTime", "3/4", "3/4", 11.0f / 16.0f},
        // the reverb's longest time, and the endless text it once showed
        {"reverbTime", "144 s", "144.0 s", -1},
        {"reverbTime", "+inf", "+inf s", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " \"" + c.typed + "\"");
        const int32_t i = rig.index(c.id);
        ASSERT_GE(i, 0);
        const float value = rig.typed(i, c.typed);
        ASSERT_GE(value, 0.0f);
        EXPECT_EQ(trimmed(rig.shown(i, value)), c.shown);
        if (c.value >= 0.0f) {
            EXPECT_FLOAT_EQ(value, c.value);
        }
    }
}

// A tempo-synced LFO names the project's divisions by the table's labels (beats per cycle: "1"
// one beat, "8" eight, "1/4" a quarter beat): its own texts read back as shown.
TEST(FactoryParameterTexts, SyncedRateReadsItsDivisionsAndNoteNames) {
    TextsRig rig;
    const int32_t rate = rig.index("lfoRate");
    rig.engine->setParameter(rig.index("lfoSync"), 1.0f);
    struct Case {
        const char* typed;
        const char* shown;
    };
    for (const Case& c : {Case{"1/4", "1/4"}, Case{"1", "1"}, Case{"8", "8"}, Case{"1 1/2", "1 1/2"},
                          Case{"1/32", "1/32"}, Case{"3/4", "3/4"}, Case{"2 1/2", "2 1/2"}}) {
        EXPECT_EQ(rig.shown(rate, rig.typed(rate, c.typed)), c.shown) << c.typed;
    }
}

// A switch or a list passes its value to its module as given: at each step's own value
// (step / (steps - 1)) it shows that step's text, and a step's text typed back reads as a value
// that shows it.
TEST(FactoryParameterTexts, SwitchesAndListsShowTheirSteps) {
    TextsRig rig;
    struct Case {
        const char* id;
        std::vector<std::string> texts; // one per step
    };
    const Case cases[] = {
        {"lfoSync", {"OFF", "ON"}},
        {"filterType", {"LP", "HP", "BP"}},
        {"subOctave", {"0", "-1", "-2", "-3"}},
        {"delayTime",
         {"16", "8T", "16D", "8", "4T", "8D", "4", "2T", "4D", "2", "1T", "3/4", "4/4", "5/4", "6/4", "7/4", "8/4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const int32_t i = rig.index(c.id);
        const int32_t n = static_cast<int32_t>(c.texts.size());
        ASSERT_EQ(rig.steps(i), n);
        for (int32_t k = 0; k < n; ++k) {
            const std::string& text = c.texts[static_cast<size_t>(k)];
            EXPECT_EQ(trimmed(rig.shown(i, static_cast<float>(k) / static_cast<float>(n - 1))), text) << "step " << k;
            EXPECT_EQ(trimmed(rig.shown(i, rig.typed(i, text))), text) << "step " << k;
        }
    }
    // What a host sets reaches the module as it is, and the text shows what the module does
    // with it.
    const int32_t sync = rig.index("lfoSync");
    Dvk::DvkPlugin* lfo = rig.engine->findPluginByName("lfo1");
    ASSERT_NE(lfo, nullptr);
    for (float v : {1.0f, 0.0f, 0.5f, 0.49f, 0.51f}) {
        SCOPED_TRACE(v);
        rig.engine->setParameter(sync, v);
        rig.renderBlock(128);
        EXPECT_FLOAT_EQ(lfo->getParameter(1), v);
        EXPECT_EQ(rig.shown(sync, v), lfo->isTempoSync() ? "ON" : "OFF");
    }
}

// No value of any factory parameter shows an endless quantity, but a reverb time past 0.99 of its
// travel ("+inf s"), or a minus zero, but for a level in decibels: a level just below 0 dB shows
// "-0.0 dB" (one decimal of a negative number).
TEST(FactoryParameterTexts, NoEndlessOrMinusZeroTexts) {
    TextsRig rig;
    const std::regex minusZero(R"((^|[^0-9.])-0(\.0+)?([^0-9.]|$))");
    for (int32_t i = 0; i < rig.engine->getNumParams(); ++i) {
        for (int k = 0; k <= 200; ++k) {
            const float value = static_cast<float>(k) / 200.0f;
            const std::string text = rig.shown(i, value);
            // The one endless text is a reverb time's past 0.99 of its travel.
            if (!(trimmed(text) == "+inf s" && static_cast<double>(value) > 0.99)) {
                EXPECT_EQ(text.find("inf"), std::string::npos) << i << ": " << text;
            }
            if (trimmed(text) != "-0.0 dB") {
                EXPECT_FALSE(std::regex_search(text, minusZero)) << i << ": " << text;
            }
        }
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
