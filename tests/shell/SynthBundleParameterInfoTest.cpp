// What the product's bundle tells a VST3 host of each parameter's steps, through the bare VST3
// interfaces (the bundle's own factory and controller, connected to its component): a parameter
// of a few named values ("Filter Type", "Delay Time", "Wavetable") is a list whose plain value
// is the step index the plug-in plays, so a host that builds its control from the plain range
// and the list flag (Ardour 7.3) shows it stepped; a switch stays a toggle; a continuous
// parameter keeps its plain value equal to the normalised one.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "tests/shell/ProductTestPack.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/testhost/HostSession.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "tests/shell/BareVst3Controller.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace Steinberg;

std::string text(const Vst::String128 chars) {
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(chars)))
        .toStdString();
}

void expectStepsOfTheBundlesController(void* module) {
    BareVst3Controller bare(module);
    ASSERT_TRUE(bare.ok());
    Vst::IEditController* controller = bare.controller.object;

    std::map<std::string, Vst::ParameterInfo> byTitle;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk)
            byTitle[text(info.title)] = info;
    }
    struct Case {
        const char* title;
        int32 stepCount; // values - 1
        bool list;
    };
    // "Wavetable" has one value per factory wavetable (at least three).
    for (const Case& c : {Case{"Filter Type", 2, true}, Case{"Delay Time", 16, true}, Case{"LFO Sync", 1, false},
                          Case{"Cutoff", 0, false}, Case{"Level", 0, false}}) {
        ASSERT_EQ(byTitle.count(c.title), 1u) << c.title;
        const Vst::ParameterInfo& info = byTitle[c.title];
        EXPECT_EQ(info.stepCount, c.stepCount) << c.title;
        EXPECT_EQ((info.flags & Vst::ParameterInfo::kIsList) != 0, c.list) << c.title;
        if (!c.list) {
            EXPECT_EQ(controller->normalizedParamToPlain(info.id, 0.7), 0.7) << c.title;
            continue;
        }
        // The plain range is the step indices; a value between two grid points is the step the
        // plug-in plays and shows (the host's and the plug-in's steps meet).
        const double last = static_cast<double>(c.stepCount);
        EXPECT_EQ(controller->normalizedParamToPlain(info.id, 0.0), 0.0) << c.title;
        EXPECT_EQ(controller->normalizedParamToPlain(info.id, 1.0), last) << c.title;
        for (int32 k = 0; k <= c.stepCount; ++k) {
            const double grid = static_cast<double>(k) / last;
            EXPECT_EQ(controller->plainParamToNormalized(info.id, static_cast<double>(k)), grid) << c.title << " " << k;
            EXPECT_EQ(controller->normalizedParamToPlain(info.id, grid), static_cast<double>(k)) << c.title << " " << k;
            const double inside = (static_cast<double>(k) + 0.5) / (last + 1.0);
            EXPECT_EQ(controller->normalizedParamToPlain(info.id, inside), static_cast<double>(k))
                << c.title << " " << k;
            Vst::String128 atGrid{}, atInside{};
            ASSERT_EQ(controller->getParamStringByValue(info.id, grid, atGrid), kResultOk);
            ASSERT_EQ(controller->getParamStringByValue(info.id, inside, atInside), kResultOk);
            EXPECT_EQ(text(atGrid), text(atInside)) << c.title << " " << k;
        }
    }
    ASSERT_EQ(byTitle.count("Wavetable"), 1u);
    const Vst::ParameterInfo& wavetable = byTitle["Wavetable"];
    EXPECT_GE(wavetable.stepCount, 2);
    EXPECT_NE(wavetable.flags & Vst::ParameterInfo::kIsList, 0);
    EXPECT_EQ(wavetable.flags & Vst::ParameterInfo::kCanAutomate, 0); // shown, not automatable
}

TEST(SynthBundleParameterInfo, NamedValuesAreListsOfTheStepsThePluginPlays) {
    zorv::test::FactoryPackHome home;
    zorv::testhost::HostSession session;
    session.load(zorv::test::synthBundle);
    const std::string object = zorv::test::synthBundle + "/Contents/x86_64-linux/Zorv Synth.so";
    void* module = dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << dlerror();
    expectStepsOfTheBundlesController(module);
    dlclose(module);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
