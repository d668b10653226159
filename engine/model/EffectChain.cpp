/*
 * Presents a set of child effects and modulators as one effect: the module side creates, loads,
 * wires and removes children, and the voice side renders them in parallel, in series or as a
 * two-effect feedback loop and mixes the result with the input. Lifecycle and setting calls go
 * down from the chain to its children, while a change to the set of children goes up to the
 * outermost container, which rebuilds the voices. Modulators sit in one main list and are also
 * filed by processing level into two further lists that have to agree with it. Voices render
 * through scratch and accumulator buffers held by the chain, which also holds the bypass fade
 * counters.
 */
#include "engine/model/EffectChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/model/PanelPresets.h"
#include "engine/model/PluginEvents.h"
#include "engine/model/ModuleEvents.h"
#include "engine/model/PluginFactory.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

// "Mode": the routing, rounded over the four entries (ParallelEffectChain::modeOf).
constexpr std::string_view kModeTexts[] = {"Parallel", "Feedback (//)", "Feedback (==)", "Serial"};

// The order of the entries is the order of the parameter ids from kMode upwards. The static_assert
// at the table checks only how many there are, so two swapped entries would still compile.
constexpr ParameterSpec kChainSpecs[] = {
    ParameterSpec::choice("Mode", 0.0f, kModeTexts),
    ParameterSpec::percent("Feedback1", 0.0f).bipolarValue(),
    ParameterSpec::percent("Feedback1 Mix", 0.0f).bipolarValue(),
    ParameterSpec::percent("Feedback2", 0.0f).bipolarValue(),
    ParameterSpec::percent("Feedback2 Mix", 1.0f).bipolarValue(),
    ParameterSpec::percent("FX Mix", 0.5f).bipolarValue(),
    ParameterSpec::percent("Silent Out", 0.0f),
};

// Clears both channels of a stereo pair; each pointer needs room for count samples.
void effectChainZero(float** pair, int32_t count) noexcept {
    for (int32_t c = 0; c < 2; ++c)
        std::fill(pair[c], pair[c] + count, 0.0f);
}

// A feedback sample limited to [-1, 1]: above 1 it is 1, otherwise the larger of -1 and the
// value (so a NaN from a child becomes -1 instead of circling in the loop for ever).
float limitFeedback(float value) noexcept {
    // The argument order matters: std::max returns its first argument when the comparison is
    // false, so a NaN yields -1. With the arguments swapped the NaN would come through.
    return value > 1.0f ? 1.0f : std::max(-1.0f, value);
}

// A child with this flag is still rendered by route(), but what it writes never reaches the wet
// signal.
bool outputPassedOn(const DvkPlugin::DvkVoice& voice) {
    return !voice.getModule().getPluginInfo().hasFlag(DvkPluginFlags::kOutputNotPassedOn);
}

} // namespace

// ---- settings -------------------------------------------------------------------------------

void ParallelEffectChainSettings::getState(picojson::value& value) {
    // Anything but an object is replaced, because get<object>() below requires one. Other members
    // of an existing object are kept.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["presetsFolder"] = picojson::value(presetsFolder);
    members["preserveDryWetStatus"] = picojson::value(preserveDryWetStatus);
    members["silentMutesOutput"] = picojson::value(silentMutesOutput);
    members["dryWetDezipperTime"] = picojson::value(static_cast<double>(dryWetDezipperTime));
}

// A value that is not an object is refused and leaves the settings as they were. An object is
// accepted even if members are missing, since reset() has put defaults in place before the reading
// starts.
bool ParallelEffectChainSettings::setState(const picojson::value& value) {
    if (!value.is<picojson::object>())
        return false;
    reset();
    Halvern::jsonGetString(value, "presetsFolder", presetsFolder);
    Halvern::jsonGetBool(value, "preserveDryWetStatus", preserveDryWetStatus);
    Halvern::jsonGetBool(value, "silentMutesOutput", silentMutesOutput);
    double time = 0.0;
    const picojson::value* member = Halvern::jsonMember(value, "dryWetDezipperTime");
    // A negative or non-finite time would give a coefficient outside the smoothing range.
    if (member != nullptr && Halvern::jsonReadDouble(*member, time) && std::isfinite(time) && time >= 0.0)
        dryWetDezipperTime = static_cast<float>(time);
    return true;
}

// These are also the values a loaded state gets for members it does not contain. A dezipper time
// of 0 means that dry/wet changes are not smoothed.
void ParallelEffectChainSettings::reset() {
    presetsFolder.clear();
    preserveDryWetStatus = false;
    silentMutesOutput = false;
    dryWetDezipperTime = 0.0f;
}

// ---- module ---------------------------------------------------------------------------------

namespace {

// Publishes an empty list in the rack; `dispose` the modules that were in it.
template <typename T>
void emptyRack(Halvern::InternalPluginRack<T>& rack, bool dispose) {
    // Disposal and clearing share one update, so the published list is not left holding disposed
    // modules.
    rack.updatePlugins([dispose](typename Halvern::InternalPluginRack<T>::Children& list) {
        if (dispose)
            for (T* module : list)
                module->dispose();
        list.clear();
    });
}

} // namespace

ParallelEffectChain::ParallelEffectChain(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid),
      effects(instrument, this),
      perVoiceModulators(instrument, this),
      singleVoiceModulators(instrument, this),
      modulators(instrument, this) {
    setSettings(&chainSettings);
}

// The settings pointer is withdrawn first, since it refers to a member that is destroyed before
// the base. Only the effects and the main modulator list dispose their modules: the two filed
// lists hold the same modulators, so disposing there too would do it twice. They are emptied
// before the main list, so they never point at a disposed module.
ParallelEffectChain::~ParallelEffectChain() {
    setSettings(nullptr);
    emptyRack(effects, true);
    emptyRack(singleVoiceModulators, false);
    emptyRack(perVoiceModulators, false);
    emptyRack(modulators, true);
}

void ParallelEffectChain::sizeBuffers(int32_t frames) {
    // The buffers only grow. With 64 frames asked for, a control block of 32 and a current size of
    // 256, the size stays 256. The 1 keeps it positive, which render() needs to make progress.
    buffers.setBlockSize(std::max({frames, getControlBlockSize(), buffers.getBlockSize(), 1}));
}

// Modulators are started through the two filed lists, so one that is in neither of them would not
// be started here.
void ParallelEffectChain::start() {
    // Children first, so that the chain's own start finds them running.
    effects.startAll();
    perVoiceModulators.startAll();
    singleVoiceModulators.startAll();
    DvkEffect::start();
    mergeChildCapabilities();
    sizeBuffers(getControlBlockSize());
    // Without an instrument no callbacks are added, and the chain then hears neither of removed
    // modules nor of changed modulators.
    if (InstrumentServices* owner = getInstrument()) {
        if (ModuleEvents* events = owner->getModuleEvents())
            addCallback(events->moduleRemoved, [this](const std::string& uid) { onModuleRemoved(uid); });
        if (PluginEvents* hub = PluginEvents::from(owner->getEvents()))
            addCallback(hub->modulatorChanged, [this](DvkModulator* modulator) { onModulatorChanged(modulator); });
    }
}

// Moves a modulator to the other filed list after its processing level has changed. For example,
// one that went from 0 to 1 is looked for among the single-voice modulators, is not found there,
// and so causes a refile and a rebuild.
void ParallelEffectChain::onModulatorChanged(DvkModulator* modulator) {
    if (modulator == nullptr)
        return;
    // The event can be about a modulator outside this chain, so membership of the main list is
    // checked first.
    bool child = false;
    modulators.forEachChild([&](DvkModulator* module) { child = child || module == modulator; });
    if (!child)
        return;
    const bool shared = modulator->getProcessingLevel() != 0;
    bool filedRight = false;
    (shared ? singleVoiceModulators : perVoiceModulators).forEachChild([&](DvkModulator* module) {
        filedRight = filedRight || module == modulator;
    });
    // Still in the right list means the change did not concern the filing, and the voices can
    // stay.
    if (filedRight)
        return;
    refileModulators();
    rebuildVoices(true, true);
}

// When the chain itself is removed, it asks for the removal of its children. For other uids it
// looks among the effects and then the modulators, and a uid found in neither is ignored.
void ParallelEffectChain::onModuleRemoved(const std::string& uid) {
    if (uid == getUid()) {
        requestChildRemoval();
        return;
    }
    DvkPlugin* detached = effects.detachPlugin(uid);
    if (detached == nullptr) {
        detached = modulators.detachPlugin(uid);
        if (detached == nullptr)
            return;
        // The filed lists hold the same pointer, so the module has to leave them as well as the
        // main list.
        perVoiceModulators.detachPlugin(uid);
        singleVoiceModulators.detachPlugin(uid);
    }
    detached->setParent(nullptr);
    // Its voices leave the chain voices' lists as they are freed.
    detached->stopAllVoices(false);
    // The rebuild starts at the outermost container because this chain's voices can themselves be
    // children of voices further up.
    getRootContainer()->rebuildVoices(true, true);
}

// The chain stops before its children, the reverse of start(), so it does not run on with stopped
// children.
void ParallelEffectChain::stop() {
    DvkEffect::stop();
    modulators.stopAll();
    effects.stopAll();
}

void ParallelEffectChain::detach() {
    effects.forEachChild([](DvkEffect* module) { module->detach(); });
    perVoiceModulators.forEachChild([](DvkModulator* module) { module->detach(); });
    singleVoiceModulators.forEachChild([](DvkModulator* module) { module->detach(); });
    DvkEffect::detach();
}

void ParallelEffectChain::stopAllVoices(bool deferred) noexcept {
    DvkEffect::stopAllVoices(deferred);
    modulators.forEachChild([deferred](DvkModulator* module) { module->stopAllVoices(deferred); });
    effects.forEachChild([deferred](DvkEffect* module) { module->stopAllVoices(deferred); });
}

void ParallelEffectChain::suspend() {
    DvkEffect::suspend();
    modulators.suspendAll();
    effects.suspendAll();
}

void ParallelEffectChain::resume() {
    DvkEffect::resume();
    modulators.resumeAll();
    effects.resumeAll();
}

namespace {
// Calls the chain's own form on nested chains, the module base's on every other child.
void sealChild(DvkPlugin& module, bool on) {
    if (auto* nested = dynamic_cast<ParallelEffectChain*>(&module))
        nested->setSealed(on);
    else
        module.setSealed(on);
}
void syncChild(DvkPlugin& module, bool keepVoices) {
    if (auto* nested = dynamic_cast<ParallelEffectChain*>(&module))
        nested->syncModulatedValues(keepVoices);
    else
        module.syncModulatedValues(keepVoices);
}
} // namespace

// For a nested chain, sealChild() ends up in this same method, so the setting travels down through
// any depth of nesting.
void ParallelEffectChain::setSealed(bool on) {
    DvkEffect::setSealed(on);
    effects.forEachChild([on](DvkEffect* module) { sealChild(*module, on); });
    perVoiceModulators.forEachChild([on](DvkModulator* module) { sealChild(*module, on); });
    singleVoiceModulators.forEachChild([on](DvkModulator* module) { sealChild(*module, on); });
}

// Adds to the chain's own capabilities whatever an effect child needs, so a chain can ask for MIDI
// or transport purely on a child's behalf. Without effects both flags are false.
void ParallelEffectChain::mergeChildCapabilities() noexcept {
    bool midi = false;
    bool transport = false;
    effects.forEachChild([&](DvkEffect* module) {
        midi = midi || module->receivesMidiEvents();
        transport = transport || module->receivesTransport();
    });
    addCapabilities(midi, transport);
}

// A nested chain answers for its own effects, so a need deep in the tree is visible from the top.
// setSampleRate() uses the same question to choose which effects to update.
bool ParallelEffectChain::voicesNeedSampleRateRefresh() const {
    bool need = false;
    effects.forEachChild(
        [&need](DvkEffect* module) { need = need || module->voicesNeedSampleRateRefresh(); });
    return need;
}

bool ParallelEffectChain::voicesNeedBlockSizeRefresh() const {
    bool need = false;
    effects.forEachChild(
        [&need](DvkEffect* module) { need = need || module->voicesNeedBlockSizeRefresh(); });
    return need;
}

void ParallelEffectChain::setSampleRate(float rate) {
    DvkEffect::setSampleRate(rate);
    effects.forEachChild([rate](DvkEffect* module) {
        if (module->voicesNeedSampleRateRefresh())
            module->setSampleRate(rate);
    });
}

// The folder is stored as given and goes through confinedPath() on each read, so a folder from a
// loaded state is treated like one set by a call.
std::string ParallelEffectChain::getPanelPresetFolder() const {
    return PanelPresets::confinedPath(chainSettings.presetsFolder);
}

void ParallelEffectChain::setPanelPresetFolder(const std::string& folder) {
    chainSettings.presetsFolder = folder;
}

void ParallelEffectChain::syncModulatedValues(bool keepVoices) {
    mergeChildCapabilities();
    effects.forEachChild([keepVoices](DvkEffect* module) { syncChild(*module, keepVoices); });
    perVoiceModulators.forEachChild([keepVoices](DvkModulator* module) { syncChild(*module, keepVoices); });
    singleVoiceModulators.forEachChild([keepVoices](DvkModulator* module) { syncChild(*module, keepVoices); });
    DvkEffect::syncModulatedValues(keepVoices);
}

// With a creator set, it makes the module and startCreated() takes over its result; otherwise the
// stack's own creation is used.
DvkEffect* ParallelEffectChain::ChildEffects::createPlugin(const std::string& typeId, const std::string& uid) {
    if (!creator)
        return EffectsStack::createPlugin(typeId, uid);
    return startCreated(creator(typeId, getContext(), uid));
}

void ParallelEffectChain::setBlockSize(int32_t frames) {
    DvkEffect::setBlockSize(frames);
    // The chain's buffers are sized before the children are told, and effects that do not ask for
    // a refresh are left out.
    sizeBuffers(frames);
    effects.forEachChild([frames](DvkEffect* module) {
        if (module->voicesNeedBlockSizeRefresh())
            module->setBlockSize(frames);
    });
}

void ParallelEffectChain::refresh() noexcept {
    perVoiceModulators.forEachChild([](DvkModulator* module) { module->refresh(); });
    singleVoiceModulators.forEachChild([](DvkModulator* module) { module->refresh(); });
    effects.forEachChild([](DvkEffect* module) { module->refresh(); });
    DvkEffect::refresh();
}

// Each modulator gets the event, but effects get it only if they declare that they receive MIDI.
void ParallelEffectChain::processMidiEvent(const uint8_t* bytes) noexcept {
    modulators.forEachChild([bytes](DvkModulator* module) { module->processMidiEvent(bytes); });
    effects.forEachChild([bytes](DvkEffect* module) {
        if (module->receivesMidiEvents())
            module->processMidiEvent(bytes);
    });
    DvkEffect::processMidiEvent(bytes);
}

// A layer takes precedence over an instrument. The instrument is set only when it differs from the
// child's, and with neither present the child keeps what it has.
void ParallelEffectChain::adopt(DvkPlugin& child) {
    child.setParent(this);
    if (getLayer() != nullptr)
        child.setLayer(getLayer());
    else if (getInstrument() != nullptr && child.getInstrument() != getInstrument())
        child.setInstrument(getInstrument());
}

void ParallelEffectChain::adoptAll() {
    effects.forEachChild([this](DvkEffect* module) { adopt(*module); });
    modulators.forEachChild([this](DvkModulator* module) { adopt(*module); });
}

void ParallelEffectChain::setLayer(LayerServices* layer) {
    DvkEffect::setLayer(layer);
    modulators.forEachChild([layer](DvkModulator* module) { module->setLayer(layer); });
    effects.forEachChild([layer](DvkEffect* module) { module->setLayer(layer); });
}

void ParallelEffectChain::setInstrument(InstrumentServices* instrument) {
    modulators.forEachChild([instrument](DvkModulator* module) { module->setInstrument(instrument); });
    effects.forEachChild([instrument](DvkEffect* module) { module->setInstrument(instrument); });
    DvkEffect::setInstrument(instrument);
}

// Effects take the level as it is, while modulators know only 0 and 1 from here. With level 2 the
// effects get 2 and the modulators 1; with level 0 a modulator keeps its own level, so one at 1
// stays at 1.
void ParallelEffectChain::setProcessingLevelRaw(uint8_t level) {
    effects.forEachChild([level](DvkEffect* module) { module->setProcessingLevelRaw(level); });
    modulators.forEachChild([level](DvkModulator* module) {
        module->setProcessingLevelRaw(level != 0 ? 1 : module->getProcessingLevel());
    });
    DvkEffect::setProcessingLevelRaw(level);
}

// Parents and layers are set first, so that the children rebuild with the right surroundings.
// Children are called with updateContext off, because the context is updated once afterwards for
// the whole tree below the caller.
void ParallelEffectChain::rebuildVoices(bool notify, bool updateContext) {
    adoptAll();
    DvkEffect::rebuildVoices(notify, false);
    effects.forEachChild([notify](DvkEffect* module) { module->rebuildVoices(notify, false); });
    modulators.forEachChild([notify](DvkModulator* module) { module->rebuildVoices(notify, false); });
    if (updateContext)
        updateContextualState();
    // Each chain voice reserves a place per effect and per per-voice modulator. Single-voice
    // modulators are not counted, as connectModulationLinks() reaches them through their modules.
    const auto numEffects = static_cast<int32_t>(effects.size());
    const auto numModulators = static_cast<int32_t>(perVoiceModulators.size());
    forEachVoice([&](DvkVoice& voice) {
        static_cast<Voice&>(voice).reserveChildLists(0, numEffects, numModulators);
    });
}

// Effects at level 0 are skipped, and so are the per-voice modulators: only children working above
// the level of single voices are updated here.
void ParallelEffectChain::updateContextualState() {
    singleVoiceModulators.forEachChild([](DvkModulator* module) { module->updateContextualState(); });
    effects.forEachChild([](DvkEffect* module) {
        if (module->getProcessingLevel() != 0)
            module->updateContextualState();
    });
    DvkEffect::updateContextualState();
}

// Stops the build if a spec is added or dropped without a matching parameter id. Ids below kMode
// are left to the DvkEffect table passed as the last argument.
static_assert(ParallelEffectChain::kMode + std::size(kChainSpecs) == ParallelEffectChain::kNumChainParameters);
const ParameterTable ParallelEffectChain::kParameterTable =
    ParameterTable::of(ParallelEffectChain::kMode, kChainSpecs, &DvkEffect::kParameterTable);

// Any level other than 0 means one voice shared by all notes; at level 0 the chain has as many
// voices as getNumVoices() gives.
std::unique_ptr<Halvern::IVoiceManager> ParallelEffectChain::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

void ParallelEffectChain::getProgramState(picojson::value& object, bool forState) {
    DvkEffect::getProgramState(object, forState);
    // "fxs" is the bare array of effect states (the effects stack alone writes it wrapped).
    picojson::value effectsState;
    effects.DvkPluginRack<DvkEffect>::getState(effectsState);
    picojson::value modulatorsState;
    modulators.getState(modulatorsState);
    // The value has to be a JSON object by now. The reference points into the caller's value, so
    // the two lists are moved straight into it.
    picojson::object& members = object.get<picojson::object>();
    members["fxs"] = std::move(effectsState);
    members["mods"] = std::move(modulatorsState);
}

bool ParallelEffectChain::setProgramState(const picojson::value& value, bool fullState) {
    if (!value.is<picojson::object>())
        return false;
    // A full state keeps its uids and is loaded without the restart that a preset gets below.
    if (fullState)
        return loadProgramState(value, true);

    // A preset: its uids are renamed below the chain's so that loading it twice, or into two
    // chains, never gives two modules the same uid.
    picojson::value copy = value;
    updateUids(copy, getUid() + "_");
    // Both are read before loading, because the preset can replace the parameter and the settings.
    // Afterwards the amount is put back and the flag is switched on again, so it also holds for
    // the next preset.
    const float dryWet = getParameter(kDryWetParameter);
    const bool preserveDryWet = chainSettings.preserveDryWetStatus;
    const bool accepted = loadProgramState(copy, false);
    if (preserveDryWet) {
        setParameter(kDryWetParameter, dryWet);
        chainSettings.preserveDryWetStatus = true;
    }
    // The container at the top restarts so that every voice of the new children exists.
    DvkPlugin* root = getRootContainer();
    root->stop();
    root->start();
    // The cast selects the chain's own form of the call, as syncChild() does for children.
    if (auto* rootChain = dynamic_cast<ParallelEffectChain*>(root)) {
        rootChain->syncModulatedValues(false);
        rootChain->syncModulatedValues(true);
    } else {
        root->syncModulatedValues(false);
        root->syncModulatedValues(true);
    }
    return accepted;
}

// Replaces the children and then loads the chain's own parameters. The result is true only if the
// effects, the modulators and the base all accept their part.
bool ParallelEffectChain::loadProgramState(const picojson::value& value, bool keepUids) {
    // This must come before the racks are filled: it collects the uids of the children present
    // now, and later it would collect those of the new ones.
    requestChildRemoval();
    // A missing key loads an empty rack. The effects stack reads its wrapped form or an array.
    static const picojson::value kEmpty{picojson::array()};
    const picojson::value* effectsState = Halvern::jsonMember(value, "fxs");
    const picojson::value* modulatorsState = Halvern::jsonMember(value, "mods");
    bool accepted = effects.setState(effectsState != nullptr ? *effectsState : kEmpty);
    // The load stands to the left of && so that the modulators are read even when the effects were
    // refused.
    accepted = modulators.setState(modulatorsState != nullptr ? *modulatorsState : kEmpty) && accepted;
    adoptAll();
    // Loading fills only the main modulator list; the filed lists are derived from the levels the
    // modulators now have.
    refileModulators();
    accepted = DvkEffect::setProgramState(value, keepUids) && accepted;
    // A preset load ends a running bypass fade at once and takes the state it was heading for: a
    // target of 0 means bypassed. The qualified call goes to the base's version, past any
    // override.
    if (!keepUids) {
        finishBypassFade();
        DvkPlugin::setBypassed(bypassFadeTarget == 0.0f);
    }
    return accepted;
}

// Only raises requests and removes nothing itself; without an event hub nothing happens. The uids
// are copied first, because a handler may take modules out of the racks while they are being
// walked.
void ParallelEffectChain::requestChildRemoval() {
    std::vector<std::string> uids;
    effects.forEachChild([&uids](DvkEffect* module) { uids.push_back(module->getUid()); });
    modulators.forEachChild([&uids](DvkModulator* module) { uids.push_back(module->getUid()); });
    InstrumentServices* owner = getInstrument();
    PluginEvents* hub = owner != nullptr ? PluginEvents::from(owner->getEvents()) : nullptr;
    if (hub == nullptr)
        return;
    for (const std::string& uid : uids)
        hub->deleteModule.raise(uid);
}

// Returns the chain itself when it has no parent.
DvkPlugin* ParallelEffectChain::getRootContainer() noexcept {
    DvkPlugin* root = this;
    // A container chain longer than any real nesting means a loop: stop there.
    for (int depth = 0; root->getParent() != nullptr && depth < 1024; ++depth)
        root = root->getParent();
    return root;
}

// ---- children -------------------------------------------------------------------------------

DvkEffect* ParallelEffectChain::createEffect(const std::string& typeId, const std::string& uid) {
    DvkEffect* effect = effects.addPlugin(typeId, uid);
    if (effect == nullptr)
        return nullptr;
    // The level is set before the rebuild, because the number of voices a module gets can depend
    // on it.
    effect->setProcessingLevelRaw(getProcessingLevel());
    adopt(*effect);
    stopAllVoices(false);
    // The container at the top rebuilds: its voices (and so this chain's, under them) then hold
    // a voice of the new child.
    getRootContainer()->rebuildVoices(true, true);
    return effect;
}

DvkModulator* ParallelEffectChain::createModulator(const std::string& typeId, const std::string& uid) {
    DvkModulator* modulator = modulators.addPlugin(typeId, uid);
    if (modulator == nullptr)
        return nullptr;
    // Filed by the level it was created with, before it takes the chain's.
    (modulator->getProcessingLevel() != 0 ? singleVoiceModulators : perVoiceModulators).addPlugin(modulator, true);
    // The same rule as in setProcessingLevelRaw(): in a chain above level 0 the modulator gets 1,
    // otherwise it keeps its own level.
    modulator->setProcessingLevelRaw(getProcessingLevel() != 0 ? 1 : modulator->getProcessingLevel());
    adopt(*modulator);
    stopAllVoices(false);
    getRootContainer()->rebuildVoices(true, true);
    return modulator;
}

// Takes in a modulator that already exists. Unlike createModulator(), this does not rebuild any
// voices.
void ParallelEffectChain::addModulator(DvkModulator* modulator) {
    if (modulator == nullptr)
        return;
    modulators.addPlugin(modulator, true);
    adopt(*modulator);
    refileModulators();
}

// Builds both filed lists anew from the main one, so each modulator lands in exactly one of them
// and the order of the main list is kept. Each finished list is published in a single update.
void ParallelEffectChain::refileModulators() {
    ModulatorsStack::Children perVoice;
    ModulatorsStack::Children singleVoice;
    modulators.forEachChild([&](DvkModulator* module) {
        (module->getProcessingLevel() != 0 ? singleVoice : perVoice).push_back(module);
    });
    perVoiceModulators.updatePlugins([&](ModulatorsStack::Children& list) { list = perVoice; });
    singleVoiceModulators.updatePlugins([&](ModulatorsStack::Children& list) { list = singleVoice; });
}

DvkPlugin* ParallelEffectChain::duplicateChild(DvkPlugin* child) {
    if (child == nullptr)
        return nullptr;
    // The state is taken before the copy is created, so it describes the child as it was when the
    // call came.
    picojson::value state{picojson::object()};
    child->getState(state);
    const std::string typeId(child->getPluginInfo().typeId);
    DvkPlugin* copy = nullptr;
    if (dynamic_cast<DvkModulator*>(child) != nullptr)
        copy = createModulator(typeId, "");
    else if (dynamic_cast<DvkEffect*>(child) != nullptr)
        copy = createEffect(typeId, "");
    // Null here means that the child is neither a modulator nor an effect, or that creation
    // failed.
    if (copy == nullptr)
        return nullptr;
    updateUids(state, "");
    // The copy keeps the uid it was created with; the state is read under that uid.
    state.get<picojson::object>()["uid"] = picojson::value(copy->getUid());
    copy->setState(state);
    return copy;
}

// Names need not be unique: the first match wins, and effects come before modulators. The walk
// cannot stop early, hence the test for an earlier find. Children of nested chains are not
// searched, and no match gives null.
DvkPlugin* ParallelEffectChain::getModuleByName(const std::string& name) const {
    DvkPlugin* found = nullptr;
    effects.forEachChild([&](DvkEffect* module) {
        if (found == nullptr && module->getInstanceName() == name)
            found = module;
    });
    modulators.forEachChild([&](DvkModulator* module) {
        if (found == nullptr && module->getInstanceName() == name)
            found = module;
    });
    return found;
}

// ---- voice ----------------------------------------------------------------------------------

using ChainVoice = ParallelEffectChain::Voice;

ChainVoice::Voice(ParallelEffectChain* owner) : MacroVoice(owner), chain(owner) {}

ChainVoice::~Voice() = default;

// The mode and the silent switch are cached here for the render path. Silent Out needs a value
// above 0.5, so exactly 0.5 is off.
void ChainVoice::handleParameterChange(int32_t index, float value) noexcept {
    MacroVoice::handleParameterChange(index, value);
    if (index == kMode)
        mode = modeOf(value);
    else if (index == kSilentOut)
        silentOut = value > 0.5f;
}

// Puts the voice into a fresh state. The feedback memory is cleared so that the end of an earlier
// sound does not re-enter the loop.
void ChainVoice::updateVoice() noexcept {
    for (float& value : feedbackState)
        value = 0.0f;
    forEachChild({kSources, kEffects, kModulators}, [](DvkVoice& child) { child.updateVoice(); });
    MacroVoice::updateVoice();
    chain->finishBypassFade();
    // The time is in milliseconds. At 10 ms and 48000 Hz it covers 480 samples, so the coefficient
    // is exp(-2 pi / 480), about 0.987, and after those 480 samples about 0.2 % of a step is left.
    const float time = chain->getDryWetDezipperTime();
    const float rate = chain->getSampleRate();
    // A time of 0 (or below, which would make the one-pole coefficient exceed 1 and the amount
    // run away) means no smoothing.
    dryWetCoefficient = time > 0.0f && rate > 0.0f ? std::exp(-2.0f * 3.14159265f / (time * 0.001f * rate)) : 0.0f;
    // Starting on the target keeps a new voice from gliding in from an old amount.
    dryWet = dryWetTarget = dryWetParameter();
    dryWetSettled = true;
}

void ChainVoice::connectModulationLinks() noexcept {
    MacroVoice::connectModulationLinks();
    chain->getSingleVoiceModulators().forEachChild([this](DvkModulator* module) {
        if (module != nullptr)
            connectModulatorLinks(*module);
    });
}

// Returns true even when there is nothing to render into or no buffer, and the outputs are then
// untouched.
bool ChainVoice::render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    const int32_t piece = chain->getBlockBuffers().getBlockSize();
    if (piece <= 0 || inputs == nullptr || outputs == nullptr)
        return true;
    // The chain's buffers limit how much can be routed at once, so longer requests are split: with
    // a block size of 64, a count of 150 becomes pieces of 64, 64 and 22.
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(piece, count - done);
        float* dry[2] = {inputs[0] + offset + done, inputs[1] + offset + done};
        float* out[2] = {outputs[0] + offset + done, outputs[1] + offset + done};
        renderPiece(dry, out, n);
        done += n;
    }
    return true;
}

// Expects count to be no larger than the block size of the chain's buffers. dry and out may be the
// same memory, so the input has to be read before the output is written.
void ChainVoice::renderPiece(float** dry, float** out, int32_t count) noexcept {
    // 1. Bypassed effects that process when bypassed see the input; count the active ones.
    const int32_t numEffects = getNumChildren(kEffects);
    int32_t active = 0;
    // A bypassed effect gets dry as both input and output, so anything it writes is part of the
    // signal that is routed afterwards.
    for (int32_t i = 0; i < numEffects; ++i) {
        DvkVoice* child = getChild(kEffects, i);
        if (!child->getModule().isBypassed())
            ++active;
        else if (child->getModule().processesWhenBypassed())
            child->processBypassed(dry, dry, 0, count);
    }

    // 2. Nothing to route: pass (or silence) and end a running bypass fade at once.
    if (numEffects == 0 || active == 0) {
        for (int32_t c = 0; c < 2; ++c) {
            if (silentOut)
                std::fill(out[c], out[c] + count, 0.0f);
            else if (out[c] != dry[c])
                std::memmove(out[c], dry[c], sizeof(float) * static_cast<size_t>(count));
        }
        // With no active effect there is no wet signal to fade, so the fade jumps to its end, and
        // one heading for 0 turns the bypass on now.
        if (chain->bypassFadeRemaining != 0) {
            chain->finishBypassFade();
            if (chain->bypassFadeTarget == 0.0f)
                chain->setBypassed(true);
        }
        return;
    }

    // 3. Route into the accumulator.
    float** channels = chain->getBlockBuffers().getChannelPointers();
    // Channels 0 and 1 are the scratch pair and 2 and 3 the accumulator, so the buffers need at
    // least four channels. The accumulator is cleared because parallel routing adds into it.
    float* scratch[2] = {channels[0], channels[1]};
    float* accumulator[2] = {channels[2], channels[3]};
    effectChainZero(accumulator, count);
    const bool processed = route(dry, scratch, accumulator, count);

    // 4. Silent out: muted, or the buffers stay as they are.
    if (silentOut) {
        if (chain->getSilentMutesOutput())
            for (int32_t c = 0; c < 2; ++c)
                std::fill(out[c], out[c] + count, 0.0f);
        return;
    }

    // 5. Mix dry and wet.
    float* const* wet = processed ? accumulator : dry;
    const bool wasSettled = dryWetSettled;
    if (chain->bypassFadeRemaining != 0) {
        for (int32_t i = 0; i < count; ++i) {
            float g;
            if (chain->bypassFadeRemaining != 0) {
                // The gain is worked out backwards from the target, so the last step lands on it
                // exactly. With target 0, increment -0.25 and 4 samples remaining, the gains are
                // 0.75, 0.5, 0.25 and 0.
                --chain->bypassFadeRemaining;
                g = chain->bypassFadeTarget - static_cast<float>(chain->bypassFadeRemaining) * chain->bypassFadeIncrement;
                chain->bypassFadeGain = g;
            } else {
                g = chain->bypassFadeGain;
            }
            float d = dryWetTarget;
            if (!dryWetSettled) {
                d = dryWetTarget + (dryWet - dryWetTarget) * dryWetCoefficient;
                dryWet = d;
            }
            // The fade gain acts squared: with an amount of 0.8 and a gain of 0.5 the wet share is
            // 0.2.
            const float amount = d * g * g;
            for (int32_t c = 0; c < 2; ++c) {
                const float x = dry[c][i];
                out[c][i] = x + (wet[c][i] - x) * amount;
            }
        }
        // The bypass is switched on only after the last faded sample, so the effects are heard
        // until the fade is over.
        if (chain->bypassFadeRemaining == 0 && chain->bypassFadeTarget == 0.0f)
            chain->setBypassed(true);
    } else if (dryWetSettled) {
        const float d = dryWetTarget;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < count; ++i) {
                // The dry sample is copied first because out may be the same buffer. An amount of
                // 0 gives dry and 1 gives wet.
                const float x = dry[c][i];
                out[c][i] = x + (wet[c][i] - x) * d;
            }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            // Each sample keeps the coefficient's share of the remaining distance. From 0 towards
            // 1 with a coefficient of 0.9 the amounts are 0.1, 0.19 and 0.271. One step serves
            // both channels, so they stay in line.
            dryWet = dryWetTarget + (dryWet - dryWetTarget) * dryWetCoefficient;
            for (int32_t c = 0; c < 2; ++c) {
                const float x = dry[c][i];
                out[c][i] = x + (wet[c][i] - x) * dryWet;
            }
        }
    }

    // 6. Settle the dezipper.
    if (!wasSettled) {
        const float distance = std::fabs(dryWetTarget - dryWet);
        dryWetSettled = distance < dryWetThreshold;
        // Once close enough, the amount snaps to the target and later pieces take the cheaper
        // loop. Until then, adding and subtracting 1e-24 turns values too tiny to register beside
        // it into 0, which keeps denormals out of the recursion.
        if (dryWetSettled)
            dryWet = dryWetTarget;
        else
            dryWet = (dryWet + 1e-24f) - 1e-24f;
    }
}

// Returns true when the accumulator holds the wet signal and false when the caller should use dry
// instead. The accumulator must be cleared beforehand.
bool ChainVoice::route(float** dry, float** scratch, float** accumulator, int32_t count) noexcept {
    const int32_t numEffects = getNumChildren(kEffects);
    switch (mode) {
    case kParallel:
        // The count includes bypassed effects. A single effect falls through to the serial case,
        // which gives the same result without the detour through scratch.
        if (numEffects >= 2) {
            bool added = false;
            for (int32_t i = 0; i < numEffects; ++i) {
                DvkVoice* child = getChild(kEffects, i);
                if (child->getModule().isBypassed())
                    continue;
                // Cleared for each child, so that one which adds to its output or leaves it alone
                // does not repeat the previous child's samples.
                effectChainZero(scratch, count);
                child->render(dry, scratch, 0, count);
                if (!outputPassedOn(*child))
                    continue;
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t k = 0; k < count; ++k)
                        accumulator[c][k] += scratch[c][k];
                added = true;
            }
            return added;
        }
        [[fallthrough]];
    case kSerial: {
        // x follows the latest routed signal. With three effects of which the second is not passed
        // on, the first reads dry and writes the accumulator, the second reads the accumulator and
        // writes scratch, and the third works on the accumulator in place.
        float** x = dry;
        for (int32_t i = 0; i < numEffects; ++i) {
            DvkVoice* child = getChild(kEffects, i);
            if (child->getModule().isBypassed())
                continue;
            if (outputPassedOn(*child)) {
                child->render(x, accumulator, 0, count);
                x = accumulator;
            } else {
                // Its output is not passed on: it writes into the scratch pair, so that even an
                // in-place render leaves the routed signal untouched.
                child->render(x, scratch, 0, count);
            }
        }
        // x still equals dry if each effect was bypassed or not passed on, and the accumulator is
        // then not used.
        return x != dry;
    }
    case kFeedbackParallel:
    case kFeedbackSerial:
        // routeFeedback() fetches children 0 and 1 without checking, so it depends on this test.
        // Bypassed effects count here too.
        if (numEffects == 2)
            routeFeedback(dry, accumulator, count);
        return true;  // any other number of effects: the wet signal is silence
    default: return false;
    }
}

// Renders one sample at a time, because each input needs both effects' outputs from the sample
// before. feedbackState holds the first effect's two channels at 0 and 1 and the second effect's
// at 2 and 3.
void ChainVoice::routeFeedback(float** dry, float** accumulator, int32_t count) noexcept {
    // kFxMix is the highest index read here, so this one test covers all five reads. The fallbacks
    // equal what stored values of 0 would give.
    const bool enough = getNumModulationValues() > kFxMix;
    // Maps the stored 0 to 1 onto -1 to 1: 0.5 means no feedback, and values below it feed back
    // inverted.
    const float fb1 = enough ? 2.0f * getModulationValue(kFeedback1) - 1.0f : -1.0f;
    const float m1 = enough ? getModulationValue(kFeedback1Mix) : 0.0f;
    const float fb2 = enough ? 2.0f * getModulationValue(kFeedback2) - 1.0f : -1.0f;
    const float m2 = enough ? getModulationValue(kFeedback2Mix) : 0.0f;
    const float fx = enough ? getModulationValue(kFxMix) : 0.0f;
    DvkVoice* a = getChild(kEffects, 0);
    DvkVoice* b = getChild(kEffects, 1);
    const bool aBypassed = a->getModule().isBypassed();
    const bool bBypassed = b->getModule().isBypassed();
    float aIn[2], aOut[2], bIn[2], bOut[2];
    float* aInputs[2] = {&aIn[0], &aIn[1]};
    float* aOutputs[2] = {&aOut[0], &aOut[1]};
    float* bInputs[2] = {&bIn[0], &bIn[1]};
    float* bOutputs[2] = {&bOut[0], &bOut[1]};
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t c = 0; c < 2; ++c) {
            const float lastA = feedbackState[c];
            const float lastB = feedbackState[2 + c];
            // The mix fades between the effect's own last output at 0 and the other effect's at 1.
            // With fb1 0.5, m1 0.25 and last outputs of 0.4 and 0.8, 0.5 * (0.3 + 0.2) = 0.25 is
            // added to the input.
            aIn[c] = dry[c][i] + fb1 * (lastA * (1.0f - m1) + lastB * m1);
            // A bypassed effect is not rendered, so its output stays 0 and it adds silence to the
            // mix and the loop.
            aOut[c] = 0.0f;
        }
        if (!aBypassed)
            a->render(aInputs, aOutputs, 0, 1);
        for (int32_t c = 0; c < 2; ++c) {
            // These are still the values of the previous sample, since the state is written only
            // after both effects have run.
            const float lastA = feedbackState[c];
            const float lastB = feedbackState[2 + c];
            // In parallel feedback the second effect hears the input, in serial feedback the first
            // effect's output. If the first is bypassed in serial mode, only feedback reaches the
            // second.
            const float x = mode == kFeedbackParallel ? dry[c][i] : aOut[c];
            bIn[c] = x + fb2 * (lastB * (1.0f - m2) + lastA * m2);
            bOut[c] = 0.0f;
        }
        if (!bBypassed)
            b->render(bInputs, bOutputs, 0, 1);
        for (int32_t c = 0; c < 2; ++c) {
            // An FX Mix of 0 gives only the first effect and 1 only the second. This output is not
            // limited; only the values kept for the next sample are.
            accumulator[c][i] = bOut[c] * fx + aOut[c] * (1.0f - fx);
            feedbackState[c] = limitFeedback(aOut[c]);
            feedbackState[2 + c] = limitFeedback(bOut[c]);
        }
    }
}

} // namespace Dvk
