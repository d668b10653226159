/*
 * Covers the life of a modulation source outside link editing: hub subscriptions, saved state,
 * duplication, processing level, and the output value and cost it reports. start() subscribes to
 * renames, removals and voice rebuilds, so that the links follow their targets. Loading has two
 * stages: setState parks the saved links in pendingLinks, and a later syncModulatedValues(true)
 * hands them to recreateLinks. State loading and voice rebuilding meet in loadingOwnState, which
 * makes rebuildVoices leave the links alone while setState runs.
 */
#include "engine/model/DvkModulator.h"

#include "engine/model/PluginEvents.h"

#include <fmt/format.h>

#include <iterator>

#include "engine/model/ModuleEvents.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk {

DvkModulator::DvkModulator(InstrumentServices* instrument, const std::string& uid)
    : DvkPlugin(instrument, uid) {}

DvkModulator::~DvkModulator() = default;

// Null stands both for no instrument and for an instrument without these events, so callers need a
// single test.
ModulatorEvents* DvkModulator::modulatorEvents() const noexcept {
    InstrumentServices* services = getInstrument();
    return services != nullptr ? services->getModulatorEvents() : nullptr;
}

void DvkModulator::start() {
    DvkPlugin::start();
    if (InstrumentServices* services = getInstrument()) {
        if (ModuleEvents* events = services->getModuleEvents()) {
            addCallback(events->moduleUidChanged, [this](const std::string& oldUid, const std::string& newUid) {
                renameLinkTarget(oldUid, newUid);
            });
            addCallback(events->moduleRemoved, [this](const std::string& uid) {
                // The entries leave the model directly, without removeLink and its linkRemoved
                // event; the count notice goes out only when something was removed.
                if (links.removeLinksByUid(uid) > 0)
                    postLinksChanged();
            });
        }
        if (ModulatorEvents* events = services->getModulatorEvents()) {
            addCallback(events->effectVoicesRebuilt, [this](DvkPlugin* effect) { onEffectVoicesRebuilt(effect); });
            addCallback(events->modulatorVoicesRebuilt,
                        [this](DvkModulator* modulator) { onModulatorVoicesRebuilt(modulator); });
            addCallback(events->linksQuery,
                        [this](const std::string& uid, int32_t parameter, ModulatorEvents::LinkModelList& list) {
                            collectLinksTo(uid, parameter, list);
                        });
        }
    }
    // The first envelope to start while the layer's slot is empty takes it; later ones leave it as
    // it is.
    if (isEnvelope()) {
        LayerServices* owner = getLayer();
        if (owner != nullptr && owner->getMainEnvelope() == nullptr)
            owner->setMainEnvelope(this);
    }
}

// ---- parameters -----------------------------------------------------------------------------

namespace {
constexpr ParameterSpec kModulatorSpecs[] = {
    ParameterSpec::percent("Mod amount", 1.0f),
    ParameterSpec::onOff("Freeze"),
    ParameterSpec::percent("unused", 0.0f),
    ParameterSpec::percent("unused", 0.0f),
};
} // namespace

// Four entries starting at index 3 must end at 7, where the parameters of concrete modulators
// begin; adding an entry without moving that constant stops the build.
static_assert(DvkModulator::kModAmount + std::size(kModulatorSpecs) == DvkModulator::kNumModulatorParameters);
const ParameterTable DvkModulator::kParameterTable =
    ParameterTable::of(DvkModulator::kModAmount, kModulatorSpecs, &DvkPlugin::kParameterTable);

// addModulationLink asks the target this question when a link is made, so the depth mode at that
// moment decides the mapping a new link to "Mod amount" starts with.
bool DvkModulator::isParameterBipolar(int32_t index) const {
    return index == kModAmount && getDepthMode() != 0;
}

// ---- state ----------------------------------------------------------------------------------

void DvkModulator::getState(picojson::value& value) {
    DvkPlugin::getState(value);
    // The members below need an object to go into, so whatever else the base left is replaced by
    // an empty one.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    picojson::value saved;
    links.getState(saved);
    members["links"] = std::move(saved);
    members["o"] = picojson::value(oValue);
    members["bp"] = picojson::value(static_cast<int64_t>(getDepthMode()));
    if (!customOutputNames.empty()) {
        picojson::array names;
        for (const std::string& name : customOutputNames)
            names.emplace_back(name);
        members["customOutputs"] = picojson::value(std::move(names));
    }
}

// Links, names and pending links are cleared before the base load, so they are gone even when that
// load fails and its result is returned early.
bool DvkModulator::setState(const picojson::value& value) {
    // Restores the previous flag on every return path; putting back the old value instead of false
    // keeps an enclosing scope intact.
    struct LoadingScope {
        bool& flag;
        bool previous;
        explicit LoadingScope(bool& f) : flag(f), previous(f) { flag = true; }
        ~LoadingScope() { flag = previous; }
    } loading(loadingOwnState);

    removeAllLinks();
    customOutputNames.clear();
    pendingLinks.reset();

    const bool result = DvkPlugin::setState(value);
    if (!result)
        return result;

    // A missing, empty or non-array "links" leaves pendingLinks null. Otherwise its size goes to
    // the instrument's reservation, so three saved links add 3.
    const picojson::value* saved = Halvern::jsonMember(value, "links");
    if (saved != nullptr && saved->is<picojson::array>() && !saved->get<picojson::array>().empty()) {
        if (InstrumentServices* services = getInstrument())
            services->addToLinkReservation(static_cast<int64_t>(saved->get<picojson::array>().size()));
        pendingLinks = std::make_unique<picojson::value>(*saved);
    }
    int64_t number = 0;
    // An absent or unreadable number keeps the current value, unlike the depth mode below, which
    // falls back to 0.
    if (const picojson::value* o = Halvern::jsonMember(value, "o"); o != nullptr && Halvern::jsonReadInt64(*o, number))
        oValue = number;
    // Booleans are accepted beside integers: true gives 1 and false gives 0. Integers are clamped
    // before narrowing, so 5000000000 becomes 2147483647 instead of wrapping.
    setDepthMode(0);
    if (const picojson::value* bp = Halvern::jsonMember(value, "bp")) {
        if (bp->is<bool>())
            setDepthMode(bp->get<bool>() ? 1 : 0);
        else if (Halvern::jsonReadInt64(*bp, number))
            setDepthMode(static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX)));
    }
    if (const picojson::value* names = Halvern::jsonMember(value, "customOutputs");
        names != nullptr && names->is<picojson::array>()) {
        // Entries that are not strings are converted, not skipped, because a name's position is
        // its output index.
        for (const picojson::value& name : names->get<picojson::array>())
            customOutputNames.push_back(name.is<std::string>() ? name.get<std::string>() : name.to_str());
    }
    return result;
}

// ---- module operations ----------------------------------------------------------------------

float DvkModulator::getCost() const {
    return DvkPlugin::getCost() * getControlRate();
}

// A copy that is null or not a modulator fails the cast and is returned without links.
DvkPlugin* DvkModulator::duplicate() {
    DvkPlugin* copy = DvkPlugin::duplicate();
    if (auto* modulator = dynamic_cast<DvkModulator*>(copy))
        modulator->recreateLinks(links);
    return copy;
}

void DvkModulator::syncModulatedValues(bool keepVoices) {
    DvkPlugin::syncModulatedValues(keepVoices);
    if (!keepVoices || pendingLinks == nullptr)
        return;
    Halvern::ModulationLinksModel pending;
    // A damaged "links" array is refused as a whole by the links model: nothing is re-created.
    const bool readable = pending.setState(*pendingLinks);
    // Dropped before the links are re-created, and also when unreadable, so a second call cannot
    // create them twice.
    pendingLinks.reset();
    if (readable)
        recreateLinks(pending);
}

void DvkModulator::changeProcessingLevel(int32_t level) {
    setProcessingLevelRaw(static_cast<uint8_t>(level));
    // The level must be stored first: rebuildVoices reads it to decide which links may survive.
    rebuildVoices(true, true);
    // Beyond the level and the rebuild, the hub hears of the change: the layer and an effect
    // chain keep their modulators in lists by level, and a modulator left in the list of its
    // old level would be run per note while it has one shared voice, or the other way round.
    if (InstrumentServices* owner = getInstrument())
        if (PluginEvents* hub = PluginEvents::from(owner->getEvents()))
            hub->modulatorChanged.raise(this);
}

// Modulators subscribed in start() answer by refreshing their links to this one.
void DvkModulator::onVoicesRebuilt() {
    if (ModulatorEvents* events = modulatorEvents())
        events->modulatorVoicesRebuilt.raise(this);
}

float DvkModulator::getOutputValue(int32_t output) {
    // Read without the reader count: the caller is on the main thread, the only thread that
    // replaces the voice manager.
    Halvern::IVoiceManager* manager = getCurrentVoiceManager();
    // Active voice 0 speaks for the whole modulator, even when several voices are sounding.
    if (manager != nullptr && manager->getNumActiveVoices() > 0) {
        if (auto* voice = dynamic_cast<ModulatorVoice*>(manager->getActiveVoice(0)))
            return voice->getOutput(output);
    }
    return getIdleOutputValue(output);
}

std::string DvkModulator::getCustomOutputName(int32_t output) const {
    if (output < 0 || static_cast<size_t>(output) >= customOutputNames.size())
        return {};
    return customOutputNames[static_cast<size_t>(output)];
}

// Only the stored uid changes; no link is removed or rewired here.
void DvkModulator::renameLinkTarget(const std::string& oldUid, const std::string& newUid) {
    for (size_t i = 0; i < links.size(); ++i)
        if (links.getLinkUid(static_cast<int64_t>(i)) == oldUid)
            links.setLinkUid(static_cast<int64_t>(i), newUid);
}

} // namespace Dvk
