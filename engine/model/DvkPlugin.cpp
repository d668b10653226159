/*
 * Gives a sound module its lifecycle, parameters, voices, bypass and one optional feedback module.
 * A value that is set gets clamped, stored as the base value and copied to the modulated values;
 * refresh() then passes changes and the control tick to the active voices, and the process methods
 * render them. The voice manager and the feedback module can be swapped while other threads use
 * them, so rendering and MIDI reach them through scoped readers, and the old one is freed only
 * after its readers have left. Layer, instrument, level and seal are handed on to the feedback
 * module, which works below its owner.
 */
#include "engine/model/DvkPlugin.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/model/DvkModulator.h"
#include "engine/model/ModuleEvents.h"
#include "engine/model/PluginEvents.h"
#include "framework/core/EventHub.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/Uid.h"

namespace Dvk {

namespace {

// `value` clamped to 0..1; a value that is not finite gives the parameter's default.
float normalisedParameterValue(const DvkPlugin& module, int32_t index, float value) noexcept {
    // std::clamp hands a NaN back unchanged, so values that are not finite must be replaced before
    // the clamp at the end. Infinity also takes the default here instead of landing on 0 or 1.
    if (!std::isfinite(value)) {
        value = 0.0f;
        if (index >= 0 && index < module.getNumParameters()) {
            // The caller is noexcept, so an exception from the default lookup is swallowed here;
            // the value then stays 0.
            try {
                value = module.getParameterDefault(index);
            } catch (...) {
            }
        }
        // The default comes from a parameter description and may itself not be finite, so it is
        // tested as well.
        if (!std::isfinite(value))
            value = 0.0f;
    }
    return std::clamp(value, 0.0f, 1.0f);
}

// These defaults serve a module that has no project: a control rate of 1/128 and 64 * 4 = 256
// preallocated voices.
constexpr int32_t kDefaultControlBlockSize = 128;
constexpr int32_t kDefaultMaxPolyphony = 64;
constexpr int32_t kDefaultPolyphonyScaling = 4;
// A guard against a broken description: a voice manager never preallocates more voices.
constexpr int64_t kMaxVoices = 65536;

// Float equality where a NaN on either side counts as different.
inline bool sameValue(float a, float b) noexcept {
    return a == b;
}

} // namespace

// ---- bypass modulation ----------------------------------------------------------------------

DvkPlugin::DvkBypassModulationProcessor::DvkBypassModulationProcessor(DvkPlugin& owner) noexcept
    : Halvern::ModulationTarget(1), owner(owner) {}

// Parameter 0 counts as "running": 0.5 or less bypasses the module, while 0.51 lets it run. The
// owner is told only when the state flips, because setBypassed() walks the active voices.
void DvkPlugin::DvkBypassModulationProcessor::setModulationValue(int32_t index, float value) noexcept {
    if (index != 0)
        return;
    const bool bypass = value <= 0.5f;
    if (bypass != owner.isBypassed())
        owner.setBypassed(bypass);
}

float DvkPlugin::DvkBypassModulationProcessor::getBaseValue(int32_t index) noexcept {
    // The base is the stored parameter, not the bypass flag, which the modulation itself switches.
    return owner.getParameter(index);
}

// ---- construction ---------------------------------------------------------------------------

DvkPlugin::DvkPlugin(InstrumentServices* instrument_, const std::string& uid)
    : Halvern::InternalPlugin(instrument_ != nullptr ? instrument_->getEvents() : nullptr,
                              instrument_ != nullptr ? instrument_->getUidRegistry() : nullptr, uid),
      instrument(instrument_),
      project(instrument_ != nullptr ? instrument_->getProject() : nullptr),
      bypassModulation(std::make_unique<DvkBypassModulationProcessor>(*this)) {
    for (auto& value : modulatedValues)
        value.store(0.0f, std::memory_order_relaxed);
}

DvkPlugin::~DvkPlugin() {
    bypassModulation->removeAllLinks();
    // The voices reach their module while they go: delete them while it is still whole.
    replaceVoiceManager(nullptr);
}

ModuleEvents* DvkPlugin::moduleEvents() const noexcept {
    return instrument != nullptr ? instrument->getModuleEvents() : nullptr;
}

// ---- lifecycle ------------------------------------------------------------------------------

void DvkPlugin::detach() {
    // The module leaves the registry first, so it can no longer be looked up there while its
    // feedback module is taken down.
    if (instrument != nullptr)
        instrument->unregisterModule(this);
    if (DvkPlugin* feedback = getCustomFeedbackPlugin()) {
        // The uid is copied because the feedback module is not touched again after dispose(), yet
        // listeners still need to learn which uid went away.
        const std::string feedbackUid = feedback->getUid();
        // The pointer is cleared, and its readers waited for, before dispose(): no reader may
        // still be refreshing a module that is being torn down.
        exchangeFeedbackPlugin(nullptr);
        feedback->dispose();
        if (ModuleEvents* events = moduleEvents())
            events->moduleRemoved(feedbackUid);
    }
    Halvern::InternalPlugin::detach();
}

void DvkPlugin::start() {
    Halvern::InternalPlugin::start();
    const DvkPluginInfo& info = getPluginInfo();
    // The flags are copied into atomics, so other threads can read them without going through the
    // plugin description.
    receivesMidi.store(info.hasFlag(DvkPluginFlags::kReceivesMidi), std::memory_order_relaxed);
    receivesTransportChanges.store(info.hasFlag(DvkPluginFlags::kReceivesTransportChanges),
                                   std::memory_order_relaxed);
    if (info.hasFlag(DvkPluginFlags::kReloadsData)) {
        // The callback captures this module, so it must not outlive the module's running state;
        // stop() drops it through clearCallbacks().
        if (ModuleEvents* events = moduleEvents())
            addCallback(events->reloadDataRequested, [this] { reloadData(); });
    }
}

void DvkPlugin::stop() {
    // Callbacks go first, so that a reload request cannot reach a module whose voices are already
    // being removed. The voices go before the base class stops, since they depend on their module.
    clearCallbacks();
    if (instrument != nullptr) {
        if (ModuleScriptContext* context = instrument->getScriptContext())
            context->forgetModule(this);
    }
    releaseEditorLink();
    exchangeVoiceManager(nullptr);
    Halvern::InternalPlugin::stop();
}

void DvkPlugin::suspend() {
    // The reader keeps the current manager in place for the length of the call. The pointer must
    // not be kept after the reader's scope ends, because an exchange may then free the manager.
    Halvern::ScopedVoiceReader reader(*this);
    if (Halvern::IVoiceManager* manager = reader.manager())
        manager->suspend();
}

void DvkPlugin::resume() {
    Halvern::ScopedVoiceReader reader(*this);
    if (Halvern::IVoiceManager* manager = reader.manager())
        manager->resume();
}

void DvkPlugin::onTransportStart() noexcept {
    if (clearsOnTransportStart())
        forEachVoice([](DvkVoice& voice) { voice.updateVoice(); });
}

void DvkPlugin::onTransportStop() noexcept {
    if (clearsOnTransportStop())
        forEachVoice([](DvkVoice& voice) { voice.updateVoice(); });
}

void DvkPlugin::setSampleRate(float /*rate*/) {
    // The new rate itself is not used here: each voice applies all its parameters again, so that
    // whatever it derived from the old rate is worked out anew.
    forEachVoice([](DvkVoice& voice) { voice.applyAllParameters(); });
}

void DvkPlugin::setBlockSize(int32_t frames) {
    forEachVoice([frames](DvkVoice& voice) { voice.setBlockSize(frames); });
}

int32_t DvkPlugin::getControlBlockSize() const {
    return project != nullptr ? project->getControlBlockSize() : kDefaultControlBlockSize;
}

// The result is the inverse of the control block size, for example 1/128 = 0.0078125 without a
// project, and not a frequency in hertz.
float DvkPlugin::getControlRate() const {
    return project != nullptr ? project->getInverseControlBlockSize()
                              : 1.0f / static_cast<float>(kDefaultControlBlockSize);
}

std::string DvkPlugin::getTypeId() const {
    return std::string(getPluginInfo().typeId);
}

std::string DvkPlugin::getDisplayName() const {
    return std::string(getPluginInfo().displayName);
}

// ---- parameters -----------------------------------------------------------------------------

void DvkPlugin::setNumParameters(int32_t count) {
    Halvern::InternalPlugin::setNumParameters(count);
    // The count is limited to the fixed array: a negative count gives 0, and one above
    // kMaxParameters gives kMaxParameters.
    const int32_t size = std::max(0, std::min(count, kMaxParameters));
    for (int32_t i = 0; i < size; ++i)
        modulatedValues[static_cast<size_t>(i)].store(getParameter(i), std::memory_order_relaxed);
    // The count is published last and with release order, so that a reader which acquires it finds
    // the slots below it already filled.
    numModulatedValues.store(size, std::memory_order_release);
    // Voices that exist were built for the old parameter count and are replaced. A module that has
    // no voices yet is left without them until rebuildVoices() is called.
    if (getCurrentVoiceManager() != nullptr)
        recreateVoiceManager();
}

namespace {
// The order fixes the indices that the rest of the code relies on: 0 is bypass and 1 is tempo
// sync. Bypass defaults to 1, which means the module runs.
constexpr ParameterSpec kBaseSpecs[] = {
    ParameterSpec::percent("Bypass", 1.0f).as(ControlType::bypassed).toggle(),
    ParameterSpec::onOff("Tempo sync").toggle(),
    ParameterSpec::percent("Contextual", 0.0f),
};
} // namespace

const ParameterTable DvkPlugin::kParameterTable = ParameterTable::of(0, kBaseSpecs);

// A spec without a short name falls back to its full name, and an index without a spec gives an
// empty text.
std::string DvkPlugin::getParameterShortName(int32_t index) const {
    const ParameterSpec* spec = findParameterSpec(index);
    if (spec == nullptr)
        return {};
    return std::string(spec->shortName.empty() ? spec->name : spec->shortName);
}

std::string DvkPlugin::getParameterName(int32_t index) const {
    const ParameterSpec* spec = findParameterSpec(index);
    return spec != nullptr ? std::string(spec->name) : std::string();
}

float DvkPlugin::getParameterDefault(int32_t index) const {
    const ParameterSpec* spec = findParameterSpec(index);
    return spec != nullptr ? spec->defaultValue : Halvern::InternalPlugin::getParameterDefault(index);
}

int32_t DvkPlugin::getParameterType(int32_t index) const {
    const ParameterSpec* spec = findParameterSpec(index);
    return spec != nullptr ? ParameterTexts::type(*spec) : kContinuous;
}

int32_t DvkPlugin::getParameterNumSteps(int32_t index) const {
    const ParameterSpec* spec = findParameterSpec(index);
    return spec != nullptr ? ParameterTexts::steps(*spec) : 0;
}

// Counts the distinct values a control can take; 0 stands for no fixed count. Explicit steps win,
// then switches give 2, then a plain choice gives its number of choices: with no steps and no map,
// 5 choices give 5.
int32_t DvkPlugin::getParameterValueCount(int32_t index) const {
    const ParameterSpec* spec = findParameterSpec(index);
    if (spec == nullptr)
        return 0;
    const int32_t steps = ParameterTexts::steps(*spec);
    if (steps > 1)
        return steps;
    if (spec->control == ControlType::onOff || spec->control == ControlType::bypassed)
        return 2;
    // A choice with a map is not counted by its choices, so it ends at 0 unless its steps were
    // already returned above.
    if (spec->control == ControlType::choice && spec->map == nullptr && spec->numChoices > 1)
        return spec->numChoices;
    return 0;
}

std::pair<float, float> DvkPlugin::getParameterRange(int32_t index) const {
    const ParameterSpec* spec = findParameterSpec(index);
    return spec != nullptr ? ParameterTexts::range(*spec, *this) : Halvern::InternalPlugin::getParameterRange(index);
}

bool DvkPlugin::isParameterBipolar(int32_t index) const {
    const ParameterSpec* spec = findParameterSpec(index);
    return spec != nullptr && spec->bipolar;
}

float DvkPlugin::normalizeDisplayValue(int32_t index, float x) const {
    const ParameterSpec* spec = findParameterSpec(index);
    return spec != nullptr ? ParameterTexts::parse(*spec, *this, x) : Halvern::InternalPlugin::normalizeDisplayValue(index, x);
}

// The text is first turned into a guess, then matched against what getParameterDisplay() shows, so
// that the result agrees with the display of this module and not just with the generic reading.
float DvkPlugin::parseParameterText(int32_t index, const std::string& text) const {
    const ParameterSpec* spec = findParameterSpec(index);
    const float guess = spec != nullptr ? ParameterTexts::read(*spec, *this, index, text)
                                        : Halvern::InternalPlugin::parseParameterText(index, text);
    return ParameterTexts::valueShowing([&](float value) { return getParameterDisplay(index, value); }, text,
                                        guess);
}

void DvkPlugin::setParameter(int32_t index, float value) noexcept {
    // Every value entering a module is normalised here, whoever sends it (a preset, a state, a
    // script, the host): no stored file can drive a module outside its range, and what is
    // stored saves and reads back as it is.
    value = normalisedParameterValue(*this, index, value);
    // Base and modulated values have separate counts, so each array is checked against its own
    // limit. Here the modulated value starts out equal to the base; links and voices may move it
    // later.
    if (index >= 0 && index < getNumStoredValues())
        Halvern::InternalPlugin::setParameter(index, value);
    if (index >= 0 && index < getNumModulatedValues())
        modulatedValues[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
    if (layer != nullptr)
        layer->markParametersChanged();
}

void DvkPlugin::filterParameterValue(int32_t index, float& value) noexcept {
    if (index != 0)
        return;
    const bool bypass = value <= 0.5f;  // false for a NaN: the module runs
    // The caller's value is snapped in place, so that parameter 0 holds just 0 or 1: 0.3 becomes 0
    // and bypasses, 0.7 becomes 1 and runs.
    value = bypass ? 0.0f : 1.0f;
    if (bypass != isBypassed())
        setBypassed(bypass);
}

void DvkPlugin::onParameterChanged(int32_t index, float value) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    // Tempo sync is dealt with before the manager is tested, so a module without voices still
    // keeps the flag and gets its hook called. The flag is stored before voices and hook hear of
    // it, so both find the new state.
    if (index == 1) {
        const bool on = value > 0.5f;
        if (on != isTempoSync()) {
            tempoSync.store(on, std::memory_order_relaxed);
            forEachActiveVoice([on](DvkVoice& voice) { voice.setTempoSync(on); });
            onTempoSyncChanged();
        }
    }
    Halvern::IVoiceManager* manager = reader.manager();
    if (manager == nullptr)
        return;
    const int32_t active = manager->getNumActiveVoices();
    // With no voice sounding there is none whose value could be shown, so the modulated value
    // takes the base value directly.
    if (active == 0) {
        setModulatedValue(index, value);
        return;
    }
    for (int32_t i = 0; i < active; ++i) {
        auto* voice = static_cast<DvkVoice*>(manager->getActiveVoice(i));
        if (voice == nullptr)
            continue;
        if (voice->getModulatedParameters().test(index))
            continue;  // a link drives this parameter in that voice
        // A voice that already holds this value is spared the work. A NaN in the voice never
        // compares equal, so it is always overwritten.
        if (sameValue(voice->getModulationValue(index), value))
            continue;
        // The qualified call stores the value through the base class and skips any override in the
        // voice; handleParameterChange() then lets the voice react to the stored value.
        voice->Halvern::ModulationTarget::setModulationValue(index, value);
        voice->handleParameterChange(index, value);
        // Voices may differ, but the module has one modulated value per parameter, and it follows
        // the newest voice. With voices started in the order A, B, C, just C writes it.
        if (isMostRecentlyStarted(*manager, *voice))
            setModulatedValue(index, value);
    }
}

std::string DvkPlugin::getParameterDisplay(int32_t index, float value) const {
    const ParameterSpec* spec = findParameterSpec(index);
    return spec != nullptr ? ParameterTexts::display(*spec, *this, index, value)
                           : Halvern::InternalPlugin::getParameterDisplay(index, value);
}

// ---- rendering ------------------------------------------------------------------------------

bool DvkPlugin::processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    Halvern::IVoiceManager* manager = reader.manager();
    // Without a manager the output buffers are left untouched and the answer is false.
    return manager != nullptr && manager->process(inputs, outputs, offset, count);
}

bool DvkPlugin::processVoicesAccumulating(float** inputs, float** outputs, int32_t offset,
                                          int32_t count) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    Halvern::IVoiceManager* manager = reader.manager();
    return manager != nullptr && manager->processAccumulating(inputs, outputs, offset, count);
}

void DvkPlugin::refresh() noexcept {
    // Tempo and parameter changes come before the voices' control tick, so that the tick already
    // works with them. The tempo is sent only to modules that sync to it, and only when it has
    // changed.
    if (isTempoSync() && tempoChanged()) {
        const float bpm = getTempo();
        forEachActiveVoice([bpm](DvkVoice& voice) { voice.setTempo(bpm); });
    }
    dispatchParameterChanges();
    // Bypass is read after the parameter changes were dispatched, since a change of parameter 0
    // can switch it.
    if (!isBypassed())
        forEachActiveVoice([](DvkVoice& voice) { voice.controlTick(); });
    else  // no voice of this module holds this tick's modulations: containers compute them
        forEachActiveVoice([](DvkVoice& voice) { voice.takeTickedModulation(); });
    // Bypass modulation runs after the voices' tick, so a switch it makes reaches the voices at
    // once through setBypassed(), but changes the branch above only from the next tick on.
    bypassModulation->computeModulations();
    // Nearly no module has a feedback module: a null pointer leaves nothing to keep alive, so the
    // reader's stay (two locked counter updates each tick) is entered only when there is one,
    // and the pointer is read again inside it.
    if (customFeedbackPlugin.load(std::memory_order_relaxed) == nullptr)
        return;
    ScopedFeedbackReader feedback(*this);
    // The pointer may have been cleared between the quick test above and the reader's stay, hence
    // the second null check.
    if (DvkPlugin* module = feedback.get())
        module->refresh();
}

void DvkPlugin::processBypassed(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    forEachActiveVoice([&](DvkVoice& voice) { voice.processBypassed(inputs, outputs, offset, count); });
}

// ---- MIDI -----------------------------------------------------------------------------------

void DvkPlugin::noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    // The manager takes note, velocity, channel, whereas the MIDI methods here start with the
    // channel; keep the swap in mind when adding a call. The null argument means the voice has no
    // parent voice.
    if (Halvern::IVoiceManager* manager = reader.manager())
        manager->noteOn(note, velocity, channel, nullptr);
}

void DvkPlugin::noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    if (Halvern::IVoiceManager* manager = reader.manager())
        manager->noteOff(note, velocity, channel);
}

void DvkPlugin::allNotesOff(int32_t channel) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    if (Halvern::IVoiceManager* manager = reader.manager())
        manager->allNotesOff(channel);
}

void DvkPlugin::pitchBend(int32_t channel, float value) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    if (Halvern::IVoiceManager* manager = reader.manager())
        manager->pitchBend(channel, value);
}

void DvkPlugin::sustain(int32_t channel, bool on) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    if (Halvern::IVoiceManager* manager = reader.manager())
        manager->setSustain(channel, on);
}

void DvkPlugin::stopAllVoices(bool deferred) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    if (Halvern::IVoiceManager* manager = reader.manager())
        manager->stopAllVoices(deferred);
}

// ---- bypass ---------------------------------------------------------------------------------

void DvkPlugin::setBypassed(bool on) noexcept {
    // The flag must be stored first, because applyBypassToVoices() reads it back to learn what to
    // tell the voices.
    bypassed.store(on, std::memory_order_relaxed);
    applyBypassToVoices();
}

void DvkPlugin::applyBypassToVoices() noexcept {
    const bool on = isBypassed();
    forEachActiveVoice([on](DvkVoice& voice) { voice.setBypassed(on); });
}

// ---- voices ---------------------------------------------------------------------------------

void DvkPlugin::recreateVoiceManager() {
    // The new manager is built and checked in full before the old one is touched, so an exception
    // leaves the module with its present voices. A null result is allowed and leaves the module
    // without voices.
    std::unique_ptr<Halvern::IVoiceManager> next = createVoiceManager();
    if (next != nullptr) {
        // The module's walks treat every voice as a DvkVoice: refuse a manager that is not.
        for (int32_t i = 0; i < next->getCapacity(); ++i) {
            // Empty slots in the pool are accepted; a voice of a foreign type is not, because
            // later code uses static_cast to DvkVoice without a test.
            Halvern::IVoice* voice = next->getPooledVoice(i);
            if (voice != nullptr && dynamic_cast<DvkVoice*>(voice) == nullptr)
                throw std::logic_error("DvkPlugin::recreateVoiceManager - a voice is no module voice");
        }
    }
    exchangeVoiceManager(std::move(next));
}

void DvkPlugin::exchangeVoiceManager(std::unique_ptr<Halvern::IVoiceManager> next) noexcept {
    std::unique_ptr<Halvern::IVoiceManager> previous = takeOverVoiceManager(std::move(next));
    // A manager with no voice in use is freed on return without stopping the rendering, so
    // replacing idle voices costs the audio thread no pause.
    if (previous == nullptr || !previous->hasVoicesInUse())
        return;
    // No reader reaches the previous manager any more, but its voices may still be tied to
    // voices the audio thread works on: a layer voice holds its oscillators' voices (still
    // active in their modules' pools), a module voice is listed in a layer voice. Freeing them
    // hands those back and takes them out of those lists, so it runs with no block rendering.
    ProcessingHold hold(instrument);
    previous->stopAllVoices(false);
    // The explicit reset is needed: locals are destroyed in reverse order, so the hold would end
    // before `previous` was freed, and the voices would be deleted while blocks render again.
    previous.reset();
}

Halvern::IVoice* DvkPlugin::takeFreeVoice() noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    Halvern::IVoiceManager* manager = reader.manager();
    return manager != nullptr ? manager->takeFreeVoice() : nullptr;
}

Halvern::IVoice* DvkPlugin::startVoice(int32_t note, int32_t velocity, int32_t channel,
                                       Halvern::IVoice* parentVoice) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    Halvern::IVoiceManager* manager = reader.manager();
    // The parent voice ties the new voice to the one that asked for it, as restartFeedbackVoices()
    // does. The result is null without a manager, so callers must check it.
    return manager != nullptr
               ? manager->noteOn(note, static_cast<int8_t>(velocity), channel, parentVoice)
               : nullptr;
}

void DvkPlugin::releaseVoice(Halvern::IVoice* voice) noexcept {
    if (voice == nullptr)
        return;
    Halvern::ScopedVoiceReader reader(*this);
    if (Halvern::IVoiceManager* manager = reader.manager())
        manager->noteOff(voice->note, 0, voice->channel);
}

// Replaces the module's own voices, then those of its feedback module, then brings up the
// contextual voice, and calls the hook last, when all of this is in place.
void DvkPlugin::rebuildVoices(bool notify, bool updateContext) {
    recreateVoiceManager();
    if (DvkPlugin* feedback = getCustomFeedbackPlugin())
        feedback->rebuildVoices(notify, updateContext);
    // A module with a parent is left out, so a feedback module, whose parent is its owner, does
    // not start a contextual voice of its own here.
    if (updateContext && getProcessingLevel() != 0 && parent == nullptr)
        updateContextualState();
    if (notify)
        onVoicesRebuilt();
}

void DvkPlugin::resetVoices() noexcept {
    forEachVoice([](DvkVoice& voice) { voice.resetVoice(); });
}

void DvkPlugin::notifySettingsChanged() noexcept {
    // Voices take their settings again while no block renders (they render on the audio thread).
    ProcessingHold hold(instrument);
    // The hold must be taken before the walk and last until its end, as every voice is changed in
    // turn.
    forEachVoice([](DvkVoice& voice) { voice.onSettingsChanged(); });
}

bool DvkPlugin::isMostRecentlyStarted(const Halvern::IVoiceManager& manager,
                                      const Halvern::IVoice& voice) noexcept {
    // No other active voice started later: the newest stamp of the list is this voice's own (or,
    // not listed yet, older than it).
    return voice.startStamp >= manager.getNewestActiveStartStamp();
}

// ---- placement and processing level ---------------------------------------------------------

void DvkPlugin::setLayer(LayerServices* layer_) {
    layer = layer_;
    if (DvkPlugin* feedback = getCustomFeedbackPlugin())
        feedback->setLayer(layer_);
    // A layer brings its instrument along. A null layer leaves the instrument as it was, so the
    // module can still be unregistered from it later.
    if (layer_ != nullptr)
        setInstrument(layer_->getLayerInstrument());
}

void DvkPlugin::setInstrument(InstrumentServices* instrument_) {
    instrument = instrument_;
    // A null instrument does not clear the project, so polyphony and block size keep coming from
    // the last one known.
    if (instrument_ != nullptr)
        project = instrument_->getProject();
    if (DvkPlugin* feedback = getCustomFeedbackPlugin())
        feedback->setInstrument(instrument_);
    if (instrument_ != nullptr)
        instrument_->registerModule(this);
    // "[$]Env" in a layer whose uid is "_3_Layer" becomes the uid "_3_LayerEnv".
    const std::string& name = getInstanceName();
    // At least one character must follow the marker, and an owner must exist to supply the prefix.
    // The parent's uid is used before the layer's when there are both.
    if (name.size() >= 4 && name.compare(0, 3, "[$]") == 0 && (parent != nullptr || layer != nullptr)) {
        const std::string& ownerUid = parent != nullptr ? parent->getUid() : layer->getLayerUid();
        changeUid(ownerUid + name.substr(3));
    }
}

bool DvkPlugin::canSetProcessingLevel(int32_t level) const {
    const DvkPluginInfo& info = getPluginInfo();
    // Level 0 is the level of single voices, while 1 and 2 are shared levels covered by one flag.
    // Any other number is refused, which also keeps the later cast to uint8_t within range.
    if (level == 1 || level == 2)
        return info.hasFlag(DvkPluginFlags::kSharedLevel);
    if (level == 0)
        return info.hasFlag(DvkPluginFlags::kVoiceLevel);
    return false;
}

// Stores the level for this module and its feedback module without checks and without rebuilding
// voices; a caller that needs voices for the new level must call rebuildVoices() afterwards.
void DvkPlugin::setProcessingLevelRaw(uint8_t level) {
    processingLevel.store(level, std::memory_order_relaxed);
    if (DvkPlugin* feedback = getCustomFeedbackPlugin())
        feedback->setProcessingLevelRaw(level);
}

void DvkPlugin::changeProcessingLevel(int32_t level) {
    if (!canSetProcessingLevel(level) || level == getProcessingLevel())
        return;
    // The level is stored before the rebuild, because rebuildVoices() reads it to decide whether a
    // contextual voice is due.
    setProcessingLevelRaw(static_cast<uint8_t>(level));
    rebuildVoices(true, true);
    // A modulator's container files it by its level: the hub tells it (and the layer) of the change.
    if (auto* modulator = dynamic_cast<DvkModulator*>(this))
        if (PluginEvents* hub = instrument != nullptr ? PluginEvents::from(instrument->getEvents()) : nullptr)
            hub->modulatorChanged.raise(modulator);
    if (instrument != nullptr)
        instrument->postInstrumentChanged(1);
}

void DvkPlugin::updateContextualState() {
    if (getProcessingLevel() == 0)
        return;
    Halvern::ScopedVoiceReader reader(*this);
    Halvern::IVoiceManager* manager = reader.manager();
    // The contextual voice is started only when nothing is active, so a second call does not add
    // another one beside it.
    if (manager == nullptr || manager->getNumActiveVoices() != 0)
        return;
    // Note 255 lies above the MIDI range of 0 to 127, so no note from a keyboard has the same
    // number. The cast holds because recreateVoiceManager() accepted only module voices.
    if (Halvern::IVoice* voice = manager->noteOn(255, 127, 0, nullptr))
        static_cast<DvkVoice*>(voice)->startContextual();
}

void DvkPlugin::setSealed(bool on) {
    sealed = on;
    if (DvkPlugin* feedback = getCustomFeedbackPlugin())
        feedback->setSealed(on);
}

// ---- costs ----------------------------------------------------------------------------------

float DvkPlugin::getCost() const {
    float cost = getPluginInfo().cost;
    // The feedback module adds its own cost, including that of a feedback module it may have in
    // turn.
    if (DvkPlugin* feedback = getCustomFeedbackPlugin())
        cost += feedback->getCost();
    return cost;
}

float DvkPlugin::getActiveCost() const {
    return getProcessingLevel() != 0 ? getCost() : 0.0f;
}

float DvkPlugin::getTotalCost() const {
    float cost = getActiveCost();
    // A module at voice level costs once per voice of the layer: with a cost of 2 and a polyphony
    // of 8 the active cost is 0 and the total 16. At a shared level both are 2.
    if (layer != nullptr && getProcessingLevel() == 0)
        cost += getCost() * static_cast<float>(layer->getPolyphony());
    return cost;
}

// ---- structure ------------------------------------------------------------------------------

DvkPlugin* DvkPlugin::duplicate() {
    // The parent is asked before the layer because a nested module can have both:
    // setCustomFeedbackPlugin() gives its module the owner's layer as well.
    if (parent != nullptr)
        return parent->duplicateChild(this);
    if (layer != nullptr)
        return layer->duplicateChild(this);
    return instrument != nullptr ? instrument->duplicateGlobalModule(this) : nullptr;
}

DvkPlugin* DvkPlugin::createCustomFeedbackPlugin(const std::string& typeId) {
    if (!acceptsFeedbackPlugin() || instrument == nullptr)
        return nullptr;
    DvkPlugin* created = instrument->createEffectModule(typeId, std::string());
    if (created == nullptr)
        return nullptr;
    created->setInstanceName(created->getDisplayName());
    try {
        setCustomFeedbackPlugin(created);
    } catch (...) {
        // The new module is disposed only if it was not installed; once this module points at it,
        // it belongs here and must stay alive.
        if (getCustomFeedbackPlugin() != created)
            created->dispose();
        throw;
    }
    return created;
}

void DvkPlugin::setCustomFeedbackPlugin(DvkPlugin* module) {
    if (module == getCustomFeedbackPlugin())
        return;
    DvkPlugin* previous = getCustomFeedbackPlugin();
    // Should a step below throw, the previous module stays in place (it is not disposed while
    // this module still points at it) and the new one stays with the caller.
    if (module != nullptr) {
        module->setLayer(layer);
        module->setInstrument(instrument);
        // The parent must be set before rebuildVoices(), which would otherwise treat the module as
        // a top one and start a contextual voice at a shared level.
        module->parent = this;
        module->start();
        module->setProcessingLevelRaw(getProcessingLevel());
        module->rebuildVoices(true, true);
    }
    {
        // The module was made ready above without stopping the sound. Only the swap and the
        // restart of the voices need the hold, so that no block runs with voices still tied to the
        // previous module.
        ProcessingHold hold(instrument);
        exchangeFeedbackPlugin(module);
        restartFeedbackVoices();
    }
    if (previous != nullptr) {
        // The new module is already in place, so a failure while disposing the old one is not
        // passed on: the caller would take it for a failed change.
        try {
            previous->dispose();
        } catch (...) {
        }
    }
}

DvkPlugin* DvkPlugin::exchangeFeedbackPlugin(DvkPlugin* next) noexcept {
    // The exchange comes before the wait: readers arriving later find the new pointer, and once
    // the wait is over nobody uses the previous module, so the caller may dispose it.
    DvkPlugin* previous = customFeedbackPlugin.exchange(next);
    feedbackReaders.waitForReaders();
    return previous;
}

void DvkPlugin::restartFeedbackVoices() noexcept {
    DvkPlugin* feedback = getCustomFeedbackPlugin();
    forEachActiveVoice([feedback](DvkVoice& voice) {
        // A finished voice gets no new feedback voice, as it has nothing more to play.
        if (voice.isFinished())
            return;
        if (DvkVoice* old = voice.feedbackVoice) {
            // The link is cleared before the release, so the voice no longer points at a feedback
            // voice that is on its way out.
            voice.feedbackVoice = nullptr;
            old->release();
        }
        // With the feedback module removed the voices simply end up without one. Otherwise each
        // gets a partner with its own note, velocity and channel, or null if none could be
        // started.
        if (feedback != nullptr)
            voice.feedbackVoice = static_cast<DvkVoice*>(
                feedback->startVoice(voice.note, voice.velocity, voice.channel, &voice));
    });
}

void DvkPlugin::childRemoved(DvkPlugin* child) {
    if (child == nullptr || child != getCustomFeedbackPlugin())
        return;
    // Only the pointer is dropped here, without disposing the child. Other children are ignored by
    // the test above.
    exchangeFeedbackPlugin(nullptr);
    if (instrument != nullptr)
        instrument->postInstrumentChanged(1);
}

bool DvkPlugin::isInClonedLayer() const {
    return layer != nullptr && !layer->getClonedFrom().empty();
}

bool DvkPlugin::changeUid(const std::string& text) {
    if (text == getUid())
        return false;
    // A uid that is already taken is refused and the module keeps its own; false therefore means
    // either "unchanged" or "taken". Without a registry this check is skipped.
    if (Halvern::UidRegistry* registry = getRegistry(); registry != nullptr && registry->contains(text))
        return false;
    // Listeners are told before the replacement, while the module still carries the old uid.
    if (ModuleEvents* events = moduleEvents())
        events->moduleUidChanged(getUid(), text);
    replaceUid(text, this);
    return true;
}

void DvkPlugin::takeFreshUid() {
    // Unlike changeUid(), this method raises no moduleUidChanged event itself.
    replaceUid(instrument != nullptr ? instrument->makeUid() : Halvern::makeUid(), this);
}

// ---- built-in parameter presets -------------------------------------------------------------

void DvkPlugin::selectPresetParameters(int32_t index) {
    const std::string text = getPresetParametersText(index);
    if (!text.empty()) {
        picojson::value parsed;
        std::string error;
        if (Halvern::parseJson(text, parsed, error)) {
            // The index is taken as soon as the text parses, even when it has no "parameters"
            // member; values and preset name change only when that member is there.
            presetParametersIndex = index;
            if (const picojson::value* parameters = Halvern::jsonMember(parsed, "parameters")) {
                setParameterValues(*parameters, parsed);
                setPresetName(getPresetParametersName(index));
            }
        }
    }
    // The hook runs in every case, also when the text was empty or could not be parsed, so an
    // override cannot take the call as proof that values changed.
    onPresetParametersApplied();
}

void DvkPlugin::syncModulatedValues(bool keepVoices) {
    if (DvkPlugin* feedback = getCustomFeedbackPlugin())
        feedback->syncModulatedValues(keepVoices);
    if (!keepVoices)
        rebuildVoices(false, true);
    // The copy comes after the rebuild, so the modulated values end equal to the stored parameters
    // even if a newly started voice has written to them.
    const int32_t size = getNumModulatedValues();
    for (int32_t i = 0; i < size; ++i)
        modulatedValues[static_cast<size_t>(i)].store(getParameter(i), std::memory_order_relaxed);
}

// ---- modulated values -----------------------------------------------------------------------

void DvkPlugin::setModulatedValue(int32_t index, float value) noexcept {
    if (index >= 0 && index < getNumModulatedValues())
        modulatedValues[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
}

float DvkPlugin::getModulatedValue(int32_t index) const noexcept {
    // Index 0 is answered from the bypass flag and not from its slot, since setBypassed() changes
    // the flag without writing the slot.
    if (index == 0)
        return isBypassed() ? 0.0f : 1.0f;
    if (index > 0 && index < getNumModulatedValues())
        return modulatedValues[static_cast<size_t>(index)].load(std::memory_order_relaxed);
    return 0.0f;
}

// ---- project values -------------------------------------------------------------------------

int32_t DvkPlugin::getNumVoices() const {
    // The product is formed in 64 bits, so large settings cannot overflow before the clamp:
    // 1000000 * 4096 exceeds a 32-bit integer but simply ends at 65536.
    const int64_t polyphony = project != nullptr ? project->getMaxPolyphony() : kDefaultMaxPolyphony;
    const int64_t scaling =
        project != nullptr ? project->getVoiceManagerPolyphonyScaling() : kDefaultPolyphonyScaling;
    return static_cast<int32_t>(std::clamp<int64_t>(polyphony * scaling, 0, kMaxVoices));
}

int32_t DvkPlugin::getMaxPolyphony() const {
    return project != nullptr ? project->getMaxPolyphony() : kDefaultMaxPolyphony;
}

int32_t DvkPlugin::getMaxLinuxPolyphony() const {
    return project != nullptr ? project->getMaxLinuxPolyphony() : kDefaultMaxPolyphony;
}

Halvern::IBlockSizeBuffers* DvkPlugin::getScratchBuffers() const noexcept {
    return instrument != nullptr ? instrument->getScratchBuffers() : nullptr;
}

} // namespace Dvk
