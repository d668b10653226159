#include "shell/engineface/Zorv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/gui/EngineEditor.h"
#include "engine/project/DvkProject.h"
#include "framework/core/Platform.h"
#include "framework/core/TypedValueText.h"

namespace Dvk {

namespace {

// Entry floor(position + 0.4999) of a text table; positions outside the table are clamped to
// its ends (values outside 0..1 never come from the engine; clamping keeps a stray one inside).
std::string entryOf(std::initializer_list<const char*> texts, double position) {
    const auto last = static_cast<double>(texts.size() - 1);
    const double entry = std::clamp(std::floor(position + 0.4999), 0.0, last);
    return *(texts.begin() + static_cast<size_t>(entry));
}

} // namespace

Zorv::Zorv(audioMasterCallback host) : EngineVstWrapper(host, dataFolder(), kDataPackName, &builtInFace()) {
    setVersionText(kEngineVersion);
    // Installs itself as the engine's editor; the engine deletes it. An editor that cannot be
    // made leaves the effect without one (and without the editor flag), nothing more.
    try {
        auto* editor = new EngineEditor(this);
        if (isInert())
            editor->setNotice(inertReason());
        else if (!parametersProblem().empty())
            editor->setNotice(parametersProblem());
    } catch (...) {
        setEditor(nullptr);
    }
}

Zorv::~Zorv() = default;

std::string Zorv::dataFolder() {
    return Halvern::productDataFolder(kVendor, kProduct);
}

std::string Zorv::productDisplayText(int32_t index, float value) {
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    switch (index) {
    case 1:
    case 20:
    case 22:
    case 24:
    case 26: return v >= 0.5f ? "ON" : "OFF";
    case 17: return entryOf({"Squash", "Punch"}, v);
    case 19: return entryOf({"Diode", "Fold"}, v);
    // 3 x v in single precision, the rounding sum in double.
    case 28: return entryOf({"Off", "Mic 1", "Mic 2", "Mic 3"}, static_cast<double>(3.0f * v));
    default: return {};
    }
}

int32_t Zorv::productTextStates(int32_t index) {
    switch (index) {
    case 1: case 17: case 19: case 20: case 22: case 24: case 26: return 2;
    case 28: return 4;
    default: return 0;
    }
}

bool Zorv::showsProductText(VstInt32 index) {
    const int32_t states = productTextStates(index);
    DvkProject* project = getProject();
    const ParametersDefinition::Parameter* parameter =
        states > 0 && project != nullptr ? project->getParametersDefinition().getParameter(index) : nullptr;
    return parameter != nullptr && parameter->steps == states;
}

bool Zorv::parseParameterText(VstInt32 index, const std::string& text, float& value) {
    if (showsProductText(index)) {
        const int32_t last = productTextStates(index) - 1;
        for (int32_t k = 0; k <= last; ++k) {
            const float entry = static_cast<float>(k) / static_cast<float>(last);
            if (Halvern::sameShownText(productDisplayText(index, entry), text)) {
                value = entry;
                return true;
            }
        }
    }
    return EngineVst::parseParameterText(index, text, value);
}

std::string Zorv::getParameterDisplayText(VstInt32 index, const float* value) {
    if (showsProductText(index)) {
        const std::string own = productDisplayText(index, value != nullptr ? *value : getParameter(index));
        if (!own.empty())
            return own;
    }
    return EngineVst::getParameterDisplayText(index, value);
}

} // namespace Dvk
