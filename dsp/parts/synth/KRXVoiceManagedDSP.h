#pragma once
// Vantor::Q6Z::KRXVoiceManagedDSP: the base of the library instruments that take their voices
// from the patch's pool (Q6VoiceUser). It adds what those instruments share:
// - a ring of 100 time-stamped events: process renders the block in pieces and hands each event
//   to processEvent at its exact sample (events due in a later block keep their distance);
// - a ring of 64 pending voice records, carried out by updateVoices at the start of a render;
// - voice starts with a rotating voice number (0..63) and cost reports to the observer
//   (event 5 taken, event 6 given back);
// - a level-limited steal and a declick pair that fades out the step a stopped voice leaves.
// Instruments fill render and usually override processEvent, handleVoiceRecord and the soft
// stop (stopVoiceForSteal; stopVoice behaves as it, stopFlaggedVoice as stopVoiceImmediately).
//
// Threading: everything runs on the thread that processes the patch's audio; nothing locks or
// allocates. The rings live inside the object.

#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/synth/Q6KRXVoiceManagedInterface.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include <cstdint>

namespace Vantor::Q6Z {

class KRXVoiceManagedDSP : public Q6KRXVoiceManagedInterface, public Q6VoiceUser {
public:
    static constexpr int kTimedCapacity = 100;
    static constexpr int kRecordCapacity = 64;
    static constexpr int kVoiceNumbers = 64;
    static constexpr int kNoTimedEvent = 99999999;
    static constexpr float kNoVoiceGain = 100000.0f;
    enum ObserverEvent { kVoiceCostTaken = 5, kVoiceCostReturned = 6 };

    // A pending voice start: the instrument's own 72 bytes except the id and the voice.
    struct VoiceRecord {
        int32_t id = 0;
        int32_t reserved = 0;
        Q6Voice* voice = nullptr;
        unsigned char data[56] = {};
    };
    static_assert(sizeof(VoiceRecord) == 72);

    KRXVoiceManagedDSP(xrDSP_Parent* parent, xrStreamInfo* stream) noexcept;
    ~KRXVoiceManagedDSP() override;

    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void stealVoice(int mode, bool force) noexcept override;
    void updateVoices() noexcept override;
    virtual void stopVoiceImmediately(Q6Voice* voice, float* declickPair) noexcept;
    virtual void stopVoiceForSteal(Q6Voice* voice, float* declickPair) noexcept;
    // The instrument's audio for `frames` frames at `offset`.
    virtual void render(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept = 0;
    virtual void handleVoiceRecord(VoiceRecord* record) noexcept;

    void stopVoice(Q6Voice* voice, float* declickPair) noexcept override { stopVoiceForSteal(voice, declickPair); }
    void stopFlaggedVoice(Q6Voice* voice, float* declickPair) noexcept override {
        stopVoiceImmediately(voice, declickPair);
    }

    // A voice from the pool (null when none), numbered and costed; tells the observer (event 5).
    Q6Voice* startVoice(int cost) noexcept;
    int nextVoiceNumber() noexcept;
    bool canQueueVoiceEvent() const noexcept { return numPendingRecords < kRecordCapacity; }
    // Callers test canQueueVoiceEvent first; a record without a voice is ignored.
    void queueVoiceEvent(const VoiceRecord* record, bool keepId) noexcept;
    // Appends (at most the 20 common bytes of) an event for `time`; dropped when 100 wait.
    void queueMidiEvent(int time, const void* event, int size) noexcept;
    // The same, placed after every queued event of the same or an earlier time.
    void queueMidiEventSorted(int time, const void* event, int size) noexcept;
    // Library-kind events (0x10..0x60) with an offset wait in the timed ring for their sample, so
    // a note starts, bends or ends exactly where it was played whatever the block size: answers
    // whether `event` (whose common bytes are `record`) was queued rather than due now.
    bool deferToItsSample(const LibraryEvent& decoded, const void* event) noexcept;
    int nextTimedEventTime() const noexcept;
    void dispatchNextTimedEvent() noexcept;
    void shiftTimedEvents(int frames) noexcept;
    // A queued note-off (first byte 0x20) of `note` at or before `time`.
    bool hasPendingEvent(int time, int note) const noexcept;
    // Adds the declick offsets to the outputs, decaying them by `decay` per frame; offsets below
    // 1e-6 become exactly 0.
    void addDeclick(float* left, float* right, int frames, float decay) noexcept;
    // The voice with the lowest gain below 100000 (ties: the newer); `level` gets that gain.
    Q6Voice* findQuietestVoice(float* level) const noexcept;
    Q6Voice* findVoiceByNumber(int number) const noexcept;

    bool isInTimedEvent() const noexcept { return inTimedEvent; }
    int getTimedEventCount() const noexcept { return numTimedEvents; }
    int getPendingRecordCount() const noexcept { return numPendingRecords; }
    const float* getDeclick() const noexcept { return declick; }
    float* getDeclickPair() noexcept { return declick; }

protected:
    struct TimedEvent {
        int32_t time = 0;
        unsigned char bytes[MidiEventRecord::kCommonSize] = {};
    };

    void notifyCost(int event, int32_t cost) noexcept;
    void storeTimedEvent(int slot, int time, const void* event, int size) noexcept;

    float declick[2] = {0.0f, 0.0f};
    float declickDecay = 0.9f;
    // Set to 1 and read by nothing here; kept for instruments that use it as a version mark.
    int32_t instrumentMark = 1;
    VoiceRecord voiceRecords[kRecordCapacity];
    int32_t numPendingRecords = 0;
    int32_t pendingReadIndex = 0;
    bool inTimedEvent = false;
    int32_t lastRecordId = 0;
    bool hasPendingRecords = false;
    int32_t lastVoiceNumber = -1;
    TimedEvent timedEvents[kTimedCapacity];
    int32_t numTimedEvents = 0;
    int32_t timedReadIndex = 0;
};

} // namespace Vantor::Q6Z
