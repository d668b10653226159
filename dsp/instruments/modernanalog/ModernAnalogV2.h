#pragma once
// Vantor::Q6Z::ModernAnalog::ModernAnalogV2 ("ModernAnalogV2"): the library's modern analogue/hybrid
// polysynth. This class is its frame: the 578-row parameter table (an instance-owned copy of the
// prototype, so the rows whose type follows the state answer per instance), the parameter
// application into ModernAnalogSettings and the modulator blocks (ModernAnalogApply.cpp), the
// stream set-up (96 kHz runs the engine at 48 kHz, 88.2 and 176.4 kHz at 44.1 kHz), the
// properties (content folder, step-modulator banks and user shape files, step-sequencer inputs,
// click, voice kill, bulk-update brackets) and the step-modulator shape files.
//
// Decisions of this implementation:
// - Shape files are read on the main thread: a preset choice (or a bank change) records the
//   request and `idle` reads the file and applies its rows. A bank name or shape name that holds
//   "/", "\", ".." or a control character is refused, and nothing is read without a content
//   folder; without a bank name the shapes are those of the LFO folder itself. Shape lines set
//   only the modulator's 36 loop and step rows (numbers 0..35).
// - Properties 580/581 ask `idle` to write the modulator's current loop and step rows as the
//   user shape "User A".."User H" (u 0..7) as "LFO/<bank>/User <letter>.lfo" under the folder
//   named for writing (a content folder comes from a document and is never written into),
//   through a temporary file renamed over the old one.
// - A content folder of 1024 bytes or more is refused, and so is a bank name of 128 or more.
// - The voices' state (ModernAnalogV2Voice, tens of kilobytes each with the models' and the
//   comb's delay lines) lives in an array this instrument allocates when it is built, one entry
//   per voice of the pool, indexed by the pool voice's index; the pool's voice record keeps note,
//   state, level and the last output pair.
// - A "First Note" LFO or step modulator that finds no running voice to copy (notes held, but
//   none sounding) starts fresh, as for the first note.
// - The glided pitches become the instrument's last pitches after each block for the voice that
//   starts a "Seq-Legato" group (glide role 2) while it is the current voice.
// - A block longer than the length given to prepare is rendered in slices of that length, so the
//   per-block arrays and the resampler buffers are never overrun. The click is written only when
//   a third output exists.
// - Declick tails are indexed by the pool voice's index; indices above 13 get no tail.
// - The display answers 1106..1174 are made on the audio thread at each display tick, against
//   the rows as they are then, so the editor's thread reads no row or setting; the scope traces
//   go to the editor through a triple buffer (see ScopeTrace), written only while something
//   reads them (a scope query within the last second of audio).
//
// Threading: setParameter, processEvent, process and the properties other than the texts run on
// the thread that drives the instrument. idle runs on the main thread; it reads and writes shape
// files and applies a read shape's rows (as a host setting parameters would). The text
// properties 579, 582 and 583 are set on the main thread as well (the patch sets them when it
// loads), so idle reads them without a race; the requests from the driving thread reach idle
// through atomics. 'pSeq' stores a pointer to a peer sequencer that is not owned: the owner
// clears it (setProperty 'pSeq' with null) before that sequencer is destroyed. getParameterInfo
// writes only this instance's table. The display queries (getProperty 1102..1174) may come from
// one editor thread while the audio thread runs: they read only the scope hand-over and atomics
// the audio thread writes (their answers follow the rows as they were at the last display tick,
// about every 30 ms, and voice activity as it was at the end of the last block). Nothing on the
// audio path allocates, locks or throws.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/midi/EventTimeline.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/midi/NoteStack.h"
#include "dsp/parts/midi/SustainPedal.h"
#include "dsp/parts/mod/CurveModulator.h"
#include "dsp/parts/mod/EnvelopeParams.h"
#include "dsp/parts/mod/SyncLfo.h"
#include "dsp/instruments/modernanalog/ModLfo.h"
#include "dsp/instruments/modernanalog/ModernAnalogSettings.h"
#include "dsp/instruments/modernanalog/ModernAnalogTable.h"
#include "dsp/instruments/modernanalog/ModernAnalogVoice.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantor::Q6Z {
class Q6Patch;
class content;
class StepSequencerV2;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::ModernAnalog {

class ModernAnalogV2 : public xrDSP, public Q6VoiceUser {
    friend struct ModernAnalogV2Voice;

public:
    static constexpr int kRowCount = ModernAnalogRows::kCount;
    static constexpr int kResampleBufferSize = 12000;
    static constexpr int kControlPeriod = 32;
    static constexpr int kContentFolderSize = 1024;
    static constexpr int kBankNameSize = 128;

    // A declick tail: the outputs of a voice stopped abruptly, decayed by the audio path.
    struct Tail {
        float left = 0.0f;
        float right = 0.0f;
        float decay = 0.99f;
        bool silent = true;
    };

    ModernAnalogV2(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ModernAnalogV2() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    bool processEvent(const void* event) override;
    void idle() override;
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    void stopVoice(Q6Voice* voice, float* declick) noexcept override;
    // Writes the voice's last outputs into `pair` (when given), frees it and unlinks it.
    virtual void stopVoiceWithTail(Q6Voice* voice, float* pair) noexcept;

    // The name of oscillator `oscillator`'s (0, 1) generic parameter `parameter` (0..5) for its
    // current model, or null.
    const char* oscillatorParameterName(int oscillator, int parameter) const noexcept;
    // Reads "<content folder>/LFO/<bank of m>/<name>.lfo" and applies its lines to modulator m
    // (0, 1) as a bulk update; main thread only. False when the name or bank is refused or the
    // file cannot be read (nothing changes then).
    bool loadShapeFile(int modulator, const char* name);
    // Writes modulator m's loop and step rows as user shape u (0..7, "User A".."User H") of its
    // bank; main thread only. False when refused or the file cannot be written.
    bool prepareShapeFile(int modulator, int user);

    const ModernAnalogSettings& getSettings() const noexcept { return settings; }
    const ModLfoSettings& getModSettings(int m) const noexcept { return modSettings[m & 1]; }
    const ModLfo& getGlobalModulator(int m) const noexcept { return globalMod[m & 1]; }
    float getEngineRate() const noexcept { return engineRate; }
    float getHostRate() const noexcept { return hostRate; }
    bool isResampled() const noexcept { return resampled; }
    bool isBankA(int m) const noexcept { return bankA[m & 1]; }
    const char* getBankName(int m) const noexcept { return bankName[m & 1]; }
    const char* getContentFolder() const noexcept { return contentFolder; }
    bool isBulkUpdate() const noexcept { return bulkUpdate; }
    bool isVoiceConfigChanged() const noexcept { return voiceConfigChanged; }
    int32_t getMatrixChangeCount() const noexcept { return matrixChangeCount; }
    bool isMatrixReapplyPending() const noexcept { return matrixReapplyPending.load(); }
    StepSequencerV2* getSequencer() const noexcept { return sequencer; }
    float getSequencerSmoothing(int c) const noexcept { return seqSmoothCoef[c & 1]; }
    const Tail& getTail(int i) const noexcept { return tails[static_cast<std::size_t>(i)]; }
    // Adds a stopped voice's last outputs to tail `index` (0..13; any other index has no tail).
    void feedTail(int index, float left, float right) noexcept;
    // The controllers as the audio path follows them: wheel, aftertouch, expression, soft pedal,
    // pitch bend (targets and smoothed values).
    enum Controller { kWheel, kAftertouch, kExpression, kSoftPedal, kPitchBend, kControllerCount };
    float getControllerTarget(int c) const noexcept { return controllerTarget[c]; }
    float getControllerValue(int c) const noexcept { return controllerValue[c]; }
    float getPitchBendSemitones() const noexcept { return pitchBendSemitones; }
    float getPitchBendFactor() const noexcept { return pitchBendFactor; }
    float getNotePressure(int note) const noexcept {
        return note >= 0 && note < 128 ? polyPressure[static_cast<std::size_t>(note)] : 0.0f;
    }
    float getSustainValue() const noexcept { return sustainValue; }
    bool isSustainDown() const noexcept { return sustainPedal.isDown(); }
    int getTailRingIndex() const noexcept { return tailRingIndex; }
    bool isClickPending() const noexcept { return clickPending; }
    float getClickLevel() const noexcept { return clickLevel; }

    // Modulation class `modClass` (0..9) applied to destination value x with depth d and source s.
    static float applyModulation(int modClass, float x, float d, float s) noexcept;
    // A slot's depth D after its control source of class m with amount e and value w.
    static float scaleDepth(int m, float d, float e, float w) noexcept;
    // The glided value `elapsed` seconds into a glide of `time` seconds by shape (0..5), or
    // linearly.
    static float glideCurve(float elapsed, float time, int shape, bool linear, float from, float to) noexcept;
    // The group switch (0..5) of matrix slot 0..39.
    static int modulationGroupOf(int slot) noexcept {
        return slot < 5 ? 0 : slot < 10 ? 1 : slot < 20 ? 2 : slot < 25 ? 3 : slot < 30 ? 4 : 5;
    }
    // The random start-delay position of unison voice k (draws kept for the later indices).
    float unisonDelayPosition(int k) noexcept;

    // Starts a voice on the event (stealing by the voice limit through a declick tail); null when
    // the pool gives none.
    Q6Voice* startVoice(const MidiEventRecord& event, bool glideFromLast, int unisonIndex, int glideRole,
                        int kind) noexcept;
    void releaseVoice(Q6Voice* voice, bool fast, int velocity) noexcept;
    void glideTo(Q6Voice* voice, const MidiEventRecord& event, bool glide) noexcept;
    // Active voices other than `voice` started with a larger oversampling factor than `factor`.
    int countVoicesAbove(const Q6Voice* voice, int factor) const noexcept;
    // The state of a pool voice, or null for a voice without one.
    ModernAnalogV2Voice* voiceState(const Q6Voice* voice) const noexcept;
    Q6Voice* getDisplayVoice() const noexcept { return displayVoice; }
    Q6Voice* getCurrentVoice() const noexcept { return currentVoice; }
    int32_t getNoteOnCount() const noexcept { return noteOnCount; }
    const float* getLastPitches() const noexcept { return lastPitch; }
    int heldNotes() const noexcept { return noteStack.size(); }
    // Scope: one oscillator sample of a voice (kept only for the display voice).
    void writeScope(const Q6Voice* voice, int oscillator, float sample, float frequency) noexcept;
    void writeDisplay(const ModernAnalogV2Voice& voice) noexcept;
    // Whether the display voice writes the scope traces (something read them within the last
    // second of audio).
    bool scopeWatched() const noexcept { return scopeRead; }

private:
    // The row's effect; `bulk` is the bulk-update state the application runs under.
    void apply(int index, float value, bool bulk) noexcept;
    void processSlice(float** outputs, int outputCount, int frames, uint64_t* status, int offset) noexcept;
    // Ahead of a slice of `frames` host samples: takes up new scope queries and counts the hold.
    void watchScope(int frames) noexcept;
    void renderDirect(float* left, float* right, int frames) noexcept;
    void renderResampled(float* left, float* right, int frames) noexcept;
    void runSharedModulators(int frames) noexcept;
    void addTails(float* left, float* right, int frames) noexcept;
    void smoothSequencerControls(int frames) noexcept;
    bool renderClick(float* out, int frames) noexcept;
    void controllerEvent(int number, int value) noexcept;
    bool noteOn(const MidiEventRecord& event) noexcept;
    bool noteOff(int note, int velocity, bool fast) noexcept;
    void startGroup(const MidiEventRecord& event, bool glide, int count, int kind) noexcept;
    // Smart unison: steals up to `count` voices (penalty A for kind −1 voices, else B for the kind
    // stolen before) and answers how many it took.
    int stealVoices(int count, bool ruleA) noexcept;
    void shareVoices(const MidiEventRecord& event, bool glide, int held, bool ruleA) noexcept;
    void renderVoicesInto(float* left, float* right, int frames) noexcept;
    void updateDisplayVoice() noexcept;
    const void* displayProperty(uint64_t id, int64_t& size) noexcept;
    // The answer of display id 1106..1174 for the slot value the display voice stored.
    float displayAnswer(uint64_t id, float slot) const noexcept;
    const ModernAnalogV2Voice* findOtherVoice(const ModernAnalogV2Voice* voice, bool sameSerial) const noexcept;
    void allocateVoiceStates();
    // Sets a row from within the application: the value is stored (the observer told) and
    // applied under the same bulk-update state.
    void setRow(int index, float value, bool bulk) noexcept {
        if (storeParameter(index, value))
            apply(index, value, bulk);
    }
    void applyAgain(int index, bool bulk) noexcept { setRow(index, values[index], bulk); }
    // apply's parts by row group; the bool ones return false for a row that is not theirs.
    void applyOscillatorRow(int i, float v, bool bulk) noexcept;
    void applyEnvelopeRow(int i, float v) noexcept;
    bool applyMixerRow(int i, float v, bool bulk) noexcept;
    bool applyFilterRow(int i, float v, bool bulk) noexcept;
    bool applyModulationSourceRow(int i, float v, bool bulk) noexcept;
    bool applyExpressionRow(int i, float v) noexcept;
    bool applyVoiceRow(int i, float v, bool bulk) noexcept;
    void applyOscillatorModel(int oscillator, int model, bool bulk) noexcept;
    void applyModulatorRow(int m, int j, float v, bool bulk) noexcept;
    void applyMatrixRow(int matrix, int offset, float v, bool bulk) noexcept;
    int32_t destinationClass(int slot) const noexcept;
    void applyMpe() noexcept;
    void applyGain(int levelRow, float v) noexcept;
    void notifyRow(int row) noexcept;
    int indexOf(int row, float v) const noexcept;
    void requestPreset(int m, float v) noexcept;
    void runPendingFileWork();
    float sequencerCoefficient(float hz) const noexcept;

    mutable std::array<xrParameterEntry, kRowCount> rows;
    ModernAnalogSettings settings;
    NoteStack noteStack;
    EnvelopeParams envelopes[3];
    ModLfoSettings modSettings[2];
    SyncLfo lfos[3];
    CurveModulator randoms[2];
    ModLfo globalMod[2];
    SyncLfoVoice globalLfo[3];
    CurveModulatorVoice globalRandom[2];
    std::vector<float> randomOutput[2];
    std::unique_ptr<float[]> resampleBuffer[2];
    std::array<Tail, 14> tails{};
    float controllerTarget[kControllerCount] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    float controllerValue[kControllerCount] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    bool controllersMoving = false;
    float pitchBendSemitones = 0.0f, pitchBendFactor = 0.0f;
    float breath = 0.0f, controller3 = 0.0f, footController = 0.0f, portamentoValue = 0.0f;
    float sustainValue = 0.0f;
    SustainPedal sustainPedal;
    // Notes 0..127 (a table of 127 would be written past by a pressure for note 127).
    std::array<float, 128> polyPressure{};
    int blockLength = 0;
    double resamplePhase = 0.0;
    int32_t resampleRead = 0, resampleCarried = 1;
    int sharedCountdown = 1;
    int seqCountdown = 32;
    float seqControlValue[2] = {};

    Q6Patch* owningPatch = nullptr;
    // Without a patch the synth reads its shape files through a cache of its own (main thread).
    std::unique_ptr<content> ownCache;
    content& shapeCache();
    bool bulkUpdate = false;
    bool voiceConfigChanged = false;
    float hostRate = 44100.0f;
    float engineRate = 44100.0f;
    bool resampled = false;
    float inverseRate = 1.0f / 44100.0f;
    float logC4OverRate = 0.0f, logC5OverRate = 0.0f, log40PiOverRate = 0.0f;
    float logTwenty = 2.9957323f;
    float smoothingStep = 0.0f;
    float controlScale = 1.0f / 32.0f;
    int displayInterval = 45;
    int controlCountdown = 1;
    float tempo = 120.0f;
    float beatsPerSample = 0.0f;
    char contentFolder[kContentFolderSize] = {};
    char bankName[2][kBankNameSize] = {};
    bool bankA[2] = {false, false};
    StepSequencerV2* sequencer = nullptr;
    int32_t seqControl[2] = {};
    int32_t seqNote = 0, seqVelocity = 0, seqGate = 0;
    bool seqLegato = false;
    float seqSmoothHz[2] = {10000.0f, 10000.0f};
    float seqSmoothCoef[2] = {1.0f, 1.0f};
    bool clickPending = false, clickHigh = false;
    float clickLevel = 0.1f, clickTarget = 0.0f, clickAmplitude = 0.0f, clickPhase = 0.0f;
    float clickPhaseStep = 0.0f;
    int clickCount = 0, clickLength = 0;
    int tailRingIndex = 0;
    int32_t matrixChangeCount = 0;
    std::atomic<bool> matrixReapplyPending{false};
    // Main-thread file work requested from the driving thread: a preset to read per modulator
    // (option index + 1, 0 none; bit 8 the bank-name list) and a user shape to write (u + 1).
    std::atomic<int32_t> presetRequest[2] = {0, 0};
    std::atomic<int32_t> userShapeRequest[2] = {0, 0};
    int32_t answerInt = 0; // the driving thread's answers ("acct", "crVc")

    std::unique_ptr<ModernAnalogV2Voice[]> voiceStates;
    std::size_t voiceStateCount = 0;
    Q6Voice* currentVoice = nullptr;
    Q6Voice* displayVoice = nullptr;
    float lastPitch[3] = {};
    int32_t noteOnCount = 0;
    float unisonRandom[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    double blockPosition = 0.0;
    double blockBeatsPerSample = 0.0;
    float driveCoefficient = 0.0f;
    // The per-sample step of the feedback high-pass's coefficient toward its target (10 Hz).
    float highPassSmoothing = 0.0f;
    // Scope traces of the display voice's two oscillators: three sets of 400 points each per
    // trace, handed over as a triple buffer. The audio thread writes set `writeSet`; at the end of
    // a cycle it swaps it with the set held in `shared` and marks that fresh; a display query
    // that finds it fresh swaps its own `readSet` with it and copies the points into `answer`.
    // Each side owns its set until the next swap, so the writer never writes the set being read,
    // however many cycles it completes during a read.
    // Threading: position, last and writeSet belong to the audio thread; readSet and answer to
    // the thread that asks for 1102/1103; shared is exchanged by both.
    struct ScopeTrace {
        static constexpr int32_t kFresh = 4; // on the set index in `shared`: not yet read
        float position = 0.0f;
        int32_t last = -1;
        int32_t writeSet = 0;
        std::atomic<int32_t> shared{1};
        int32_t readSet = 2;
        float answer[400] = {};
    };
    float scopeSets[3][800] = {};
    ScopeTrace scope[2];
    // Whether something reads the scope: a query of 1102 or 1103 (counted in `scopeQueries` by
    // the asking thread) keeps the traces written for one second of audio after it; the editor
    // asks about every 30 ms while it shows them. Without a reader the display voice writes no
    // trace and renders oscillator 2 only when it is heard, as every other voice does (a reader
    // that comes back finds the last published cycle, and a fresh one a cycle later).
    // Threading: scopeQueries is counted up by the asking thread and read by the audio thread;
    // the rest belongs to the audio thread.
    std::atomic<uint32_t> scopeQueries{0};
    uint32_t scopeQueriesSeen = 0;
    int32_t scopeHold = 0;
    bool scopeRead = false;
    // The display voice's answers to getProperty 1106..1174, made by the audio thread at each
    // display tick, and its step positions (1104, 1105); each value is one atomic, read by the
    // display query on the editor's thread. `displayActive`: voices were active at the end of
    // the last block (the display answers 0 and null otherwise).
    std::atomic<float> display[69] = {};
    std::atomic<int32_t> modStepDisplay[2] = {};
    std::atomic<bool> displayActive{false};
    // The display query's own answers (the editor's thread).
    int32_t displayAnswerInt = 0;
    float displayAnswerFloat = 0.0f;
    // Notes and controllers kept for their sample in the block.
    EventTimeline timeline;
};

} // namespace Vantor::Q6Z::ModernAnalog
