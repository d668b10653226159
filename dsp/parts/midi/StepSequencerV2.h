#pragma once
// Vantor::Q6Z::StepSequencerV2: a 16-step note and controller sequencer in a patch's part tree.
// The keys played into it start, transpose and stop the sequence; it writes notes to its child
// parts (splitting their processing into sub-blocks so that notes start and end on the sample)
// and sends per-step control values to a control target, the part at index 1 of the patch when
// that part answers 'acct'. Patterns are ".stsq" text files of "Param %d: %f" lines.
//
// Threading: parameters, properties, events and processing run on the patch's audio thread or,
// between blocks, on the editing thread; idle runs on the idle thread. A pattern selection made
// on the thread that processes (automation) is not loaded there: it waits for the next idle,
// which opens the file. Pattern files are read through the patch's content cache (its path
// handler resolves and confines the document's folder) and written only into the folder the user
// named for writing (Q6WriteFolder), never where the document's folder points.

#include "dsp/parts/midi/HeldNotes.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/midi/NoteStack.h"
#include "dsp/parts/midi/Q6MidiPart.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace Vantor::Q6Z {

class content;

class StepSequencerV2 : public Q6MidiPart {
public:
    static constexpr int kSteps = 16;
    static constexpr int kNoStep = 99999999; // "no event pending" sample count
    static constexpr int kTextCapacity = 1024;

    struct Step {
        int on = 1;
        int join = 0;
        int note[4] = {0, -25, -25, -25}; // note 1: -24..24; notes 2..4: -25 (none) or -24..24
        int velocity = 63;
        int noteMode = 0; // 0 normal, 1 random A, 2 random B
        float control1 = 0.5f;
        float control2 = 0.5f;
        float gateOffset = 0.0f;
    };

    StepSequencerV2(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~StepSequencerV2() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* flags,
                 int offset) noexcept ZORV_NONBLOCKING override;
    bool processEvent(const void* event) override;
    void idle() override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override { return index >= 23 && index <= 201; }

    bool isRunning() const noexcept { return playState == 1; }
    float getPosition() const noexcept { return static_cast<float>(ownClock); }

    // Read access for the owner's display and for tests.
    const Step& getStep(int s) const noexcept { return steps[s]; }
    int getCurrentStep() const noexcept { return currentStep; }
    int getPlayState() const noexcept { return playState; }
    float getGridBeats() const noexcept { return gridBeats; }
    bool isGridNoteOn() const noexcept { return gridIsNoteOn; }
    int getRestartKey() const noexcept { return restartKey; }
    float getSmoothingRate(int which) const noexcept { return smoothing[which & 1]; }
    xrDSP* getControlTarget() const noexcept { return target; }
    const char* getFolder() const noexcept { return folder; }

private:
    // Pattern model (StepSequencerV2.cpp).
    void applyParameter(int index, float x) noexcept;
    void applyStepParameter(int index, float x) noexcept;
    void loadPattern(const char* name) noexcept;
    void savePattern(int slot) noexcept;
    bool patternPath(char* buffer, int size, const char* name) const noexcept;
    void resetGroup(int64_t group) noexcept;
    void connectTarget() noexcept;
    void sendTarget(const char* code, const void* data, int64_t size) noexcept;
    void sendFloat(const char* code, float value) noexcept { sendTarget(code, &value, 4); }
    bool onProcessingThread() const noexcept;

    // Engine (StepSequencerV2Engine.cpp).
    void forward(const MidiEventRecord& record) noexcept;
    void forwardAllNotesOff() noexcept;
    void sendNoteOn(int note, int velocity) noexcept;
    void sendNoteOff(int note, bool always = false) noexcept;
    void resetSequence() noexcept;
    void syncedStart() noexcept;
    // Step 0 starts `delay` samples into the block (a key's own sample), the own clock at 0 there.
    void restartAtZero(int delay) noexcept;
    int samplesToNextEvent(bool newStep) noexcept;
    double sequencePosition() const noexcept;
    void clockTick() noexcept;
    void triggerStep() noexcept;
    void reportStep(int velocity) noexcept;
    // Every sounding note ends (note-offs forwarded) and the target hears the gate close: once
    // per note, or once after them all.
    void endSoundingNotes(bool gatePerNote) noexcept;
    void releaseStepNotes(bool force) noexcept;
    void recordKey(bool down, int note, int value) noexcept;
    void sortStepNotes(int s) noexcept;
    void joinStepNotes(int p) noexcept;
    int stepNoteCount(int s) const noexcept;
    int previousStep(int s) const noexcept;
    int scaleCorrect(int note) const noexcept;
    int noteModeOffset(int offset, int mode) const noexcept;
    int chosenVelocity(int stepVelocity) const noexcept;
    void writeModWheelToStep(int s) noexcept;
    void sendLegato(uint8_t flag) noexcept;
    void sendStepControls() noexcept;
    bool keyDown(const MidiEventRecord& key, int note, int value) noexcept;
    void keyUp(const MidiEventRecord& key, int note) noexcept;
    void controller(const MidiEventRecord& message, bool& forwardIt) noexcept;
    bool tempoUsable() const noexcept;

    Step steps[kSteps];
    NoteStack keyStack;
    HeldNotes_withSustain heldKeys;
    HeldNotes sounding;
    HeldNotes recordedKeys; // key - base note + 24, 0..48
    xrDSP* target = nullptr;

    bool sequencerOn = false, notesOn = true, control1On = true, control2On = true, loop = true;
    bool scaleCorrection = false, autoJoin = true, click = false, play = false, record = false;
    bool saveToFactory = false;

    int syncMode = 0;
    float syncBeats = 0.25f;
    int velocityMode = 0;
    float gridBeats = 0.25f;
    bool gridIsNoteOn = false;
    float gate = 0.5f;
    float swing = 0.0f;
    int stepCount = kSteps;
    int polyMode = 0;
    int restartKey = 24;
    int eraseKey = -12;
    int scale = 0;
    int root = 0;
    float smoothing[2] = {1000.0f, 1000.0f};
    float clickVolume = 0.5f;
    int modWheelMode = 0;

    double ownClock = 0.0;
    bool hostPlaying = false;
    int currentStep = 0;
    int displayedStep = 0;
    float samplesPerBeat = 0.0f;
    float beatsPerSample = 0.0f;
    int playState = 0;
    int keyNote = 48;
    int keyVelocity = 100;
    float appliedSwing = 0.0f;
    int samplesToNext = kNoStep;
    bool sustainDown = false;
    bool gateOpen = false;
    int lastSounding = -1;
    bool notesEmitted = false;
    int transpose = 0;
    uint8_t legato = 0;
    std::atomic<bool> connectPending{true};
    bool resetPending = false;
    bool patternLoaded = false;
    bool restartRequested = false;
    bool appliedRecord = false;
    bool appliedPlay = false;
    // Set by all notes off (CC120/CC123): the play and record switches do not start the sequence
    // again until a key goes down or a switch is turned on anew.
    bool heldByAllNotesOff = false;
    int appliedSyncMode = 0;
    bool eraseKeyHeld = false;
    int baseNote = 48;
    int baseVelocity = 100;
    float recordedVelocity = 1.0f;
    int liveRecordStep = 0;
    float modWheelValue = 0.5f;
    int modWheelStepsLeft = 0;
    int modWheelLastStep = -1;
    bool modWheelFirstCapture = true;
    bool loading = false;
    int lastNoteOffset = 0;

    // Payloads sent to the control target live here for the call.
    float targetPayload[2] = {0.0f, 0.0f};
    uint8_t legatoPayload = 0;
    int32_t displayedAnswer = -1;

    MidiEventRecord noteOnTemplate;
    MidiEventRecord noteOffTemplate;
    MidiEventRecord allNotesOffTemplate;

    char folder[kTextCapacity] = {};
    char subfolder[kTextCapacity] = {};
    // Without a patch the sequencer reads its patterns through a cache of its own.
    std::unique_ptr<content> ownCache;
    content& patternCache();
    // The thread that last processed; selections made on it are loaded at the next idle.
    std::atomic<std::thread::id> processingThread{};
    std::atomic<bool> presetLoadPending{false};
};

} // namespace Vantor::Q6Z
