// What the product's bundle tells a VST3 host of each parameter, through the bare VST3 interfaces
// (the bundle's own factory and controller, connected to its component): the engine describes no
// parameter structure, so every parameter is continuous (no steps, no list), its plain value is
// the normalised one, its default is 0 and the text of a value is the value in decimal; a
// parameter the engine does not let hosts automate is shown but not automatable.
#include <gtest/gtest.h>

#include <dlfcn.h>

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

void expectContinuousParametersOfTheBundlesController(void* module) {
    BareVst3Controller bare(module);
    ASSERT_TRUE(bare.ok());
    Vst::IEditController* controller = bare.controller.object;

    std::map<std::string, Vst::ParameterInfo> byTitle;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk)
            byTitle[text(info.title)] = info;
    }
    for (const char* title : {"Filter Type", "Delay Time", "LFO Sync", "Cutoff", "Level", "Wavetable"}) {
        ASSERT_EQ(byTitle.count(title), 1u) << title;
        const Vst::ParameterInfo& info = byTitle[title];
        EXPECT_EQ(info.stepCount, 0) << title;
        EXPECT_EQ(info.flags & Vst::ParameterInfo::kIsList, 0) << title;
        EXPECT_EQ(info.defaultNormalizedValue, 0.0) << title;
        EXPECT_EQ(controller->normalizedParamToPlain(info.id, 0.7), 0.7) << title;
        Vst::String128 shown{};
        ASSERT_EQ(controller->getParamStringByValue(info.id, 0.25, shown), kResultOk);
        EXPECT_EQ(text(shown), "0.25") << title;
    }
    ASSERT_EQ(byTitle.count("Wavetable"), 1u);
    const Vst::ParameterInfo& wavetable = byTitle["Wavetable"];
    EXPECT_EQ(wavetable.flags & Vst::ParameterInfo::kCanAutomate, 0); // shown, not automatable
}

TEST(SynthBundleParameterInfo, EveryParameterIsContinuousWithDecimalTexts) {
    zorv::test::FactoryPackHome home;
    zorv::testhost::HostSession session;
    session.load(zorv::test::synthBundle);
    const std::string object = zorv::test::synthBundle + "/Contents/x86_64-linux/Zorv Synth.so";
    void* module = dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << dlerror();
    expectContinuousParametersOfTheBundlesController(module);
    dlclose(module);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
