// Halvern::VstPlugin: construction, destruction, host requests other than block processing and
// chunks, editor open/close and the main-thread idle.

#include "framework/core/VstPlugin.h"

#include "framework/core/EditorLifecycle.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "framework/core/Alerts.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/MainThread.h"
#include "framework/core/Platform.h"
#include "framework/core/ProcessingLock.h"
#include "framework/core/VstInstancesTracker.h"

namespace Halvern {

namespace {

std::mutex displaySizeMutex;
VstPlugin::DisplaySizeFunction displaySizeFunction;

std::pair<int32_t, int32_t> displaySize() {
    std::lock_guard<std::mutex> lock(displaySizeMutex);
    return displaySizeFunction ? displaySizeFunction() : std::pair<int32_t, int32_t>{0, 0};
}

void emptyExitHandler() {}

std::atomic<int> exitHandlersRegistered{0};

// The process's exit handler, registered by the first instance only: the C library keeps every
// registration until the process ends, so registering again whenever the instance count goes
// from 0 to 1 grew the list with each load after an unload.
void registerExitHandlerOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::atexit(&emptyExitHandler) == 0)
            ++exitHandlersRegistered;
    });
}

// More buses than any host gives a plug-in: a description asking for more shows this many (its
// meters, scratch buffers and oversamplers are sized by the count, so a damaged description of a
// million outputs would otherwise allocate per million channels).
constexpr int32_t kMaxChannels = 64;

int32_t channelCount(const PluginDescription* description, bool inputs) {
    if (description == nullptr)
        return 0;
    return std::clamp<int32_t>(inputs ? description->getNumInputs() : description->getNumOutputs(), 0, kMaxChannels);
}

// Reads a float written in the "C" locale form; `fallback` when the text is not one.
float parseFloat(const std::string& text, float fallback) {
    float value = fallback;
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return fallback;
    return value;
}

} // namespace

const std::string& VstPlugin::dummyChunk() {
    static const std::string text =
        std::string("{\"isDummy\":true, \"unused\":\"") + std::string(40, '-') + "\"}";
    return text;
}

int VstPlugin::exitHandlerRegistrations() noexcept {
    return exitHandlersRegistered.load();
}

VstInt32 VstPlugin::uniqueIdFromText(const std::string& vstid) noexcept {
    if (vstid.size() < 4)
        return 0;
    return VST_FOURCC(vstid[0], vstid[1], vstid[2], vstid[3]);
}

VstPlugin::DisplaySizeFunction VstPlugin::setDisplaySizeFunction(DisplaySizeFunction function) {
    std::lock_guard<std::mutex> lock(displaySizeMutex);
    DisplaySizeFunction previous = std::move(displaySizeFunction);
    displaySizeFunction = std::move(function);
    return previous;
}

VstPlugin::VstPlugin(audioMasterCallback host, LocalEvents* events_, PluginDescription* description,
                     ParametersDescription* parameters, InternalPlugin* engine_, ClockFunction clock_)
    // 1. The base with the description's program count and the parameter count.
    : AudioEffectX(host, description != nullptr ? description->getNumPrograms() : 1,
                   parameters != nullptr ? parameters->getNumParameters() : 0),
      clock(std::move(clock_)),
      // 2. The timer (default period) and the runner, which starts its drain call.
      mainTimer(0, clock),
      uiThreadRunner(&mainTimer),
      // 3.
      engine(engine_),
      events(events_ != nullptr ? events_ : new LocalEvents(this)),
      parametersDescription(parameters),
      pluginDescription(description),
      numInputs(channelCount(description, true)),
      numOutputs(channelCount(description, false)),
      // 4.
      outputMeter(numOutputs),
      inputMeter(numInputs),
      // 5.
      lastChunkTime(now()) {
    midiActivityEvent = &events->midiActivity;

    // 6. The constructing thread is the process's main thread from now on.
    setCurrentThreadAsMainThread();

    // 7. The host's setParameter entry reaches only automatable parameters.
    cEffect.setParameter = &VstPlugin::setParameterFromHost;

    // 8.
    char vendor[kVstMaxVendorStrLen] = {};
    getHostVendorString(vendor);
    hostIsAax = std::string(vendor) == "VST2AAX";

    // 9. Without a name the object stays inert; so does one whose description is only the
    // product's face, which it still shows the host.
    if (description == nullptr || description->getName().empty()) {
        // The face stays the interface's default, so the host hands over that many channels:
        // processing (silence) must not walk the described counts past them.
        numInputs = cEffect.numInputs;
        numOutputs = cEffect.numOutputs;
        return;
    }
    if (description->isFaceOnly()) {
        showDescribedFace();
        return;
    }
    inert = false;

    // 10-12. Oversampler records, then the description's exponent.
    decimators.reset(new HalfBandDecimator[static_cast<size_t>(numOutputs) * kMaxOversamplingExponent]);
    upsamplers.reset(new LinearUpsampler[static_cast<size_t>(numInputs)]);
    setOversampling(description->getNumDecimators());

    // 13-15. Tracker, configuration and editor scale, registration.
    // Under the process-wide instance lock: hosts construct instances on several threads, and
    // this step shares the tracker and the product's configuration with every other instance.
    {
        const auto instancesLock = VstInstancesTracker::lockInstances();
        VstInstancesTracker::get();
        chooseEditorScale();
        if (VstInstancesTracker::addInstance(this))
            registerExitHandlerOnce();
    }

    // 16.
    showDescribedFace();

    // 17. Source 0: the host's events; source 1 and its generator: the editor's notes,
    // controllers and bends, which the engine always plays; with MIDI output also source 2 and
    // the generator whose events go to the host as well.
    midiSources.addSource();
    midiSources.addSource();
    internalMidiOut = std::make_unique<MidiEventsGenerator>(kMidiOutCapacity);
    if (description->hasMidiOut()) {
        midiSources.addSource();
        hostMidiOut = std::make_unique<MidiEventsGenerator>(kMidiOutCapacity);
    }

    // 18. Always applied: the stored rate is cleared first.
    sampleRate = 0.0f;
    setSampleRate(44100.0f);

    // 19.
    if (engine != nullptr) {
        engine->volume(0, 1.0f);
        engine->pan(0, 0.5f);
        engine->pitchBend(0, 0.5f);
    }

    // 20. The tempo: from a host that says it sends time info, its tempo when valid (20 up to
    // 1000 BPM), else 120. The tempo is stored as it is, not one below it: the first block
    // counts the host's tempo as a change whatever it is (tempoChangedFlag starts set and the
    // first valid host tempo is always announced, see readHostTimeInfo), and a host without time
    // info keeps the engine at 120 BPM rather than at a tempo nobody set.
    hostSendsTimeInfo = canHostDo("sendVstTimeInfo") == 1;
    float hostTempo = 120.0f;
    const VstTimeInfo* info = hostSendsTimeInfo ? getTimeInfo(kVstTempoValid) : nullptr;
    if (info != nullptr && (info->flags & kVstTempoValid) != 0)
        hostTempo = static_cast<float>(info->tempo);
    if (!(hostTempo >= 20.0f && hostTempo < 1000.0f))
        hostTempo = 120.0f;
    tempo.store(hostTempo);
    inverseTempo.store(1.0f / hostTempo);

    // 21-22.
    suspend();
    subscribeEvents();
}

VstPlugin::~VstPlugin() {
    // 1-2.
    closing.store(true);
    takePendingChunkOut();

    // 3-5 let no exception out.
    try {
        outputMeter.setActive(false);
        inputMeter.setActive(false);
        mainTimer.cancelCall(uiIdleCall, false);
        mainTimer.cancelCall(mainQueueCall, false);

        delete editor;
        editor = nullptr;
        internalMidiOut.reset();
        hostMidiOut.reset();
        inputBuffers.reset();
        outputBuffers.reset();
        decimators.reset();
        upsamplers.reset();

        // The last plug-in object to go frees every process-wide singleton.
        VstInstancesTracker::removeInstance(this);
    } catch (...) {
    }

    // 6.
    clearCallbacks();
    delete events;
    events = nullptr;
}

void VstPlugin::showDescribedFace() {
    setUniqueID(uniqueIdFromText(pluginDescription->getVstId()));
    setNumInputs(numInputs);
    setNumOutputs(numOutputs);
    isSynth(pluginDescription->isSynth());
    noTail(pluginDescription->getTailSize() < 2);
    canProcessReplacing(true);
    programsAreChunks(true);
}

void VstPlugin::chooseEditorScale() {
    const std::string folder = getDataPath(std::string());
    configuration = ConfigurationRegistry::getConfiguration(folder);
    if (configuration == nullptr) {
        messageBox("Dravik Engine", fmt::format("Unable to load configuration in {}!", folder), 0,
                   false);
        return;
    }

    float scale = parseFloat(configuration->getString("scaling", "0.0"), 0.0f);
    std::string scaleFolder;
    if (scale != 0.0f) {
        scaleFolder = configuration->getString("scalingFolder", "");
    } else {
        const picojson::value& scales = pluginDescription->getValue("uiScales");
        const picojson::value& folders = pluginDescription->getValue("uiScalesFolders");
        if (scales.is<picojson::array>() && folders.is<picojson::array>() &&
            scales.get<picojson::array>().size() == folders.get<picojson::array>().size()) {
            const auto& scaleList = scales.get<picojson::array>();
            const auto& folderList = folders.get<picojson::array>();
            const float width = static_cast<float>(pluginDescription->getEditorWidth());
            const float height = static_cast<float>(pluginDescription->getEditorHeight());
            const auto [displayWidth, displayHeight] = displaySize();
            for (size_t i = 0; i < scaleList.size(); ++i) {
                if (!scaleList[i].is<double>())
                    break;
                const float s = static_cast<float>(scaleList[i].get<double>());
                if (!(width * s < static_cast<float>(displayWidth) &&
                      height * s < static_cast<float>(displayHeight)))
                    break;
                scale = s;
                scaleFolder = folderList[i].is<std::string>() ? folderList[i].get<std::string>()
                                                                : std::string();
            }
        }
    }
    if (scale == 0.0f) {
        scale = 1.0f;
        scaleFolder.clear();
    }

    // Stored with six decimals, as the standard float-to-text conversion writes it.
    configuration->setString("scaling", fmt::format("{:.6f}", scale));
    configuration->setString("scalingFolder", scaleFolder);
    configuration->save();
    // The GUI framework reads the scale from here when it opens the editor.
    editorScale = scale;
    editorScaleFolder = scaleFolder;
}

void VstPlugin::subscribeEvents() {
    addCallback(events->loadStateRequest, [this](const std::string& path) { loadStateFromFile(path); });
    addCallback(events->saveStateRequest, [this](const std::string& path) { saveStateToFile(path); });
    addCallback(events->dataFolderQuery, [this](std::string& folder) { folder = getDataFolder(); });
    addCallback(events->uiNoteOn, [this](uint8_t note, uint8_t velocity, uint8_t channel, bool toHost) {
        queueChannelMessage(0x90, channel, note, velocity, toHost);
    });
    addCallback(events->uiController,
                [this](uint8_t controller, uint8_t value, uint8_t channel, bool toHost) {
                    queueChannelMessage(0xB0, channel, controller, value, toHost);
                });
    addCallback(events->uiPitchBend, [this](float value, uint8_t channel, bool toHost) {
        applyPitchBendRequest(value, channel, toHost);
    });
}

bool VstPlugin::queueChannelMessage(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                                    bool toHost) noexcept {
    if (channel == 255)
        channel = getDefaultMidiChannel();
    // A channel beyond 15 would change the message kind; keep the low four bits. Without MIDI
    // output an echo to the host has nowhere to go: the engine still plays the message.
    return sendMidiEvent(static_cast<uint8_t>(status | (channel & 0x0F)), data1, data2, 0,
                         toHost && hostMidiOut != nullptr);
}

void VstPlugin::applyPitchBendRequest(float value, uint8_t channel, bool toHost) {
    // value x 16384 as an integer (values outside the 32-bit range give the minimum), limited to
    // the 14-bit range 0..16383 so both data bytes stay valid MIDI data bytes.
    const double scaled = static_cast<double>(value) * 16384.0;
    int64_t v = std::numeric_limits<int32_t>::min();
    if (scaled >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
        scaled <= static_cast<double>(std::numeric_limits<int32_t>::max()))
        v = static_cast<int64_t>(scaled);
    v = std::clamp<int64_t>(v, 0, 16383);
    queueChannelMessage(0xE0, channel, static_cast<uint8_t>(v & 0x7F),
                        static_cast<uint8_t>((v >> 7) & 0x7F), toHost);
}

bool VstPlugin::sendMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3,
                              bool toHost) noexcept {
    MidiEventsGenerator* generator = toHost ? hostMidiOut.get() : internalMidiOut.get();
    return generator != nullptr && generator->addEvent(status, data1, data2, data3, 0);
}

// ---- Hooks -----------------------------------------------------------------------------------

std::string VstPlugin::getDataFolder() {
    if (pluginDescription == nullptr)
        return applicationSupportFolder();
    return pluginDescription->getDataFolder();
}

std::string VstPlugin::getDataPath(const std::string& relativePath) {
    std::string folder = getDataFolder();
    if (relativePath.empty())
        return folder;
    return joinPath(folder, relativePath);
}

void VstPlugin::meterOutputs(float** buffers, int32_t frames) noexcept {
    outputMeter.process(buffers, 0, frames);
}

void VstPlugin::meterInputs(float** buffers, int32_t frames) noexcept {
    inputMeter.process(buffers, 0, frames);
}

void VstPlugin::setEngineParameter(int32_t index, float value) {
    if (index >= 0 && engine != nullptr && index < engine->getNumParameters())
        engine->setParameter(index, value);
}

void VstPlugin::shutdown() {
    closing.store(true);
    mainTimer.cancelCall(mainQueueCall, false);
    uiThreadRunner.runAllNow();
}

bool VstPlugin::isStateCompressed() {
    return pluginDescription != nullptr && pluginDescription->useCompression();
}

bool VstPlugin::openEditor(void* parentWindow) {
    return editor != nullptr && editor->open(parentWindow);
}

void VstPlugin::onEditorOpened() {
    if (wantsUiIdle())
        uiIdleCall = mainTimer.scheduleCall(this, &VstPlugin::onUiIdle, kUiIdleIntervalMs, "uiIdle");
    // The size the user gave the editor before it was last closed. Only an editor that opened
    // has a view to give it to.
    if (editor != nullptr && editor->isOpen())
        if (auto* lifecycle = dynamic_cast<EditorLifecycle*>(editor))
            lifecycle->restoreEditorState();
}

void VstPlugin::onEditorClosed() {
    mainTimer.cancelCall(uiIdleCall, false);
    // Only an open editor has a view state to keep: a close without an open (or a second close)
    // leaves the state saved at the last real close.
    if (editor != nullptr && editor->isOpen())
        if (auto* lifecycle = dynamic_cast<EditorLifecycle*>(editor))
            lifecycle->saveEditorState();
}

bool VstPlugin::onUiIdle(void*& /*userData*/) {
    applyPendingChunk();
    if (stateApplied) {
        stateApplied = false;
        updateDisplay();
    }
    if (events->idle.hasSubscribers())
        events->idle.raise();
    if (editor == nullptr)
        return false;
    const bool received = midiReceived.exchange(false);
    if (received != midiReceivedReported) {
        midiReceivedReported = received;
        if (midiActivityEvent != nullptr)
            midiActivityEvent->raise(received);
    }
    editor->idle();
    return true;
}

// ---- Host requests ---------------------------------------------------------------------------

VstIntPtr VstPlugin::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
    switch (opcode) {
    case effClose:
        shutdown();
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);  // deletes this object
    case effEditOpen: {
        const bool opened = openEditor(ptr);
        onEditorOpened();
        return opened ? 1 : 0;
    }
    case effEditClose:
        onEditorClosed();
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    default:
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }
}

void VstPlugin::suspend() {
    if (engine != nullptr)
        engine->suspend();
    if (auto* lifecycle = dynamic_cast<EditorLifecycle*>(editor))
        lifecycle->markSuspended();
    // The main-thread queue is not drained while suspended.
    mainTimer.cancelCall(mainQueueCall, false);
}

void VstPlugin::resume() {
    wantEvents(1);
    AudioEffectX::resume();
    if (auto* lifecycle = dynamic_cast<EditorLifecycle*>(editor))
        lifecycle->markResumed();
    if (engine != nullptr)
        engine->resume();
    mainQueueCall = mainTimer.scheduleCall(
        [this](void*&) {
            drainMainQueue();
            return true;
        },
        0, "mainQueue");
}

void VstPlugin::drainMainQueue() {
    toMainThreadQueue.drain();
}

void VstPlugin::setSampleRate(float rate) {
    if (rate == sampleRate)
        return;
    if (pluginDescription != nullptr)
        setInitialDelay(pluginDescription->getInitialDelay());
    ProcessingLock lock(processingMutex);
    inverseSampleRate = rate > 0.0f ? 1.0f / rate : 0.0f;
    sampleRate = rate;
    if (pluginDescription != nullptr) {
        for (VuMeterProvider* meter : {&outputMeter, &inputMeter}) {
            meter->setDbScaling(pluginDescription->isVuMeterDbMode());
            meter->setDbRange(pluginDescription->getVuMeterDbMin(), pluginDescription->getVuMeterDbMax());
        }
    }
    if (engine != nullptr) {
        engine->allNotesOff(0);
        engine->setSampleRate(rate * oversamplingFactorF);
    }
}

void VstPlugin::setBlockSize(VstInt32 size) {
    // Room for the largest oversampling factor; the size is limited so that it stays countable.
    const int32_t frames = std::clamp<int32_t>(size, 0, 1 << 20);
    ProcessingLock lock(processingMutex);
    // Resized under the mutex: a block never sees its scratch buffers change.
    const int32_t capacity = frames * kMaxOversamplingFactor;
    if (inputBuffers)
        inputBuffers->setBlockSize(capacity);
    else if (numInputs != 0)
        inputBuffers = std::make_unique<IBlockSizeBuffers>(numInputs, capacity);
    if (outputBuffers)
        outputBuffers->setBlockSize(capacity);
    else if (numOutputs != 0)
        outputBuffers = std::make_unique<IBlockSizeBuffers>(numOutputs, capacity);
    if (size != blockSize) {
        blockSize = size;
        if (engine != nullptr)
            engine->setBlockSize(size * oversamplingFactor);
    }
}

void VstPlugin::setEngine(InternalPlugin* newEngine) {
    ProcessingLock lock(processingMutex);
    engine = newEngine;
    if (engine != nullptr) {
        engine->setSampleRate(sampleRate * oversamplingFactorF);
        engine->setBlockSize(blockSize * oversamplingFactor);
    }
}

float VstPlugin::getSampleRate() const {
    return sampleRate * oversamplingFactorF;
}

float VstPlugin::getSamplePeriod() const {
    return inverseSampleRate * inverseOversamplingFactor;
}

HostSongPosition VstPlugin::getHostSongPosition() const noexcept {
    HostSongPosition position;
    position.block = hostBlock.load(std::memory_order_relaxed);
    position.valid = hostPositionValid.load(std::memory_order_relaxed);
    if (position.valid)
        position.quarterNotes = hostQuarterNotes.load(std::memory_order_relaxed);
    return position;
}

// ---- Parameters ------------------------------------------------------------------------------

// Every parameter the host sees takes the value the host writes, whether or not it may be
// automated: "not automatable" only tells the host not to record automation for it (a wavetable
// choice). A write that was dropped here left the host showing its value while the sound and
// the saved state kept the old one. Modules take such values on any thread (a wavetable choice
// from the audio thread only raises a flag for the main thread).
void VstPlugin::setParameterFromHost(AEffect* effect, VstInt32 index, float value) noexcept {
    auto* plugin = static_cast<VstPlugin*>(AudioEffect::fromAEffect(effect));
    if (plugin == nullptr)
        return;
    try {
        plugin->setParameter(index, value);
    } catch (...) {
    }
}

void VstPlugin::setParameter(VstInt32 index, float value) {
    if (!closing.load(std::memory_order_relaxed) && engine != nullptr)
        setEngineParameter(index, value);
}

float VstPlugin::getParameter(VstInt32 index) {
    return engine != nullptr ? engine->getParameter(index) : 0.0f;
}

// An edit of any parameter the host sees reaches the host, automatable or not, so the host's
// value and its project's changed flag follow the editor (a wavetable chosen in the editor); the
// host records automation only for the parameters it was told it may automate.
void VstPlugin::setParameterAutomated(VstInt32 index, float value) {
    AudioEffectX::setParameterAutomated(index, value);
}

bool VstPlugin::canParameterBeAutomated(VstInt32 index) {
    return parametersDescription != nullptr && parametersDescription->canBeAutomated(index);
}

bool VstPlugin::beginEdit(VstInt32 index) {
    if (index < 0 || index >= getNumParams())
        return false;
    if (engine != nullptr)
        engine->beginEdit(index);
    return AudioEffectX::beginEdit(index);
}

bool VstPlugin::endEdit(VstInt32 index) {
    if (index < 0 || index >= getNumParams())
        return false;
    if (engine != nullptr)
        engine->endEdit(index);
    return AudioEffectX::endEdit(index);
}

void VstPlugin::notifyHostParameter(int32_t index, float value, bool onlyIfAutomatable) {
    if (getAudioMaster() == nullptr)
        return;
    if (onlyIfAutomatable && !canParameterBeAutomated(index))
        return;
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

// ---- Programs, pins, names -------------------------------------------------------------------

void VstPlugin::setProgramName(const char* name) {
    if (engine != nullptr && name != nullptr)
        engine->setPresetName(name);
}

void VstPlugin::getProgramName(char* name) {
    const std::string preset = engine != nullptr ? engine->getPresetName() : std::string();
    vst_strncpy(name, preset.c_str(), kVstMaxProgNameLen);
}

bool VstPlugin::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) {
    if (index != 0)
        return false;
    getProgramName(text);
    return true;
}

bool VstPlugin::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index >= numInputs || pluginDescription == nullptr)
        return false;
    vst_strlcpy(properties->label, pluginDescription->getInputName(index).c_str(), kVstMaxLabelLen);
    properties->flags = (index % 2 == 0) ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
    return true;
}

bool VstPlugin::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index >= numOutputs || pluginDescription == nullptr)
        return false;
    vst_strlcpy(properties->label, pluginDescription->getOutputName(index).c_str(), kVstMaxLabelLen);
    properties->flags = (index % 2 == 0) ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
    return true;
}

bool VstPlugin::getEffectName(char* name) {
    if (pluginDescription == nullptr)
        return false;
    vst_strlcpy(name, pluginDescription->getName().c_str(), kVstMaxEffectNameLen);
    return true;
}

bool VstPlugin::getVendorString(char* text) {
    if (pluginDescription == nullptr)
        return false;
    vst_strlcpy(text, pluginDescription->getVendorName().c_str(), kVstMaxVendorStrLen);
    return true;
}

bool VstPlugin::getProductString(char* text) {
    if (pluginDescription == nullptr)
        return false;
    vst_strlcpy(text, pluginDescription->getProductName().c_str(), kVstMaxProductStrLen);
    return true;
}

VstInt32 VstPlugin::getVendorVersion() {
    return pluginDescription != nullptr ? pluginDescription->getVendorVersion() : 0;
}

VstPlugCategory VstPlugin::getPlugCategory() {
    return static_cast<VstPlugCategory>(pluginDescription != nullptr ? pluginDescription->getPluginCategory()
                                                                     : kPlugCategSynth);
}

VstInt32 VstPlugin::getTailSize() {
    const int32_t tail = pluginDescription != nullptr ? pluginDescription->getTailSize() : 0;
    return static_cast<VstInt32>(static_cast<float>(tail) * getSampleRate() / 44100.0f);
}

VstInt32 VstPlugin::getNumMidiOutputChannels() {
    return pluginDescription != nullptr && pluginDescription->hasMidiOut() ? 16 : 0;
}

VstIntPtr VstPlugin::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (index == kDvkRequest && value == kDvkParameterText)
        return answerParameterTextRequest(static_cast<DvkParameterTextRequest*>(ptr));
    if (index == kDvkRequest && value == kDvkParameterSteps)
        return answerParameterStepsRequest(static_cast<DvkParameterStepsRequest*>(ptr));
    if (index == kWheelRequestIndex && value == kWheelRequestValue)
        return editor != nullptr && editor->onWheel(opt) ? 1 : 0;
    return 0;
}

VstInt32 VstPlugin::canDo(const char* text) {
    if (text == nullptr || pluginDescription == nullptr)
        return 0;
    for (const std::string& entry : pluginDescription->getCanDo())
        if (entry == text)
            return 1;
    return 0;
}

} // namespace Halvern
