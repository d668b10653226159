// The front panel's control listener: values to the engine's parameters (bound controls only),
// edit gestures to the scripts' beginEdit/endEdit, and the engine's alert for each failing one.
#include "tests/engine/gui/frontend/FrontEndFixture.h"

namespace {

using zorv::gui::CRect;
using zorv::test::FrontEndFixture;
using zorv::test::FrontEndTestControl;

class CustomPluginUiListenerTest : public FrontEndFixture {
protected:
    // Runs one complete edit in the order the listener expects: begin, value, end. The listener is
    // taken from the open front panel, so openEditor() must have succeeded before this is called.
    // setValue only changes the control; the explicit valueChanged call is what hands the new
    // value to the listener.
    void gesture(FrontEndTestControl& control, float value) {
        Dvk::CustomPluginUiListener& listener = front->getListener();
        listener.controlBeginEdit(&control);
        control.setValue(value);
        listener.valueChanged(&control);
        listener.controlEndEdit(&control);
    }
};

TEST_F(CustomPluginUiListenerTest, AControlWithoutParameterOnlyTellsTheScriptsOfItsGesture) {
    makeEngine();
    openEditor();
    ASSERT_NE(front, nullptr);
    const float before = engine->getParameter(0);
    // Tag -1 stands for no parameter. The scripts still get that tag in both halves of the
    // gesture, hence "-1,end-1" below.
    FrontEndTestControl control(CRect(0, 0, 10, 10), nullptr, -1);
    // Forgets the calls made while the editor opened, so the count below covers the gesture alone.
    host.clear();
    gesture(control, 0.9f);
    EXPECT_EQ(js("edits.join(',')"), "-1,end-1");
    EXPECT_EQ(host.count(audioMasterAutomate), 0u);
    EXPECT_EQ(engine->getParameter(0), before);
    closeEditor();
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(CustomPluginUiListenerTest, ABoundValueReachesTheEngineAsAutomation) {
    makeEngine();
    openEditor();
    ASSERT_NE(front, nullptr);
    FrontEndTestControl control(CRect(0, 0, 10, 10), nullptr, 1);
    host.clear();
    gesture(control, 0.75f);
    EXPECT_FLOAT_EQ(engine->getParameter(1), 0.75f);
    const auto automated = host.callsOf(audioMasterAutomate);
    ASSERT_EQ(automated.size(), 1u);
    EXPECT_EQ(automated[0].index, 1);
    EXPECT_FLOAT_EQ(automated[0].opt, 0.75f);
    EXPECT_EQ(js("edits.join(',')"), "1,end1");
    closeEditor();
}

TEST_F(CustomPluginUiListenerTest, EveryFailingGestureTextShowsTheScriptErrorAlert) {
    makeEngine();
    FrontEndTestControl control(CRect(0, 0, 10, 10), nullptr, 0);
    openEditor();
    ASSERT_NE(front, nullptr);
    // The two halves fail in different ways: beginEdit exists but throws its own text, while
    // endEdit is no longer a function at all.
    js("beginEdit = function (n) { throw new Error('no gestures here'); }; endEdit = undefined;");
    alerts.clear();
    for (int i = 1; i <= 3; ++i) {
        gesture(control, 0.1f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(engine->getParameter(0), 0.1f * static_cast<float>(i)) << "the value still arrives";
    }
    const auto shown = alerts.alerts();
    ASSERT_EQ(shown.size(), 6u) << "beginEdit and endEdit of each of the three gestures";
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].title, "Script Error");
        // Alerts come in pairs, beginEdit at 0, 2 and 4 and endEdit at 1, 3 and 5. Only the even
        // ones may carry the thrown text.
        const bool begin = i % 2 == 0;
        EXPECT_EQ(shown[i].message.find("no gestures here") != std::string::npos, begin) << shown[i].message;
    }
    closeEditor();
}

} // namespace
