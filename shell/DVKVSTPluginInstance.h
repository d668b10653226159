#pragma once
// DVKVSTPluginInstance: the in-process VST 2.4 host that turns one VST 2.4 effect (the engine,
// obtained from its entry function) into a JUCE audio processor.
//
// It owns the effect (closes it when destroyed), the lock that serialises requests to it, one
// host parameter per effect parameter plus a bypass parameter, the processing scratch buffers,
// the MIDI event list, the time information handed to the effect and a usage-analytics session.
//
// Implementation files: DVKVSTPluginInstance.cpp (creation, handshake, prepare/release, host
// requests, description, destruction), DVKVSTPluginInstanceProcess.cpp (block processing),
// DVKVSTPluginParameters.cpp (the host parameters), DVKVSTPluginState.cpp (programs, chunks and
// the saved state). The editor window is VSTPluginWindow.
//
// Kept in namespace zorv::juce_host rather than `juce` (see ModuleHandle.h).
//
// Threading:
// - The effect is created, opened and closed on JUCE's message thread, which is also the
//   engine's main thread: the thread that constructs the effect object records itself as the
//   framework's main thread (Halvern::setCurrentThreadAsMainThread), so both agree.
//   `DVKVSTPluginFormat::createFromMainCall` moves creation there when called elsewhere; the
//   destructor moves the close there (a bounded wait, see `setMessageThreadWaitLimit`).
// - Every request made through `dispatch` and every parameter read or write holds `effectLock`
//   (recursive, priority-inheriting), so requests from the audio thread and from the message
//   thread never overlap inside the effect; the effect may call back during a request.
// - Processing (`processBlock*`) runs on the audio thread: event delivery and the effect's
//   processing functions go to the effect directly, without `effectLock`. A block longer than
//   the effect was prepared for (a host that sends more than it announced, or that changed its
//   setup without preparing again) goes to the effect in pieces of the prepared size, each with
//   its share of the MIDI and its time information. The audio thread never
//   waits for `effectLock`, which a program change, a state load or a state save holds for as
//   long as the effect works: parameter writes (also the bypass switch) only try the lock. When
//   it is taken by a program change or a state restore (`stateReplacements`), a parameter write
//   is queued (`queuedChanges`, newest value per parameter) and applied by the replacement at its
//   end, or by the next block; when another request holds it (an idle, a display text, a save),
//   the value goes to the effect at once without the lock (the engine takes parameter values on
//   any thread), so that automation acts at the block the host sent it with, whatever the
//   message thread does at that moment. A bypass switch that finds the lock taken is queued
//   for the next block that gets it. Reads that find the lock taken answer the queued or the
//   last known value. While a load runs the effect keeps rendering what it has.
// - A state load holds `effectLock` from start to end, and the lock orders host changes against
//   it: changes queued before the load took the lock go to the effect first (the state then
//   overwrites them); changes queued while it holds the lock go after it (they are newer). The
//   load ends with the last known values and the values the host holds set to the effect's own,
//   and it never calls the host: the effect's notifications on the loading thread are held back
//   (the host reads the restored values itself).
// - Engine changes the host has not heard of (a preset loaded in the editor or by a script) are
//   announced when the effect asks for a display update: each as a value change without a
//   gesture (no user moved it), from the message thread, outside `effectLock`. A parameter whose host change is on its
//   way to the effect (queued, or made since its values were compared) is left out: the effect's
//   value is older than the host's then, and the host keeps its own.
// - `wantsMidi` and `isPowerOn` are atomics. MIDI the effect sends while a block runs, from the
//   block's own thread (`blockThread`), goes to `blockMidiFromEffect` without a lock: only the
//   audio thread touches it while playing. MIDI sent from any other thread goes to `incomingMidi`
//   under `midiInLock`, and the sender raises `incomingMidiPending` after adding; the block's
//   hand-out takes the lock only when it finds the flag raised (an event added while the hand-out
//   runs goes out with the next block). An empty event list raises nothing.
// - The host of the product's VST3 bundle hears of changes on its UI thread only: the bundle's
//   VST3 face (JUCE's wrapper as patched in cmake/ZorvJuceVst3HostCalls.cmake) keeps what this
//   adapter tells on another thread (JUCE's message thread is the plug-in's own while no editor
//   runs on the host's loop) until the host's next action there or a turn of its run loop; no
//   thread of the plug-in's calls the host. It never calls the host inside a restore or after it
//   terminated the controller, sends no notice for a state the host set, and passes a change
//   outside a gesture begun on the host's UI thread as a values-changed notice, not as an edit.
// - The idle timer and the asynchronous update run on the message thread.
// - Program and state requests may come from any host thread: they go through `dispatch`, and
//   the stored program names are read and written only while `effectLock` is held. A restored
//   state is read on the message thread (bounded wait, see `setStateInformation`).
// - The editor (`createEditor`) lives on the message thread; a size request of the effect from
//   another thread reaches it under the message manager lock.
// - The order of host values, one design with no timing (shell/Vst3ValueOrder.h states it whole):
//   the state saved at any moment holds the newest value the host set for every parameter,
//   whatever way it came, and a host-driven load replaces every value from before it. Here every
//   value set reaches the effect at once (or, queued while a program change or a load replaces
//   the effect's values, at that replacement's end), and a save applies the changes still queued
//   before it writes, so no block needs to follow a change for it to be saved. Behind the VST3
//   face (cmake/ZorvJuceVst3Wrapper.cmake, change 4) a value the host sets on the edit controller
//   reaches this processor at once, blocks or not, unless it is the host's late echo of a value a
//   block brought (the processor keeps what it got since; an echo of a value from before the
//   host's last load keeps the loaded one); a block value always reaches it, unless a host-driven
//   load is running and the value is the one the controller held when the load began (the host's
//   change from before the load: the loaded state wins).

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "framework/core/Realtime.h"
#include "framework/core/vst/Vst24.h"
#include "shell/AnalyticsSession.h"
#include "shell/HostStateAnswer.h"
#include "shell/ModuleHandle.h"
#include "shell/QueuedParameterChanges.h"
#include "shell/VSTXMLInfo.h"
#include "shell/Vst3MidiMapping.h"
#include "shell/VstEventList.h"

namespace zorv::juce_host {

class DVKVSTPluginInstance final : public juce::AudioPluginInstance,
                                   public Vst3MidiMappingExtension,
                                   public HostStateAnswer,
                                   private juce::Timer,
                                   private juce::AsyncUpdater {
public:
    class VSTParameter;
    class VST2BypassParameter;

    // Optional source of tempo and automation state for two host requests (none in this product).
    struct TempoAndAutomationProvider {
        virtual ~TempoAndAutomationProvider() = default;
        virtual double getTempoAt(int64_t samplePosition) = 0;
        virtual int getAutomationState() = 0;
    };

    static constexpr int kInitialPointerCapacity = 128;

    // ---- Creation -----------------------------------------------------------------------------
    // Calls the module's entry function with the host callback; the effect when its magic is
    // 'VstP', else null (also when the entry function throws).
    static AEffect* callMainEntry(ModuleHandle& module);
    // The bus description of an effect (before the adapter exists).
    static BusesProperties makeBusesFromEffect(AEffect* effect, double sampleRate);
    // Calls the entry function, sends identify, sample rate, block size (at least 32) and open
    // straight to the effect, and constructs the adapter; none when no effect came back.
    static std::unique_ptr<DVKVSTPluginInstance> createForModule(const ModuleHandle::Ptr& module, int blockSize,
                                                                 const juce::Array<int32_t>& metaParameterIndices,
                                                                 const juce::String& productCode,
                                                                 double sampleRate);

    DVKVSTPluginInstance(const ModuleHandle::Ptr& module, const BusesProperties& buses, AEffect* effect,
                         int blockSize, const juce::Array<int32_t>& metaParameterIndices, double sampleRate,
                         const juce::String& productCode);
    ~DVKVSTPluginInstance() override;

    // One request to the effect under `effectLock`; 0 without an effect or when it throws.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;
    // The initialisation handshake; runs once, and only with an effect.
    void initialise(double sampleRate, int blockSize);
    // A request of the effect to its host (the adapter column of the host callback).
    VstIntPtr handleHostRequest(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // Longest time the destructor waits, off the message thread, for the message thread to close
    // the effect; after it the close stays posted and runs when the message thread gets to it.
    // Creation from another thread waits as long for the message thread to start it.
    static void setMessageThreadWaitLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds getMessageThreadWaitLimit();

    // Test hook: called inside every state load, while the adapter holds `effectLock` and before
    // the effect reads the chunk; a test blocks in it to hold a load open. Set it while no load
    // runs; empty removes it.
    void setStateLoadHook(std::function<void()> hook);
    // Test hook: called inside every announcement of engine changes (see the Threading note),
    // while the adapter holds `effectLock`, after the queued host changes were applied and
    // before the effect's values are compared with the host's. Set it while none runs.
    void setAnnounceHook(std::function<void()> hook);
    // Applies queued host parameter changes when `effectLock` is free (never waits); see the
    // Threading note.
    void applyQueuedParameterChanges() noexcept;

    // ---- juce::AudioProcessor -----------------------------------------------------------------
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override;
    // Audio thread; real-time (they allocate only for a block wider or longer than any before).
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) ZORV_NONBLOCKING override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) ZORV_NONBLOCKING override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) ZORV_NONBLOCKING override;
    void processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) ZORV_NONBLOCKING override;
    bool canAddBus(bool) const override { return false; }
    bool canRemoveBus(bool) const override { return false; }
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return wantsMidi.load(); }
    bool producesMidi() const override;
    bool supportsMPE() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    // A VSTPluginWindow when the effect has an editor (effFlagsHasEditor), else none.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    void refreshParameterList() override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;
    // The whole state as a bank container; the current program as a program container.
    void getStateInformation(juce::MemoryBlock& dest) override;
    void getCurrentProgramStateInformation(juce::MemoryBlock& dest) override;
    // Both accept every container form (a program container given as the whole state applies
    // the program). Refused data changes nothing, and `lastHostStateTaken` then answers false.
    void setStateInformation(const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation(const void* data, int sizeInBytes) override;
    bool lastHostStateTaken() const noexcept override { return hostStateTaken.load(); }
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    const juce::String getInputChannelName(int index) const override;
    const juce::String getOutputChannelName(int index) const override;
    bool isInputChannelStereoPair(int index) const override;
    bool isOutputChannelStereoPair(int index) const override;
    void fillInPluginDescription(juce::PluginDescription& description) const override;
    void getExtensions(juce::ExtensionsVisitor& visitor) const override;
    void* getPlatformSpecificData() override { return effect; }

    // ---- State container (DVKVSTPluginState.cpp) ----------------------------------------------
    // Writes the effect's state as a bank ("FBCh"/"FxBk") or current-program ("FPCh"/"FxCk")
    // container; chunks above `chunkLimitMiB` MiB are written empty. Never fails.
    bool writeStateContainer(juce::MemoryBlock& dest, bool bank, int chunkLimitMiB = 128);
    // Reads any container form into the effect; false when the data is refused (a damaged
    // container, or another plug-in's), the reason then logged and shown in an alert.
    bool readStateContainer(const void* data, int sizeInBytes);
    // The effect's bank (or program) chunk copied into `dest`; false (and `dest` empty) when the
    // effect gives none or one above `limitMiB` MiB.
    bool getChunkData(juce::MemoryBlock& dest, bool isPreset, int limitMiB = kStateChunkLimitMiB);
    // Hands a chunk to the effect when it keeps chunks; false when nothing was passed.
    bool setChunkData(const void* data, int sizeInBytes, bool isPreset);

    // Largest chunk the saved state carries (a larger one is saved empty).
    static constexpr int kStateChunkLimitMiB = 128;
    // The program-name text sent with effSetProgramName is cut to this many characters.
    static constexpr int kMaxProgramNameCharacters = 24;

    // ---- Programs (DVKVSTPluginState.cpp) -----------------------------------------------------
    // The current program's name as the effect gives it (effGetProgramName); remembers it as the
    // stored name of that program when none is stored yet.
    juce::String getCurrentProgramName();
    // Program names remembered as each program was current (never cleared).
    juce::StringArray getStoredProgramNames() const;

    // The source of tempo and automation state for two host requests (none by default). The
    // audio thread may read it: set it before processing starts.
    void setTempoAndAutomationProvider(std::unique_ptr<TempoAndAutomationProvider> provider);

    // ---- Inspection ---------------------------------------------------------------------------
    AEffect* getEffect() const noexcept { return effect; }
    bool isInitialised() const noexcept { return initialised; }
    bool isPoweredOn() const noexcept { return isPowerOn.load(); }
    bool supportsBypass() const noexcept { return effectSupportsBypass; }
    const VstTimeInfo& getHostTimeInfo() const noexcept { return hostTimeInfo; }
    const VstEventList& getOutgoingEvents() const noexcept { return outgoingEvents; }
    juce::String getVersionText() const;
    // The module's name (empty for an in-process module).
    const juce::String& getModuleName() const noexcept { return moduleName; }
    // The module's parameter-structure description (none for an in-process module).
    const juce::XmlElement* getModuleXml() const noexcept { return module != nullptr ? module->vstXml.get() : nullptr; }
    const juce::Array<int32_t>& getMetaParameterIndices() const noexcept { return metaParameterIndices; }
    juce::CriticalSection& getEffectLock() const noexcept { return effectLock; }
    // The i-th host parameter (index of the effect's parameter); none outside the list.
    VSTParameter* getVstParameter(int index) const;

    // "a.b.c.d" for an effect's version value.
    static juce::String versionTextFor(int32_t version);

private:
    friend class VSTParameter;
    friend class VST2BypassParameter;
    class StateTarget;
    class ScopedRestore;

    // The id the state container uses for an effect without one of its own.
    int32_t fallbackEffectId() const;
    static void addBusesForDirection(AEffect* effect, bool isInput, BusesProperties& buses);
    void timerCallback() override;
    void handleAsyncUpdate() override;

    template <typename Sample>
    void processAudio(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, juce::AudioBuffer<Sample>& scratch,
                      std::vector<Sample*>& scratchPointers, bool bypassed) ZORV_NONBLOCKING;
    // One call of the effect over frames [start, start + length) of the block.
    template <typename Sample>
    void processPiece(juce::AudioBuffer<Sample>& buffer, const juce::MidiBuffer& midi,
                      juce::AudioBuffer<Sample>& scratch, int start, int length) ZORV_NONBLOCKING;
    // The block's MIDI at frames [start, start + length) (positions clamped into the block of
    // `numSamples` first), relative to `start`.
    void deliverMidi(const juce::MidiBuffer& midi, int start, int length, int numSamples) ZORV_NONBLOCKING;
    // MIDI the effect sends to the host (the host request); see the Threading note.
    void takeEffectEvents(const VstEvents& events);
    void handOutIncomingMidi(juce::MidiBuffer& midi);
    void setLatencyFromEffect();
    // Applies every queued change; the caller holds `effectLock`.
    void applyQueuedChangesLocked() noexcept;
    // Applies the queued parameter values (not the bypass switch); the caller holds `effectLock`
    // or no state replacement is in flight.
    void applyQueuedParameterValues() noexcept;
    // Sends a parameter value (or queues it while `effectLock` is taken); never waits.
    void setParameterWithoutWaiting(int index, float value) noexcept;
    // Sets one effect parameter (a host value, or a restored or put-back one); queued host
    // changes stay queued. The caller holds `effectLock`, or no state replacement is in flight.
    void writeEffectParameter(int index, float value) noexcept;
    // The last known values and the values the host holds := the effect's. Holds `effectLock`.
    void rememberEffectValuesLocked() noexcept;
    // Tells the host of every effect value that differs from the value it holds (message thread).
    void announceEngineChanges();
    bool isRestoringOnThisThread() const noexcept;
    float getParameterWithoutWaiting(int index) const noexcept;
    void setBypassWithoutWaiting(bool on) noexcept;
    void updateStoredProgramNames();
    // True when the effect took the state.
    bool readStateOnMessageThread(const void* data, int sizeInBytes);
    void closeEffect();
    bool effectCanDo(const char* text) const;
    void handleIdle();
    void resizeActiveEditor(int width, int height);

    AEffect* effect = nullptr;
    ModuleHandle::Ptr module;
    std::unique_ptr<TempoAndAutomationProvider> tempoAndAutomationProvider;
    juce::String moduleName;
    mutable juce::CriticalSection effectLock;
    std::atomic<bool> wantsMidi{false};
    bool initialised = false;
    std::atomic<bool> isPowerOn{false};
    bool wasBypassedLastBlock = false;
    bool effectSupportsBypass = false;
    juce::StringArray storedProgramNames;
    juce::AudioBuffer<float> accumulateBuffer;
    std::vector<float*> inputPointersFloat, outputPointersFloat;
    std::vector<double*> inputPointersDouble, outputPointersDouble;
    juce::CriticalSection midiInLock;
    juce::MidiBuffer incomingMidi;
    std::atomic<bool> incomingMidiPending{false};
    // MIDI the effect sent from the running block's thread (audio thread only; room for a block
    // of the engine's MIDI output reserved when preparing), and that thread while a block runs.
    static constexpr size_t kBlockMidiReserveBytes = 4096;
    juce::MidiBuffer blockMidiFromEffect;
    std::atomic<juce::Thread::ThreadID> blockThread{nullptr};
    // Where the running piece starts in its block (audio thread only): MIDI the effect sends
    // during it is placed that much later in the block's hand-out.
    int effectEventsOffset = 0;
    // The block size the effect was last given (effSetBlockSize). No processing call hands it
    // more frames: a longer block is processed in pieces of this size.
    std::atomic<int> effectBlockSize{0};
    VstEventList outgoingEvents;
    VstTimeInfo hostTimeInfo{};
    juce::AudioBuffer<float> scratchFloat;
    std::vector<float*> scratchFloatPointers;
    juce::AudioBuffer<double> scratchDouble;
    std::vector<double*> scratchDoublePointers;
    std::unique_ptr<VST2BypassParameter> bypassParameter;
    std::unique_ptr<VSTXMLInfo> parameterStructure;
    juce::Array<int32_t> metaParameterIndices;
    std::unique_ptr<AnalyticsSession> analyticsReporter;
    // Host parameter changes waiting for `effectLock` (sized for the effect's parameters), and a
    // bypass switch waiting for it (-1: none, else 0 or 1).
    std::unique_ptr<QueuedParameterChanges> queuedChanges;
    std::atomic<int> queuedBypass{-1};
    // Whether the effect took the last state a host set (setStateInformation and its program form).
    std::atomic<bool> hostStateTaken{true};
    // The thread restoring a state, while it does (none otherwise).
    std::atomic<juce::Thread::ThreadID> restoringThread{nullptr};
    // Program changes and state restores in flight (each counted while it holds `effectLock`):
    // host parameter changes arriving meanwhile wait in `queuedChanges` for its end.
    std::atomic<int> stateReplacements{0};
    class ScopedStateReplacement {
    public:
        explicit ScopedStateReplacement(DVKVSTPluginInstance& owner) noexcept : count(owner.stateReplacements) {
            count.fetch_add(1);
        }
        ~ScopedStateReplacement() { count.fetch_sub(1); }
        ScopedStateReplacement(const ScopedStateReplacement&) = delete;
        ScopedStateReplacement& operator=(const ScopedStateReplacement&) = delete;

    private:
        std::atomic<int>& count;
    };
    // An editor size the effect asked for during a restore (width << 32 | height; -1: none).
    std::atomic<int64_t> pendingEditorSize{-1};
    // The effect asked for a display update outside a restore since the last update ran.
    std::atomic<bool> programChangedOutsideRestore{false};
    std::function<void()> stateLoadHook;
    std::function<void()> announceHook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DVKVSTPluginInstance)
};

// ---- Host parameters ---------------------------------------------------------------------------

// One effect parameter as a hosted parameter. Values and display texts go to the effect under
// the adapter's `effectLock`; name, label and the current value's text come from the effect, or
// from the module's parameter-structure description when it has one. Without a description (the
// product's engine has none) a parameter is continuous, its default is 0, and the text of any
// other value is the value in decimal.
// Identifier: the index in decimal.
// Threading: any thread (the lock serialises the effect calls). `getValue` and `setValue` never
// wait for the lock: while it is taken a write is queued and a read answers the queued or the
// last known value (see the adapter's Threading note).
class DVKVSTPluginInstance::VSTParameter final : public juce::HostedAudioProcessorParameter {
public:
    static constexpr int kDefaultNumSteps = 0x7fffffff;

    VSTParameter(DVKVSTPluginInstance& owner, int effectIndex, const juce::String& name,
                 const juce::StringArray& shortNames, float defaultValue, const juce::String& label, bool automatable,
                 bool discrete, int numSteps, bool isSwitch, const juce::StringArray& valueStrings,
                 const VSTXMLInfo::ValueType* valueType, bool isMeta);

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override { return numSteps; }
    bool isDiscrete() const override { return discrete; }
    bool isBoolean() const override { return isSwitch; }
    juce::String getText(float value, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;
    bool isAutomatable() const override { return automatable; }
    bool isMetaParameter() const override { return isMeta; }
    juce::String getCurrentValueAsText() const override;
    juce::StringArray getAllValueStrings() const override { return valueStrings; }
    juce::String getParameterID() const override { return juce::String(effectIndex); }

private:
    const bool isMeta;
    DVKVSTPluginInstance& owner;
    const int effectIndex;
    const juce::String name;
    const juce::StringArray shortNames;
    const float defaultValue;
    const juce::String label;
    const bool automatable;
    const bool discrete;
    const int numSteps;
    const bool isSwitch;
    const juce::StringArray valueStrings;
    const VSTXMLInfo::ValueType* const valueType;
    const juce::StringArray onWords{"on", "yes", "true"}, offWords{"off", "no", "false"};
};

// The adapter's bypass parameter: offered to the host only when the effect claims bypass
// support; switching it sends effSetBypass then. Identifier: the empty text.
class DVKVSTPluginInstance::VST2BypassParameter final : public juce::AudioPluginInstance::Parameter {
public:
    explicit VST2BypassParameter(DVKVSTPluginInstance& owner) : owner(owner) {}

    float getValue() const override { return isOn.load() ? 1.0f : 0.0f; }
    void setValue(float newValue) override;
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName(int) const override { return "Bypass"; }
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    juce::String getText(float value, int) const override;
    float getValueForText(const juce::String& text) const override;
    bool isAutomatable() const override { return true; }
    juce::StringArray getAllValueStrings() const override { return valueStrings; }
    juce::String getParameterID() const override { return {}; }

private:
    DVKVSTPluginInstance& owner;
    std::atomic<bool> isOn{false};
    const juce::StringArray onWords{"on", "yes", "true"}, offWords{"off", "no", "false"};
    const juce::StringArray valueStrings{"Off", "On"};
};

// Approximate equality of two floats (relative to the larger magnitude; non-finite values are
// equal only when they compare equal).
bool approximatelyEqualFloats(float a, float b) noexcept;

} // namespace zorv::juce_host
