// The script members of the macro control ("controlTypes", "controlSteps") and of the MIDI pad
// player ("triggerNote", "trigger", "getQmodValue", "setQmodValue"), through the binding layer.

#include <gtest/gtest.h>

#include "engine/modules/midiplayers/MidiPadPlayer.h"
#include "engine/modules/modulators/MacroControl.h"
#include "engine/script/MacroControlScript.h"
#include "engine/script/MidiPadPlayerScript.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// Drives a macro control and a MIDI pad player from script text and compares the answers with the
// modules' native state. Both modules are members of the fixture, so SetUp can hand plain pointers
// to the script context, where they become the globals "macro" and "pad". The tests then go both
// ways: what a script assigns is checked through native getters, and what native code changes is
// read back by script.
struct ModuleMembersScript : ScriptTest::ScriptFixture {
    FakeInstrument instrument;
    Dvk::Mod::DvkMacroControl macro{&instrument, "Macro"};
    Dvk::Midi::MidiPadPlayer pad{&instrument, "Pad"};

    void SetUp() override {
        ScriptFixture::SetUp();
        macro.start();
        pad.start();
        Dvk::Mod::registerMacroControlScriptApi(ctx);
        Dvk::Midi::registerMidiPadPlayerScriptApi(ctx);
        Dvk::pushScriptObject(ctx, &macro);
        duk_put_global_string(ctx, "macro");
        Dvk::pushScriptObject(ctx, &pad);
        duk_put_global_string(ctx, "pad");
    }
    void TearDown() override {
        // Both script objects are cut off while ctx is still in use, before the base class tears
        // down and the modules stop.
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &macro);
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &pad);
        ScriptFixture::TearDown();
        pad.stop();
        macro.stop();
    }
};

TEST_F(ModuleMembersScript, MacroControlTypesAndSteps) {
    EXPECT_EQ(eval("macro.controlTypes.join()"), "0,0,0,0");
    EXPECT_EQ(eval("macro.controlTypes = [3]; macro.controlTypes.join()"), "3,0,0,0");
    EXPECT_TRUE(macro.isParameterBipolar(Dvk::Mod::DvkMacroControl::kControl1));
    // 1.9 is cut to 1, 5 is stored as it is, and the fifth entry is dropped because there are four
    // controls.
    EXPECT_EQ(eval("macro.controlTypes = [1.9, 2, 5, 0, 4]; macro.controlTypes.join()"), "1,2,5,0");
    EXPECT_EQ(errorOf("macro.controlTypes = 4"), "TypeError: Argument 0: expected array, got number");
    macro.getMacroSettings().displayText[1] = R"(["a", "b", "c", "d", "e"])";
    // Five display texts have four steps between them, so control 1 answers 4 while the others
    // keep 100.
    macro.getMacroSettings().parseDisplayValues(1);
    EXPECT_EQ(eval("macro.controlSteps.join()"), "100,4,100,100");
    EXPECT_NE(errorOfStrict("macro.controlSteps = [1]"), "no error");
}

TEST_F(ModuleMembersScript, PadMembers) {
    EXPECT_EQ(eval("pad.triggerNote"), "64");
    EXPECT_EQ(eval("pad.triggerNote = 60; pad.triggerNote"), "60");
    eval("pad.trigger(100)");
    // Velocity 100 is stored as 100/127, about 0.787.
    EXPECT_FLOAT_EQ(pad.getParameter(Dvk::Midi::MidiPadPlayer::kTrigger), 100.0f / 127.0f);
    // 1.5 is read back as 1.
    EXPECT_EQ(eval("pad.setQmodValue(1, 1.5); pad.getQmodValue(1)"), "1");
    EXPECT_EQ(eval("pad.getQmodValue(-1) + pad.getQmodValue(3)"), "0");
    EXPECT_EQ(errorOf("pad.trigger('loud')"), "TypeError: Argument 0: expected char, got string");
    EXPECT_EQ(errorOf("pad.getQmodValue('x')"), "TypeError: Argument 0: expected int32_t, got string");
    EXPECT_EQ(errorOf("pad.setQmodValue(0, 'x')"), "TypeError: Argument 1: expected float, got string");
}

} // namespace
} // namespace zorv::test
