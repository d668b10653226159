#include "engine/gui/frontend/CustomPluginUiListener.h"

#include <exception>

#include "engine/script/EngineVst.h"
#include "engine/script/ScriptHeap.h"
#include "framework/core/LogLines.h"

namespace Dvk {

void CustomPluginUiListener::valueChanged(zorv::gui::CControl* control) {
    const int32_t tag = control->getTag();
    if (tag < 0 || engine == nullptr)
        return;
    engine->setParameterAutomated(tag, control->getValue());
}

void CustomPluginUiListener::controlBeginEdit(zorv::gui::CControl* control) {
    evaluateGesture("beginEdit", control->getTag(), beginEditAlerted);
}

void CustomPluginUiListener::controlEndEdit(zorv::gui::CControl* control) {
    evaluateGesture("endEdit", control->getTag(), endEditAlerted);
}

void CustomPluginUiListener::evaluateGesture(const char* function, int32_t tag, bool& alerted) {
    if (engine == nullptr || engine->getContext() == nullptr)
        return;
    const std::string text = std::string(function) + "(" + std::to_string(tag) + ")";
    std::string error;
    try {
        // The engine's `evaluate` would alert at every failure; the result is judged here.
        const ScriptEvalResult result = evaluateScriptText(engine->getContext(), text);
        if (result.ok)
            return;
        error = result.text;
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!alerted) {
        alerted = true;
        showScriptError(error);
    } else {
        Halvern::logProblem("Script Error", text + ": " + error);
    }
}

} // namespace Dvk
