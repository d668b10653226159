/*
 * Presents four control values as parameters and modulation outputs, with names, texts and switch
 * behaviour taken from a settings object that the module owns. The module's own processVoices does
 * no work; the values move in the voices, which read the same settings. A script request starts in
 * a voice, passes through the hand-over as a bare control number and comes back in
 * runControlScript, which looks up the text only then.
 */
#include "engine/modules/modulators/MacroControl.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {

// The table holds plain function pointers without captured state, so the control number is fixed
// as a template argument.
template <int32_t K>
std::string controlText(const Halvern::InternalPlugin& owner, float value) {
    return static_cast<const DvkMacroControl&>(owner).controlDisplay(K, value);
}

constexpr ParameterSpec kMacroControlSpecs[] = {
    ParameterSpec::custom("V1", 0.0f, &controlText<0>),
    ParameterSpec::custom("V2", 0.0f, &controlText<1>),
    ParameterSpec::custom("V3", 0.0f, &controlText<2>),
    ParameterSpec::custom("V4", 0.0f, &controlText<3>),
};

bool isControl(int32_t index) noexcept {
    return index >= DvkMacroControl::kControl1 && index < DvkMacroControl::kNumParameters;
}

} // namespace

// The controls follow the base's parameters, so this ties the enum, which starts at 7, to the
// table: 7 + 4 = 11.
static_assert(DvkModulator::kNumModulatorParameters + std::size(kMacroControlSpecs) == DvkMacroControl::kNumParameters);
const ParameterTable DvkMacroControl::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kMacroControlSpecs, &DvkModulator::kParameterTable);

DvkMacroControl::DvkMacroControl(InstrumentServices* instrument, const std::string& uid)
    : DvkModulator(instrument, uid), settings(std::make_unique<DvkMacroControlSettings>()),
      handOver(this, &DvkMacroControl::runControlScript) {
    setSettings(settings.get());
}

// The base is detached from the settings here because the unique_ptr member frees them right after
// this body.
DvkMacroControl::~DvkMacroControl() { setSettings(nullptr); }

std::string DvkMacroControl::getParameterName(int32_t index) const {
    if (isControl(index)) {
        std::string custom = getCustomOutputName(index - kControl1);
        return custom.empty() ? getDefaultOutputName(index - kControl1) : custom;
    }
    return DvkModulator::getParameterName(index);
}

bool DvkMacroControl::isParameterBipolar(int32_t index) const {
    if (isControl(index))
        return settings->isBipolar(index - kControl1);
    return DvkModulator::isParameterBipolar(index);
}

void DvkMacroControl::filterParameterValue(int32_t index, float& value) noexcept {
    DvkModulator::filterParameterValue(index, value);
    // The snap follows the base's filtering, so a switch ends at exactly 0 or 1: 0.5 gives 0, 0.51
    // gives 1.
    if (isControl(index) && settings->isSwitch(index - kControl1))
        value = value <= 0.5f ? 0.0f : 1.0f;
}

bool DvkMacroControl::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                                    int32_t /*count*/) noexcept {
    return true;
}

std::unique_ptr<Halvern::IVoiceManager> DvkMacroControl::createVoiceManager() {
    // Any processing level other than 0 needs just one voice; level 0 gets the module's full voice
    // count.
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

std::string DvkMacroControl::getDefaultOutputName(int32_t output) const { return "V" + std::to_string(output + 1); }

std::string DvkMacroControl::controlDisplay(int32_t k, float value) const {
    const DvkMacroControlSettings& s = *settings;
    const auto i = static_cast<size_t>(k);
    const int32_t index = kControl1 + k;
    if (s.displayFromTarget[i]) {
        // The link-target lookup reads the links only; it changes nothing.
        std::string text = const_cast<DvkMacroControl*>(this)->getLinkTargetDisplay(k, value);
        // An empty link text falls through to the display values; the named module's parameter is
        // consulted only when displayFromTarget is off.
        if (!text.empty())
            return text;
    } else if (!s.displayTargetUid[i].empty() && s.displayTargetParameter[i] != -1) {
        if (DvkPlugin* other = resolveModule(s.displayTargetUid[i])) {
            const int64_t parameter = s.displayTargetParameter[i];
            // The stored number is 64 bits wide and comes from a state, so it is checked before it
            // is narrowed. Out of range, the text is empty and the display values are not tried.
            if (parameter < 0 || parameter >= other->getNumParameters())
                return {};
            return other->getParameterDisplay(static_cast<int32_t>(parameter), value);
        }
    }
    const std::vector<picojson::value>& list = s.displayValues[i];
    if (!list.empty()) {
        // Nearest index, ties to the even one; values outside 0 .. 1 take the nearest end.
        const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
        // With four entries 0.5 lands on 1.5 and takes index 2; with two entries it lands on 0.5
        // and takes index 0.
        const auto at = static_cast<size_t>(std::nearbyint(static_cast<float>(list.size() - 1) * v));
        const picojson::value& entry = list[std::min(at, list.size() - 1)];
        // Only integers and strings are shown from the list; an entry of another kind gets the
        // generic text.
        if (Halvern::jsonKind(entry) == Halvern::JsonKind::Integer)
            return std::to_string(entry.get<int64_t>());
        if (entry.is<std::string>())
            return entry.get<std::string>();
    }
    return Halvern::InternalPlugin::getParameterDisplay(index, value);
}

std::vector<int32_t> DvkMacroControl::getControlTypes() const {
    std::vector<int32_t> types;
    for (const auto& type : settings->controlType)
        types.push_back(static_cast<int32_t>(type.load()));
    return types;
}

void DvkMacroControl::setControlTypes(std::vector<int32_t> types) {
    // A shorter list leaves the remaining controls' types as they were, and entries past the
    // fourth are ignored.
    const size_t n = std::min<size_t>(types.size(), kNumControls);
    for (size_t i = 0; i < n; ++i)
        settings->controlType[i] = types[i];
    notifySettingsChanged();
}

std::vector<int32_t> DvkMacroControl::getControlSteps() const {
    std::vector<int32_t> steps;
    for (int32_t k = 0; k < kNumControls; ++k)
        steps.push_back(settings->getControlSteps(k));
    return steps;
}

void DvkMacroControl::requestControlScript(int32_t k) const noexcept {
    // Tests the atomic flag and not the script string, which the main thread may be rewriting
    // meanwhile.
    if (k < 0 || k >= kNumControls || !settings->hasScript[static_cast<size_t>(k)])
        return;
    handOver.post(getEvents(), static_cast<uint64_t>(k));
}

void DvkMacroControl::runControlScript(void* owner, uint64_t k) {
    auto& self = *static_cast<DvkMacroControl*>(owner);
    if (k >= static_cast<uint64_t>(kNumControls))
        return;
    // A copy: the script may change this module's settings, or remove the module.
    const std::string text = self.settings->script[static_cast<size_t>(k)];
    InstrumentServices* instrument = self.getInstrument();
    // The context is fetched when the script runs; without an instrument or a context the request
    // lapses silently.
    ModuleScriptContext* context = instrument != nullptr ? instrument->getScriptContext() : nullptr;
    if (!text.empty() && context != nullptr)
        context->evaluate(text);
}

} // namespace Dvk::Mod
