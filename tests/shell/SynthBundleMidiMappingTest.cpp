// The VST3 MIDI-mapping answer of the product's bundle: a host asks the edit controller which
// parameter stands for each channel's controller number. Valid questions (bus 0, channels 0..15,
// controller numbers 0..129) get the parameter the bundle declares for that controller; every
// other one is answered false. The controller is made from the bundle's own factory, as a host
// makes it, and connected to a component of the same bundle.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "shell/Vst3MidiMapping.h"
#include "tests/shell/ProductTestPack.h"
#include "tools/testhost/HostSession.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "tests/shell/BareVst3Controller.h"

namespace {

using namespace Steinberg;
using zorv::juce_host::Vst3MidiMappingExtension;

TEST(Vst3MidiMapping, ParameterIdsOfValidControllersOnly) {
    struct Case {
        int32_t bus, channel, controller;
        bool answered;
        uint32_t id;
    };
    const Case cases[] = {
        {0, 0, 0, true, 0x6d636d00},        {0, 0, 129, true, 0x6d636d00 + 129},
        {0, 15, 129, true, 0x6d636d00 + 15 * 130 + 129},
        {0, 1, 7, true, 0x6d636d00 + 130 + 7},
        {0, 0, 130, false, 0},              {0, 15, 130, false, 0},
        {0, 0, -1, false, 0},               {0, 16, 0, false, 0},
        {0, -1, 0, false, 0},               {1, 0, 0, false, 0},
        {0, 0, 32767, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(Vst3MidiMappingExtension::controllerParameterId(c.bus, c.channel, c.controller, id), c.answered)
            << c.bus << " " << c.channel << " " << c.controller;
        if (c.answered) {
            EXPECT_EQ(id, c.id);
        }
    }
}

void expectAnswersOfTheBundlesController(void* module);

TEST(SynthBundleMidiMapping, AnswersFalseOutsideTheValidControllerNumbers) {
    zorv::test::FactoryPackHome home;
    // The host's own load initialises the module; the test then reaches the same loaded module.
    zorv::testhost::HostSession session;
    session.load(zorv::test::synthBundle);
    const std::string object = zorv::test::synthBundle + "/Contents/x86_64-linux/Zorv Synth.so";
    void* module = dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << dlerror();
    expectAnswersOfTheBundlesController(module);
    dlclose(module);
}

void expectAnswersOfTheBundlesController(void* module) {
    zorv::test::BareVst3Controller bare(module);
    ASSERT_TRUE(bare.ok());
    Vst::IEditController* controller = bare.controller.object;

    zorv::test::Released<Vst::IMidiMapping> mapping;
    ASSERT_EQ(controller->queryInterface(Vst::IMidiMapping::iid, reinterpret_cast<void**>(&mapping.object)),
              kResultOk);
    ASSERT_NE(mapping.object, nullptr);

    // Every valid question names a parameter the controller declares, titled after the channel
    // and controller number.
    for (int16 channel : {int16(0), int16(15)}) {
        for (Vst::CtrlNumber cc : {Vst::CtrlNumber(0), Vst::CtrlNumber(1), Vst::CtrlNumber(129)}) {
            Vst::ParamID id = 0;
            ASSERT_EQ(mapping->getMidiControllerAssignment(0, channel, cc, id), kResultTrue) << channel << " " << cc;
            Vst::ParameterInfo info{};
            bool found = false;
            for (int32 i = 0; i < controller->getParameterCount() && !found; ++i)
                found = controller->getParameterInfo(i, info) == kResultOk && info.id == id;
            ASSERT_TRUE(found) << channel << " " << cc;
            const juce::String title(
                juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.title)));
            EXPECT_EQ(title, "MIDI CC " + juce::String(channel) + "|" + juce::String(cc));
        }
    }
    // One past the last controller number, on every channel, and other out-of-range questions.
    for (int16 channel = 0; channel < 16; ++channel) {
        Vst::ParamID id = 12345;
        EXPECT_EQ(mapping->getMidiControllerAssignment(0, channel, Vst::kCountCtrlNumber, id), kResultFalse)
            << channel;
        EXPECT_EQ(id, 12345u);
    }
    Vst::ParamID id = 0;
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 16, 1, id), kResultFalse);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, -1, 1, id), kResultFalse);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, -1, id), kResultFalse);
    EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, 1, id), kResultFalse);
}

} // namespace
