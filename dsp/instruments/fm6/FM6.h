#pragma once
// Vantor::Q6Z::FM6::FM6: the library's four-operator FM synthesizer (factory name "FM6"):
// its 702-row parameter table, the row work of setParameter, the properties (state-load
// bracket 'opbs'/'opas', slot meters 'im00'/'om00'), the voice limit of the voice modes and the
// voice cost it asks the owner for.
//
// Threading: setParameter, setProperty and idle run on the host's control or main thread; render
// runs on the audio thread. A state load ('opbs' … 'opas') raises `loadingState`, under which
// the audio thread touches no voice or setting and only fades its last output; the two
// properties wait (spinning) until no render is in progress, and are refused when called from
// inside a render (they would wait for themselves). `renderInProgress` and `loadingState` are
// sequentially consistent, so either the render sees the load or the load waits for the render.
// The whole of process (the base's timed events and pieces around render) and processEvent (the
// audio thread's, between blocks) count as audio work in the same way; processEvent
// drops what arrives during a load, which re-prepares the voices anyway.
// The effects and the attack sample are replaced only in idle (Fm6Effect, Fm6AttackSample.cpp).
// (Not at once from a setParameter on the constructing thread: that thread may be the one that
// renders, which never allocates.)
// getParameterInfo runs on any thread (display code): the table's rows are constant, and the
// rows whose description follows a setting (LFO speeds 78 and 83, sample decay 220, the effect
// mirror rows) are chosen through atomic pointers to entries that are never rewritten. The
// records that setParameter leaves for idle (the sample asked for) are atomics.

#include "dsp/parts/common/ShownParameterRow.h"
#include "dsp/instruments/fm6/Fm6Effect.h"
#include "dsp/instruments/fm6/Fm6ModulationRecords.h"
#include "dsp/instruments/fm6/Fm6ParameterTable.h"
#include "dsp/instruments/fm6/Fm6Rows.h"
#include "dsp/instruments/fm6/Fm6Voice.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/midi/NoteStack.h"
#include "dsp/parts/midi/SustainPedal.h"
#include "dsp/parts/synth/KRXVoiceManagedDSP.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace Vantor::Q6Z {
class Sample;
class content;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::FM6 {

class FM6 : public KRXVoiceManagedDSP {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    static constexpr int kSlots = 32;
    static constexpr int kControlPeriod = 64;
    static constexpr int kPolyVoices = 64;
    static constexpr int kEffectSlots = 5; // inserts of buses 1 to 3, then the two global effects

    FM6(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~FM6() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    // Main thread: loads the attack sample and swaps the effects chosen since the last idle,
    // and clears the slots switched off since then.
    void idle() override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    // Any thread: the row as displayed now (see the threading note above).
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    // Each row's default as displayed now (a mirror row's is its effect's).
    void loadDefaults() noexcept override;
    // A mirror row beyond its slot effect's parameter count is hidden.
    bool isParameterHidden(int64_t index) const noexcept;
    const Fm6Effect& getEffectSlot(int slot) const noexcept { return effectSlots[slot]; }
    // The loaded attack sample (null for none) and the option it was loaded for.
    const Sample* getAttackSample() const noexcept { return attackSample.load(); }
    int getLoadedSample() const noexcept { return loadedSample; }
    // The base's block loop (timed events, pieces) inside the bracket a state load waits for.
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    void render(float** inputs, float** outputs, int frames, uint64_t* status,
                int offset) noexcept ZORV_NONBLOCKING override;
    // Notes, bend, controllers and pressures; answers whether the kind is one the synth takes.
    bool processEvent(const void* event) override;
    void handleVoiceRecord(VoiceRecord* record) noexcept override;
    void stopVoiceImmediately(Q6Voice* voice, float* declickPair) noexcept override;
    void stopVoiceForSteal(Q6Voice* voice, float* declickPair) noexcept override;
    // The pool takes the voice back for another user: its state is freed and its cost returned.
    void removeVoice(Q6Voice* voice, float* declickPair) noexcept override;

    int getVoiceLimit() const noexcept { return voiceLimit; }
    bool isRetrigger() const noexcept { return retrigger; }
    bool isLoadingState() const noexcept { return loadingState.load(); }
    int getVoiceCost() const noexcept { return voiceCost; }
    float getTimeStretch() const noexcept { return timeStretch; }
    int getParameterChanges() const noexcept { return parameterChanges; }
    const Fm6ModSlot& getSlot(int slot) const noexcept { return modSlots[slot]; }
    const Fm6NoteCounter& getNoteCounter(int counter) const noexcept { return noteCounters[counter]; }
    // Row `row` (0..221) after the synth's last global modulation pass.
    float getGlobalModulated(int row) const noexcept { return globalMod.modulated(row, values[row]); }
    int getFilterType(int filter) const noexcept { return filter == 0 ? filterType1 : filterType2; }

private:
    friend class Fm6Effect;
    static constexpr int kBusSamples = kControlPeriod;
    // Room for a full set of voices and as many again fading out after a steal or a stop.
    static constexpr int kVoiceSlots = 2 * kPolyVoices;

    void noteOn(const MidiEventRecord& record) noexcept;
    void noteOff(int note, bool pedalReleased) noexcept;
    void controller(int number, int value) noexcept;
    void startVoiceAt(Q6Voice* voice, const MidiEventRecord& record) noexcept;
    // A sounding voice takes `record`'s note `offset` samples on: gliding with its envelopes
    // running on, or started again (see FM6Voices.cpp).
    void legatoChange(Q6Voice* voice, const MidiEventRecord& record, int offset) noexcept;
    void changeNote(Q6Voice* voice, const MidiEventRecord& record, bool restart) noexcept;
    // The pitch factor and the operators' increment targets from the voice's rows.
    void setOperatorIncrements(Fm6Voice& v) noexcept;
    void controlPass(Fm6Voice& v, bool noteStart) noexcept;
    // The voice's sources that do not depend on its modulators (controllers, note, velocity).
    void fillNoteSources(Fm6Voice& v) const noexcept;
    void refreshLfo(Fm6Lfo& lfo, int index, const Fm6ModBuffer& mod) const noexcept;
    // The synth's pass over the newest voice's sources (global LFOs and ramps, meters).
    void globalControlPass() noexcept;
    void setUpEnvelopes(Fm6Voice& v) noexcept;
    void setUpGlide(Fm6Voice& v, bool legato) noexcept;
    void releaseVoice(Q6Voice* voice) noexcept;
    // Renders `frames` samples of the voice into the bus buffers from `at`; false once it ended.
    bool renderVoice(Q6Voice* voice, int at, int frames) noexcept;
    void renderPiece(Fm6Voice& v, int at, int count, bool filtering) noexcept;
    void mixBuses(float** outputs, int offset, int frames) noexcept;
    Fm6Voice* stateOf(Q6Voice* voice) noexcept;
    float sampleRate() const noexcept;
    float rowValue(int row) const noexcept;
    // Row `row` for voice `v`: modulated (0..221), else the stored value, clamped to 0..1.
    float voiceRow(const Fm6Voice& v, int row) const noexcept;

    void applyRow(int index, float value) noexcept;
    void applySlotRow(int index, float value) noexcept;
    void applyEffectRow(int index, float value) noexcept;
    // Runs the bus inserts and the global effects over one piece; true when one of them sounded.
    bool runEffects(int frames, bool inputSilent) noexcept;
    void applyLfoSync(int syncRow, float value) noexcept;
    void applySampleLooped(float value) noexcept;
    void applyPolyphony(float value) noexcept;
    void updateVoiceCost() noexcept;
    // The attack-sample list and the chosen sample (main or constructing thread).
    void fillAttackList();
    void loadAttackSample() noexcept;
    void startSampleLayer(Fm6Voice& v, int note, float velocity) noexcept;
    // Stops the voice's sample layer and hands the voice state back.
    static void freeVoiceState(Fm6Voice& v) noexcept;
    void notifyRowChanged(int index) noexcept;
    void waitWhileRendering() const noexcept;
    // Brackets audio-thread work (render, processEvent; they nest) that a state load waits for.
    void enterAudioWork() noexcept;
    void leaveAudioWork() noexcept;
    bool handleEvent(const void* event) noexcept;
    bool calledFromRender() const noexcept;
    int optionIndex(int index, float value) const noexcept;

    float meters[kSlots][2] = {};
    Fm6ModSlot modSlots[kSlots];
    std::thread::id mainThread;
    std::atomic<int32_t> requestedSample{0};
    // The forms rows 78, 83 and 220 show now (entries of parameterTable).
    ShownParameterRow lfoSpeedShown[2];
    ShownParameterRow sampleDecayShown;
    int32_t filterType1 = 0;
    int32_t filterType2 = 0;
    NoteStack noteStack;
    bool retrigger = false;
    int64_t controlClock = kControlPeriod;
    Fm6NoteCounter noteCounters[2];
    std::string contentFolder;
    Fm6ParameterTable parameterTable;
    std::atomic<bool> resetPending{false};
    bool olderThan2 = false;
    bool olderThan3 = false;
    int32_t voiceLimit = 64;
    int32_t voiceCost = 8;
    float timeStretch = 1.0f;
    int32_t parameterChanges = 0;
    SustainPedal sustainPedal;
    std::atomic<bool> loadingState{false};
    std::atomic<int64_t> renderInProgress{0};
    // Audio work in progress (nesting count); the thread doing it (default id otherwise).
    std::atomic<std::thread::id> renderingThread{};
    float lastOutput[2] = {0.0f, 0.0f};
    float outputGain = 6.0f;
    float pitchBendRatio = 1.0f;
    float pitchBendValue = 0.5f;
    float lastNoteFrequency = 0.0f;
    float channelPressure = 0.0f;
    // Mod wheel, expression, breath, controllers 4, 68, 65, 66.
    float controllerValues[7] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bool allSoundOffDone = false;
    Fm6ModBuffer globalMod{};
    Fm6Lfo globalLfos[2];
    Fm6Ramp globalRamps[2];
    float busBuffers[6][kBusSamples] = {};
    Fm6Voice voiceStates[kVoiceSlots];
    Fm6Effect effectSlots[kEffectSlots];
    // The attack sample: swapped by the main thread, read by voices at note start under the count.
    std::atomic<Sample*> attackSample{nullptr};
    std::atomic<int64_t> attackSampleInUse{0};
    int32_t loadedSample = 0;
    content* contentCache = nullptr;
};

} // namespace Vantor::Q6Z::FM6
