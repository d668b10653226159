/*
 * Keeps one layer of an instrument together: its sound sources, effects, modulators and midi
 * players, the voices that play them, and its parameters and saved state. Effects and modulators
 * are listed twice: `fxs` and `mods` are the ordering racks, and the voice, pre-level, post-level
 * and layer-wide racks hold the same pointers sorted by processing level, so a change in the first
 * calls for a resort. The pitch module `globalOscParameters` is in no rack and has to be handled
 * separately. Voice limits, mono mode and gain updates are handed to the audio thread as requests
 * or atomics instead of being applied to its voices directly. Loading a state clears the modules,
 * rebuilds the pitch module, fills the racks, and applies the settings last.
 */
#include "engine/instrument/DvkLayer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/PluginEvents.h"
#include "framework/core/EventHub.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/MainThread.h"
#include "framework/core/IVoiceOwner.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

// Copies the rack's child pointers into a separate vector, so a caller can replace the rack's own
// list while it walks the result. The copy owns nothing: the pointers are valid only as long as
// the modules are.
template <typename Rack>
std::vector<typename Rack::Children::value_type> childrenOf(const Rack& rack) {
    std::vector<typename Rack::Children::value_type> list;
    rack.forEachChild([&list](auto* child) { list.push_back(child); });
    return list;
}

// Unlists a module without disposing of it. Membership is checked first, so a module the rack does
// not hold causes neither a list update nor an `onChildrenChanged()`; that lets callers try
// several racks in turn.
template <typename Rack, typename Element>
void removeFrom(Rack& rack, Element* module) {
    bool present = false;
    rack.forEachChild([&](auto* child) { present = present || child == module; });
    if (!present)
        return;
    rack.updatePlugins([module](auto& list) { list.erase(std::remove(list.begin(), list.end(), module), list.end()); });
    rack.onChildrenChanged();
}

// Swaps in a whole new list in one update. Modules that drop out of the list are not disposed of,
// so the caller must still hold them somewhere or dispose of them itself.
template <typename Rack>
void replaceAll(Rack& rack, const typename Rack::Children& next) {
    rack.updatePlugins([&next](typename Rack::Children& list) { list = next; });
    rack.onChildrenChanged();
}

// Returns null both for a missing key and for one of another JSON kind, so the state readers treat
// a member of the wrong type as absent instead of failing on it.
const picojson::value* memberOf(const picojson::value& state, const char* key, Halvern::JsonKind kind) {
    const picojson::value* member = Halvern::jsonMember(state, key);
    return member != nullptr && Halvern::jsonKind(*member) == kind ? member : nullptr;
}

// Cubic curve, giving fine control over short fades: 0.5 gives 0.125 * 0.1 = 0.0125 s, and 1 gives
// the longest fade, 0.1 s.
float fadeInSeconds(float v) noexcept {
    return v * v * v * 0.1f;
}

// The layer's balance rounds half away from zero ("87:13" at 0.125), unlike the modules'.
std::string layerPanText(const Halvern::InternalPlugin& /*owner*/, float value) {
    // The ends and the centre are compared after rounding to whole percent, so a value close to
    // 0.5 also reads "C". Otherwise the two sides add up to 100: 0.05 gives a = 5 and the text
    // "95:05".
    const int a = static_cast<int>(std::lround(value * 100.0f));
    if (a == 0)
        return "L";
    if (a == 100)
        return "R";
    if (a == 50)
        return "C";
    return fmt::format("{:02d}:{:02d}", 100 - a, a);
}

// Uses the same rounding as `onParameterChanged()`, so the text shows the zone that is stored.
// With 17 zones at most, 0.5 gives 16 * 0.5 + 0.5 = 8.5, cut to 8; zone 0 reads "None". The cast
// requires that the parameter's owner is a layer.
std::string exclusiveZoneText(const Halvern::InternalPlugin& owner, float value) {
    const LayerSettings& settings = static_cast<const DvkLayer&>(owner).getLayerSettings();
    const int64_t n = static_cast<int64_t>((settings.maxExclusiveZones - 1) * value + 0.5f);
    return n == 0 ? std::string("None") : fmt::format("{}", n);
}

// 6 to 14 are unused (6 keeps the default 0.5 of the polyphony it once held).
constexpr ParameterSpec kLayerSpecs[] = {
    ParameterSpec::percent("Bypass", 1.0f).toggle(),
    ParameterSpec::percent("Tempo sync", 0.0f).toggle(),
    ParameterSpec::time("Fadein", 0.0f, &fadeInSeconds),
    ParameterSpec::percent("Level", 1.0f),
    ParameterSpec::custom("Pan", 0.5f, &layerPanText).bipolarValue(),
    ParameterSpec::percent("Solo", 0.0f),
    ParameterSpec::percent("Unused", 0.5f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::custom("Exclusive Zone", 0.0f, &exclusiveZoneText),
};

} // namespace

DvkLayer::DvkLayer(InstrumentServices* instrument, const std::string& uid)
    : DvkPlugin(instrument, uid),
      layerSettings(std::make_unique<LayerSettings>(this)),
      oscs(instrument, this),
      fxs(instrument, this),
      mods(instrument, this),
      preLevelFxs(instrument, this),
      postLevelFxs(instrument, this),
      voiceFxs(instrument, this),
      voiceMods(instrument, this),
      layerMods(instrument, this),
      midiPlayers(instrument, this),
      modulationProcessor(std::make_unique<LayerModulationProcessor>(*this)) {
    // The base class gets a plain pointer; the layer keeps ownership of the settings through its
    // `unique_ptr`. `buildGlobalOscParameters()` below reads the transpose ranges from them, so
    // they have to exist by then.
    setSettings(layerSettings.get());
    setProcessingLevelRaw(0);
    buildGlobalOscParameters(nullptr);
    setInstanceName("Layer");
    updateCost();
}

DvkLayer::~DvkLayer() {
    // A layer disposed of through its rack was detached already; one destroyed directly still
    // owns its modules.
    if (globalOscParameters != nullptr || !childrenOf(oscs).empty() || !childrenOf(fxs).empty() ||
        !childrenOf(mods).empty() || !childrenOf(midiPlayers).empty()) {
        // An exception that left a destructor would end the program, so errors from disposing of
        // the modules are dropped here.
        try {
            disposeGlobalOscParameters(nullptr);
            clearModules(false);
        } catch (...) {
        }
    }
    // The settings object is a member and is destroyed before the base class destructor runs, so
    // the base must let go of its pointer first.
    setSettings(nullptr);
}

const DvkPluginInfo& DvkLayer::getPluginInfo() const {
    static const DvkPluginInfo info{"@Layer", "Layer", "", 0, 0, 0.1f};
    return info;
}

// Null when the layer has no instrument services, so callers have to test the result.
DvkInstrument* DvkLayer::getOwnerInstrument() const noexcept {
    InstrumentServices* services = getInstrument();
    return services != nullptr ? services->getDvkInstrument() : nullptr;
}

// ---- lifecycle --------------------------------------------------------------------------------

void DvkLayer::applyEngineFlag(uint32_t flag) {
    oscs.applyEngineFlagToAll(flag);
}

// Disposes of the pitch module and the racks' modules before the base class detaches. No delete
// events are raised for them, because `clearModules()` is called with false.
void DvkLayer::detach() {
    disposeGlobalOscParameters(nullptr);
    clearModules(false);
    DvkPlugin::detach();
}

void DvkLayer::start() {
    resetProcessingState();
    DvkPlugin::start();
    if (!isUidRegistered() && getRegistry() == nullptr) {
        // Outside an instrument nothing else to register.
    }
    outputMeter.setDbRange(layerSettings->dbMin, layerSettings->dbMax);
    outputMeter.setDbScaling(layerSettings->dbMode);
    // Starts each modulated value from the stored parameter. Indices past the stored count get 0,
    // so `getParameter()` is not asked for a value that does not exist yet.
    for (int32_t i = 0; i < kNumLayerParameters; ++i)
        modulationProcessor->setModulationValue(i, i < getNumStoredValues() ? getParameter(i) : 0.0f);
    // The layer-wide pitch module is in no rack: its voices (one per layer voice) are built
    // here, or a fresh layer's notes would have none and ignore its "Pitch", "Tune" and
    // "Pitch Shift".
    if (globalOscParameters != nullptr) {
        globalOscParameters->start();
        globalOscParameters->rebuildVoices(false, false);
    }
    oscs.startAll();
    voiceFxs.startAll();
    preLevelFxs.startAll();
    postLevelFxs.startAll();
    voiceMods.startAll();
    layerMods.startAll();
    midiPlayers.startAll();
    // Comes after the racks have started, so the new voice manager is made for modules that are
    // ready to give it voices.
    recreateVoiceManager();
    recomputeGains(true);
}

// Walks the ordering racks `mods` and `fxs`, which hold the modules of all processing levels,
// where `start()` goes through the level racks one by one.
void DvkLayer::stop() {
    mods.stopAll();
    if (globalOscParameters != nullptr)
        globalOscParameters->stop();
    oscs.stopAll();
    fxs.stopAll();
    midiPlayers.stopAll();
    DvkPlugin::stop();
}

// The voices are stopped last, once the modules are suspended. `stopAllVoicesNow()` does not go
// through the modules, so only the layer's own voices are ended here.
void DvkLayer::suspend() {
    DvkPlugin::suspend();
    oscs.suspendAll();
    voiceFxs.suspendAll();
    preLevelFxs.suspendAll();
    postLevelFxs.suspendAll();
    voiceMods.suspendAll();
    layerMods.suspendAll();
    midiPlayers.suspendAll();
    stopAllVoicesNow();
}

void DvkLayer::resume() {
    DvkPlugin::resume();
    oscs.resumeAll();
    voiceFxs.resumeAll();
    preLevelFxs.resumeAll();
    postLevelFxs.resumeAll();
    voiceMods.resumeAll();
    layerMods.resumeAll();
    midiPlayers.resumeAll();
}

void DvkLayer::setSampleRate(float rate) {
    resetProcessingState();
    recomputeGains(true);
    DvkPlugin::setSampleRate(rate);
}

void DvkLayer::requestMonoMode() noexcept {
    // The reader stays in scope for as long as the manager is used. The cast to
    // `LayerVoiceManager` is valid because `createVoiceManager()` makes no other type. Without a
    // manager the request is dropped.
    Halvern::ScopedVoiceReader reader(*this);
    if (auto* manager = static_cast<LayerVoiceManager*>(reader.manager()))
        manager->requestMonoMode(layerSettings->monoBehavior, layerSettings->trueLegato);
}

// ---- parameters -------------------------------------------------------------------------------

static_assert(std::size(kLayerSpecs) == DvkLayer::kNumLayerParameters);
// An entry's position in `kLayerSpecs` is its parameter index, starting at 0. Inserting or
// reordering entries therefore changes which parameter an index means; the assertion above checks
// only their number.
const ParameterTable DvkLayer::kParameterTable = ParameterTable::of(0, kLayerSpecs);

// Has to run before the new value is stored, since it finds a change by comparing with the stored
// one. The owner hears only of crossings of 0.5: going from 0.6 to 0.9 reports nothing, going from
// 0.6 to 0.2 reports off.
void DvkLayer::soloWillChange(float value) noexcept {
    const bool on = value > 0.5f;
    // While the solo parameter has no stored value yet, the layer counts as not soloed, so only
    // switching it on is a change.
    const bool changes = getNumStoredValues() > kSolo ? on != (getParameter(kSolo) > 0.5f) : on;
    if (!changes)
        return;
    if (DvkInstrument* owner = getOwnerInstrument())
        owner->onLayerSoloChanged(this, on);
}

// The order matters: once the base class has stored the value, `soloWillChange()` would see no
// difference and the owner would not be told.
void DvkLayer::setParameter(int32_t index, float value) noexcept {
    if (index == kSolo)
        soloWillChange(value);
    DvkPlugin::setParameter(index, value);
    parameterSetSinceTick.store(true, std::memory_order_relaxed);
}

// Does what `setParameter()` does for the solo index, but with exactly 0 or 1, so the stored value
// is never near the threshold.
void DvkLayer::setSolo(bool on) noexcept {
    soloWillChange(on ? 1.0f : 0.0f);
    DvkPlugin::setParameter(kSolo, on ? 1.0f : 0.0f);
    parameterSetSinceTick.store(true, std::memory_order_relaxed);
}

// Exactly 0.5 is not soloed, the same strict comparison as in `soloWillChange()`; the two have to
// agree or the owner would be told of a state the layer does not report.
bool DvkLayer::isSoloed() const noexcept {
    return getNumStoredValues() > kSolo && getParameter(kSolo) > 0.5f;
}

// Carries a parameter change over into the settings, but only for those the settings say are
// parameter-driven, and then into the modulation processor.
void DvkLayer::onParameterChanged(int32_t index, float value) noexcept {
    DvkPlugin::onParameterChanged(index, value);
    LayerSettings& s = *layerSettings;
    if (index == kExclusiveZone && s.useParameterForExclusiveZone)
        s.exclusiveZone = static_cast<int64_t>((s.maxExclusiveZones - 1) * value + 0.5f);
    if (index == kLegatoParameter && s.useParametersForPolyAndTrueLegato) {
        s.trueLegato = value > 0.5f;
        requestMonoMode();
    }
    if (index == kPolyphonyParameter && s.useParametersForPolyAndTrueLegato) {
        const int64_t maxPolyphony = std::max<int64_t>(1, getMaxPolyphony());
        const int64_t maxLinux = std::max<int64_t>(1, getMaxLinuxPolyphony());
        // Spreads 0 to 1 evenly over 1 to the maximum. With a maximum of 65, 0.5 gives 64 * 0.5 +
        // 0.5 = 32.5, cut to 32, plus 1 = 33 voices. `applySettings()` does the reverse: (33 - 1)
        // / 64 = 0.5.
        s.polyphony = std::clamp<int64_t>(static_cast<int64_t>((maxPolyphony - 1) * value + 0.5f) + 1, 1,
                                          LayerSettings::kMaxPolyphony);
        s.polyphonyLinux = std::clamp<int64_t>(static_cast<int64_t>((maxLinux - 1) * value + 0.5f) + 1, 1,
                                               LayerSettings::kMaxPolyphony);
        // Applying the limit raises a layer event, so it is done on the main thread. From another
        // thread it is posted; the posted call reads the setting when it runs, so several quick
        // changes all end at the latest value.
        if (Halvern::isMainThread())
            applyPolyphonyOnMainThread(this, nullptr);
        else if (Halvern::LocalEvents* events = getEvents())
            events->postToMainThread(&DvkLayer::applyPolyphonyOnMainThread, this);
    }
    // A parameter driven by modulation links keeps the value the links computed; writing the plain
    // parameter value here would overwrite it.
    if (index >= 0 && index < kNumLayerParameters && modulationProcessor != nullptr &&
        !modulationProcessor->isDrivenByLinks(index))
        modulationProcessor->setModulationValue(index, value);
}

// A static function taking untyped pointers, as `postToMainThread()` needs. It must not throw,
// because `onParameterChanged()` calls it directly and is `noexcept`. The layer has to be alive
// when a posted call runs.
void DvkLayer::applyPolyphonyOnMainThread(void* layer, void* /*unused*/) {
    auto* self = static_cast<DvkLayer*>(layer);
    try {
        self->applyPolyphony(self->layerSettings->polyphony);
    } catch (...) {
        // A listener of the layer event failed; the limit itself is applied.
    }
}

void DvkLayer::applyPolyphony(int64_t voices) {
    // A limit of 0 is accepted here, although the polyphony parameter itself never gives less than
    // 1.
    const int64_t limit = std::clamp<int64_t>(voices, 0, LayerSettings::kMaxPolyphony);
    polyphonyLimit.store(limit, std::memory_order_relaxed);
    // The manager takes the change on the audio thread, before its next note event or span
    // (the voices are the audio thread's; walking them here would race with it); a limit of 1
    // also fades out every voice not fading yet there.
    {
        Halvern::ScopedVoiceReader reader(*this);
        if (auto* manager = static_cast<LayerVoiceManager*>(reader.manager()))
            manager->requestPolyphonyLimit(limit);
    }
    if (PluginEvents* events = PluginEvents::from(getEvents()))
        events->layerChanged.raise(this);
}

// ---- voices -----------------------------------------------------------------------------------

std::unique_ptr<Halvern::IVoiceManager> DvkLayer::createVoiceManager() {
    // At least one voice is asked for, even if `getNumVoices()` returns 0.
    return std::make_unique<LayerVoiceManager>(this, 2, std::max(getNumVoices(), 1));
}

// Also rebuilds the pitch module, since it has one voice per layer voice and no rack passes the
// call on to it. Left out, its voices would no longer match the layer's.
void DvkLayer::rebuildVoices(bool notify, bool updateContext) {
    DvkPlugin::rebuildVoices(notify, updateContext);
    if (globalOscParameters != nullptr)
        globalOscParameters->rebuildVoices(notify, updateContext);
}

// Passes the call to the layer itself, the modules of all racks it plays from, and the pitch
// module. `setProgramState()` needs it twice, first with false and then with true, because links
// can only be made once the voices exist.
void DvkLayer::syncModulatedValues(bool keepVoices) {
    DvkPlugin::syncModulatedValues(keepVoices);
    auto sync = [keepVoices](DvkPlugin* module) { module->syncModulatedValues(keepVoices); };
    midiPlayers.forEachChild(sync);
    oscs.forEachChild(sync);
    voiceFxs.forEachChild(sync);
    voiceMods.forEachChild(sync);
    preLevelFxs.forEachChild(sync);
    postLevelFxs.forEachChild(sync);
    layerMods.forEachChild(sync);
    if (globalOscParameters != nullptr)
        globalOscParameters->syncModulatedValues(keepVoices);
}

// Stops the voices of the modules first and the layer's own voices last. `deferred` is handed on
// unchanged. To stop the layer's voices alone, use `stopAllVoicesNow()`.
void DvkLayer::stopAllVoices(bool deferred) noexcept {
    auto stop = [deferred](DvkPlugin* module) { module->stopAllVoices(deferred); };
    voiceMods.forEachChild(stop);
    layerMods.forEachChild(stop);
    if (globalOscParameters != nullptr)
        globalOscParameters->stopAllVoices(deferred);
    oscs.forEachChild(stop);
    voiceFxs.forEachChild(stop);
    preLevelFxs.forEachChild(stop);
    postLevelFxs.forEachChild(stop);
    midiPlayers.forEachChild(stop);
    DvkPlugin::stopAllVoices(deferred);
}

void DvkLayer::stopAllVoicesNow() noexcept {
    DvkPlugin::stopAllVoices(false);
}

void DvkLayer::setSealed(bool on) {
    DvkPlugin::setSealed(on);
    auto seal = [on](DvkPlugin* module) { module->setSealed(on); };
    midiPlayers.forEachChild(seal);
    oscs.forEachChild(seal);
    preLevelFxs.forEachChild(seal);
    postLevelFxs.forEachChild(seal);
    voiceFxs.forEachChild(seal);
    layerMods.forEachChild(seal);
    // Per-voice modulators are left unsealed whatever `on` says, unlike the modules of the other
    // racks.
    voiceMods.forEachChild([](DvkPlugin* module) { module->setSealed(false); });
}

void DvkLayer::clearAfterNonFiniteOutput() noexcept {
    // The layer's own voices alone: its layer-wide modules keep their shared voices (their
    // signal state is cleared below).
    DvkPlugin::stopAllVoices(false);
    // Effects feed earlier output back into later output, so a NaN or infinity left in their state
    // would keep coming back after the voices have gone. The tail and the state of all three
    // effect racks are therefore reset.
    tail = Tail{};
    for (const Effects* rack : {&voiceFxs, &preLevelFxs, &postLevelFxs})
        rack->forEachChild([](DvkEffect* effect) { effect->clearSignalState(); });
}

// Voices already fading are left alone, so that a fade in progress is not started over or given
// another step.
void DvkLayer::fadeOutAllVoices() noexcept {
    forEachActiveVoice([](DvkVoice& voice) {
        if (!voice.isFadingOut())
            voice.startFadeOut(voice.defaultFadeStep);
    });
}

// ---- envelope ---------------------------------------------------------------------------------

DvkPlugin* DvkLayer::getMainEnvelope() const noexcept {
    return getEnvelope();
}

// A module that is not a modulator casts to null, so passing one clears the main envelope, just as
// passing null does.
void DvkLayer::setMainEnvelope(DvkPlugin* module) {
    setEnvelope(dynamic_cast<DvkModulator*>(module));
}

// The release store lets a thread that reads the pointer with acquire see the modulator fully set
// up. Clearing the envelope raises no event.
void DvkLayer::setEnvelope(DvkModulator* modulator) {
    envelope.store(modulator, std::memory_order_release);
    if (modulator != nullptr)
        if (PluginEvents* events = PluginEvents::from(getEvents()))
            events->layerMainEnvelopeSet.raise(modulator, this);
}

// ---- modules ----------------------------------------------------------------------------------

void DvkLayer::removeFromLevelRacks(DvkPlugin* module) {
    // Takes a module out of the sorted racks only; its place in `fxs` or `mods` and the module
    // itself stay. For a modulator, the main envelope is cleared first so that it does not point
    // at a module no rack plays.
    if (auto* effect = dynamic_cast<DvkEffect*>(module)) {
        removeFrom(preLevelFxs, effect);
        removeFrom(postLevelFxs, effect);
        removeFrom(voiceFxs, effect);
    } else if (auto* modulator = dynamic_cast<DvkModulator*>(module)) {
        if (envelope.load() == modulator)
            envelope.store(nullptr, std::memory_order_release);
        removeFrom(voiceMods, modulator);
        removeFrom(layerMods, modulator);
    }
}

void DvkLayer::placeModule(DvkPlugin* module) {
    module->setLayer(this);
}

// Returns null if the rack cannot make the type. Oscillators run per voice, so the level is always
// 0 and no resort is needed, but the voices' child lists may have to grow for the new source.
DvkOsc* DvkLayer::addOscillator(const std::string& typeId, const std::string& name) {
    DvkOsc* osc = oscs.addPlugin(typeId, name);
    if (osc == nullptr)
        return nullptr;
    placeModule(osc);
    osc->setProcessingLevelRaw(0);
    osc->rebuildVoices(false, false);
    reserveVoiceChildLists();
    updateCost();
    return osc;
}

DvkEffect* DvkLayer::addEffect(const std::string& typeId, const std::string& name) {
    // The module it replaces leaves the level racks before the effect rack disposes of it.
    if (DvkEffect* replaced = name.empty() ? nullptr : fxs.findChild(name))
        removeFromLevelRacks(replaced);
    DvkEffect* effect = fxs.addPlugin(typeId, name);
    // The effect with this name may have left the level racks above and still be in `fxs`. Sorting
    // again puts it back, so a failed replacement does not silence it.
    if (effect == nullptr) {
        resortModules();
        return nullptr;
    }
    placeModule(effect);
    effect->setProcessingLevelRaw(effect->getDefaultProcessingLevel());
    // The level is set before this, because the resort uses it to choose the rack; the effect's
    // voices are built once it is in that rack.
    resortModules();
    effect->rebuildVoices(true, true);
    updateCost();
    return effect;
}

DvkModulator* DvkLayer::addModulator(const std::string& typeId, const std::string& name) {
    DvkModulator* modulator = mods.createPlugin(typeId, name);
    if (modulator == nullptr)
        return nullptr;
    mods.addPlugin(modulator, false);
    placeModule(modulator);
    modulator->setProcessingLevelRaw(modulator->getDefaultProcessingLevel());
    resortModules();
    modulator->rebuildVoices(true, true);
    // The first envelope added becomes the main one. Later envelopes leave the choice as it is.
    if (modulator->isEnvelope() && getEnvelope() == nullptr)
        setEnvelope(modulator);
    updateCost();
    return modulator;
}

DvkMidiPlayer* DvkLayer::addMidiPlayer(const std::string& typeId, const std::string& name) {
    DvkMidiPlayer* player = midiPlayers.addPlugin(typeId, name);
    if (player == nullptr)
        return nullptr;
    placeModule(player);
    player->setProcessingLevelRaw(player->getDefaultProcessingLevel());
    player->rebuildVoices(true, true);
    updateCost();
    return player;
}

// Call this after a change in the order, membership or processing level of effects or modulators;
// until then the level racks, the voices' lists and the costs reflect the earlier arrangement.
void DvkLayer::resortModules() {
    resortEffects();
    resortModulators();
    reserveVoiceChildLists();
    updateCost();
}

// Makes sure each voice has room for all per-voice sources, effects and modulators. Voices reserve
// that room when they are built, so a rack that has outgrown it means building them again.
void DvkLayer::reserveVoiceChildLists() {
    bool outgrown = false;
    {
        Halvern::ScopedVoiceReader reader(*this);
        const auto* manager = static_cast<const LayerVoiceManager*>(reader.manager());
        if (manager == nullptr)
            return; // the next manager reserves for the racks as they are then
        // With room for 4 sources, a fifth oscillator gives 4 < 5 and forces a rebuild. Racks that
        // got smaller keep their spare room and leave the voices alone.
        outgrown = manager->getChildCapacity(MacroVoiceBase::kSources) < static_cast<int32_t>(oscs.size()) ||
                   manager->getChildCapacity(MacroVoiceBase::kEffects) < static_cast<int32_t>(voiceFxs.size()) ||
                   manager->getChildCapacity(MacroVoiceBase::kModulators) < static_cast<int32_t>(voiceMods.size());
    }
    // Runs after the block above has closed, so the voice reader is released before the voices it
    // guards are replaced.
    if (outgrown)
        rebuildVoices(false, false);
}

// Derives the three effect racks from `fxs`, keeping the order within each. Level 0 is per voice,
// 1 is before the level stage, and higher values come after it: effects A, B, C, D with levels 0,
// 2, 1, 0 give voice A, D, pre C and post B.
void DvkLayer::resortEffects() {
    Effects::Children voice, pre, post;
    for (DvkEffect* effect : childrenOf(fxs)) {
        effect->setLayer(this);
        const uint8_t level = effect->getProcessingLevel();
        (level == 0 ? voice : level == 1 ? pre : post).push_back(effect);
    }
    replaceAll(voiceFxs, voice);
    replaceAll(preLevelFxs, pre);
    replaceAll(postLevelFxs, post);
}

// Only two groups here: level 0 runs per voice, and any other level is layer-wide. The order in
// `mods` is kept in both.
void DvkLayer::resortModulators() {
    Modulators::Children perVoice, layerWide;
    for (DvkModulator* modulator : childrenOf(mods)) {
        modulator->setLayer(this);
        (modulator->getProcessingLevel() == 0 ? perVoice : layerWide).push_back(modulator);
    }
    replaceAll(voiceMods, perVoice);
    replaceAll(layerMods, layerWide);
}

// Unlists a module but does not dispose of it; the caller decides what becomes of it. Returns
// false for null and for a module that is in none of the racks.
bool DvkLayer::removeChild(DvkPlugin* module) {
    if (module == nullptr)
        return false;
    if (envelope.load() == module)
        envelope.store(nullptr, std::memory_order_release);
    bool found = false;
    // Comparing the pointer as well as the uid makes sure that a different module with the same
    // uid, in this rack or another layer, is not taken for this one.
    if (auto* effect = dynamic_cast<DvkEffect*>(module); effect != nullptr && fxs.findChild(effect->getUid()) == effect) {
        removeFrom(fxs, effect);
        removeFromLevelRacks(effect);
        found = true;
    } else if (auto* modulator = dynamic_cast<DvkModulator*>(module);
               modulator != nullptr && mods.findChild(modulator->getUid()) == modulator) {
        removeFrom(mods, modulator);
        removeFromLevelRacks(modulator);
        found = true;
    } else if (auto* player = dynamic_cast<DvkMidiPlayer*>(module);
               player != nullptr && midiPlayers.findChild(player->getUid()) == player) {
        removeFrom(midiPlayers, player);
        found = true;
    } else if (auto* osc = dynamic_cast<DvkOsc*>(module); osc != nullptr && oscs.findChild(osc->getUid()) == osc) {
        removeFrom(oscs, osc);
        found = true;
    }
    if (found)
        updateCost();
    return found;
}

void DvkLayer::clearModules(bool notify) {
    // An effect or modulator usually appears in both an ordering rack and a level rack. Each
    // pointer is collected once, because a second `dispose()` would act on a module already gone.
    std::vector<DvkPlugin*> disposing;
    auto collect = [&disposing](auto* module) {
        if (std::find(disposing.begin(), disposing.end(), module) == disposing.end())
            disposing.push_back(module);
    };
    oscs.forEachChild(collect);
    preLevelFxs.forEachChild(collect);
    postLevelFxs.forEachChild(collect);
    voiceFxs.forEachChild(collect);
    voiceMods.forEachChild(collect);
    layerMods.forEachChild(collect);
    midiPlayers.forEachChild(collect);
    // Modules listed only in the ordering racks (not sorted yet) go as well.
    fxs.forEachChild(collect);
    mods.forEachChild(collect);
    // The uids are copied while the modules still exist; the events at the end have nothing else
    // to read them from.
    std::vector<std::string> removedUids;
    if (notify)
        for (DvkPlugin* module : disposing)
            removedUids.push_back(module->getUid());
    envelope.store(nullptr, std::memory_order_release);
    // All racks are emptied before anything is disposed of, so nothing that walks a rack can come
    // upon a disposed module.
    replaceAll(oscs, {});
    replaceAll(preLevelFxs, {});
    replaceAll(postLevelFxs, {});
    replaceAll(voiceFxs, {});
    replaceAll(voiceMods, {});
    replaceAll(layerMods, {});
    replaceAll(midiPlayers, {});
    replaceAll(fxs, {});
    replaceAll(mods, {});
    for (DvkPlugin* module : disposing)
        module->dispose();
    // Adds the pitch module's uid to the list when events are wanted. Afterwards
    // `globalOscParameters` is null, so a layer that goes on playing needs
    // `buildGlobalOscParameters()` again, as `readLayerState()` does.
    disposeGlobalOscParameters(notify ? &removedUids : nullptr);
    // The modulation target of the layer's own parameters is kept for the layer's lifetime
    // (not deleted with the modules): links and voices that still point at it while the layer
    // waits to be disposed of never reach a deleted one.
    updateCost();
    if (notify)
        if (PluginEvents* events = PluginEvents::from(getEvents()))
            for (const std::string& uid : removedUids)
                events->deleteModule.raise(uid);
}

// Creates the pitch module, from a saved state or with defaults if `state` is null. It overwrites
// the pointer without disposing of an earlier module, so that one must be gone first;
// `clearModules()` sees to it.
void DvkLayer::buildGlobalOscParameters(const picojson::value* state) {
    auto module = std::make_unique<LayerGlobalOscParameters>(getInstrument(), getUid());
    if (state != nullptr)
        module->setState(*state);
    module->setParent(this);
    module->setOwnerLayer(this);
    module->setLayer(this);
    module->applyRanges(layerSettings->globalTransposeRange, layerSettings->globalPitchShiftRange);
    module->setProcessingLevelRaw(0);
    // A running layer does not go through `start()` again, so the new module is started and given
    // its voices here.
    if (isStarted()) {
        module->start();
        module->rebuildVoices(false, false);
    }
    // From here on the layer owns the module through a plain pointer, and
    // `disposeGlobalOscParameters()` ends its life. Until this line the `unique_ptr` frees it if a
    // step above throws.
    globalOscParameters = module.release();
}

void DvkLayer::disposeGlobalOscParameters(std::vector<std::string>* removedUids) {
    LayerGlobalOscParameters* module = globalOscParameters;
    if (module == nullptr)
        return;
    // The pointer is cleared before the module is disposed of, so code reached from `dispose()`
    // finds no pitch module instead of a dying one. It also makes a second call do nothing.
    globalOscParameters = nullptr;
    if (removedUids != nullptr)
        removedUids->push_back(module->getUid());
    module->dispose();
}

// Adds a new module of the same type and then loads the source's state into it. Null, or a module
// of none of these kinds, gives null. The pitch module is kept out of the oscillator branch, since
// a layer has just one.
DvkPlugin* DvkLayer::duplicateChild(DvkPlugin* module) {
    DvkPlugin* copy = nullptr;
    if (auto* osc = dynamic_cast<DvkOsc*>(module); osc != nullptr && osc != globalOscParameters)
        copy = addOscillator(osc->getTypeId(), "");
    else if (auto* effect = dynamic_cast<DvkEffect*>(module))
        copy = addEffect(effect->getTypeId(), "");
    else if (auto* modulator = dynamic_cast<DvkModulator*>(module))
        copy = addModulator(modulator->getTypeId(), "");
    else if (auto* player = dynamic_cast<DvkMidiPlayer*>(module))
        copy = addMidiPlayer(player->getTypeId(), "");
    if (copy == nullptr)
        return nullptr;
    picojson::value state{picojson::object()};
    module->getState(state);
    // The uids in the saved state are updated before the copy reads it; otherwise the copy would
    // take over the uids of the module it was made from.
    copy->updateUids(state, "");
    copy->setState(state);
    // The state of a sealed module may seal the copy too, so this is undone after loading.
    if (module->isSealed())
        copy->setSealed(false);
    // The loaded state can bring another processing level than the one the module was added with,
    // so the racks are sorted again.
    resortModules();
    return copy;
}

// ---- cost -------------------------------------------------------------------------------------

void DvkLayer::updateCost() {
    // Per-voice modules count in both sums: their active cost once, and their full cost for each
    // voice. Layer-wide modules add only to the fixed part. An oscillator with active cost 0.2 and
    // cost 0.5, plus a post-level effect with active cost 1, give fixed 1.2 and 0.5 per voice.
    float fixed = globalOscParameters != nullptr ? globalOscParameters->getActiveCost() : 0.0f;
    float perVoice = 0.0f;
    auto voiceModule = [&](auto* module) {
        fixed += module->getActiveCost();
        perVoice += module->getCost();
    };
    auto layerModule = [&](auto* module) { fixed += module->getActiveCost(); };
    midiPlayers.forEachChild(voiceModule);
    oscs.forEachChild(voiceModule);
    voiceFxs.forEachChild(voiceModule);
    voiceMods.forEachChild(voiceModule);
    preLevelFxs.forEachChild(layerModule);
    postLevelFxs.forEachChild(layerModule);
    layerMods.forEachChild(layerModule);
    fixedCost = fixed;
    voiceCost = perVoice;
}

// An upper estimate that takes the configured polyphony, not the voices now sounding. With 8
// voices at 0.5 each and a fixed cost of 1.2 it gives 5.2. It relies on `updateCost()` having run
// since the racks last changed.
float DvkLayer::getLayerTotalCost() const noexcept {
    return static_cast<float>(layerSettings->polyphony) * voiceCost + fixedCost;
}

// ---- settings ---------------------------------------------------------------------------------

void DvkLayer::applySettings() {
    // Pushes the settings out to what depends on them: meter, parameters, voice limit, mono mode,
    // pitch ranges and gains. With parameter-driven polyphony the parameters are set from the
    // settings, so both show the same values; a maximum of 1 gives 0 and avoids a division by
    // zero.
    LayerSettings& s = *layerSettings;
    outputMeter.setDbRange(s.dbMin, s.dbMax);
    outputMeter.setDbScaling(s.dbMode);
    if (s.useParametersForPolyAndTrueLegato) {
        const int64_t maxPolyphony = getMaxPolyphony();
        float legato = s.trueLegato ? 1.0f : 0.0f;
        float polyphony = maxPolyphony > 1 ? static_cast<float>(s.polyphony - 1) / static_cast<float>(maxPolyphony - 1)
                                           : 0.0f;
        filterParameterValue(kLegatoParameter, legato);
        filterParameterValue(kPolyphonyParameter, polyphony);
        DvkPlugin::setParameter(kLegatoParameter, legato);
        DvkPlugin::setParameter(kPolyphonyParameter, polyphony);
    }
    applyPolyphony(s.polyphony);
    requestMonoMode();
    // Keeps the low 32 bits as an unsigned number, so the zone is never negative: -1 becomes
    // 4294967295.
    s.exclusiveZone = static_cast<int64_t>(static_cast<uint32_t>(s.exclusiveZone & 0xFFFFFFFF));
    if (globalOscParameters != nullptr)
        globalOscParameters->applyRanges(s.globalTransposeRange, s.globalPitchShiftRange);
    // The level smoothing follows "levelDezipperTimeMs": the audio thread recomputes the gains
    // (coefficient, current = target) at the next span that sounds.
    gainsRecomputeWanted.store(true, std::memory_order_relaxed);
}

// ---- state ------------------------------------------------------------------------------------

void DvkLayer::getState(picojson::value& value) {
    // A clone is saved as a reference to its source and its index. Its modules are not written, so
    // they are not stored once per clone.
    if (isClone()) {
        picojson::object members;
        members["clonedFrom"] = picojson::value(clonedFrom);
        members["cloneIndex"] = picojson::value(cloneIndex);
        value = picojson::value(std::move(members));
        return;
    }
    DvkPlugin::getState(value);
}

void DvkLayer::getProgramState(picojson::value& object, bool forState) {
    if (isClone()) {
        picojson::object members;
        members["clonedFrom"] = picojson::value(clonedFrom);
        members["cloneIndex"] = picojson::value(cloneIndex);
        object = picojson::value(std::move(members));
        return;
    }
    if (!object.is<picojson::object>())
        object = picojson::value(picojson::object());
    // Written only when there are clones, at the top level where `readLayerState()` looks for it.
    if (layerSettings->numClones != 0)
        object.get<picojson::object>()["numClones"] = picojson::value(layerSettings->numClones);
    DvkPlugin::getProgramState(object, forState);
    picojson::object& members = object.get<picojson::object>();
    picojson::value oscsState, playersState, fxsState, modsState;
    oscs.getState(oscsState);
    midiPlayers.getState(playersState);
    fxs.getState(fxsState);
    mods.getState(modsState);
    members["oscs"] = std::move(oscsState);
    members["midiPlayers"] = std::move(playersState);
    members["fxs"] = std::move(fxsState);
    members["mods"] = std::move(modsState);
    // The main envelope is saved by uid, because a pointer means nothing after loading. Without
    // one the member is still written, as an empty string.
    DvkModulator* env = getEnvelope();
    members["mainEnv"] = picojson::value(env != nullptr ? env->getUid() : std::string());
    members["isOff"] = picojson::value(off);
    picojson::value globalState{picojson::object()};
    if (globalOscParameters != nullptr)
        globalOscParameters->getState(globalState);
    members["oscGlobalParameters"] = std::move(globalState);
}

// A full state is read as it is. Otherwise voices are stopped, and the uids are updated on a copy,
// as the caller's value is constant, so that the loaded modules do not share uids with others made
// from the same state.
bool DvkLayer::setProgramState(const picojson::value& value, bool fullState) {
    heldNoteCount = 0;
    if (fullState)
        return readLayerState(value, true);
    stopAllVoices(false);
    picojson::value copy = value;
    updateUids(copy, "");
    const bool result = readLayerState(copy, false);
    // The modules the state made get their voices, then their links.
    syncModulatedValues(false);
    syncModulatedValues(true);
    updateCost();
    return result;
}

// Replaces the layer's modules by those in the state. The layer's own parameters are read first;
// if that fails, it returns false with the old modules still in place. `restoring` is true for a
// full state and suppresses the delete events.
bool DvkLayer::readLayerState(const picojson::value& state, bool restoring) {
    if (Halvern::jsonMember(state, "clonedFrom") != nullptr)
        return true;
    if (!DvkPlugin::setProgramState(state, restoring))
        return false;

    // The processor is set aside while the modules go and then put back as the same object, so
    // pointers to it stay valid. In between the member is null, a case `onParameterChanged()`
    // tests for.
    std::unique_ptr<LayerModulationProcessor> keptProcessor = std::move(modulationProcessor);
    clearModules(!restoring);
    modulationProcessor = std::move(keptProcessor);

    const picojson::value* from = memberOf(state, "clonedFrom_", Halvern::JsonKind::String);
    clonedFrom = from != nullptr ? from->get<std::string>() : std::string();
    cloneIndex = 0;
    if (const picojson::value* index = Halvern::jsonMember(state, "cloneIndex_"))
        Halvern::jsonReadInt64(*index, cloneIndex);

    // Has to follow `clearModules()`, which disposed of the previous pitch module. If the state
    // has none, null is passed and the module starts with its defaults.
    buildGlobalOscParameters(memberOf(state, "oscGlobalParameters", Halvern::JsonKind::Object));

    if (const picojson::value* players = memberOf(state, "midiPlayers", Halvern::JsonKind::Array)) {
        midiPlayers.setState(*players);
        midiPlayers.forEachChild([this](DvkMidiPlayer* player) { player->setLayer(this); });
    }
    if (const picojson::value* sources = memberOf(state, "oscs", Halvern::JsonKind::Array)) {
        oscs.setState(*sources);
        oscs.forEachChild([this](DvkOsc* osc) { osc->setLayer(this); });
    }

    // Keys of another JSON type than a rack reads count as absent (an effect rack reads an
    // array or an object, the modulator racks an array).
    auto effectRack = [&state](const char* key) -> const picojson::value* {
        const picojson::value* member = Halvern::jsonMember(state, key);
        return member != nullptr && (member->is<picojson::array>() || member->is<picojson::object>()) ? member
                                                                                                       : nullptr;
    };
    // Whether "filters" is present tells the two layouts apart. Without it "fxs" holds all effects
    // and the level racks are derived from it; with it the level racks are read directly and `fxs`
    // is put together from them.
    const picojson::value* filters = effectRack("filters");
    const picojson::value* effects = effectRack("fxs");
    if (filters == nullptr) {
        if (effects != nullptr)
            fxs.setState(*effects);
        resortEffects();
    } else {
        // The older layout: per-voice effects under "filters", layer-wide ones under "fxs".
        voiceFxs.setState(*filters);
        if (effects != nullptr)
            preLevelFxs.setState(*effects);
        // Per-voice effects come first in the joined list: filters A and B with layer-wide effect
        // C give A, B, C.
        Effects::Children all = childrenOf(voiceFxs);
        for (DvkEffect* effect : childrenOf(preLevelFxs))
            all.push_back(effect);
        for (DvkEffect* effect : all)
            effect->setLayer(this);
        replaceAll(fxs, all);
    }

    const picojson::value* layerModulators = memberOf(state, "gmods", Halvern::JsonKind::Array);
    const picojson::value* modulators = memberOf(state, "mods", Halvern::JsonKind::Array);
    // The same split as for the effects, with "gmods" as the sign of the older layout. The joined
    // `mods` list again has the per-voice modulators first.
    if (layerModulators == nullptr) {
        if (modulators != nullptr)
            mods.setState(*modulators);
        resortModulators();
    } else {
        // The older layout: layer-wide modulators under "gmods", per-voice ones under "mods".
        layerMods.setState(*layerModulators);
        if (modulators != nullptr)
            voiceMods.setState(*modulators);
        Modulators::Children all = childrenOf(voiceMods);
        for (DvkModulator* modulator : childrenOf(layerMods))
            all.push_back(modulator);
        for (DvkModulator* modulator : all)
            modulator->setLayer(this);
        replaceAll(mods, all);
    }

    // The uid can only be looked up once the modulator racks are filled. Only per-voice modulators
    // are searched and the first match wins; with no match the layer has no main envelope. The
    // pointer is stored directly, so no event is raised.
    envelope.store(nullptr, std::memory_order_release);
    if (const picojson::value* mainEnv = memberOf(state, "mainEnv", Halvern::JsonKind::String)) {
        const std::string& uid = mainEnv->get<std::string>();
        DvkModulator* found = nullptr;
        voiceMods.forEachChild([&](DvkModulator* modulator) {
            if (found == nullptr && modulator->getUid() == uid)
                found = modulator;
        });
        envelope.store(found, std::memory_order_release);
    }
    // A state without this member switches the layer on, whatever it was before.
    const picojson::value* isOffMember = memberOf(state, "isOff", Halvern::JsonKind::Boolean);
    off = isOffMember != nullptr && isOffMember->get<bool>();
    // The top-level "numClones" (what the rack made clones from) wins over the settings copy,
    // so that saving the layer again keeps its clones.
    if (const picojson::value* clones = Halvern::jsonMember(state, "numClones")) {
        // The count is limited to 0 up to `kMaxClones`, so -3 becomes 0. A member that is not a
        // number leaves the value from the settings as it is.
        int64_t count = 0;
        if (Halvern::jsonIsNumber(*clones) && Halvern::jsonReadInt64(*clones, count))
            layerSettings->numClones = std::clamp<int64_t>(count, 0, LayerSettings::kMaxClones);
    }
    // Read only if it is a whole number; any other kind keeps the zone from the settings.
    // `applySettings()` then reduces it to 32 bits.
    if (const picojson::value* zone = Halvern::jsonMember(state, "exclusiveZone"))
        if (Halvern::jsonKind(*zone) == Halvern::JsonKind::Integer)
            Halvern::jsonReadInt64(*zone, layerSettings->exclusiveZone);
    // Comes after the clone count and zone have been read and the pitch module rebuilt, since it
    // passes the final settings on, including the transpose ranges for that new module.
    applySettings();
    updateCost();
    return true;
}

} // namespace Dvk
