/*
 * Holds an instrument's layers, effects, modulators, MIDI players and utilities in five racks and
 * passes lifecycle, solo and editing calls on to them. Edits and running blocks meet at atomics:
 * suspendCount and blockInProgress hold whole blocks off, while soloReaders and sliceReaders let a
 * replaced pointer be waited out before its old target is changed or freed. Modules enter through
 * the add functions and leave through detachModuleByName or clearModules. The instrument made
 * primary also answers the shared plug-in events: a deletion by name runs through onDeleteModule,
 * which raises moduleRemoved, and the handler of that event takes the module out of its rack.
 */
#include "engine/instrument/DvkInstrument.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "engine/instrument/EngineModules.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/PluginFactory.h"
#include "engine/project/DvkProject.h"
#include "framework/core/Alerts.h"
#include "framework/core/Configuration.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/KeyboardStateMidiProcessor.h"
#include "framework/core/MainThread.h"
#include "framework/core/PluginDescription.h"
#include "framework/core/SpinWait.h"
#include "framework/core/UiThreadRunner.h"
#include "framework/core/Uid.h"

namespace Dvk {

namespace {

// Gives 14 digits of local time, year first and seconds last, as the name of an instrument created
// without one. Two calls within the same second give the same text.
std::string timestampName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return fmt::format("{:%Y%m%d%H%M%S}", local);
}

// Read from the steady clock, so a change of the system time cannot stretch or shorten an
// interval. The value has no meaning of its own; only differences between two readings do.
int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Busy-waits without giving up the thread, so the counted section must be short, and a thread that
// is inside that section must not call this: it would wait for itself forever.
void spinUntilZero(const std::atomic<int32_t>& count) noexcept {
    while (count.load() != 0)
        Halvern::pauseProcessor();
}

// The gain comes only from a full DvkProject; a null project, or another kind of ProjectServices,
// gives 1.0 and so leaves levels unchanged.
float instrumentOutputGain(const ProjectServices* project) noexcept {
    if (const auto* full = dynamic_cast<const DvkProject*>(project))
        return full->getSettings().instrumentOutputGain;
    return 1.0f;
}

// "-oo" below a gain of 0.001, else the gain (with the project's output gain) in dB.
std::string levelText(const Halvern::InternalPlugin& owner, float value) {
    // The cast is unchecked: this formatter may serve only parameters whose owner is a
    // DvkInstrument. With an output gain of 1, a value of 0.5 shows about -6.02 dB, and 0 takes
    // the text branch, so log10 never sees zero.
    const float x = value * instrumentOutputGain(static_cast<const DvkInstrument&>(owner).getProject());
    return x < 0.001f ? std::string("-oo") : Halvern::formatDecibels(20.0f * std::log10(x));
}

// Semitones -12 .. +12.
std::string transposeText(const Halvern::InternalPlugin& /*owner*/, float value) {
    // Adding 0.5 before the cut to an integer rounds to the nearest semitone: 0.5 gives 12.5, cut
    // to 12, shown as 0; 0.6 gives 14.9, cut to 14, shown as 2. The ends 0 and 1 give -12 and 12.
    return fmt::format("{}", static_cast<int>(value * 24.0f + 0.5f) - 12);
}

// The position of an entry is its parameter index, so entries must not be reordered or dropped;
// the unused ones hold the places between Transpose and Wet. A static_assert below ties the length
// to kNumParameters.
constexpr ParameterSpec kInstrumentSpecs[] = {
    ParameterSpec::custom("Level", 0.5f, &levelText),
    ParameterSpec::balance("Pan", 0.5f),
    ParameterSpec::custom("Transpose", 0.5f, &transposeText).bipolarValue(),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Wet", 1.0f),
};

} // namespace

// ---- layer rack -------------------------------------------------------------------------------

LayerRack::LayerRack(DvkInstrument* instrument, DvkPluginsContainer* owner)
    : Halvern::InternalPluginRack<DvkLayer>(instrument, owner), instrument(instrument) {}

// The type id is ignored because this rack creates nothing but layers. The layer is started before
// it is handed over; if that throws, nobody else has the pointer yet, so it is disposed of here.
DvkLayer* LayerRack::createPlugin(const std::string& /*typeId*/, const std::string& uid) {
    auto* layer = new DvkLayer(instrument, uid);
    try {
        layer->start();
    } catch (...) {
        layer->dispose();
        throw;
    }
    return layer;
}

// Fades out the voices of the other layers that share this layer's exclusive zone. Zone 0 means no
// zone: with layers in zones 1, 1, 2 and 0, a call for the first fades only the second, and a call
// for the last fades none.
void LayerStack::chokeExclusiveZone(DvkLayer* layer) noexcept {
    if (layer == nullptr)
        return;
    const int64_t zone = layer->getLayerSettings().exclusiveZone;
    if (zone == 0)
        return;
    forEachChild([&](DvkLayer* other) {
        if (other != layer && other->getLayerSettings().exclusiveZone == zone)
            other->fadeOutAllVoices();
    });
}

// ---- construction -----------------------------------------------------------------------------

DvkInstrument::DvkInstrument(ProjectServices* project, PluginEvents* events,
                             const Halvern::PluginDescription* description, const std::string& name)
    : Halvern::InternalPlugin(events, &moduleRegistry, name.empty() ? timestampName() : name),
      project(project),
      pluginEvents(events),
      description(description),
      layers(this, this),
      effects(this, this),
      modulators(this, this),
      midiPlayers(this, this),
      utilities(this, this),
      sliceListeners(new std::vector<DvkPlugin*>()),
      alertClock(steadyMilliseconds) {
    // The registry creates this instrument's modules with the creators table, which reaches it
    // from here (and from the engine's plug-in face); the first instrument installs it.
    installEngineModules();
    // Set here as well as in readSwitches, because the Wet parameter depends on it and may be
    // named or set before start() runs. Without a description the instrument counts as a synth.
    isSynth = description == nullptr || description->isSynth();
    presetsAsParameters = description != nullptr && description->getBool("savePresetsAsParameters", false);
    // The pool size is a count from the product's description, limited (as the description's
    // reader limits it) before anything is reserved: a damaged pack must not make the
    // constructor allocate without bound.
    const int64_t poolSize = description != nullptr
                                 ? description->getInteger("modulationLinksPoolSize", kDefaultLinkPoolSize)
                                 : kDefaultLinkPoolSize;
    // The clamp also has to come before the conversion to size_t, where a negative count would
    // turn into a huge one; -5 becomes 0 here.
    linkPoolCapacity = static_cast<size_t>(std::clamp<int64_t>(poolSize, 0, kMaxLinkPoolSize));
    linkPool.grow(linkPoolCapacity);
    // Installed last, so that the instrument's own name is never renamed.
    moduleRegistry.setRenamer([](const std::string& taken, const auto&) { return taken + "_"; });
}

DvkInstrument::~DvkInstrument() {
    // An exception leaving a destructor would end the process, so a failure while emptying the
    // racks is swallowed and the rest of the teardown still runs.
    try {
        clearModules(false);
    } catch (...) {
    }
    clearCallbacks();
    // The list is freed only after the modules are gone and the last reader has left it. From the
    // exchange on the pointer is null, which unregisterModule accepts.
    std::vector<DvkPlugin*>* old = sliceListeners.exchange(nullptr);
    sliceReaders.waitForReaders();
    delete old;
}

std::string DvkInstrument::getTypeId() const {
    return std::string(PluginFactory::kInstrumentTypeId);
}

std::string DvkInstrument::getDisplayName() const {
    return std::string(PluginFactory::kInstrumentDisplayName);
}

std::string DvkInstrument::makeUid() {
    return Halvern::makeUid();
}

// ---- lifecycle --------------------------------------------------------------------------------

void DvkInstrument::detach() {
    // The racks are emptied without a change event, and before the base class detaches.
    clearModules(false);
    Halvern::InternalPlugin::detach();
}

// Takes the product's switches from the description. Not rendering bypassed or idle layers and
// exclusive solo are on by default, the others off, and a missing description gives the same
// values as missing keys.
void DvkInstrument::readSwitches() {
    const Halvern::PluginDescription* d = description;
    isSynth = d == nullptr || d->isSynth();
    dryWetIsMixLevel = d != nullptr && d->getBool("dryWetIsMixLevel", false);
    copyInputsToOutputs = d != nullptr && d->getBool("copyInputsToOutputsBeforeProcessing", false);
    dontProcessModsOnBypassedLayers = d != nullptr && d->getBool("dontProcessModsOnBypassedLayers", false);
    dontProcessModsOnIdleLayers = d != nullptr && d->getBool("dontProcessModsOnIdleLayers", false);
    dontRenderBypassedLayers = d == nullptr || d->getBool("dontRenderBypassedLayers", true);
    dontRenderIdleLayers = d == nullptr || d->getBool("dontRenderIdleLayers", true);
    exclusiveLayerSolo = d == nullptr || d->getBool("exclusiveLayerSolo", true);
}

// Clears the output history, reads the switches, then starts the instrument itself and after it
// the racks. The scratch buffers are sized from the control block size, and the output smoothers
// are settled last.
void DvkInstrument::start() {
    residualLeft = residualRight = 0.0f;
    lastLeft = lastRight = 0.0f;
    const auto* full = dynamic_cast<const DvkProject*>(project);
    // Expansion 0 of a full project is the starting content; with any other project it is null.
    currentContent = full != nullptr ? full->getExpansion(0) : nullptr;
    readSwitches();
    Halvern::InternalPlugin::start();
    layers.startAll();
    effects.startAll();
    modulators.startAll();
    midiPlayers.startAll();
    utilities.startAll();
    const int32_t block = std::max(getControlBlockSize(), 1);
    layerScratch.setBlockSize(block);
    voiceScratch.setBlockSize(block);
    voiceGroupScratch.setBlockSize(block);
    settleOutputSmoothers();
}

// Does nothing unless started, so a second stop is harmless to the racks. The instrument's own
// stop comes first, then the modulators before the layers and effects.
void DvkInstrument::stop() {
    if (!isStarted())
        return;
    Halvern::InternalPlugin::stop();
    modulators.stopAll();
    layers.stopAll();
    effects.stopAll();
    midiPlayers.stopAll();
    utilities.stopAll();
}

// Notes are released before the racks are suspended.
void DvkInstrument::suspend() {
    allNotesOff(0);
    layers.suspendAll();
    effects.suspendAll();
    modulators.suspendAll();
    midiPlayers.suspendAll();
    utilities.suspendAll();
    // The voice scratch is zeroed so that samples left from before the suspension are not found in
    // it after resume().
    for (int32_t c = 0; c < voiceScratch.getNumChannels(); ++c)
        if (float* channel = voiceScratch.getChannel(c))
            std::fill(channel, channel + voiceScratch.getBlockSize(), 0.0f);
}

void DvkInstrument::resume() {
    layers.resumeAll();
    effects.resumeAll();
    modulators.resumeAll();
    midiPlayers.resumeAll();
    utilities.resumeAll();
}

// The primary instrument is finished when no layer ticked. One that lost the role is finished when
// its fade-out has run through, whatever its layers are still doing.
bool DvkInstrument::isFinished() const noexcept {
    return isPrimary ? noLayerTicked : demotionFade.samplesLeft == 0;
}

void DvkInstrument::setSampleRate(float rate) {
    if (rate == sampleRate && !std::isnan(rate))
        return;
    sampleRate = rate;
    // The modules are gathered into a list first, so the registry is not being iterated while they
    // react to the new rate.
    std::vector<Halvern::InternalPlugin*> modules;
    for (const auto& entry : moduleRegistry.getEntries())
        if (entry.second != this)
            modules.push_back(entry.second);
    for (Halvern::InternalPlugin* module : modules)
        module->setSampleRate(rate);
}

// Unlike setSampleRate there is no early return for an unchanged size. The instrument may be in
// the registry itself and must be left out: calling its own setBlockSize from here would recurse
// without end.
void DvkInstrument::setBlockSize(int32_t frames) {
    std::vector<Halvern::InternalPlugin*> modules;
    for (const auto& entry : moduleRegistry.getEntries())
        if (entry.second != this)
            modules.push_back(entry.second);
    for (Halvern::InternalPlugin* module : modules)
        module->setBlockSize(frames);
}

// Goes through the direct children of the racks and tells only those whose voices report that they
// need the new rate.
void DvkInstrument::onSampleRateChanged() {
    auto tell = [this](auto* module) {
        if (module->voicesNeedSampleRateRefresh())
            module->setSampleRate(getSampleRate());
    };
    layers.forEachChild(tell);
    effects.forEachChild(tell);
    modulators.forEachChild(tell);
    midiPlayers.forEachChild(tell);
    utilities.forEachChild(tell);
}

// The modules receive the control block size, not the block size that changed.
void DvkInstrument::onBlockSizeChanged() {
    auto tell = [this](auto* module) {
        if (module->voicesNeedBlockSizeRefresh())
            module->setBlockSize(getControlBlockSize());
    };
    layers.forEachChild(tell);
    effects.forEachChild(tell);
    modulators.forEachChild(tell);
    midiPlayers.forEachChild(tell);
    utilities.forEachChild(tell);
}

int32_t DvkInstrument::getControlBlockSize() const {
    // A control block of 0 (a "modulatorsRate" of 0) would size the scratch buffers to nothing
    // while slices still render whole blocks: at least 1 frame.
    return project != nullptr ? std::max(project->getControlBlockSize(), 1) : 128;
}

// The reciprocal of the control block size, in blocks per frame and not in hertz: 128 frames give
// 0.0078125.
float DvkInstrument::getControlRate() const {
    const int32_t size = getControlBlockSize();
    return size != 0 ? 1.0f / static_cast<float>(size) : 1.0f;
}

// ---- parameters -------------------------------------------------------------------------------

static_assert(std::size(kInstrumentSpecs) == DvkInstrument::kNumParameters);
const ParameterTable DvkInstrument::kParameterTable = ParameterTable::of(0, kInstrumentSpecs);

// A polynomial close to sin(x * pi / 2) on 0 to 1: it gives 0 at 0, about 0.7074 at 0.5 and 1 at
// 1. The squares of panCurve(x) and panCurve(1 - x) add up to nearly 1, which keeps the power
// steady across the pan range.
float DvkInstrument::panCurve(float x) noexcept {
    return 0.5f * x * (3.1415927f - x * x * (1.2831855f - 0.14159274f * x * x));
}

// A synth has no use for Wet, so its name is hidden there, while the index and the default stay
// the same. An index outside the table gives an empty name.
std::string DvkInstrument::getParameterName(int32_t index) const {
    if (index == kWet && isSynth)
        return "Unused";
    const ParameterSpec* spec = kParameterTable.find(index);
    return spec != nullptr ? std::string(spec->name) : std::string();
}

float DvkInstrument::getParameterDefault(int32_t index) const {
    const ParameterSpec* spec = kParameterTable.find(index);
    return spec != nullptr ? spec->defaultValue : 0.0f;
}

bool DvkInstrument::isParameterBipolar(int32_t index) const {
    const ParameterSpec* spec = kParameterTable.find(index);
    return spec != nullptr && spec->bipolar;
}

// An index the table does not know is left to the base class, here and in parseParameterText.
std::string DvkInstrument::getParameterDisplay(int32_t index, float value) const {
    const ParameterSpec* spec = kParameterTable.find(index);
    return spec != nullptr ? ParameterTexts::display(*spec, *this, index, value)
                           : Halvern::InternalPlugin::getParameterDisplay(index, value);
}

float DvkInstrument::parseParameterText(int32_t index, const std::string& text) const {
    const ParameterSpec* spec = kParameterTable.find(index);
    if (spec == nullptr)
        return Halvern::InternalPlugin::parseParameterText(index, text);
    // The value read from the text goes through valueShowing together with getParameterDisplay, so
    // parsing works against the same text that the parameter shows.
    return ParameterTexts::valueShowing([&](float value) { return getParameterDisplay(index, value); }, text,
                                        ParameterTexts::read(*spec, *this, index, text));
}

// The finite test must come first, since clamp lets NaN through. NaN or an infinity becomes the
// default, for example 0.5 for Level, and 7.5 becomes 1.
void DvkInstrument::filterParameterValue(int32_t index, float& value) noexcept {
    if (!std::isfinite(value))
        value = getParameterDefault(index);
    value = std::clamp(value, 0.0f, 1.0f);
}

void DvkInstrument::onParameterChanged(int32_t index, float value) noexcept {
    // Scales the pan so that the centre leaves both sides at a gain of 1. k is about 1.414, so a
    // full turn to one side gives that side about +3 dB and the other 0.
    static const float k = 1.0f / panCurve(0.5f);
    switch (index) {
    // The project's output gain is multiplied in at the time of this call, so levelGain already
    // contains it.
    case kLevel: levelGain = value * instrumentOutputGain(project); break;
    case kPan:
        panGainLeft = panCurve(1.0f - value) * k;
        panGainRight = panCurve(value) * k;
        break;
    // The same rounding as in transposeText; the two must stay alike, or the semitones shown would
    // differ from those applied.
    case kTranspose: transpose = static_cast<float>(static_cast<int>(value * 24.0f + 0.5f) - 12); break;
    case kWet:
        if (!isSynth) {
            wet.target = value;
            // The change counts as settled within 0.2 percent of its distance: going from 1.0 to
            // 0.5 gives a threshold of 0.001. The floor of 1e-6 keeps the threshold above zero for
            // tiny or absent changes.
            wet.settleThreshold = std::max(std::fabs(value - wet.current) * 0.002f, 1e-6f);
            wet.settled = value == wet.current;
        }
        break;
    default: break;
    }
}

// The state, preset and global-settings operations are in DvkInstrumentState.cpp.

// ---- container operations ---------------------------------------------------------------------

DvkLayer* DvkInstrument::addLayer(const std::string& name) {
    // The type id only fills the argument, since LayerRack::createPlugin ignores it.
    DvkLayer* layer = layers.addPlugin("@DvkLayer", name);
    if (layer != nullptr) {
        // The rack names a new element after its display name; a new layer is "Layer".
        layer->setInstanceName("Layer");
        postInstrumentChangedEvent(false);
    }
    return layer;
}

namespace {

// Add-or-replace by name in a global rack, then the module's placement.
template <typename Rack>
auto addGlobal(Rack& rack, DvkInstrument& instrument, const std::string& typeId, const std::string& name,
               bool updateContext) -> typename Rack::Children::value_type {
    auto* module = rack.addPlugin(typeId, name);
    if (module == nullptr)
        return nullptr;
    // Level 1 and a null layer place the module in the instrument itself rather than in a layer.
    // The placement is complete before rebuildVoices runs, so the voices are built for it and not
    // for an earlier one.
    module->setProcessingLevelRaw(1);
    module->setLayer(nullptr);
    module->setInstrument(&instrument);
    module->rebuildVoices(true, updateContext);
    instrument.postInstrumentChangedEvent(false);
    return module;
}

} // namespace

DvkEffect* DvkInstrument::addEffect(const std::string& typeId, const std::string& name) {
    return addGlobal(effects, *this, typeId, name, true);
}

DvkModulator* DvkInstrument::addModulator(const std::string& typeId, const std::string& name) {
    return addGlobal(modulators, *this, typeId, name, true);
}

// Passes false for updateContext, as addUtility does, whereas effects and modulators pass true.
DvkMidiPlayer* DvkInstrument::addMidiPlayer(const std::string& typeId, const std::string& name) {
    return addGlobal(midiPlayers, *this, typeId, name, false);
}

DvkUtility* DvkInstrument::addUtility(const std::string& typeId, const std::string& name) {
    return addGlobal(utilities, *this, typeId, name, false);
}

// Only creates the module: it is not put into the effects rack, its voices are not built here and
// no event is posted.
DvkPlugin* DvkInstrument::createEffectModule(const std::string& typeId, const std::string& uid) {
    return ModuleKindFactory<DvkEffect>::create(typeId, this, uid);
}

// The copy goes into the instrument's own racks, even when the source sits in a layer. It is
// created empty with the source's type and then given the source's state. Null comes back for a
// null module, for one of no known kind, or when the add function yields nothing.
DvkPlugin* DvkInstrument::duplicateModule(DvkPlugin* module) {
    if (module == nullptr)
        return nullptr;
    DvkPlugin* copy = nullptr;
    if (dynamic_cast<DvkLayer*>(module) != nullptr)
        copy = addLayer("");
    else if (dynamic_cast<DvkEffect*>(module) != nullptr)
        copy = addEffect(module->getTypeId(), "");
    else if (dynamic_cast<DvkModulator*>(module) != nullptr)
        copy = addModulator(module->getTypeId(), "");
    else if (dynamic_cast<DvkMidiPlayer*>(module) != nullptr)
        copy = addMidiPlayer(module->getTypeId(), "");
    else if (dynamic_cast<DvkUtility*>(module) != nullptr)
        copy = addUtility(module->getTypeId(), "");
    if (copy == nullptr)
        return nullptr;
    picojson::value state{picojson::object()};
    module->getState(state);
    // The ids in the state are rewritten before it is applied; otherwise the copy would be given
    // those of the source.
    copy->updateUids(state, "");
    // Each path out must resume exactly once, since a suspension left over would keep the
    // instrument from rendering. That is why the catch block resumes before it rethrows.
    suspendProcessing();
    try {
        copy->setProgramState(state, false);
    } catch (...) {
        resumeProcessing();
        throw;
    }
    resumeProcessing();
    // A copy of a sealed module is unsealed, through the layer's own setSealed when it is a layer.
    if (module->isSealed()) {
        if (auto* layer = dynamic_cast<DvkLayer*>(copy))
            layer->setSealed(false);
        else
            copy->setSealed(false);
    }
    // Deferred, so the event is posted even on the main thread and its handlers run after this
    // function has returned.
    postInstrumentChangedEvent(true);
    return copy;
}

// Looks in layers, effects, modulators, MIDI players and utilities in that order and stops at the
// first match. The module is taken out and silenced but not disposed of; onDeleteModule does that
// afterwards. An unknown name still posts the change event.
void DvkInstrument::detachModuleByName(const std::string& name) {
    if (DvkLayer* layer = layers.findChild(name)) {
        const bool soloed = layer->isSoloed();
        if (layers.detachPlugin(name) == layer) {
            // The rack no longer holds the layer: the solo state must not point at it either.
            if (soloLayer.load() == layer) {
                // The pointer is cleared first and the readers waited for next, so nobody still
                // works with the layer through soloLayer when its modules are cleared below.
                soloLayer.store(nullptr);
                while (soloReaders.load() != 0)
                    Halvern::pauseProcessor();
                soloCount.store(0);
            } else if (soloed && soloCount.load() > 0) {
                // Without exclusive solo several layers may be soloed: with two of them, removing
                // one takes the count from 2 to 1. The test above keeps it from going below zero.
                soloCount.fetch_sub(1);
            }
        }
        layer->clearModules(true);
        layer->stopAllVoicesNow();
    } else if (DvkEffect* effect = effects.detachPlugin(name)) {
        effect->stopAllVoices(false);
    } else if (DvkModulator* modulator = modulators.detachPlugin(name)) {
        modulator->stopAllVoices(false);
    } else if (DvkMidiPlayer* player = midiPlayers.detachPlugin(name)) {
        player->stopAllVoices(false);
    } else if (DvkUtility* utility = utilities.detachPlugin(name)) {
        utility->stopAllVoices(false);
    }
    postInstrumentChangedEvent(false);
}

void DvkInstrument::setRacksLoading(bool on) noexcept {
    layers.setLoading(on);
    effects.setLoading(on);
    modulators.setLoading(on);
    midiPlayers.setLoading(on);
    utilities.setLoading(on);
}

// Voices are stopped while every module still exists, and the modulators go before the layers and
// effects that their links can target. Processing is held throughout and released on the failing
// path too.
void DvkInstrument::clearModules(bool notify) {
    suspendProcessing();
    try {
        stopAllModuleVoices();
        emptyRack(utilities);
        emptyRack(modulators);
        emptyRack(layers);
        emptyRack(effects);
        emptyRack(midiPlayers);
    } catch (...) {
        resumeProcessing();
        throw;
    }
    // The same order as in detachModuleByName: clear, wait for the readers, then reset the count.
    soloLayer.store(nullptr);
    while (soloReaders.load() != 0)
        Halvern::pauseProcessor();
    soloCount.store(0);
    resumeProcessing();
    if (notify)
        postInstrumentChangedEvent(false);
}

void DvkInstrument::stopAllModuleVoices() noexcept {
    modulators.forEachChild([](DvkModulator* module) { module->stopAllVoices(false); });
    layers.forEachChild([](DvkLayer* layer) { layer->stopAllVoices(false); });
    effects.forEachChild([](DvkEffect* module) { module->stopAllVoices(false); });
    midiPlayers.forEachChild([](DvkMidiPlayer* module) { module->stopAllVoices(false); });
    utilities.forEachChild([](DvkUtility* module) { module->stopAllVoices(false); });
    // The editor's keyboard shows no key held by a voice that is gone.
    if (auto* keyboard = dynamic_cast<Halvern::KeyboardStateManager*>(this))
        keyboard->getKeyboardRecord().clearKeys();
}

void DvkInstrument::postInstrumentChangedEvent(bool deferred) {
    if (pluginEvents == nullptr || !pluginEvents->instrumentChanged.isEnabled())
        return;
    // On the main thread a call that is not deferred runs the handlers before it returns. Any
    // other call is posted to the UI thread, and is dropped when there is no runner.
    if (!deferred && Halvern::isMainThread()) {
        pluginEvents->instrumentChanged.raise(this);
        return;
    }
    if (Halvern::UiThreadRunner* runner = pluginEvents->getUiThreadRunner())
        runner->postEvent(pluginEvents->instrumentChanged, true, this);
}

void DvkInstrument::postInstrumentChanged(int32_t /*reason*/) {
    postInstrumentChangedEvent(false);
}

// ---- solo -------------------------------------------------------------------------------------

void DvkInstrument::onLayerSoloChanged(DvkLayer* layer, bool on) noexcept {
    if (exclusiveLayerSolo) {
        // With A soloed and B switched on, soloLayer moves to B, the readers of the old pointer
        // are waited for, and A is switched off. Moving the pointer first means that a call coming
        // back here for A no longer matches it.
        if (on && layer != soloLayer.load()) {
            DvkLayer* previous = soloLayer.exchange(layer);
            while (soloReaders.load() != 0)
                Halvern::pauseProcessor();
            if (previous != nullptr && previous != layer)
                previous->setSolo(false);
        } else if (!on && layer == soloLayer.load()) {
            // Cleared before setSolo(false), so that a call coming back here for this layer finds
            // no match and ends.
            soloLayer.exchange(nullptr);
            while (soloReaders.load() != 0)
                Halvern::pauseProcessor();
            layer->setSolo(false);
        }
        // Stored after the setSolo calls, so a count written by a call that came back here does
        // not remain.
        soloCount.store(on ? 1 : 0);
        return;
    }
    int32_t count = 0;
    layers.forEachChild([&](DvkLayer* each) {
        // For the layer being changed the new state counts rather than its own flag, which may not
        // be updated yet: with A soloed and B being switched on, the count is 2.
        if (each == layer ? on : each->isSoloed())
            ++count;
    });
    soloCount.store(count);
}

// ---- processing guard -------------------------------------------------------------------------

// The count is raised before the wait: a block that begins after the wait sees it and renders
// nothing; one that began before is waited for. Waiting first and raising afterwards would let a
// block begin in between and render while the caller believes processing is held.
void DvkInstrument::suspendProcessing() noexcept {
    // A counter and not a flag, so suspensions nest: two of them need two resumes. It must not be
    // called from inside a block, which would wait for its own end.
    suspendCount.fetch_add(1);
    spinUntilZero(blockInProgress);
}

void DvkInstrument::resumeProcessing() noexcept {
    // Blocks that began during the suspension saw the raised count; they are let out before it
    // drops, so none of them sees it change midway.
    spinUntilZero(blockInProgress);
    suspendCount.fetch_sub(1);
}

// ---- slice listeners and module services --------------------------------------------------------

size_t DvkInstrument::getNumSliceListeners() const noexcept {
    size_t count = 0;
    forEachSliceListener([&count](DvkPlugin*) noexcept { ++count; });
    return count;
}

// Takes ownership of next. Outside a state read, a new list is published as a whole and the old
// one freed later, so a reader sees either the old or the new list, never one being edited.
void DvkInstrument::setSliceListeners(std::vector<DvkPlugin*>* next) {
    if (readingState) {
        // Processing is suspended while a state is read: the list is edited in place.
        sliceListeners.load()->swap(*next);
        delete next;
        return;
    }
    std::vector<DvkPlugin*>* old = sliceListeners.exchange(next);
    // A reader may have loaded the old pointer just before the exchange, so the list can be
    // deleted only after this wait.
    sliceReaders.waitForReaders();
    delete old;
}

// Only modules flagged kPreRender join the slice listeners, and each joins once; registering again
// changes nothing.
void DvkInstrument::registerModule(DvkPlugin* module) {
    if (module == nullptr || !module->getPluginInfo().hasFlag(DvkPluginFlags::kPreRender))
        return;
    const std::vector<DvkPlugin*>* current = sliceListeners.load();
    if (std::find(current->begin(), current->end(), module) != current->end())
        return;
    // The change is made on a copy, because the current list may be in use by a reader. The
    // unique_ptr frees the copy if push_back throws.
    auto next = std::make_unique<std::vector<DvkPlugin*>>(*current);
    next->push_back(module);
    setSliceListeners(next.release());
}

// A module that never registered is ignored, so the flag need not be tested here.
void DvkInstrument::unregisterModule(DvkPlugin* module) {
    const std::vector<DvkPlugin*>* current = sliceListeners.load();
    if (current == nullptr || std::find(current->begin(), current->end(), module) == current->end())
        return;
    auto next = std::make_unique<std::vector<DvkPlugin*>>(*current);
    next->erase(std::remove(next->begin(), next->end(), module), next->end());
    setSliceListeners(next.release());
}

// The count may be negative to give links back. The sum is held between 0 and kMaxLinkPoolSize: a
// reservation of 10 changed by -15 becomes 0.
void DvkInstrument::addToLinkReservation(int64_t count) {
    linkReservation = std::clamp<int64_t>(linkReservation + count, 0, kMaxLinkPoolSize);
}

void DvkInstrument::effectVoicesRebuilt(DvkPlugin* effect) {
    if (pluginEvents != nullptr)
        pluginEvents->effectVoicesRebuilt.raise(effect);
}

// ---- primary role -----------------------------------------------------------------------------

void DvkInstrument::makePrimary(bool primary) {
    // Without events there is no shared role to take or give up, so isPrimary stays as it is.
    if (pluginEvents == nullptr)
        return;
    if (primary) {
        // Subscribed before the event is raised, so a handler of primaryInstrumentSet that asks
        // for the primary instrument already gets this one.
        subscribePrimaryHandlers();
        pluginEvents->primaryInstrumentSet.raise(this);
        isPrimary = true;
        return;
    }
    clearCallbacks();
    const float rate = getSampleRate();
    // The fade lasts 1000 ms: at 48000 Hz it is 48000 samples, with a step of -1/48000 per sample
    // from 1 down to 0. A length of zero skips the fade and leaves the value at 0.
    const auto n = static_cast<int64_t>(rate * 1000.0f * 0.001f);
    if (n != demotionFade.length) {
        demotionFade.length = n;
        demotionFade.inverseLength = n != 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    }
    demotionFade.value = 1.0f;
    demotionFade.samplesLeft = n;
    demotionFade.target = 0.0f;
    if (n != 0) {
        demotionFade.step = -demotionFade.inverseLength;
    } else {
        demotionFade.value = 0.0f;
        demotionFade.step = 0.0f;
    }
    // Cleared last, because isFinished then switches to demotionFade.samplesLeft, which has to be
    // set by that time.
    isPrimary = false;
}

// The handlers capture this, so they must be gone before the instrument is; makePrimary(false) and
// the destructor both clear them. Handlers that get a name or id look the module up in the
// registry and do nothing when it is not there or is of the wrong kind.
void DvkInstrument::subscribePrimaryHandlers() {
    PluginEvents& e = *pluginEvents;
    addCallback(e.getPrimaryInstrument, [this](DvkInstrument*& out) { out = this; });
    addCallback(e.panelNeedsUpdate, [this](const std::string& panel) { onPanelNeedsUpdate(panel); });
    addCallback(e.setModuleParameter, [this](const std::string& name, int32_t index, float value) {
        if (auto* module = dynamic_cast<DvkPlugin*>(moduleRegistry.find(name)))
            module->setParameter(index, value);
    });
    addCallback(e.addModulationLink, [](DvkModulator* modulator, DvkPlugin* target, int32_t parameter, int32_t output) {
        if (modulator != nullptr)
            modulator->addModulationLink(target, parameter, output);
    });
    addCallback(e.addModulationLinkFromModel, [this](Halvern::ModulationLinkModel* model) {
        if (model == nullptr)
            return;
        if (auto* modulator = dynamic_cast<DvkModulator*>(moduleRegistry.find(model->sourceUid)))
            modulator->addModulationLinkFromModel(model);
    });
    addCallback(e.removeModulationLink, [](DvkModulator* modulator, int32_t index) {
        if (modulator != nullptr)
            modulator->removeLink(index);
    });
    addCallback(e.modulationLinkValueSet, [](DvkModulator*, int32_t) {});
    addCallback(e.instrumentDocumentRead, [](int32_t) {});
    addCallback(e.deleteModule, [this](const std::string& name) { onDeleteModule(name); });
    addCallback(e.moduleRemoved, [this](const std::string& name) { detachModuleByName(name); });
    addCallback(e.effectChanged, [this](DvkEffect* effect) { resortLayerOf(effect); });
    addCallback(e.modulatorChanged, [this](DvkModulator* modulator) { resortLayerOf(modulator); });
    addCallback(e.saveQuickSlotPreset, [this](const std::string& key) { onSaveQuickSlotPreset(key); });
}

// A module outside any layer has nothing to sort, so the call does nothing for it.
void DvkInstrument::resortLayerOf(DvkPlugin* module) {
    if (module == nullptr)
        return;
    if (auto* layer = dynamic_cast<DvkLayer*>(module->getLayer()))
        layer->resortModules();
}

void DvkInstrument::onDeleteModule(const std::string& name) {
    auto* module = dynamic_cast<DvkPlugin*>(moduleRegistry.find(name));
    // The event goes out even for a name the registry does not know, so listeners can still drop
    // what they hold under it.
    if (module == nullptr) {
        pluginEvents->moduleRemoved.raise(name);
        return;
    }
    // Marked and cut off from its callbacks before anything else, then taken from its parent and
    // its layer, so that events raised during the removal no longer reach it.
    module->markBeingRemoved();
    module->clearCallbacks();
    if (DvkPlugin* parent = module->getParent())
        parent->childRemoved(module);
    if (auto* layer = dynamic_cast<DvkLayer*>(module->getLayer()))
        layer->removeChild(module);
    pluginEvents->moduleRemoved.raise(name);
    // Must come last: the handlers of moduleRemoved, detachModuleByName among them, still work
    // with the module.
    module->dispose();
}

namespace {

// The panel-update alert's clock, one for the process: several instances loading presets that
// need newer panels show one alert at a time between them. Main thread.
struct PanelAlertClock {
    // A flag of its own, because 0 is also a possible clock reading and cannot mean "not started".
    bool set = false;
    int64_t lastMs = 0;
};

PanelAlertClock& panelAlertClock() {
    static PanelAlertClock clock;
    return clock;
}

} // namespace

// After this the next request only starts the clock again and shows no alert.
void DvkInstrument::resetPanelAlertClock() {
    panelAlertClock() = PanelAlertClock{};
}

void DvkInstrument::onPanelNeedsUpdate(const std::string& panel) {
    // Without a clock the time reads 0 on each call, so no interval ever passes.
    const int64_t now = alertClock ? alertClock() : 0;
    PanelAlertClock& clock = panelAlertClock();
    if (!clock.set) {
        // The first request starts the clock and shows nothing.
        clock.set = true;
        clock.lastMs = now;
        return;
    }
    // A request inside the interval, or exactly at its end, is dropped without moving lastMs. A
    // steady run of requests therefore cannot put off the next alert.
    if (now - clock.lastMs <= kPanelAlertIntervalMs)
        return;
    clock.lastMs = now;
    Halvern::messageBox("Warning", "This preset requires an update to the " + panel + " panel");
}

// Reached only through a primary handler, so pluginEvents is not null here. Without an instance or
// a configuration nothing is saved.
void DvkInstrument::onSaveQuickSlotPreset(const std::string& key) {
    Halvern::IPluginInstance* instance = pluginEvents->getInstance();
    Halvern::Configuration* configuration = instance != nullptr ? instance->getConfiguration() : nullptr;
    if (configuration == nullptr)
        return;
    // A slot takes two entries: for the key "slot1" the preset name is stored under "slot1" and
    // the state text under "slot1.state", compressed when the description asks for it.
    configuration->setString(key, getPresetName());
    const bool compressed = description != nullptr && description->useCompression();
    configuration->setString(key + ".state", getStateText(compressed));
}

} // namespace Dvk
