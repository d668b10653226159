#include "engine/gui/panels/CustomParameterDisplayer.h"

#include <algorithm>
#include <cmath>

#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/script/EngineVst.h"

namespace Halvern {

CustomParameterDisplayer::CustomParameterDisplayer(const char* name, int32_t parameter)
    : CustomEditableVectorBox(name, parameter) {}

zorv::gui::CView* CustomParameterDisplayer::init(const picojson::value& json, const std::string& basePath,
                                                 const std::string& className, CustomPluginUI* ui) {
    zorv::gui::CView* view = CustomEditableVectorBox::init(json, basePath, className, ui);
    showRawValue = getBoolProperty("showRawValue", false);
    // The registration loaded the value before the tag named the parameter: the text it set is
    // that of another parameter. Shown again, without a second "whenChanged".
    if (!showRawValue && owner != nullptr)
        setText(engineDisplayText());
    return view;
}

std::string CustomParameterDisplayer::rawValueText(float value) {
    const float percent = 100.0f * value;
    if (std::isnan(percent))
        return "0";
    // Limited first: a value far outside the parameter range must not overflow the integer.
    return std::to_string(static_cast<int32_t>(std::clamp(percent, -2147483520.0f, 2147483520.0f)));
}

std::string CustomParameterDisplayer::engineDisplayText() {
    Dvk::EngineVst* engine = owner != nullptr ? owner->getEnginePlugin() : nullptr;
    char buffer[kDisplayTextSize] = {};
    if (engine == nullptr)
        return {};
    DvkParameterTextRequest request{};
    request.opcode = effGetParamDisplay;
    request.index = getTag();
    request.text = buffer;
    request.capacity = static_cast<VstInt32>(sizeof(buffer));
    if (engine->answerParameterTextRequest(&request) != kDvkAnswer)
        return {};
    return buffer;
}

void CustomParameterDisplayer::setValue(float newValue) {
    if (showRawValue)
        setText(rawValueText(newValue));
    else if (owner != nullptr)
        setText(engineDisplayText());
    CustomEditableVectorBox::setValue(newValue);
    if (wantChangesNotifications)
        callback("whenChanged", newValue);
}

void CustomParameterDisplayer::refresh() {
    if (!showRawValue && owner != nullptr)
        setText(engineDisplayText());
    CustomEditableVectorBox::refresh();
}

} // namespace Halvern
