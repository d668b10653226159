/*
 * Hosts one VST 2.4 effect behind JUCE's plug-in interface and carries requests both ways.
 * Creation calls the module's entry function, performs a first handshake, derives the buses from
 * the effect's answers and only then builds the adapter, because the JUCE base class takes its
 * buses at construction. `initialise` does the one-time setup, `prepareToPlay` and
 * `releaseResources` switch processing on and off, and `handleHostRequest` answers what the effect
 * asks. Requests to the effect go through `dispatch`, whose lock also guards the moment
 * `closeEffect` takes the effect pointer away. Work that must not run while a state is restored is
 * parked in atomics and finished by `handleAsyncUpdate`.
 */
#include "shell/DVKVSTPluginInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>

#include "framework/core/FreedMemory.h"
#include "framework/core/LogLines.h"
#include "shell/HostCallback.h"
#include "shell/HostText.h"
#include "shell/MessageThreadCall.h"
#include "shell/SpeakerMappings.h"
#include "shell/VSTPluginWindow.h"

namespace zorv::juce_host {

namespace {

// Ten seconds, shared by all adapters in the process; atomic because it may be changed on one
// thread while another reads it.
std::atomic<int64_t> messageThreadWaitLimitMs{10000};

// Asks for the manager without creating one, so a call made before JUCE starts or after it has
// shut down answers false instead of bringing a manager to life.
bool isMessageThread() {
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

// A request straight to the effect's dispatcher (before the adapter exists); exceptions give 0.
VstIntPtr dispatchDirect(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                         void* ptr = nullptr, float opt = 0.0f) {
    try {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// The effect writes two pointers to arrangements of its own, one through `value` and one through
// `ptr`; they stay its property and are not freed here. An effect without inputs is not asked at
// all, so an instrument with outputs only is judged by its pins instead. A nonzero answer that
// leaves either pointer null counts as a failure.
bool getSpeakerArrangements(AEffect* effect, VstSpeakerArrangement*& input, VstSpeakerArrangement*& output) {
    input = nullptr;
    output = nullptr;
    if (effect->numInputs <= 0)
        return false;
    const VstIntPtr answered = dispatchDirect(effect, effGetSpeakerArrangement, 0,
                                              reinterpret_cast<VstIntPtr>(&input), &output);
    return answered != 0 && input != nullptr && output != nullptr;
}

// What a walk over the pins of one direction decides: a pin that uses a speaker arrangement
// means the effect describes its channels, a failed pin request that it does not; a walk past
// every pin without either leaves it undecided.
enum class PinWalk { described, notDescribed, undecided };

// A stereo pin covers two channels, so the walk steps over its partner: with four channels in two
// stereo pairs it asks pins 0 and 2, then ends undecided if neither names a speaker arrangement.
PinWalk walkPins(AEffect* effect, bool isInput) {
    const int numChannels = isInput ? effect->numInputs : effect->numOutputs;
    for (int pin = 0; pin < numChannels;) {
        VstPinProperties properties{};
        if (dispatchDirect(effect, isInput ? effGetInputProperties : effGetOutputProperties, pin, 0, &properties) == 0)
            return PinWalk::notDescribed;
        if ((properties.flags & kVstPinUseSpeaker) != 0)
            return PinWalk::described;
        pin += (properties.flags & kVstPinIsStereo) != 0 ? 2 : 1;
    }
    return PinWalk::undecided;
}

} // namespace

// Adds the buses of one direction, reading one bus per pin. Six outputs described as three stereo
// pins without arrangements give buses at channels 0, 2 and 4. When the walk yields no bus, one
// bus takes the whole direction; when it stops after at least one, the buses found so far are
// kept.
void DVKVSTPluginInstance::addBusesForDirection(AEffect* effect, bool isInput, BusesProperties& buses) {
    const int numChannels = isInput ? effect->numInputs : effect->numOutputs;
    if (numChannels <= 0)
        return;
    VstSpeakerArrangement* inputArrangement = nullptr;
    VstSpeakerArrangement* outputArrangement = nullptr;
    const bool hasArrangements = getSpeakerArrangements(effect, inputArrangement, outputArrangement);
    VstSpeakerArrangement* arrangement = isInput ? inputArrangement : outputArrangement;
    const VstInt32 pinOpcode = isInput ? effGetInputProperties : effGetOutputProperties;

    // Each bus starts at the pin of its first channel: the walk asks the pin at the running
    // channel sum, so a stereo pin's partner is not taken for a bus of its own.
    bool madeBus = false;
    for (int sum = 0; sum < numChannels;) {
        VstPinProperties properties{};
        if (dispatchDirect(effect, pinOpcode, sum, 0, &properties) == 0)
            break;
        juce::AudioChannelSet layout;
        // A pin's own arrangement type wins. Without one, an effect that answered the arrangement
        // request leaves the loop, so its arrangement can shape the single bus below; otherwise
        // the stereo flag chooses between stereo and mono.
        if ((properties.flags & kVstPinUseSpeaker) != 0)
            layout = channelSetForArrangementType(properties.arrangementType, 0);
        else if (hasArrangements)
            break;
        else
            layout = (properties.flags & kVstPinIsStereo) != 0 ? juce::AudioChannelSet::stereo()
                                                                : juce::AudioChannelSet::mono();
        // An empty layout would not move `sum` forward, and the loop would ask the same pin for
        // ever.
        if (layout.size() == 0)
            break;
        buses.addBus(isInput, readBufferText(properties.label, sizeof(properties.label)), layout, true);
        madeBus = true;
        sum += layout.size();
    }
    if (madeBus)
        return;

    juce::String name = isInput ? "Input" : "Output";
    VstPinProperties properties{};
    if (dispatchDirect(effect, pinOpcode, 0, 0, &properties) != 0)
        name = readBufferText(properties.label, sizeof(properties.label));
    // Uses the arrangement the effect reported, or else as many unnamed discrete channels as the
    // direction has, so the bus still matches the effect's channel count.
    const auto layout = arrangement != nullptr ? channelSetForArrangement(*arrangement)
                                               : juce::AudioChannelSet::discreteChannels(numChannels);
    buses.addBus(isInput, name, layout, true);
}

// ---- Creation -------------------------------------------------------------------------------------

AEffect* DVKVSTPluginInstance::callMainEntry(ModuleHandle& module) {
    // Routine lines (this one and "Initialising VST: ") go to the plug-in's log, never to a
    // host's console: a host makes them for every instance.
    Halvern::logRoutineLine(("Creating VST instance: " + module.pluginName).toStdString());
    if (module.moduleMain == nullptr)
        return nullptr;
    ScopedEffectCallNesting nesting;
    AEffect* effect = nullptr;
    try {
        // The effect may call `hostCallback` before this returns, at a time when no adapter exists
        // for it. An exception from the entry function is treated like an effect that was not
        // created.
        effect = module.moduleMain(&hostCallback);
    } catch (...) {
        return nullptr;
    }
    // The magic number is checked before any other field is used, since a pointer without it
    // cannot be taken for an effect structure.
    if (effect == nullptr || effect->magic != kEffectMagic)
        return nullptr;
    return effect;
}

// Works on the bare effect, since its result is needed to construct the adapter. An effect with no
// channels in either direction gets no buses.
juce::AudioProcessor::BusesProperties DVKVSTPluginInstance::makeBusesFromEffect(AEffect* effect, double) {
    BusesProperties buses;
    if (effect == nullptr || (effect->numInputs == 0 && effect->numOutputs == 0))
        return buses;

    VstSpeakerArrangement* input = nullptr;
    VstSpeakerArrangement* output = nullptr;
    // Stops at the first source that decides: the arrangement request, then the input pins, then
    // the output pins. The outputs are not walked once an input pin has given a verdict.
    PinWalk walk = getSpeakerArrangements(effect, input, output) ? PinWalk::described : PinWalk::undecided;
    if (walk == PinWalk::undecided && effect->numInputs > 0)
        walk = walkPins(effect, true);
    if (walk == PinWalk::undecided && effect->numOutputs > 0)
        walk = walkPins(effect, false);
    // An effect that does not describe its channels is told a discrete layout of its own channel
    // counts first, so the pins read below are those it reports after that request. Its answer is
    // not checked.
    if (walk != PinWalk::described) {
        SpeakerArrangementBlock inputs(juce::AudioChannelSet::discreteChannels(juce::jmax(0, effect->numInputs)));
        SpeakerArrangementBlock outputs(juce::AudioChannelSet::discreteChannels(juce::jmax(0, effect->numOutputs)));
        dispatchDirect(effect, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(inputs.get()), outputs.get());
    }
    addBusesForDirection(effect, true, buses);
    addBusesForDirection(effect, false, buses);
    return buses;
}

// Returns null when there is no module or the entry function gives no usable effect. The effect is
// opened before its buses are read, because its channel description is taken from the opened
// state.
std::unique_ptr<DVKVSTPluginInstance> DVKVSTPluginInstance::createForModule(
    const ModuleHandle::Ptr& module, int blockSize, const juce::Array<int32_t>& metaParameterIndices,
    const juce::String& productCode, double sampleRate) {
    if (module == nullptr)
        return nullptr;
    AEffect* effect = callMainEntry(*module);
    if (effect == nullptr)
        return nullptr;
    // `resvd2` is the way back from an effect to its adapter. It is zero during the handshake,
    // when there is no adapter to find yet.
    effect->resvd2 = 0;
    // The effect is told at least 32 frames: a host block of 16 becomes 32 here, while 512 passes
    // unchanged. The adapter is built with the same clamped size.
    const int clampedBlockSize = juce::jmax(32, blockSize);
    {
        ScopedEffectCallNesting nesting;
        dispatchDirect(effect, effIdentify);
        dispatchDirect(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
        dispatchDirect(effect, effSetBlockSize, 0, clampedBlockSize);
        dispatchDirect(effect, effOpen);
    }
    const auto buses = makeBusesFromEffect(effect, sampleRate);
    return std::make_unique<DVKVSTPluginInstance>(module, buses, effect, clampedBlockSize, metaParameterIndices,
                                                  sampleRate, productCode);
}

DVKVSTPluginInstance::DVKVSTPluginInstance(const ModuleHandle::Ptr& moduleToUse, const BusesProperties& buses,
                                           AEffect* effectToUse, int blockSize,
                                           const juce::Array<int32_t>& metaIndices, double sampleRate,
                                           const juce::String& productCode)
    : AudioPluginInstance(buses),
      effect(effectToUse),
      module(moduleToUse),
      moduleName(moduleToUse != nullptr ? moduleToUse->pluginName : juce::String()),
      inputPointersFloat(kInitialPointerCapacity, nullptr),
      outputPointersFloat(kInitialPointerCapacity, nullptr),
      inputPointersDouble(kInitialPointerCapacity, nullptr),
      outputPointersDouble(kInitialPointerCapacity, nullptr) {
    // The members set up here rely on `effect` and `module` from the initialiser list:
    // `effectCanDo` below already sends a request through `dispatch`.
    bypassParameter = std::make_unique<VST2BypassParameter>(*this);
    metaParameterIndices = metaIndices;
    if (module != nullptr && module->vstXml != nullptr)
        parameterStructure = VSTXMLInfo::createFor(*module->vstXml);
    // Sized by the effect's parameter count at construction, or empty when there is no effect.
    queuedChanges = std::make_unique<QueuedParameterChanges>(effect != nullptr ? effect->numParams : 0);
    refreshParameterList();
    effectSupportsBypass = effectCanDo(kVstPlugCanDoBypass);
    setRateAndBufferSizeDetails(sampleRate, blockSize);
    // The creator has given the effect this block size already.
    effectBlockSize.store(blockSize, std::memory_order_relaxed);

    AnalyticsSessionInfo info;
    info.wrapperType = getWrapperTypeDescription(wrapperType);
    info.productCode = productCode.toStdString();
    info.productName = "Zorv Synth";
    info.version = "1.2.5";
    info.buildType = 3;
    analyticsReporter = startAnalyticsSession(info);

    // The host starts from the values the effect has now (each parameter's default).
    const juce::ScopedLock lock(effectLock);
    // Reads the effect directly, so the lock taken above must be held for the call.
    rememberEffectValuesLocked();
}

// ---- Requests -------------------------------------------------------------------------------------

VstIntPtr DVKVSTPluginInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                         float opt) const {
    // The lock spans both the null check and the call, so `closeEffect` cannot clear the pointer
    // in between. JUCE's critical section is re-entrant: an effect that calls its host from inside
    // a request can reach this method again on the same thread without blocking.
    const juce::ScopedLock lock(effectLock);
    if (effect == nullptr)
        return 0;
    ScopedEffectCallNesting nesting;
    try {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    } catch (...) {
        // A caller cannot tell an effect that threw, an effect that is gone and a plain answer of
        // 0 apart; code using the result has to treat 0 as "no".
        return 0;
    }
}

// The effect answers 1 for yes, 0 for unknown and -1 for no; only a positive answer counts, so
// "unknown" is taken as no.
bool DVKVSTPluginInstance::effectCanDo(const char* text) const {
    return dispatch(effCanDo, 0, 0, const_cast<char*>(text)) > 0;
}

// Effects encode versions in several ways, and the size of the number picks the reading. The
// ranges are tested from small to large, and moving a limit changes the text shown for existing
// effects.
juce::String DVKVSTPluginInstance::versionTextFor(int32_t v) {
    int parts[4] = {0, 0, 0, 0};
    if (v >= 0 && v <= 9) {
        parts[0] = v;
    } else {
        const int m = v & 0xffff;
        if (static_cast<uint32_t>(v) <= 0xffffu && m <= 9999) {
            parts[0] = m / 1000; parts[1] = (m % 1000) / 100; parts[2] = (m % 100) / 10; parts[3] = m % 10;
        } else if (static_cast<uint32_t>(v) <= 0xffffu) {
            parts[0] = m / 10000; parts[1] = (m % 10000) / 1000; parts[2] = (m % 1000) / 100; parts[3] = (m % 100) / 10;
        } else if (static_cast<uint32_t>(v) > 0x64ffffu) {
            parts[0] = v / 10000000; parts[1] = (v % 10000000) / 100000; parts[2] = (v % 100000) / 1000; parts[3] = v % 1000;
        } else {
            parts[0] = (v >> 16) & 0xff; parts[1] = (v >> 8) & 0xff; parts[2] = v & 0xff; parts[3] = 0;
        }
    }
    return juce::String(parts[0]) + "." + juce::String(parts[1]) + "." + juce::String(parts[2]) + "." +
           juce::String(parts[3]);
}

juce::String DVKVSTPluginInstance::getVersionText() const {
    if (effect == nullptr)
        return {};
    auto v = static_cast<int32_t>(dispatch(effGetVendorVersion));
    // Both 0 and -1 count as no answer, and the version field of the effect structure is used
    // instead; if that is 0 too, the text stays empty.
    if (v == 0 || v == -1)
        v = effect->version;
    if (v == 0)
        return {};
    return versionTextFor(v);
}

// Runs its body once per adapter; later calls return at once, and so does a call on an adapter
// without an effect. `releaseResources` leaves `initialised` set, so preparing again does not
// repeat the handshake, and later rate and block changes reach the effect through `prepareToPlay`.
void DVKVSTPluginInstance::initialise(double sampleRate, int blockSize) {
    if (initialised || effect == nullptr)
        return;
    Halvern::logRoutineLine(("Initialising VST: " + moduleName + " (" + getVersionText() + ")").toStdString());
    // Set before the first request, so a nested call during the handshake returns immediately.
    initialised = true;
    setRateAndBufferSizeDetails(sampleRate, blockSize);

    dispatch(effIdentify);
    if (sampleRate > 0)
        dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    if (blockSize > 0) {
        dispatch(effSetBlockSize, 0, juce::jmax(32, blockSize));
        effectBlockSize.store(juce::jmax(32, blockSize), std::memory_order_relaxed);
    }
    dispatch(effOpen);
    setRateAndBufferSizeDetails(sampleRate, blockSize);

    // Starts the effect on program 0. With several programs the effect is asked first and left
    // alone when it is already there; with one or none the request is sent without asking.
    if (getNumPrograms() <= 1)
        dispatch(effSetProgram, 0, 0);
    else if (dispatch(effGetProgram) != 0)
        dispatch(effSetProgram, 0, 0);

    // Tells the effect that each of its pins is connected, inputs first and then outputs, both
    // from the last pin down.
    for (int i = effect->numInputs; --i >= 0;)
        dispatch(effConnectInput, i, 1);
    for (int i = effect->numOutputs; --i >= 0;)
        dispatch(effConnectOutput, i, 1);

    // For a shell the program names are not collected, as it is a container for other plug-ins.
    if (dispatch(effGetPlugCategory) != kPlugCategShell)
        updateStoredProgramNames();

    // Either the stated ability or the synth flag is enough. The effect can also switch this on
    // itself with `audioMasterWantMidi`.
    wantsMidi.store(effectCanDo(kVstPlugCanDoReceiveVstMidiEvent) || (effect->flags & effFlagsIsSynth) != 0);
    setLatencyFromEffect();
}

// Passes the effect's delay on only when it differs from the one the host knows, so repeated calls
// cause no needless notification.
void DVKVSTPluginInstance::setLatencyFromEffect() {
    if (effect != nullptr && getLatencySamples() != effect->initialDelay)
        setLatencySamples(effect->initialDelay);
}

// ---- Preparing and releasing ------------------------------------------------------------------------

void DVKVSTPluginInstance::prepareToPlay(double sampleRate, int blockSize) {
    setRateAndBufferSizeDetails(sampleRate, blockSize);
    // The request carries one arrangement per direction, so it is sent only when neither direction
    // has more than one bus.
    if (getBusCount(true) <= 1 && getBusCount(false) <= 1) {
        SpeakerArrangementBlock inputs(getChannelLayoutOfBus(true, 0));
        SpeakerArrangementBlock outputs(getChannelLayoutOfBus(false, 0));
        dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(inputs.get()), outputs.get());
    }

    // `audioMasterGetTime` hands the effect a pointer to this member. It is filled before
    // `initialise`, so an effect that asks for the time while being opened finds 120 BPM, 4/4 and
    // the right sample rate.
    hostTimeInfo = VstTimeInfo{};
    hostTimeInfo.tempo = 120.0;
    hostTimeInfo.timeSigNumerator = 4;
    hostTimeInfo.timeSigDenominator = 4;
    hostTimeInfo.sampleRate = sampleRate;
    hostTimeInfo.samplePos = 0.0;
    hostTimeInfo.flags = kVstNanosValid | kVstAutomationWriting | kVstAutomationReading;

    initialise(sampleRate, blockSize);
    // Still false here means there is no effect; the lines below use the pointer without checking
    // it again.
    if (!initialised)
        return;

    // Asked again only while the answer is no, so a wish the effect has already expressed is not
    // withdrawn.
    if (!wantsMidi.load())
        wantsMidi.store(effectCanDo(kVstPlugCanDoReceiveVstMidiEvent) || (effect->flags & effFlagsIsSynth) != 0);
    if (wantsMidi.load())
        outgoingEvents.ensureSize(256);
    else
        outgoingEvents.freeEvents();
    {
        const juce::ScopedLock lock(midiInLock);
        incomingMidi.clear();
    }
    // Room is reserved while preparing, so collecting events in a block need not grow the buffer
    // until this much is used; clearing a JUCE MIDI buffer keeps its storage.
    blockMidiFromEffect.ensureSize(kBlockMidiReserveBytes);
    blockMidiFromEffect.clear();

    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    // The lower limit is 16 here and 32 in `initialise`, and this later request is the one that
    // stands: a host block of 8 is first announced as 32, then as 16. `effectBlockSize` follows
    // what the effect was last told.
    dispatch(effSetBlockSize, 0, juce::jmax(16, blockSize));
    effectBlockSize.store(juce::jmax(16, blockSize), std::memory_order_relaxed);
    if (supportsDoublePrecisionProcessing())
        dispatch(effSetProcessPrecision, 0,
                 isUsingDoublePrecision() ? kVstProcessPrecision64 : kVstProcessPrecision32);

    // The scratch buffers have as many channels as the wider direction: no inputs and two outputs
    // give two channels. The minimum of one channel and one frame keeps them from being empty.
    const int channels = juce::jmax(1, juce::jmax(effect->numInputs, effect->numOutputs));
    const int samples = juce::jmax(1, blockSize);
    scratchFloat.setSize(channels, samples, false, false, true);
    scratchDouble.setSize(channels, samples, false, false, true);
    scratchFloatPointers.assign(static_cast<size_t>(channels), nullptr);
    scratchDoublePointers.assign(static_cast<size_t>(channels), nullptr);
    accumulateBuffer.setSize(juce::jmax(1, effect->numOutputs), samples, false, false, true);

    // Preparing twice without a release in between does not switch the effect on a second time.
    // Power comes before `effStartProcess`, and `releaseResources` undoes the two in reverse
    // order.
    if (!isPowerOn.load()) {
        dispatch(effMainsChanged, 0, 1);
        isPowerOn.store(true);
    }

    if ((effect->flags & effFlagsHasEditor) == 0 && effect->numParams > 0) {
        // Some effects without an editor only take their parameters after a change; nudge the
        // first one and put it back.
        const juce::ScopedLock lock(effectLock);
        const float value = effect->getParameter(effect, 0);
        // Goes to the opposite end of the range, so the nudge differs from the current value: 0.3
        // goes to 1 and back, 0.5 goes to 0 and back. These calls bypass `dispatch`, hence the
        // lock taken here.
        effect->setParameter(effect, 0, value < 0.5f ? 1.0f : 0.0f);
        effect->setParameter(effect, 0, value);
    }

    dispatch(effStartProcess);
    // Read again at the end, since the effect may have changed its delay in response to the new
    // rate, block size or start.
    setLatencyFromEffect();
}

void DVKVSTPluginInstance::releaseResources() {
    // An effect that was never initialised was never started, so it gets no stop requests; the
    // buffers are released either way.
    if (initialised) {
        dispatch(effStopProcess);
        dispatch(effMainsChanged, 0, 0);
        isPowerOn.store(false);
    }
    scratchFloatPointers.clear();
    scratchFloatPointers.shrink_to_fit();
    scratchDoublePointers.clear();
    scratchDoublePointers.shrink_to_fit();
    scratchFloat.setSize(0, 0);
    scratchDouble.setSize(0, 0);
    accumulateBuffer.setSize(1, 1);
    {
        const juce::ScopedLock lock(midiInLock);
        incomingMidi.clear();
    }
    blockMidiFromEffect.clear();
    outgoingEvents.freeEvents();
}

// Switching the effect off and on makes it drop its running state. It ends switched on, so
// `isPowerOn` stays as it is, and an effect that is off is left alone.
void DVKVSTPluginInstance::reset() {
    if (isPowerOn.load()) {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effMainsChanged, 0, 1);
    }
}

// ---- Queries ----------------------------------------------------------------------------------------

const juce::String DVKVSTPluginInstance::getName() const {
    // Zeroed first, so an effect that writes nothing yields an empty text and the module's name is
    // returned instead.
    char buffer[512] = {};
    dispatch(effGetProductString, 0, 0, buffer);
    const auto name = readBufferText(buffer, sizeof(buffer));
    return name.isNotEmpty() ? name : moduleName;
}

bool DVKVSTPluginInstance::supportsDoublePrecisionProcessing() const {
    return effect != nullptr && (effect->flags & effFlagsCanReplacing) != 0 &&
           (effect->flags & effFlagsCanDoubleReplacing) != 0;
}

double DVKVSTPluginInstance::getTailLengthSeconds() const {
    if (effect == nullptr || (effect->flags & effFlagsNoSoundInStop) != 0)
        return 0.0;
    const auto samples = dispatch(effGetTailSize);
    // The largest 32-bit integer, or anything above it, means an endless tail. Otherwise samples
    // are turned into seconds: 88200 at 44100 Hz gives 2.0. A negative answer or an unknown sample
    // rate gives 0.
    if (samples > 2147483646)
        return std::numeric_limits<double>::infinity();
    if (samples >= 0 && getSampleRate() > 0)
        return static_cast<double>(samples) / getSampleRate();
    return 0.0;
}

bool DVKVSTPluginInstance::producesMidi() const {
    return effectCanDo(kVstPlugCanDoSendVstMidiEvent);
}

bool DVKVSTPluginInstance::supportsMPE() const {
    return effectCanDo(kVstPlugCanDoMPE);
}

// With more than one bus in a direction only the current layout is accepted. Otherwise a bus may
// be narrower than the effect but not wider: an effect with two inputs and two outputs takes a
// mono input, but refuses a six-channel output.
bool DVKVSTPluginInstance::isBusesLayoutSupported(const BusesLayout& layout) const {
    const int numInputBuses = layout.inputBuses.size();
    const int numOutputBuses = layout.outputBuses.size();
    if (numInputBuses > 1 || numOutputBuses > 1)
        return layout == getBusesLayout();
    if (effect == nullptr)
        return false;
    const bool inputsFit = numInputBuses == 0 ? effect->numInputs >= 0
                                              : layout.inputBuses.getReference(0).size() <= effect->numInputs;
    const bool outputsFit = numOutputBuses == 0 ? effect->numOutputs >= 0
                                                : layout.outputBuses.getReference(0).size() <= effect->numOutputs;
    return inputsFit && outputsFit;
}

namespace {

juce::String pinLabel(const DVKVSTPluginInstance& instance, VstInt32 opcode, int index) {
    VstPinProperties properties{};
    if (instance.dispatch(opcode, index, 0, &properties) == 0)
        return {};
    return readBufferText(properties.label, sizeof(properties.label), false);
}

bool pinIsStereo(const DVKVSTPluginInstance& instance, VstInt32 opcode, int index) {
    VstPinProperties properties{};
    // A pin the effect does not describe is reported as part of a stereo pair.
    if (instance.dispatch(opcode, index, 0, &properties) == 0)
        return true;
    return (properties.flags & kVstPinIsStereo) != 0;
}

} // namespace

// The index is checked against the adapter's channels before the effect is asked, so an index
// outside them gives an empty name without a request.
const juce::String DVKVSTPluginInstance::getInputChannelName(int index) const {
    return index >= 0 && index < getTotalNumInputChannels() ? pinLabel(*this, effGetInputProperties, index)
                                                            : juce::String();
}

const juce::String DVKVSTPluginInstance::getOutputChannelName(int index) const {
    return index >= 0 && index < getTotalNumOutputChannels() ? pinLabel(*this, effGetOutputProperties, index)
                                                             : juce::String();
}

bool DVKVSTPluginInstance::isInputChannelStereoPair(int index) const {
    return index >= 0 && index < getTotalNumInputChannels() && pinIsStereo(*this, effGetInputProperties, index);
}

bool DVKVSTPluginInstance::isOutputChannelStereoPair(int index) const {
    return index >= 0 && index < getTotalNumOutputChannels() && pinIsStereo(*this, effGetOutputProperties, index);
}

void DVKVSTPluginInstance::fillInPluginDescription(juce::PluginDescription& description) const {
    static const char* const categories[] = {"Unknown",     "Effect",     "Synth",  "Analysis",
                                             "Mastering",   "Spacial",    "Reverb", "Surround",
                                             "Restoration", "Offline Process", "Shell", "Tone generation"};
    description.name = moduleName;
    char buffer[512] = {};
    dispatch(effGetEffectName, 0, 0, buffer);
    description.descriptiveName = readBufferText(buffer, sizeof(buffer));
    if (description.descriptiveName.isEmpty())
        description.descriptiveName = description.name;
    const juce::File file = module != nullptr ? module->file : juce::File();
    description.fileOrIdentifier = file.getFullPathName();
    // An effect without an ID of its own is identified by a hash of its file path, so its ID
    // changes when the file moves.
    const int uniqueId = effect != nullptr && effect->uniqueID != 0 ? effect->uniqueID
                                                                    : file.getFullPathName().hashCode();
    description.uniqueId = description.deprecatedUid = uniqueId;
    description.lastFileModTime = file.getLastModificationTime();
    description.lastInfoUpdateTime = juce::Time::getCurrentTime();
    description.pluginFormatName = "VST";
    const auto category = dispatch(effGetPlugCategory);
    // The table follows the order of the VST category numbers, so 2 gives "Synth"; a number
    // outside 0 to 11 gives an empty category.
    description.category = category >= 0 && category < 12 ? categories[category] : "";
    // The buffer still holds the effect's name. Without clearing it, an effect that gives no
    // vendor would be listed with its own name as manufacturer.
    std::memset(buffer, 0, sizeof(buffer));
    dispatch(effGetVendorString, 0, 0, buffer);
    description.manufacturerName = readBufferText(buffer, sizeof(buffer));
    description.version = getVersionText();
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
    description.isInstrument = effect != nullptr && (effect->flags & effFlagsIsSynth) != 0;
}

void DVKVSTPluginInstance::getExtensions(juce::ExtensionsVisitor& visitor) const {
    // Lives only for the visit and lends out the effect pointer, which still belongs to the
    // adapter and is null once the effect has been closed.
    struct Client final : juce::ExtensionsVisitor::VSTClient {
        explicit Client(AEffect* e) : e(e) {}
        AEffect* getAEffectPtr() const noexcept override { return e; }
        AEffect* e;
    };
    visitor.visitVSTClient(Client{effect});
}

// ---- Host requests ----------------------------------------------------------------------------------

VstIntPtr DVKVSTPluginInstance::handleHostRequest(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                                  float opt) {
    switch (opcode) {
    case audioMasterAutomate:
        // Held back on a thread that restores a state (see the Threading note). The effect's own
        // edit is newer than a host change still queued for the parameter: that one is dropped,
        // so the effect does not take it after telling the host of its edit.
        if (auto* parameter = getVstParameter(index); parameter != nullptr && !isRestoringOnThisThread()) {
            // The drop comes before the new value is recorded and the listeners are told, so no
            // older queued value is left when the host hears of the edit.
            queuedChanges->drop(index);
            queuedChanges->setHostValue(index, opt);
            parameter->sendValueChangedMessageToListeners(opt);
        }
        return 0;
    case audioMasterVersion: return kVstVersion;
    case audioMasterCurrentId: return currentShellId.load();
    case audioMasterIdle: handleIdle(); return 0;
    case audioMasterPinConnected:
        // Zero means connected, and a `value` of 0 asks about inputs: with two inputs, index 1
        // answers 0 and index 2 answers 1.
        return index < (value == 0 ? getTotalNumInputChannels() : getTotalNumOutputChannels()) ? 0 : 1;
    case audioMasterWantMidi: wantsMidi.store(true); return 0;
    // The effect receives the address of the member, not a copy, so the pointer is good only as
    // long as this adapter exists.
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&hostTimeInfo);
    case audioMasterProcessEvents:
        if (ptr != nullptr)
            takeEffectEvents(*static_cast<const VstEvents*>(ptr));
        return 0;
    case audioMasterTempoAt:
        return tempoAndAutomationProvider != nullptr
                   ? static_cast<VstIntPtr>(tempoAndAutomationProvider->getTempoAt(value))
                   : 0;
    case audioMasterIOChanged:
        // A latency change tells the host at once; during a restore it waits for the update.
        if (isRestoringOnThisThread())
            triggerAsyncUpdate();
        else
            setLatencyFromEffect();
        return 0;
    // Starts a 50 ms timer that keeps sending `effIdle` until the effect answers 0 (see
    // `timerCallback`).
    case audioMasterNeedIdle: startTimer(50); return 0;
    case audioMasterSizeWindow:
        // Resizing the editor asks the host's frame to resize: during a restore it waits too.
        if (isRestoringOnThisThread()) {
            // Packs the width into the upper and the height into the lower 32 bits, so one atomic
            // store keeps the pair together. The unsigned cast stops a sign extension from
            // overwriting the width. A newer request replaces one still waiting.
            pendingEditorSize.store((static_cast<int64_t>(index) << 32) | static_cast<uint32_t>(value));
            triggerAsyncUpdate();
        } else {
            resizeActiveEditor(index, static_cast<int>(value));
        }
        return 1;
    case audioMasterGetSampleRate:
        // Before the host has set a rate the effect is told 44100, and likewise 512 frames for an
        // unset block size.
        return getSampleRate() > 0 ? static_cast<VstIntPtr>(getSampleRate()) : 44100;
    case audioMasterGetBlockSize: return getBlockSize() > 0 ? getBlockSize() : 512;
    case audioMasterGetCurrentProcessLevel: return isNonRealtime() ? kVstProcessLevelOffline : 0;
    case audioMasterGetAutomationState:
        return tempoAndAutomationProvider != nullptr ? tempoAndAutomationProvider->getAutomationState() : 0;
    case audioMasterGetVendorString:
    case audioMasterGetProductString: return copyHostName(ptr);
    case audioMasterGetVendorVersion: return 257;
    case audioMasterCanDo: return hostCanDo(static_cast<const char*>(ptr));
    case audioMasterGetDirectory:
        return module != nullptr ? reinterpret_cast<VstIntPtr>(&module->parentDirRecord) : 0;
    case audioMasterUpdateDisplay:
        // A restore's own update tells the host no program change (see handleAsyncUpdate).
        if (!isRestoringOnThisThread())
            programChangedOutsideRestore.store(true);
        // The flag above is stored before the update is triggered, so the update that follows sees
        // it.
        triggerAsyncUpdate();
        return 0;
    case audioMasterBeginEdit:
        if (auto* parameter = getVstParameter(index); parameter != nullptr && !isRestoringOnThisThread())
            parameter->beginChangeGesture();
        return 0;
    case audioMasterEndEdit:
        if (auto* parameter = getVstParameter(index); parameter != nullptr && !isRestoringOnThisThread())
            parameter->endChangeGesture();
        return 0;
    default: return 0;
    }
}

// Gives the message loop's pending work a turn while the effect keeps the thread busy. It refuses
// to run from another thread or while the nesting count is not zero. The count is raised around
// the body, so an effect that asks for idle time from within `effEditIdle` returns here at once
// instead of recursing.
void DVKVSTPluginInstance::handleIdle() {
    if (effectCallNesting.load() != 0 || !isMessageThread())
        return;
    ++effectCallNesting;
    if (getActiveEditor() != nullptr)
        dispatch(effEditIdle);
    juce::Timer::callPendingTimersSynchronously();
    handleUpdateNowIfNeeded();
    // Walks backwards and checks each peer, since a repaint may close windows and shorten the
    // list.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer(i))
            peer->performAnyPendingRepaintsNow();
    --effectCallNesting;
}

void DVKVSTPluginInstance::resizeActiveEditor(int width, int height) {
    // The editor belongs to the message thread: a request from another thread waits for the
    // message manager lock (and gives up when the message thread is going away).
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    const juce::MessageManagerLock lock;
    if (!lock.lockWasGained())
        return;
    // Does nothing when no editor is open or the open one is not this host's own window.
    if (auto* window = dynamic_cast<VSTPluginWindow*>(getActiveEditor()))
        window->resizeToEffectSize(width, height);
}

// The caller owns the returned editor; there is none for an effect without the editor flag.
juce::AudioProcessorEditor* DVKVSTPluginInstance::createEditor() {
    return hasEditor() ? new VSTPluginWindow(*this) : nullptr;
}

bool DVKVSTPluginInstance::hasEditor() const {
    return effect != nullptr && (effect->flags & effFlagsHasEditor) != 0;
}

void DVKVSTPluginInstance::timerCallback() {
    if (dispatch(effIdle) == 0)
        stopTimer();
}

// The effect asked for a display update: after a preset load (in the editor, by a script) its
// parameters hold values the host has not heard of. They go to the host first, then the
// program's change (the program list's names). A restore's editor size and latency change come
// here too. An update the effect asked for only while a state was restored announces no program
// change: the host restored that state itself and reads it back, and it may be restoring the
// next state by the time this runs, waiting for this thread (a lock-holding host would stall).
void DVKVSTPluginInstance::handleAsyncUpdate() {
    // Takes the waiting size and leaves -1 in its place, so each request is carried out once. A
    // packed size of 800 by 600 is split back into width 800 from the upper half and height 600
    // from the lower.
    if (const int64_t size = pendingEditorSize.exchange(-1); size >= 0)
        resizeActiveEditor(static_cast<int>(size >> 32), static_cast<int>(static_cast<uint32_t>(size)));
    setLatencyFromEffect();
    announceEngineChanges();
    // Reading the flag also clears it, so one request from the effect announces one program
    // change.
    updateHostDisplay(ChangeDetails().withParameterInfoChanged(true).withProgramChanged(
        programChangedOutsideRestore.exchange(false)));
}

// ---- Destruction ------------------------------------------------------------------------------------

void DVKVSTPluginInstance::setMessageThreadWaitLimit(std::chrono::milliseconds limit) {
    messageThreadWaitLimitMs.store(limit.count());
}

std::chrono::milliseconds DVKVSTPluginInstance::getMessageThreadWaitLimit() {
    return std::chrono::milliseconds(messageThreadWaitLimitMs.load());
}

void DVKVSTPluginInstance::closeEffect() {
    // Makes a second call harmless, as the pointer is null after the first.
    if (effect == nullptr || effect->magic != kEffectMagic)
        return;
    // From here on the effect's requests to its host get the instance-less answers, so a close
    // that runs after this adapter is gone never reaches it.
    AEffect* closing;
    {
        // Waits for a request running on another thread to finish. Once the lock is released,
        // `dispatch` finds no effect and answers 0.
        const juce::ScopedLock lock(effectLock);
        closing = effect;
        effect = nullptr;
        closing->resvd2 = 0;
    }
    // The closure owns the module from here and refers to nothing in the adapter, so it can run
    // after the adapter has been destroyed.
    ModuleHandle::Ptr closingModule = std::move(module);
    auto close = [closing, closingModule]() mutable {
        ScopedEffectCallNesting nesting;
        try {
            // Calls the effect directly, because `dispatch` no longer has a pointer to it. An
            // exception is swallowed so that the module is still let go below.
            closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f);
        } catch (...) {
        }
        // The module is released only after `effClose` has returned, because the code that runs
        // during the close belongs to it.
        closingModule = nullptr;
        // The instance's engine is gone: what it held goes back to the system now.
        Halvern::returnFreedMemory();
    };
    // When the wait runs out the work stays queued and is done later, so the destructor is not
    // held up beyond the limit by a busy message thread.
    const auto outcome = runOnMessageThread(std::move(close), getMessageThreadWaitLimit(), MessageThreadLateWork::RunLater);
    if (outcome == MessageThreadCallOutcome::StillPending)
        juce::Logger::writeToLog("Closing VST: the message thread did not answer in time; the effect is closed later");
}

DVKVSTPluginInstance::~DVKVSTPluginInstance() {
    // The timer and the pending update are stopped first, so neither calls into an adapter that is
    // being taken apart. The effect is closed next, and the analytics session ends last.
    stopTimer();
    cancelPendingUpdate();
    closeEffect();
    analyticsReporter.reset();
}

bool approximatelyEqualFloats(float a, float b) noexcept {
    // Values that are not finite are compared exactly: an infinity equals only the same infinity,
    // and a NaN equals nothing, itself included.
    if (!std::isfinite(a) || !std::isfinite(b))
        return a == b;
    const float difference = std::abs(a - b);
    // Close to zero a fixed tiny difference is allowed, elsewhere one in proportion to the larger
    // value: 1.0 and its next larger float count as equal, 1.0 and 1.000001 do not.
    return difference <= std::numeric_limits<float>::min() ||
           difference <= std::numeric_limits<float>::epsilon() * juce::jmax(std::abs(a), std::abs(b));
}

} // namespace zorv::juce_host
