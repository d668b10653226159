/*
 * Manages the settings and the target bus of a send effect with one parameter of its own. The
 * target is an atomic pointer for readers plus its uid for saving and event matching. setState
 * looks the saved uid up at once, and one that is not found waits for onInstrumentStateRead. After
 * start, rename and removal events keep pointer and uid in step with the bus.
 */
#include "engine/modules/effects/BusSendEffect.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <iterator>

#include "engine/model/FxBus.h"
#include "engine/model/SettingsValues.h"
#include "engine/model/ModuleEvents.h"
#include "engine/modules/effects/BusSendVoice.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

constexpr ParameterSpec kBusSendSpecs[] = {
    ParameterSpec::percent("Amount", 0.0f),
};

} // namespace

// Fails the build when a parameter is added to the table without raising kNumParameters.
static_assert(DvkEffect::kNumEffectParameters + std::size(kBusSendSpecs) == BusSendEffect::kNumParameters);
const ParameterTable BusSendEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kBusSendSpecs, &DvkEffect::kParameterTable);

// ---- settings ---------------------------------------------------------------------------

void BusSendEffect::BusSendSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    // The linear factor is not saved, because setState derives it from this value.
    members["gainScale"] = picojson::value(static_cast<double>(gainScale.load()));
    members["dezipper"] = picojson::value(static_cast<double>(dezipper.load()));
}

bool BusSendEffect::BusSendSettings::setState(const picojson::value& value) {
    // Resetting first means that a missing or damaged member ends at its default, not at the value
    // of the previous state.
    reset();
    if (!value.is<picojson::object>())
        return false;
    float number = 0.0f;
    if (readFiniteFloat(value, "gainScale", number)) {
        gainScale = number;
        // The factor is ln(10) / 20, which turns decibels into a linear gain: 6 gives e^0.6907755,
        // about 1.9952623, the pair that reset() stores.
        gainScaleLinear = std::exp(number * 0.115129255f);
    }
    if (readFiniteFloat(value, "dezipper", number))
        dezipper = number > 0.0f ? number : 0.0f;
    return true;
}

void BusSendEffect::BusSendSettings::reset() {
    gainScale = 6.0f;
    gainScaleLinear = 1.9952623f;
    dezipper = 0.0f;
}

// ---- module -----------------------------------------------------------------------------

BusSendEffect::BusSendEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), sendSettings(std::make_unique<BusSendSettings>()) {
    setSettings(sendSettings.get());
}

BusSendEffect::~BusSendEffect() {
    // `sendSettings` is destroyed before the base class, which would otherwise be left with a
    // dangling pointer.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> BusSendEffect::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

std::string BusSendEffect::getParameterDisplay(int32_t index, float value) const {
    return Halvern::InternalPlugin::getParameterDisplay(index, value);
}

void BusSendEffect::start() {
    DvkEffect::start();
    if (InstrumentServices* owner = getInstrument())
        if (ModuleEvents* events = owner->getModuleEvents()) {
            addCallback(events->moduleUidChanged,
                        [this](const std::string& from, const std::string& to) { onModuleUidChanged(from, to); });
            addCallback(events->moduleRemoved, [this](const std::string& uid) { onModuleRemoved(uid); });
        }
}

void BusSendEffect::getState(picojson::value& value) {
    DvkEffect::getState(value);
    // Without a target this writes an empty text, which setState reads back as no target.
    if (value.is<picojson::object>())
        value.get<picojson::object>()["bus"] = picojson::value(targetUid);
}

bool BusSendEffect::setState(const picojson::value& value) {
    const bool accepted = DvkEffect::setState(value);
    setTargetBus(nullptr);
    std::string wanted;
    // An integer "busNumber" takes precedence, and "bus" is read only in its absence.
    if (Halvern::jsonHasInteger(value, "busNumber")) {
        int64_t number = 0;
        Halvern::jsonGetInteger(value, "busNumber", number);
        // n + 1 in decimal (0 is "Bus1"); the largest integer has no successor and names none.
        if (number < std::numeric_limits<int64_t>::max())
            wanted = "Bus" + std::to_string(number + 1);
    } else if (Halvern::jsonHasString(value, "bus")) {
        Halvern::jsonGetString(value, "bus", wanted);
    }
    unresolvedUid.clear();
    if (wanted.empty())
        return accepted;
    // The uid is stored only after the attempt, because a successful one clears `unresolvedUid`
    // through setTargetBus.
    if (!resolveTarget(wanted))
        unresolvedUid = wanted;  // perhaps a bus that the same load creates later
    return accepted;
}

bool BusSendEffect::resolveTarget(const std::string& uid) {
    InstrumentServices* owner = getInstrument();
    Halvern::UidRegistry* registry = owner != nullptr ? owner->getUidRegistry() : nullptr;
    // A uid that belongs to a module other than a bus counts as not found, and the current target
    // then stays.
    auto* bus = registry != nullptr ? dynamic_cast<EffectsBus*>(registry->find(uid)) : nullptr;
    // This clears `unresolvedUid`, which `uid` may refer to, so `uid` must not be read afterwards.
    if (bus != nullptr)
        setTargetBus(bus);
    return bus != nullptr;
}

void BusSendEffect::onInstrumentStateRead() {
    // Retried only while there is no target, so one set in the meantime is kept. After another
    // failure the uid stays for the next call.
    if (getTargetBus() == nullptr && !unresolvedUid.empty() && resolveTarget(unresolvedUid))
        unresolvedUid.clear();
}

void BusSendEffect::setTargetBus(EffectsBus* bus) {
    // The pointer is exchanged before the wait: later readers get the new bus, and the wait covers
    // those that may still use the previous one.
    EffectsBus* previous = targetBus.exchange(bus, std::memory_order_acq_rel);
    targetUid = bus != nullptr ? bus->getUid() : std::string();
    unresolvedUid.clear();
    if (previous != nullptr && previous != bus)
        targetReaders.waitForReaders();
}

void BusSendEffect::onModuleUidChanged(const std::string& from, const std::string& to) {
    // The event comes before the module's uid changes, so the new text is taken from `to`, not
    // from the bus. The pointer stays valid.
    if (!targetUid.empty() && from == targetUid)
        targetUid = to;
}

void BusSendEffect::onModuleRemoved(const std::string& uid) {
    // Forgets the uid as well, so a bus created later under the same uid is not picked up.
    if (getTargetBus() != nullptr && uid == targetUid)
        setTargetBus(nullptr);
}

float BusSendEffect::getGainScaleLinear() const noexcept {
    return sendSettings->gainScaleLinear.load(std::memory_order_relaxed);
}

float BusSendEffect::getDezipperTime() const noexcept {
    return sendSettings->dezipper.load(std::memory_order_relaxed);
}

} // namespace Dvk
