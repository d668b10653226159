#pragma once
// Vantor::Q6Z::Q6KrxSynth<N, U>: the base of the library's polyphonic instruments. It sorts the
// events it takes into five time-stamped queues (note, controller, key pressure, channel
// pressure, pitch) and renders its N voices in pieces between event times, so every event acts
// at its exact sample. It allocates voices per note under a polyphony limit (1 = mono, with
// legato and a return to the held note), a repeated-note mode (0 PileUp, 1 Steal, 2 Retrigger)
// and steal by level; handles the sustain pedal and controllers 120, 121 and 123 itself; reports
// voice cost to its observer (4 ask, 5 taken, 6 given back, 7 all dropped); and suspends and
// resumes through the properties 'opbs' and 'opas' (parameters set meanwhile apply at resume).
// Subclasses fill the voice pointers, register a parameter table and supply the pure hooks.
// U > 0 instances hold a unison voice manager (UnisonVoiceManager<N, U>): the template's notes
// then allocate, steal and render groups of up to U real voices from the inner pool `voices`;
// U = 0 holds none and the notes take the real voices directly.
//
// Decisions of this implementation:
// - The held-note stack belongs to the event side: processEvent pushes and removes notes and
//   sends each release, with the note that sounds next, through the note queue. The audio side
//   never touches the stack, so events may come from another thread without a race.
// - Every block ends by retiring finished voices (cost given back, voice freed); updateVoices
//   does the same for owners that call it and clears the controller repeat filter.
// - A note-on the template will not start (another channel, velocity 0) is taken as a release;
//   a cost is reported (event 5) only for a note that is queued, and given back when the note
//   then finds no free voice.
//
// Threading: processEvent is the producer side (one thread at a time); process, setParameter,
// stealVoice and updateVoices run on the audio thread. setProperty('opbs'/'opas') may come from
// a third thread: it sets or clears `suspended` and waits until no process call runs; while
// suspended, process only fades the last output out and touches no voice or queue, so resume
// may prepare the synth. prepare otherwise runs while nothing processes. The observer is told
// from the thread of the call that causes the notice.

#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/midi/NoteStack.h"
#include "dsp/parts/midi/TimeStampedQueue.h"
#include "dsp/parts/synth/Q6KRXVoiceManagedInterface.h"
#include "dsp/parts/synth/Q6KrxSynthVoice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantor::Q6Z {

// The note queue's entry: the note record and, for a release, the held note that sounds next.
struct Q6NoteQueueEntry {
    Q6NoteOn event;
    Q6NoteOn next;
    bool hasNext = false;
};

template <std::size_t N, std::size_t U>
class Q6KrxSynth : public Q6KRXVoiceManagedInterface {
public:
    static constexpr int kSuspendProperty = fourCharCode("opbs");
    static constexpr int kResumeProperty = fourCharCode("opas");
    enum ObserverEvent { kVoiceRequest = 4, kVoiceCostTaken = 5, kVoiceCostReturned = 6, kVoicesDropped = 7 };
    enum RepeatedNoteMode { PileUp = 0, Steal = 1, Retrigger = 2 };
    // Dispatches one block may make; later events wait for the next block. The producer may run
    // on another thread: without a bound, events pushed as fast as they are taken (each due at
    // once) would keep the audio thread in one block. Five full queues fit in it.
    static constexpr int kMaxDispatchesPerBlock = 5 * 128;

    Q6KrxSynth(xrDSP_Parent* parent, xrStreamInfo* stream, int voiceCost) noexcept;
    ~Q6KrxSynth() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    bool processEvent(const void* event) override;
    void setParameter(int64_t index, float value) noexcept override;

    void stealVoice(int mode, bool withDeclick) noexcept override;
    void updateVoices() noexcept override;
    // The template's block start: updateVoices. Instruments with a per-block clock add theirs.
    void beginBlock(int frames) noexcept override;

    // Read by the voices.
    const xrStreamInfo& getStreamCopy() const noexcept { return streamCopy; }
    float parameterValue(int index) const noexcept { return values[index]; }
    // State for owners and tests.
    std::size_t getActiveVoiceCount() const noexcept { return voiceManager->count; }
    Q6KrxSynthVoiceBase* getActiveVoice(std::size_t i) const noexcept {
        return i < voiceManager->count ? voiceManager->voices[i] : nullptr;
    }
    int64_t getPolyphony() const noexcept { return polyphony; }
    // Real voices in use (with unison, every group's voices; else the same as the active count).
    std::size_t getInnerVoiceCount() const noexcept { return voices.count; }
    int getRepeatedNoteMode() const noexcept { return repeatedNoteMode; }
    bool isSuspended() const noexcept { return suspended.load(); }
    bool isDeclickActive() const noexcept { return declickActive; }
    NoteStack& getHeldNotes() noexcept { return heldNotes; }
    void setLegato(bool on) noexcept { legatoOn = on; }
    void setReturnToHeldNote(bool on) noexcept { returnToHeldNote = on; }

protected:
    virtual void onSuspend() {}
    virtual void onResume() {}
    virtual void onRestoreParameters(std::vector<float>&) {}
    virtual void endBlock(float**, int, uint64_t*, int) noexcept {}
    virtual void onParameterChanged(int index, float value) noexcept = 0;
    virtual bool renderVoices(float** inputs, float** outputs, int frames, int offset) noexcept;
    virtual void allocateVoice(const Q6NoteOn& event) noexcept;
    // `next`: the held note that sounds after this release, or null.
    virtual void releaseNote(const Q6NoteOn& event, const Q6NoteOn* next) noexcept;
    virtual bool isSustainOn() const noexcept { return sustainPedal; }
    virtual void setSustain(bool on) noexcept;
    virtual void onController(const Q6MIDICC& event) noexcept = 0;
    virtual void onAllSoundOff() noexcept {}
    virtual void onAllNotesOff() noexcept {}
    virtual void onResetControllers() noexcept {}
    virtual void onKeyPressure(const Q6KeyPressure&) noexcept {}
    virtual void onAftertouch(const Q6Aftertouch&) noexcept {}
    virtual void onPitchBend(const Q6Pitch& event) noexcept = 0;
    virtual void onTempoChanged() noexcept {}

    // The sounding voice with the lowest level (ties: the lowest serial), among those whose key
    // is up when `keysUpOnly`; null when none.
    Q6KrxSynthVoiceBase* findStealCandidate(bool keysUpOnly) const noexcept;
    // Stops every voice (group) not yet released at once, without a fade: controllers 120 and
    // 123, and instruments whose held keys stop when their arpeggiator takes over.
    void killUnreleasedVoices() noexcept;
    // Sets the polyphony to `limit` (at least 1) and, while more voices (groups) are active than
    // that, gives the quietest sounding voice whose key is up a fast stop (ties: the oldest), once
    // per voice past the limit; voices whose key is held keep sounding, and voices already
    // stopping still count as active until they retire. For a "Polyphony" row lowered while
    // voices play.
    void stopVoicesBeyondPolyphony(int64_t limit) noexcept;
    void retireVoices() noexcept;
    void notifyObserver(int event, int64_t index, int32_t data) noexcept;
    // Notes the instrument plays itself (its arpeggiator or step sequencer, through its MIDI
    // processor handler): a queue of its own, made by enableGeneratedNotes in the constructor,
    // whose notes start and release voices at their offsets. queueGeneratedNoteOn asks the
    // observer for a voice (only while the queue has room, so no cost is taken for a note it
    // would drop) and answers whether the note was queued; a note-off is always queued.
    void enableGeneratedNotes();
    bool queueGeneratedNoteOn(int note, int velocity, int offset) noexcept;
    void queueGeneratedNoteOff(int note, int offset) noexcept;

    int32_t voiceCost;
    VoiceManager<N> voices;
    std::unique_ptr<Q6KrxVoiceManagerBase> unisonManager;
    VoiceManager<N>* voiceManager;
    // The owner's stream, copied at the start of every block (and at prepare).
    xrStreamInfo streamCopy;
    std::atomic<bool> parametersDeferred{false};
    std::atomic<bool> suspended{false};
    std::atomic<int64_t> activeProcessCalls{0};
    std::vector<float> parameterSnapshot;
    float lastBlockOutput[2] = {0.0f, 0.0f};
    int64_t polyphony = 1;
    bool returnToHeldNote = true;
    bool legatoOn = true;
    int32_t voiceSerial = 0;
    int32_t eventSerial = 0; // event side
    int64_t noteOnPosition = -1;
    int64_t samplesSinceNoteOn = -1;
    int64_t blockPosition = 0;
    bool noteOnInPiece = false;
    bool stoleVoice = false;
    bool declickActive = false;
    float declickDecay = 0.9f;
    float declick[2] = {0.0f, 0.0f};
    NoteStack heldNotes; // event side
    int32_t repeatedNoteMode = PileUp;
    std::vector<QueueInterface*> queues;
    std::unique_ptr<TimeStampedQueue<Q6NoteQueueEntry>> noteQueue;
    std::unique_ptr<TimeStampedQueue<Q6MIDICC>> controllerQueue;
    std::unique_ptr<TimeStampedQueue<Q6KeyPressure>> keyPressureQueue;
    std::unique_ptr<TimeStampedQueue<Q6Aftertouch>> aftertouchQueue;
    std::unique_ptr<TimeStampedQueue<Q6Pitch>> pitchQueue;
    std::unique_ptr<TimeStampedQueue<Q6NoteOn>> generatedNotes;
    bool sustainPedal = false;

private:
    static constexpr int32_t kNoController = -1;

    void pushGeneratedNote(int note, int velocity, int offset) noexcept;
    static void playGeneratedNote(void* self, const Q6NoteOn& note) noexcept;

    void reuseVoice(Q6KrxSynthVoiceBase* voice, const Q6NoteOn& event, bool asLegato) noexcept;
    void stopVoiceFast(Q6KrxSynthVoiceBase* voice) noexcept;
    void handleController(const Q6MIDICC& event) noexcept;
    void fadeWhileSuspended(float** outputs, int frames, uint64_t* status, int offset) noexcept;
    void renderBlock(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    bool takeNoteOn(MidiEventRecord& record, int time);
    bool takeRelease(const MidiEventRecord& record, int time);
    void takeEventSideReset() noexcept;
    static void waitForProcessCalls(const std::atomic<int64_t>& calls) noexcept;

    static void noteHandler(void* self, const Q6NoteQueueEntry& entry) noexcept;
    static void controllerHandler(void* self, const Q6MIDICC& event) noexcept;
    static void keyPressureHandler(void* self, const Q6KeyPressure& event) noexcept;
    static void aftertouchHandler(void* self, const Q6Aftertouch& event) noexcept;
    static void pitchHandler(void* self, const Q6Pitch& event) noexcept;

    // The controller repeat filter: number << 8 | value of the last queued controller event
    // (kNoController: none). Written by the event side, cleared by updateVoices.
    std::atomic<int32_t> lastController{kNoController};
    // Set by prepare: the event side clears its note stack and serial before its next event.
    std::atomic<bool> eventSideReset{false};
};

extern template class Q6KrxSynth<64, 0>;

} // namespace Vantor::Q6Z
