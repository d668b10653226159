/*
 * Lets one parameter pick a panel preset of a target module by name. The target is saved as a uid:
 * setState reads it, syncModulatedValues looks it up and fetches the preset names, and
 * setParameter then has the preset applied, directly during a load and through the hand-over
 * otherwise. Until the uid is resolved the target pointer is null and a new value is merely
 * stored. Callbacks registered in start follow the target's renaming and removal.
 */
#include "engine/modules/utilities/PanelPresetControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/model/ModuleEvents.h"
#include "engine/model/PanelPresets.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Util {

namespace {

using Control = DvkPanelPresetControl;

std::string presetText(const Halvern::InternalPlugin& owner, float value) {
    return static_cast<const Control&>(owner).presetName(value);
}

constexpr ParameterSpec kPanelPresetControlSpecs[] = {
    ParameterSpec::custom("Preset", 0.0f, &presetText),
};

// The hand-over message is a 64-bit integer, so the float travels as its raw bits: 1.0f becomes
// 0x3F800000, and floatOf takes the low 32 bits to restore the same value.
uint64_t bitsOf(float value) noexcept {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(uint64_t bits) noexcept {
    const auto low = static_cast<uint32_t>(bits);
    float value = 0.0f;
    std::memcpy(&value, &low, sizeof value);
    return value;
}

} // namespace

static_assert(DvkPlugin::kNumBaseParameters + std::size(kPanelPresetControlSpecs) == Control::kNumParameters);
const ParameterTable Control::kParameterTable =
    ParameterTable::of(DvkPlugin::kNumBaseParameters, kPanelPresetControlSpecs, &DvkPlugin::kParameterTable);

Control::DvkPanelPresetControl(InstrumentServices* instrument, const std::string& uid)
    : DvkUtility(instrument, uid), handOver(this, &Control::onMainThread) {}

Control::~DvkPanelPresetControl() = default;

void Control::start() {
    DvkUtility::start();
    ModuleEvents* events = getInstrument() != nullptr ? getInstrument()->getModuleEvents() : nullptr;
    if (events == nullptr)
        return;
    addCallback(events->moduleUidChanged, [this](const std::string& oldUid, const std::string& newUid) {
        if (oldUid == targetUid)
            targetUid = newUid;
    });
    addCallback(events->moduleRemoved, [this](const std::string& uid) {
        if (uid == targetUid) {
            // With a null target, later preset changes and any applyPreset call still queued do
            // nothing.
            target.store(nullptr, std::memory_order_release);
            targetUid.clear();
            presetNames.clear();
        }
    });
}

std::string Control::presetName(float value) const {
    if (presetNames.empty())
        return {};
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    // With 3 names, 0.5 gives int(1.0 + 0.5) = 1, the middle one. The empty list has to return
    // earlier, as size() - 1 would wrap around.
    const auto i = static_cast<size_t>(v * static_cast<float>(presetNames.size() - 1) + 0.5f);
    return presetNames[std::min(i, presetNames.size() - 1)];
}

void Control::setParameter(int32_t index, float value) noexcept {
    if (index == kPreset && getTarget() != nullptr) {
        InstrumentServices* instrument = getInstrument();
        if (instrument != nullptr && instrument->isLoadingState()) {
            try {
                applyPreset(value);
            } catch (...) {
                // A preset that cannot be applied leaves the target as it was.
            }
        } else {
            // The value is sent along because the base class stores it only afterwards.
            handOver.post(getEvents(), bitsOf(value));  // at once on the main thread, queued otherwise
        }
    }
    DvkUtility::setParameter(index, value);
}

void Control::onMainThread(void* owner, uint64_t valueBits) {
    static_cast<Control*>(owner)->applyPreset(floatOf(valueBits));
}

void Control::applyPreset(float value) {
    // Read again here, because the target may have been removed while the request was queued.
    DvkPlugin* module = getTarget();
    if (module == nullptr)
        return;
    InstrumentServices* instrument = getInstrument();
    PanelPresetHost* host = instrument != nullptr ? instrument->getPanelPresetHost() : nullptr;
    ProjectServices* project = getProject();
    if (host == nullptr)
        return;
    PanelPresets::setPanelPreset(*module, std::string(), *host, presetName(value),
                                 project != nullptr ? project->getMainPackFileSystem() : nullptr);
}

void Control::getState(picojson::value& value) {
    DvkUtility::getState(value);
    // A uid that has not been resolved to a target is not saved.
    if (getTarget() != nullptr && value.is<picojson::object>())
        value.get<picojson::object>()["targetPlugin"] = picojson::value(targetUid);
}

bool Control::setState(const picojson::value& value) {
    targetUid.clear();
    Halvern::jsonGetString(value, "targetPlugin", targetUid);
    // Cleared before the base class restores its state, so that a preset value set meanwhile is
    // not applied to the previous target.
    target.store(nullptr, std::memory_order_release);
    return DvkUtility::setState(value);
}

bool Control::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t /*count*/) noexcept {
    return true;
}

std::unique_ptr<Halvern::IVoiceManager> Control::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 0, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

void Control::syncModulatedValues(bool keepVoices) {
    DvkUtility::syncModulatedValues(keepVoices);
    // The target is resolved only by a sync that keeps the voices; other syncs leave it as it is.
    if (!keepVoices || targetUid.empty())
        return;
    Halvern::UidRegistry* registry = getRegistry();
    Halvern::InternalPlugin* found = registry != nullptr ? registry->find(targetUid) : nullptr;
    if (found == nullptr) {
        // Forgetting an unknown uid makes later syncs return early instead of searching again.
        targetUid.clear();
        target.store(nullptr, std::memory_order_release);
        presetNames.clear();
        return;
    }
    auto* module = dynamic_cast<DvkPlugin*>(found);
    if (module == nullptr)
        return;
    ProjectServices* project = getProject();
    presetNames = PanelPresets::getPanelPresetsFromFilesystem(*module, std::string(),
                                                             project != nullptr ? project->getMainPackFileSystem() : nullptr);
    // Stored after the names are loaded, so that a reader who finds a newly resolved target also
    // finds its preset list.
    target.store(module, std::memory_order_release);
}

} // namespace Dvk::Util
