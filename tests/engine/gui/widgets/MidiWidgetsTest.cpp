// The MIDI activity lamp follows the engine's editor idle; the learn buttons receive the note
// filter's learn texts.
#include <gtest/gtest.h>

#include "engine/gui/widgets/CustomMidiWidgets.h"
#include "tests/engine/gui/widgets/MeterFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

class MidiWidgets : public zorv::test::MeterFixture {
protected:
    void openEditor() {
        engine->installEditor(new zorv::test::EditorStandIn);
        int window = 0;
        AEffect* effect = engine->getAeffect();
        effect->dispatcher(effect, effEditOpen, 0, 0, &window, 0.0f);
    }
    void TearDown() override {
        // The close is sent even after a test that opened no editor, and it has to come before the
        // base teardown, while the engine is still there to receive it.
        if (engine != nullptr) {
            AEffect* effect = engine->getAeffect();
            effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
        }
        MeterFixture::TearDown();
    }
    void idle() { advance(Halvern::VstPlugin::kUiIdleIntervalMs); }
    void note() { renderBlock({{0x90, 60, 100}}); }
};

TEST_F(MidiWidgets, TheLampLightsAtTheNextIdleAndGoesDarkAtTheOneAfter) {
    resume();
    openEditor();
    js("var led = new MidiInputLed('Led'); window.addView(led); var changes = 0;"
       "led.whenChanged = function () { changes++; };");
    auto* led = native<Dvk::CustomMidiInputLed>("led");
    ASSERT_NE(led, nullptr);
    note();
    // The note has been rendered, but the lamp must stay dark until the next idle picks the
    // activity up.
    EXPECT_EQ(led->getValue(), 0.0f);
    idle();
    EXPECT_EQ(led->getValue(), 1.0f);
    idle();
    EXPECT_EQ(led->getValue(), 0.0f);
    // Steady input: lit at every idle, never dark in between.
    for (int step = 0; step < 5; ++step) {
        note();
        idle();
        EXPECT_EQ(led->getValue(), 1.0f) << step;
    }
    EXPECT_EQ(js("changes"), "0");  // the lamp tells no script
}

TEST_F(MidiWidgets, LearnTextsReachEveryLearnButton) {
    // The second button's callback throws after recording its text, which must not keep the later
    // maximum text from the first button. The second button has no maximum callback and the third
    // has none at all, so two raises leave three entries.
    js("var got = []; var a = new MidiLearnButton('Learn'); var b = new MidiLearnButton('Learn');"
       "var silent = new MidiLearnButton('Learn'); window.addView(a); window.addView(b); window.addView(silent);"
       "a.whenMidiNoteFilterMinNoteLearned = function (t) { got.push('a min ' + t); };"
       "a.whenMidiNoteFilterMaxNoteLearned = function (t) { got.push('a max ' + t); };"
       "b.whenMidiNoteFilterMinNoteLearned = function (t) { got.push('b min ' + t); throw new Error('no'); };");
    engine->getPluginEvents()->midiNoteFilterMinNoteLearned.raise("C3");
    engine->getPluginEvents()->midiNoteFilterMaxNoteLearned.raise("G8");
    EXPECT_EQ(js("got.join('|')"), "a min C3|b min C3|a max G8");
}

TEST_F(MidiWidgets, WidgetsThatGoHearNothingMore) {
    resume();
    openEditor();
    // Both widgets are removed before anything is sent, so the idle and the raised text must cope
    // with listeners that have gone.
    js("var led = new MidiInputLed('Led'); window.addView(led); var a = new MidiLearnButton('Learn');"
       "window.addView(a); var got = 0; a.whenMidiNoteFilterMinNoteLearned = function () { got++; };"
       "window.removeView(led); window.removeView(a);");
    note();
    idle();
    engine->getPluginEvents()->midiNoteFilterMinNoteLearned.raise("C3");
    EXPECT_EQ(js("got"), "0");
}

} // namespace

} // namespace ZORV_TEST_FILE
