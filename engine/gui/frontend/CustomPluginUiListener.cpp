#include "engine/gui/frontend/CustomPluginUiListener.h"

#include "engine/script/EngineVst.h"

namespace Dvk {

void CustomPluginUiListener::valueChanged(zorv::gui::CControl* control) {
    const int32_t tag = control->getTag();
    if (tag < 0 || engine == nullptr)
        return;
    engine->setParameterAutomated(tag, control->getValue());
}

void CustomPluginUiListener::controlBeginEdit(zorv::gui::CControl* control) {
    evaluateGesture("beginEdit", control->getTag());
}

void CustomPluginUiListener::controlEndEdit(zorv::gui::CControl* control) {
    evaluateGesture("endEdit", control->getTag());
}

void CustomPluginUiListener::evaluateGesture(const char* function, int32_t tag) {
    if (engine == nullptr || engine->getContext() == nullptr)
        return;
    // The engine's `evaluate` shows the "Script Error" alert of a failure; on the open editor
    // alerts are notes that wait for the next idle, so a failing gesture never stops the drag.
    engine->evaluate(std::string(function) + "(" + std::to_string(tag) + ")");
}

} // namespace Dvk
