#pragma once
// Dvk::CustomPluginUiListener: the control listener behind every control of the front panel.
// A value change of a control bound to an engine parameter (tag 0 or more) goes to the engine as
// an automated change (`setParameterAutomated` with the tag and the control's value as it is); a
// control without a parameter (negative tag) changes nothing. The edit gestures evaluate the
// panel scripts' "beginEdit(<tag>)" and "endEdit(<tag>)" with the tag unchanged, negative tags
// included, so the scripts see every gesture.
//
// A failure of those two texts (a pack that defines no beginEdit, a function that throws) shows
// the engine's "Script Error" alert; the value change of the same gesture still reaches the
// engine.
//
// Threading: main (editor) thread only, like the controls and the script context.

#include <string>

#include "framework/gui/toolkit/CControl.h"

namespace Dvk {

class EngineVst;

class CustomPluginUiListener : public zorv::gui::CControlListener {
public:
    explicit CustomPluginUiListener(EngineVst* engine) : engine(engine) {}

    void valueChanged(zorv::gui::CControl* control) override;
    void controlBeginEdit(zorv::gui::CControl* control) override;
    void controlEndEdit(zorv::gui::CControl* control) override;

    EngineVst* getEngine() const { return engine; }

private:
    // Evaluates "<function>(<tag>)" with the engine's `evaluate`.
    void evaluateGesture(const char* function, int32_t tag);

    EngineVst* engine;
};

} // namespace Dvk
