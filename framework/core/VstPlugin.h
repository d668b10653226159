#pragma once
// Halvern::VstPlugin: the framework's VST 2.4 plug-in object.
//
// The one class through which a host reaches an engine. It derives from AudioEffectX and turns
// host calls into calls on one engine object (a `Halvern::InternalPlugin`) under a processing
// mutex. It owns the instance's main-thread timer and runnable queues, its MIDI sources and
// generators, two VU meter providers, the oversampler, the state-chunk exchange and its event
// subscriptions; it finds the product's configuration file, chooses the editor scale and
// registers itself in the process-wide instance tracker, whose last member to go runs the
// global cleanup list. The engine's own plug-in class derives from it and overrides the hooks
// below; what is written here is the framework default.
//
// Output: after the output gain every sample the host gets is finite and within +24 dBFS
// (OutputGuard.h); a block that needed that is reported in the log from the main thread.
//
// Implementation files: VstPlugin.cpp (construction, host requests, editor idle),
// VstPluginProcess.cpp (block processing, oversampling, tempo), VstPluginChunks.cpp (state
// chunks and state files), VstPluginParameterTexts.cpp (parameter names, labels, display texts).
//
// Parameter texts: a derived class gives each text whole (`getParameterNameText`, ...). The
// standard requests cut them to the interface's 8 bytes (what a VST 2.4 host sizes its buffers
// for); the 'dvk6' request of an in-process host that owns a larger buffer gets them up to that
// buffer's size, the text of any value and the parsing of typed text (see Vst24.h).
//
// Engine: the engine object is not owned. It may be given at construction or later with
// `setEngine` (the engine's face creates its instrument at the first open); without one the
// plug-in renders silence, reads parameters as 0 and has no state.
//
// Inert object: a description whose "name" is empty stops construction after the host vendor
// query: no instance registration, no configuration, no MIDI sources, no rate or tempo set,
// no subscriptions. It still answers the host and renders silence. A face-only description
// (PluginDescription::isFaceOnly) gives an inert object too, which still takes the described
// id, channel counts and flags, so the host sees the product it stands for.
//
// State of an inert object: it cannot read a state, so it keeps the last one the host set,
// byte for byte, and hands it back from getChunk (the dummy chunk until one was set): a
// session opened while the product cannot run loses nothing when it is saved again.
//
// The editor (GUI framework) is not part of this class: `editor` stays null until the GUI
// framework installs one; the editor opcodes then answer as "no editor".
//
// Threading:
// - main thread (the thread that constructed the newest plug-in object, see MainThread.h):
//   construction, destruction, the dispatcher's editor and program requests, timer calls
//   (`onUiIdle`, the main-thread queue drain), event handlers, `setEngine`.
// - audio thread: `processReplacing` and `processEvents` (noexcept, no allocation, no lock
//   other than `processingMutex`, which they hold for the whole block). That mutex is the one
//   lock the audio path may take: only the host's rate and block-size changes and the engine's
//   oversampling and engine switch take it elsewhere, all rare, short and off the audio thread,
//   so a block waits at most for one of those. `processReplacing` takes it through
//   ProcessingLock (ProcessingLock.h), the only place where the RealtimeSanitizer build pauses
//   its check. Inside the mutex a BlockReaderHold keeps every reader hand-over the block reads
//   through entered until the block ends (one stay per block instead of one per read).
// - any thread: `setSampleRate`, `setBlockSize`, `setOversampling` (they take
//   `processingMutex`, so a change never lands inside a block); `setParameter`,
//   `getParameter`; `getChunk`; `setChunk` (off the main thread it only parks the chunk);
//   `sendMidiEvent`; the IPluginInstance getters (atomics or plain values written under the
//   mutex).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "framework/core/PluginDescription.h"
#include "framework/core/Configuration.h"
#include "framework/core/Event.h"
#include "framework/core/EventHub.h"
#include "framework/core/HalfBandDecimator.h"
#include "framework/core/HostSongPosition.h"
#include "framework/core/IBlockSizeBuffers.h"
#include "framework/core/InternalPlugin.h"
#include "framework/core/MainTimer.h"
#include "framework/core/MidiEventsGenerator.h"
#include "framework/core/MidiEventsSource.h"
#include "framework/core/OutputGuard.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/PluginInstance.h"
#include "framework/core/RunnableQueue.h"
#include "framework/core/UiThreadRunner.h"
#include "framework/core/VuMeter.h"
#include "framework/core/vst/AudioEffectX.h"
#include "framework/core/Realtime.h"

namespace Halvern {

class MidiKeyboardState;

class VstPlugin : public AudioEffectX,
                  public ScopedCallbacksHolder,
                  public IPluginInstance,
                  public IHostSongPositionSource {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using ClockFunction = std::function<TimePoint()>;
    // The main display's width and height in pixels (for the automatic editor scale).
    using DisplaySizeFunction = std::function<std::pair<int32_t, int32_t>()>;

    static constexpr int32_t kMaxOversamplingExponent = 4;
    static constexpr int32_t kMaxOversamplingFactor = 1 << kMaxOversamplingExponent;
    static constexpr int32_t kMidiOutCapacity = 256;
    static constexpr float kMinSampleRate = 44100.0f;
    static constexpr int64_t kAaxChunkReuseMs = 10;
    static constexpr int32_t kUiIdleIntervalMs = 50;
    // Vendor request of the editor's mouse wheel: index 'stCA', value 'Whee'.
    static constexpr VstInt32 kWheelRequestIndex = 0x73744341;
    static constexpr VstIntPtr kWheelRequestValue = 0x57686565;
    // The chunk that stands for an absent state in both directions (69 bytes).
    static const std::string& dummyChunk();

    // `events` is the instance's hub and is owned from now on (deleted by the destructor); when
    // null the plug-in makes its own `LocalEvents` with itself as the instance. `description`
    // and `parameters` are not owned and must outlive the plug-in; a null description counts as
    // an empty "name" (inert), null parameters as an empty list. `clock` (empty: the steady
    // clock) drives the main-thread timer and the chunk reuse rule; tests inject their own.
    VstPlugin(audioMasterCallback host, LocalEvents* events, PluginDescription* description,
              ParametersDescription* parameters, InternalPlugin* engine,
              ClockFunction clock = {});
    ~VstPlugin() override;
    VstPlugin(const VstPlugin&) = delete;
    VstPlugin& operator=(const VstPlugin&) = delete;

    // ---- Hooks added by the plug-in object (the engine's face overrides them) -----------------
    // The description's data folder: the application data folder joined with the vendor name
    // and then the name.
    virtual std::string getDataFolder();
    virtual VuMeterProvider* getOutputMeterProvider() { return &outputMeter; }
    virtual VuMeterProvider* getInputMeterProvider() { return &inputMeter; }
    // Audio thread.
    virtual void meterOutputs(float** buffers, int32_t frames) noexcept;
    virtual void meterInputs(float** buffers, int32_t frames) noexcept;
    virtual void refreshParameter(int32_t index) {}
    virtual MidiKeyboardState* getKeyboardState() { return nullptr; }
    virtual float getModWheelValue() { return 0.0f; }
    virtual float getPitchBendValue() { return 0.5f; }
    // The engine's setParameter for an index inside the engine's parameter list.
    virtual void setEngineParameter(int32_t index, float value);
    // Marks the plug-in closing (silence from then on, chunks refused), stops the main-thread
    // queue drain and runs the runnables still waiting in the runner.
    virtual void shutdown();
    virtual bool loadDefaultState() { return false; }
    virtual bool setStateFromText(const std::string& text);
    virtual bool loadStateFromFile(const std::string& path);
    virtual bool saveStateToFile(const std::string& path);
    virtual bool wantsUiIdle() { return false; }
    virtual void onEditorOpened();
    virtual void onEditorClosed();
    // The editor idle (main thread, every 50 ms while the editor is open); true to be called
    // again.
    virtual bool onUiIdle(void*& userData);
    // Opens the editor in the host's window; false without an editor.
    virtual bool openEditor(void* parentWindow);
    virtual void beforeGetState() {}
    virtual uint8_t getDefaultMidiChannel() { return 0; }
    virtual bool isStateCompressed();

    // ---- AudioEffect / AudioEffectX overrides ------------------------------------------------
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 size) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) noexcept ZORV_NONBLOCKING override;
    VstInt32 processEvents(VstEvents* events) noexcept ZORV_NONBLOCKING override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setParameterAutomated(VstInt32 index, float value) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset = false) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
    bool canParameterBeAutomated(VstInt32 index) override;
    bool beginEdit(VstInt32 index) override;
    bool endEdit(VstInt32 index) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    // "pluginCategory" of the description (2, a synthesizer, when missing).
    VstPlugCategory getPlugCategory() override;
    // "tailSize" x the current sample rate / 44100 (in 32-bit float, truncated).
    VstInt32 getTailSize() override;
    // 16 in; 16 out when the description has MIDI out ("hasMidiOut"), else none.
    VstInt32 getNumMidiInputChannels() override { return 16; }
    VstInt32 getNumMidiOutputChannels() override;
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    VstInt32 canDo(const char* text) override;

    // ---- Parameter texts (whole; see the class comment) ---------------------------------------
    // Default: the name from the parameters description.
    virtual std::string getParameterNameText(VstInt32 index);
    // Default: empty.
    virtual std::string getParameterLabelText(VstInt32 index);
    // The text of `*value`, or of the current value when `value` is null. Default: the value
    // x 100 as a whole number of at least three digits ("005" for 0.057).
    virtual std::string getParameterDisplayText(VstInt32 index, const float* value);
    // The value a typed text stands for, without setting it; false when there is none (the
    // default).
    virtual bool parseParameterText(VstInt32 index, const std::string& text, float& value);
    // The effect's side of the 'dvk6' request: kDvkAnswer when answered, else 0.
    VstIntPtr answerParameterTextRequest(DvkParameterTextRequest* request);
    // How many distinct values a host may step the parameter through (2 for a switch, the
    // entries of a choice or an integer range); 0 (the default) for a continuous one.
    virtual int32_t getParameterStepCount(VstInt32 index);
    // The effect's side of the 'dvk7' request: kDvkAnswer when answered, else 0.
    VstIntPtr answerParameterStepsRequest(DvkParameterStepsRequest* request);

    // ---- IPluginInstance ---------------------------------------------------------------------
    MainTimer* getMainTimer() override { return &mainTimer; }
    UiThreadRunner* getUiThreadRunner() override { return &uiThreadRunner; }
    MainQueue* getToMainThreadQueue() override { return &toMainThreadQueue; }
    AudioQueue* getToAudioThreadQueue() override { return &toAudioThreadQueue; }
    // The engine's rate: host rate x oversampling factor. (AudioEffect's own getSampleRate,
    // hidden here on purpose, answers the host rate; so does getHostSampleRate.)
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    float getSampleRate() const override;
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    float getSamplePeriod() const override;
    float getTempo() const override { return tempo.load(std::memory_order_relaxed); }
    float getInverseTempo() const override { return inverseTempo.load(std::memory_order_relaxed); }
    // True in the block whose start saw a new tempo, and from a new tempo until the next block
    // has started and taken it.
    bool tempoChanged() const override {
        return tempoChangedInBlock.load(std::memory_order_relaxed) || tempoChangedFlag.load(std::memory_order_relaxed);
    }
    HostSongPosition getHostSongPosition() const noexcept override;
    Configuration* getConfiguration() override { return configuration; }
    // The host's process level of the current block (asked at the start of every block).
    bool isOfflineRender() const override { return offlineRender.load(std::memory_order_relaxed); }

    // ---- Operations of the plug-in object ---------------------------------------------------
    // Sets the oversampling exponent (limited to 0..4): factor 2^n for the engine's rate and
    // block size; clears the decimators' state. Nothing when the exponent does not change.
    void setOversampling(int32_t exponent);
    // A new tempo (beats per minute): stored, marked changed, and the hub's tempo event raised
    // on the main thread (at once there, else through the main-thread ring). Any thread.
    void setTempo(float bpm) noexcept;
    // Clears the changed mark at once (each block start takes it over for that block only).
    void clearTempoChanged() noexcept {
        tempoChangedFlag.store(false, std::memory_order_relaxed);
        tempoChangedInBlock.store(false, std::memory_order_relaxed);
    }
    // getDataFolder joined with the relative path (the folder alone for an empty path).
    std::string getDataPath(const std::string& relativePath);
    // Sends the host the automate request for the index (nothing without a host, and nothing
    // for a parameter that cannot be automated when `onlyIfAutomatable`).
    void notifyHostParameter(int32_t index, float value, bool onlyIfAutomatable);
    // Queues a MIDI event with delta 0 for the next block: to the host and the engine
    // (`toHost`) or to the engine only. False without that generator or when it is full.
    bool sendMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3,
                       bool toHost) noexcept;

    // Sets (or, with null, removes) the engine object; main thread. Under the processing mutex,
    // so it never changes inside a block; an engine set here gets the current engine rate and
    // block size.
    void setEngine(InternalPlugin* newEngine);
    InternalPlugin* getEngine() const noexcept { return engine; }

    // Gains applied to the engine's inputs and to the outputs (1 = unchanged). Any thread.
    void setInputGain(float gain) noexcept { inputGain.store(gain, std::memory_order_relaxed); }
    void setOutputGain(float gain) noexcept { outputGain.store(gain, std::memory_order_relaxed); }
    float getInputGain() const noexcept { return inputGain.load(std::memory_order_relaxed); }
    float getOutputGain() const noexcept { return outputGain.load(std::memory_order_relaxed); }

    // ---- Inspection --------------------------------------------------------------------------
    float getHostSampleRate() const noexcept { return sampleRate; }
    VstInt32 getHostBlockSize() const noexcept { return blockSize; }
    int32_t getOversamplingExponent() const noexcept { return oversamplingExponent; }
    int32_t getOversamplingFactor() const noexcept { return oversamplingFactor; }
    float getInverseOversamplingFactor() const noexcept { return inverseOversamplingFactor; }
    bool isClosing() const noexcept { return closing.load(std::memory_order_relaxed); }
    bool isHostAax() const noexcept { return hostIsAax; }
    // The host's answer to "sendVstTimeInfo": time info is read only from a host that gives it.
    bool doesHostSendTimeInfo() const noexcept { return hostSendsTimeInfo; }
    bool isInert() const noexcept { return inert; }
    LocalEvents* getEvents() const noexcept { return events; }
    PluginDescription* getPluginDescription() const noexcept { return pluginDescription; }
    ParametersDescription* getParametersDescription() const noexcept { return parametersDescription; }
    MidiEventsAggregator& getMidiSources() noexcept { return midiSources; }
    MidiEventsGenerator* getHostMidiOut() const noexcept { return hostMidiOut.get(); }
    MidiEventsGenerator* getInternalMidiOut() const noexcept { return internalMidiOut.get(); }
    bool hasPendingChunk() const noexcept { return pendingChunk.load() != nullptr; }
    bool isMainQueueDraining() const noexcept { return mainQueueCall.isActive(); }
    bool isUiIdleScheduled() const noexcept { return uiIdleCall.isActive(); }
    // The editor scale chosen at construction (1 and "" until then, or for an inert object).
    float getEditorScale() const noexcept { return editorScale; }
    const std::string& getEditorScaleFolder() const noexcept { return editorScaleFolder; }

    // The unique id from a "vstid" text: its first four bytes, big-endian; 0 for a shorter text.
    static VstInt32 uniqueIdFromText(const std::string& vstid) noexcept;

    // The platform's display size query, process-wide (the default answers 0 x 0: unknown, so
    // no automatic scale fits). Returns the previous function; an empty one restores the default.
    static DisplaySizeFunction setDisplaySizeFunction(DisplaySizeFunction function);

    // How many exit handlers instances have registered in this process: 1 once the first
    // instance exists, whatever instances come and go after it (0 before).
    static int exitHandlerRegistrations() noexcept;

protected:
    // The pending-chunk application step (main thread): applies a parked chunk, if any.
    void applyPendingChunk();
    TimePoint now() const { return clock ? clock() : Clock::now(); }

    // The AEffect's setParameter entry: forwards every parameter to setParameter (see
    // setParameterFromHost in the .cpp).
    static void setParameterFromHost(AEffect* effect, VstInt32 index, float value) noexcept;

private:
    // Identity, channel counts and flags from the description (construction step 16).
    void showDescribedFace();
    void chooseEditorScale();
    void subscribeEvents();
    void applyPitchBendRequest(float value, uint8_t channel, bool toHost);
    bool queueChannelMessage(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                             bool toHost) noexcept;
    void drainMainQueue();
    // Runs the raise of the tempo event posted through the main-thread ring (argument: the
    // tempo's bits).
    static void raiseTempoEvent(void* plugin, void* tempoBits);
    // setTempo without the test for an unchanged tempo (a positive, finite one).
    void announceTempo(float bpm) noexcept;
    void writeSilence(float** outputs, VstInt32 frames) noexcept;
    // The output stage after the output gain (OutputGuard.h): repairs the host's buffers, and
    // on samples that were not finite clears the decimators and tells the engine; the first
    // block of a run of repaired blocks is reported on the main thread.
    void guardOutputs(float** outputs, VstInt32 frames) noexcept;
    // Takes the host's tempo, song position and transport (audio thread, inside the block).
    bool readHostTimeInfo() noexcept;
    static void reportGuardedOutput(void* plugin, void* unused);
    void clearHostEvents() noexcept;
    void takePendingChunkOut() noexcept;
    void waitForPendingChunkReaders() const noexcept;

    ClockFunction clock;

    // Members in the order the construction steps set them up.
    MainTimer mainTimer;
    UiThreadRunner uiThreadRunner;
    float oversamplingFactorF = 1.0f;
    float inverseOversamplingFactor = 1.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    int32_t oversamplingFactor = 1;
    int32_t oversamplingExponent = 0;
    InternalPlugin* engine = nullptr;
    bool hostIsAax = false;
    bool inert = true;
    std::atomic<bool> closing{false};
    std::mutex processingMutex;
    std::atomic<float> tempo{120.0f};
    std::atomic<float> inverseTempo{1.0f / 120.0f};
    // Set by setTempo (any thread); taken over by each block start into tempoChangedInBlock
    // (audio thread), so a tempo change is seen during one block, not for ever after.
    std::atomic<bool> tempoChangedFlag{true};
    std::atomic<bool> tempoChangedInBlock{false};
    bool hostSendsTimeInfo = false;
    // Whether a block has taken a valid host tempo yet (audio thread).
    bool hostTempoTaken = false;
    // Whether the host renders the current block offline: written on the audio thread at the
    // start of each block, read there by the modules (atomic so a read elsewhere is no race).
    std::atomic<bool> offlineRender{false};
    // The host's song position of the block being rendered: written and read on the audio
    // thread (atomics only so that a read from elsewhere is no race).
    std::atomic<uint64_t> hostBlock{0};
    std::atomic<double> hostQuarterNotes{0.0};
    std::atomic<bool> hostPositionValid{false};
    MidiEventsAggregator midiSources;
    LocalEvents* events = nullptr;
    ParametersDescription* parametersDescription = nullptr;
    PluginDescription* pluginDescription = nullptr;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    std::unique_ptr<MidiEventsGenerator> hostMidiOut;
    std::unique_ptr<MidiEventsGenerator> internalMidiOut;
    VuMeterProvider outputMeter;
    VuMeterProvider inputMeter;
    TimePoint lastChunkTime;
    std::string chunkText;
    // Set when a state was applied since `chunkText` was taken (and before the first capture):
    // the "VST2AAX" reuse rule then captures anew.
    std::atomic<bool> chunkStale{true};
    // The state last set on an inert object, unchanged (guarded: getChunk may run on any thread).
    std::mutex keptStateMutex;
    std::string keptStateText;
    std::atomic<std::string*> pendingChunk{nullptr};
    std::atomic<int64_t> pendingChunkReaders{0};
    ToMainThreadQueue toMainThreadQueue;
    ToAudioThreadQueue toAudioThreadQueue;
    std::atomic<float> inputGain{1.0f};
    std::atomic<float> outputGain{1.0f};
    OutputGuard outputGuard;
    MainTimer::CallID uiIdleCall;
    MainTimer::CallID mainQueueCall;
    bool stateApplied = false;
    Event<bool>* midiActivityEvent = nullptr;
    std::atomic<bool> midiReceived{false};
    bool midiReceivedReported = false;
    Configuration* configuration = nullptr;
    std::unique_ptr<IBlockSizeBuffers> inputBuffers;
    std::unique_ptr<IBlockSizeBuffers> outputBuffers;
    std::unique_ptr<LinearUpsampler[]> upsamplers;
    std::unique_ptr<HalfBandDecimator[]> decimators;  // kMaxOversamplingExponent per output
    float editorScale = 1.0f;
    std::string editorScaleFolder;
};

} // namespace Halvern
