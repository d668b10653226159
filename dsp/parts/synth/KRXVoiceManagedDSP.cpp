#include "dsp/parts/synth/KRXVoiceManagedDSP.h"

#include "dsp/parts/synth/Declick.h"

#include <algorithm>
#include <cstring>

namespace Vantor::Q6Z {

KRXVoiceManagedDSP::KRXVoiceManagedDSP(xrDSP_Parent* parent_, xrStreamInfo* stream_) noexcept
    : Q6KRXVoiceManagedInterface(parent_, stream_) {}

KRXVoiceManagedDSP::~KRXVoiceManagedDSP() = default;

void KRXVoiceManagedDSP::notifyCost(int event, int32_t cost) noexcept {
    if (observer != nullptr)
        observer->notify(this, event, 0, &cost, sizeof cost, 0.0f);
}

Q6Voice* KRXVoiceManagedDSP::startVoice(int cost) noexcept {
    // Mute group 0; a voice stolen by a limit leaves its last output pair in the declick.
    Q6Voice* voice = allocateVoice(0, declick);
    if (voice == nullptr)
        return nullptr;
    voice->voiceNumber = nextVoiceNumber();
    voice->gain = 1.0f;
    voice->cost = cost;
    voice->lastOutputLeft = 0.0f;
    voice->lastOutputRight = 0.0f;
    notifyCost(kVoiceCostTaken, cost);
    return voice;
}

int KRXVoiceManagedDSP::nextVoiceNumber() noexcept {
    lastVoiceNumber = (lastVoiceNumber + 1) % kVoiceNumbers;
    return lastVoiceNumber;
}

void KRXVoiceManagedDSP::queueVoiceEvent(const VoiceRecord* record, bool keepId) noexcept {
    if (record == nullptr || record->voice == nullptr)
        return;
    const int slot = (pendingReadIndex + numPendingRecords) % kRecordCapacity;
    VoiceRecord& stored = voiceRecords[slot];
    stored = *record;
    Q6Voice* voice = record->voice;
    if (keepId) {
        stored.id = voice->eventId;
    } else {
        ++lastRecordId;
        stored.id = lastRecordId;
        voice->eventId = lastRecordId;
    }
    voice->pending = true;
    ++numPendingRecords;
    hasPendingRecords = true;
}

void KRXVoiceManagedDSP::updateVoices() noexcept {
    while (numPendingRecords > 0) {
        VoiceRecord* record = &voiceRecords[pendingReadIndex];
        --numPendingRecords;
        pendingReadIndex = (pendingReadIndex + 1) % kRecordCapacity;
        handleVoiceRecord(record);
    }
    hasPendingRecords = false;
}

void KRXVoiceManagedDSP::handleVoiceRecord(VoiceRecord*) noexcept {}

void KRXVoiceManagedDSP::storeTimedEvent(int slot, int time, const void* event, int size) noexcept {
    TimedEvent& entry = timedEvents[slot];
    entry.time = time;
    std::memset(entry.bytes, 0, sizeof entry.bytes);
    // At most the record's 20 common bytes fit the slot, whatever size the caller names.
    const auto bytes = static_cast<std::size_t>(std::clamp(size, 0, static_cast<int>(sizeof entry.bytes)));
    if (event != nullptr)
        std::memcpy(entry.bytes, event, bytes);
}

void KRXVoiceManagedDSP::queueMidiEvent(int time, const void* event, int size) noexcept {
    if (numTimedEvents >= kTimedCapacity)
        return;
    storeTimedEvent((timedReadIndex + numTimedEvents) % kTimedCapacity, time, event, size);
    ++numTimedEvents;
}

void KRXVoiceManagedDSP::queueMidiEventSorted(int time, const void* event, int size) noexcept {
    if (numTimedEvents >= kTimedCapacity)
        return;
    int position = 0;
    while (position < numTimedEvents && timedEvents[(timedReadIndex + position) % kTimedCapacity].time <= time)
        ++position;
    for (int i = numTimedEvents; i > position; --i)
        timedEvents[(timedReadIndex + i) % kTimedCapacity] = timedEvents[(timedReadIndex + i - 1) % kTimedCapacity];
    storeTimedEvent((timedReadIndex + position) % kTimedCapacity, time, event, size);
    ++numTimedEvents;
}

bool KRXVoiceManagedDSP::deferToItsSample(const LibraryEvent& decoded, const void* event) noexcept {
    const int due = decoded.dueOffset();
    if (due <= 0 || inTimedEvent)
        return false;
    queueMidiEventSorted(due, event, MidiEventRecord::kCommonSize);
    return true;
}

int KRXVoiceManagedDSP::nextTimedEventTime() const noexcept {
    return numTimedEvents > 0 ? timedEvents[timedReadIndex].time : kNoTimedEvent;
}

void KRXVoiceManagedDSP::dispatchNextTimedEvent() noexcept {
    if (numTimedEvents == 0)
        return;
    // The record is copied out of the ring and the ring advanced before processEvent runs, so
    // processEvent may queue further events: a sorted insert would otherwise shift the entries
    // under the record being handled, and a full ring would refuse an event that fits once this
    // one is gone.
    MidiEventRecord record =
        MidiEventRecord::fromBytes(timedEvents[timedReadIndex].bytes, MidiEventRecord::kCommonSize);
    record.sampleOffset = 0;
    timedReadIndex = (timedReadIndex + 1) % kTimedCapacity;
    --numTimedEvents;
    inTimedEvent = true;
    processEvent(&record);
    inTimedEvent = false;
}

void KRXVoiceManagedDSP::shiftTimedEvents(int frames) noexcept {
    for (int i = 0; i < numTimedEvents; ++i)
        timedEvents[(timedReadIndex + i) % kTimedCapacity].time -= frames;
}

bool KRXVoiceManagedDSP::hasPendingEvent(int time, int note) const noexcept {
    for (int i = 0; i < numTimedEvents; ++i) {
        const TimedEvent& entry = timedEvents[(timedReadIndex + i) % kTimedCapacity];
        if (entry.bytes[0] == 0x20 && entry.bytes[1] == note && entry.time <= time)
            return true;
    }
    return false;
}

void KRXVoiceManagedDSP::addDeclick(float* left, float* right, int frames, float decay) noexcept {
    addDeclickOffsets(declick, left, right, frames, decay);
}

Q6Voice* KRXVoiceManagedDSP::findQuietestVoice(float* level) const noexcept {
    Q6Voice* quietest = nullptr;
    float lowest = kNoVoiceGain;
    // The list runs newest first: a strict comparison keeps the newer voice on ties.
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
        if (voice->gain < lowest) {
            lowest = voice->gain;
            quietest = voice;
        }
    if (level != nullptr)
        *level = lowest;
    return quietest;
}

Q6Voice* KRXVoiceManagedDSP::findVoiceByNumber(int number) const noexcept {
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
        if (voice->voiceNumber == number)
            return voice;
    return nullptr;
}

void KRXVoiceManagedDSP::stopVoiceImmediately(Q6Voice* voice, float* declickPair) noexcept {
    if (voice == nullptr)
        return;
    const int32_t cost = voice->cost;
    Q6VoiceUser::stopVoice(voice, declickPair);
    if (cost != 0)
        notifyCost(kVoiceCostReturned, cost);
}

void KRXVoiceManagedDSP::stopVoiceForSteal(Q6Voice* voice, float* declickPair) noexcept {
    KRXVoiceManagedDSP::stopVoiceImmediately(voice, declickPair);
}

void KRXVoiceManagedDSP::stealVoice(int mode, bool force) noexcept {
    float lowest = kNoVoiceGain;
    Q6Voice* victim = findQuietestVoice(&lowest);
    if (victim == nullptr)
        return;
    static constexpr float kThresholds[] = {0.01f, 0.1f, 0.5f};
    if (mode >= 0 && mode <= 2 && lowest > kThresholds[mode])
        return;
    if (force || victim->pending)
        stopVoiceImmediately(victim, declick);
    else
        stopVoiceForSteal(victim, declick);
}

void KRXVoiceManagedDSP::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // Outputs nobody has written yet are cleared first (the processor base's step for that flag):
    // instruments add into them, and would add into whatever the buffers held.
    Q6KRXVoiceManagedInterface::process(inputs, outputs, frames, status, offset);
    // The song position moves with each piece so the instrument sees where the piece starts.
    // At the end the stream is left as found instead of advanced by the block: it is the
    // patch's stream, shared by every part, and its host advances it once per block; each
    // instrument advancing it too would run the song position ahead once per instrument.
    const double songPosition = stream != nullptr ? stream->songPosition : 0.0;
    int next = nextTimedEventTime();
    int done = 0;
    for (;;) {
        const int end = std::min(next, frames);
        if (end > done) {
            render(inputs, outputs, end - done, status, offset + done);
            if (stream != nullptr)
                stream->songPosition += static_cast<double>(end - done) * stream->beatsPerSample;
            done = end;
        }
        if (next >= frames)
            break;
        dispatchNextTimedEvent();
        next = nextTimedEventTime();
    }
    if (stream != nullptr)
        stream->songPosition = songPosition;
    shiftTimedEvents(frames);
}

} // namespace Vantor::Q6Z
