// MiniClone's event side: note-on and note-off with the voice modes, legato changes, glide
// sources, the sustain pedal and the controllers, pitch bend and pressure. See MiniClone.h.
#include "dsp/instruments/miniclone/MiniClone.h"

#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::MiniClone {

namespace {

// Tags stored in VoiceRecord::reserved; handleVoiceRecord tells the two kinds of queued record
// apart by them and ignores a record with another value.
constexpr int32_t kMiniRecordStart = 16;
constexpr int32_t kMiniRecordLegato = 1001;
// At 48 kHz the kill time is 72 samples and the steal time 2400.
constexpr float kMiniKillSeconds = 0.0015f;
constexpr float kMiniStealSeconds = 0.05f;
// The 0 entry has to come first: startNote puts the key on the note stack only for a detune of
// exactly 0, and noteOn stops at the first voice that fails.
constexpr float kMiniUnisonDetunes[3] = {0.0f, 0.24f, -0.24f};

// Payload copied as raw bytes into VoiceRecord::data, so it must stay trivially copyable. A start
// record leaves `restart` at 0; a legato record leaves the glide fields and `detune` at 0.
struct MiniRecordData {
    MidiEventRecord event;
    float glideFrequency;
    float glidePitch;
    float detune;
    int32_t delay;
    uint8_t restart;
};
static_assert(sizeof(MiniRecordData) <= sizeof(KRXVoiceManagedDSP::VoiceRecord::data));

} // namespace

std::size_t MiniClone::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(Voice);
}

// The integer goes out holding the voice cost and is read back after the call; only a value of 1
// grants the voice. Without an observer no voice is granted.
bool MiniClone::voiceGranted() noexcept {
    if (observer == nullptr)
        return false;
    int32_t answer = kVoiceCost;
    observer->notify(this, 4, 0, &answer, sizeof answer, static_cast<float>(kVoiceCost));
    return answer == 1;
}

// Builds the voice's state and marks it as held. State 4 means the key is down, 2 that the pedal
// holds it, 1 releasing and 0 killed, so tests for `state >= 2` find the voices that have not been
// let go.
void MiniClone::startVoiceState(Q6Voice* voice, const MidiEventRecord& record, float glideFrequency, float glidePitch,
                                float detune, int delay) noexcept {
    Voice* state = startState<Voice>(voice);
    state->start(settings, record, glideFrequency, glidePitch, detune);
    state->startDelay = delay;
    voice->note = record.data1 & 0x7F;
    voice->state = 4;
    voice->pending = false;
    voice->level = voice->gain = 1.0f;
}

// Moves a sounding voice to another key without starting a new one, for a new key as well as for a
// return to a key still held.
void MiniClone::legatoChange(Q6Voice* voice, const MidiEventRecord& record, int offset, bool returning) noexcept {
    // A voice still held (or sustained) keeps its envelopes unless "Retrigger"; a releasing one,
    // or one whose note-off is already waiting, restarts them. A return to a held key on a
    // release never restarts them.
    const bool held = voice->state >= 2 && !hasPendingEvent(offset, voice->note);
    const bool restart = !returning && (!held || retrigger);
    voice->level = 1000.0f;
    Voice* state = voiceState<Voice>(voice);
    // Inside a timed event, or when the queue has no room, the change is applied at once with
    // delay 0. Otherwise it is queued with offset + 1, so even a change at offset 0 carries a
    // nonzero delay.
    if (inTimedEvent || !canQueueVoiceEvent()) {
        state->changeNote(settings, record, 0, restart, voice->state);
    } else {
        VoiceRecord pending;
        pending.voice = voice;
        pending.reserved = kMiniRecordLegato;
        MiniRecordData data{record, 0.0f, 0.0f, 0.0f, offset + 1, static_cast<uint8_t>(restart ? 1 : 0)};
        std::memcpy(pending.data, &data, sizeof data);
        queueVoiceEvent(&pending, true);
    }
    // Set here even when the change is only queued, because noteOff finds voices by this number
    // and must match the new key from now on.
    voice->note = record.data1 & 0x7F;
}

// Either changes the note of a sounding voice or starts a new one. False means that no voice took
// the note, which ends the unison loop in noteOn.
bool MiniClone::startNote(const MidiEventRecord& record, float detune) noexcept {
    // Read before this key is pushed: in mode 1 a later read would count the new key itself as one
    // already held.
    const bool glideApplies = settings.glideMode == 2 || (settings.glideMode == 1 && noteStack.size() > 0);
    // With one voice ("Legato", "Retrigger") a new key while a voice sounds is always a change of
    // that voice's note, gliding or not: a steal and a fresh start would restart the envelopes,
    // which "Legato" must not. With more voices only a gliding note takes over a sounding voice.
    const bool full = voiceLimit > 0 && getNumVoices() >= voiceLimit;
    if (full && (glideApplies || voiceLimit == 1)) {
        // While fewer keys are held than voices, the voice a steal would take when it is still
        // held or sustained; else the last of the list (the oldest). Voices whose start is still
        // queued are passed over.
        Q6Voice* chosen = nullptr;
        if (noteStack.size() < voiceLimit && voiceManager != nullptr)
            if (Q6Voice* victim = voiceManager->findVoiceToSteal(voices, false))
                if (!victim->pending && victim->state >= 2)
                    chosen = victim;
        if (chosen == nullptr)
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
                if (!voice->pending)
                    chosen = voice;
        if (chosen != nullptr) {
            // The key is held like any other, so releasing a later key returns to it.
            if (detune == 0.0f)
                noteStack.push(record);
            legatoChange(chosen, record, record.sampleOffset);
            return true;
        }
    }
    // Both checks come before the push, so a refusal here leaves the note stack as it was.
    if (!poolFits<Voice>(*this) || !voiceGranted())
        return false;
    // Unison voices share one held note: only the first of them enters the note stack.
    if (detune == 0.0f && !noteStack.push(record))
        return false;
    Q6Voice* voice = startVoice(kVoiceCost);
    if (voice == nullptr)
        return false;
    // Without a glide the source pitch is the key's own number, such as 60 for key 60, so there is
    // no distance to cover, and the source frequency is 0.
    const float glideFrequency = glideApplies ? settings.lastFrequency : 0.0f;
    const float glidePitch = glideApplies ? static_cast<float>(settings.lastNote) : static_cast<float>(record.data1);
    if (inTimedEvent) {
        startVoiceState(voice, record, glideFrequency, glidePitch, detune, 0);
        return true;
    }
    VoiceRecord pending;
    pending.voice = voice;
    pending.reserved = kMiniRecordStart;
    const MiniRecordData data{record, glideFrequency, glidePitch, detune, record.sampleOffset, 0};
    std::memcpy(pending.data, &data, sizeof data);
    // Until handleVoiceRecord runs startVoiceState, the voice has no state of this note. The flag
    // keeps the loops over `voices` from touching it before then.
    voice->pending = true;
    queueVoiceEvent(&pending, false);
    return true;
}

// In unison a new key first moves every voice that is still held or sustained; only when there is
// none does it start a fresh set of up to three.
void MiniClone::noteOn(const MidiEventRecord& record) noexcept {
    if (!canQueueVoiceEvent() && !inTimedEvent)
        return;
    if (!unison) {
        startNote(record, 0.0f);
        return;
    }
    bool changed = false;
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        if (voice->pending || voice->state < 2)
            continue;
        // Pushed once, before the first voice changes, because all unison voices stand for a
        // single held key.
        if (!changed)
            noteStack.push(record);
        legatoChange(voice, record, record.sampleOffset);
        changed = true;
    }
    if (changed)
        return;
    for (const float detune : kMiniUnisonDetunes)
        if (!startNote(record, detune))
            break;
}

void MiniClone::handleVoiceRecord(VoiceRecord* record) noexcept {
    if (record == nullptr || record->voice == nullptr)
        return;
    Q6Voice* voice = record->voice;
    // releaseVoice and killVoice overwrite eventId with -1, so the id comparison separates a
    // record meant for the voice's present note from one queued before it was let go.
    if (!holds(voice) || voice->eventId != record->id)
        return;
    MiniRecordData data{};
    std::memcpy(&data, record->data, sizeof data);
    if (record->reserved == kMiniRecordStart) {
        startVoiceState(voice, data.event, data.glideFrequency, data.glidePitch, data.detune, data.delay);
    } else if (record->reserved == kMiniRecordLegato) {
        voice->pending = false;
        voiceState<Voice>(voice)->changeNote(settings, data.event, data.delay, data.restart != 0, voice->state);
        voice->note = data.event.data1 & 0x7F;
    }
}

// The voice stays in the list and sounds on through its release; state 1 still lets a later
// noteOff return it to a held key.
void MiniClone::releaseVoice(Q6Voice* voice) noexcept {
    voice->eventId = -1;
    voice->state = 1;
    voiceState<Voice>(voice)->release();
}

// State 0 takes the voice out of reach of noteOff and of legato changes in unison while it fades
// over `seconds`.
void MiniClone::killVoice(Q6Voice* voice, float seconds) noexcept {
    voice->eventId = -1;
    voice->state = 0;
    voiceState<Voice>(voice)->kill(seconds, settings.sampleRate);
}

// A pending voice has no started state to fade, so it is stopped at once, as is one that is not
// held here. The others fade over kMiniStealSeconds and leave declickPair untouched.
void MiniClone::stopVoiceForSteal(Q6Voice* voice, float* declickPair) noexcept {
    if (voice == nullptr || voice->pending || !holds(voice)) {
        stopVoiceImmediately(voice, declickPair);
        return;
    }
    killVoice(voice, kMiniStealSeconds);
}

// The cost is reported before the base class removes the voice. A voice with zero cost, or one not
// held here, is removed without a report.
void MiniClone::removeVoice(Q6Voice* voice, float* declickPair) noexcept {
    if (voice == nullptr)
        return;
    if (holds(voice) && voice->cost != 0)
        notifyCost(kVoiceCostReturned, voice->cost);
    KRXVoiceManagedDSP::removeVoice(voice, declickPair);
}

void MiniClone::noteOff(const MidiEventRecord& record) noexcept {
    if (!canQueueVoiceEvent() && !inTimedEvent)
        return;
    // The top bit of data1 marks a forced note-off: 0xBC is key 60 with the flag set. It leaves
    // the note stack alone, ignores the pedal and takes only voices in state 2.
    const bool forced = (record.data1 & 0x80) != 0;
    const int note = record.data1 & 0x7F;
    const MidiEventRecord* next = forced ? nullptr : noteStack.remove(note);
    MidiEventRecord nextRecord;
    if (next != nullptr)
        nextRecord = *next; // the stack may change under the loop below
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        if (voice->note != note || voice->pending || (forced ? voice->state != 2 : voice->state < 1))
            continue;
        const Voice* state = voiceState<Voice>(voice);
        if (state->startDelay > 0 || state->legatoDelay > 0)
            continue;
        // The pedal is tested first, so while it is down the voice keeps its note instead of
        // returning to another held key. State 2 marks it for release when the pedal lifts.
        if (!forced && voice->state >= 2 && sustainPedal.isDown()) {
            // Returning to a held key makes sense only when all keys share one voice or one unison
            // set; with more voices the other keys have voices of their own.
            voice->state = 2;
        } else if (next != nullptr && (voiceLimit == 1 || unison)) {
            legatoChange(voice, nextRecord, record.sampleOffset, true);
        } else {
            releaseVoice(voice);
        }
    }
}

void MiniClone::controller(int number, int value) noexcept {
    switch (number) {
    case 1: setParameter(kModWheel, static_cast<float>(value) / 127.0f); break;
    case SustainPedal::kController:
        // Releases only the voices that noteOff left in state 2; those whose key is still down are
        // in state 4 and sound on.
        sustainPedal.take(value, [this] {
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
                if (voice->state == 2 && !voice->pending)
                    releaseVoice(voice);
        });
        break;
    case 120:
        noteStack.clear();
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending)
                killVoice(voice, kMiniKillSeconds);
        break;
    case 121:
        // The bend ratio includes the inverse sample rate, so no bend is inverseRate and not 1.
        settings.bendRatio = settings.inverseRate;
        settings.bendSemitones = 0.0f;
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending)
                voiceState<Voice>(voice)->setPressure(0);
        // Sent through the controller path so that the pedal's callback can release the voices it
        // was holding.
        controller(64, 0);
        break;
    case 123:
        // Keys are removed one by one instead of clearing the stack, so a note still waiting for
        // its start sample keeps both its voice and its stack entry.
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
            if (voice->pending || voiceState<Voice>(voice)->startDelay > 0)
                continue;
            noteStack.removeNote(voice->note);
            killVoice(voice, kMiniKillSeconds);
        }
        break;
    default: break;
    }
}

bool MiniClone::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent decoded = LibraryEvent::decode(event);
    const MidiEventRecord& record = decoded.record;
    // Must come before the switch: a deferred event is reported as taken and must not also act
    // now.
    if (deferToItsSample(decoded, event))
        return true;
    switch (decoded.kind) {
    case LibraryEvent::NoteOn:
        // A MIDI note-on is taken as the library's own; it carries the same note and velocity.
        noteOn(record);
        return true;
    case LibraryEvent::NoteOff: noteOff(record); return true;
    case LibraryEvent::PitchBend: {
        const float bend = record.bendAmount();
        // data1 is the upward range and data2 the downward one, in semitones. With a bend of 0.5,
        // data1 of 2 and no fine part the result is 1 semitone, a ratio of about 1.0595 times
        // inverseRate.
        const float range = static_cast<float>(bend > 0.0f ? record.data1 : record.data2);
        settings.bendSemitones = bend * range + record.fine;
        settings.bendRatio = std::exp2(settings.bendSemitones / 12.0f) * settings.inverseRate;
        return true;
    }
    case LibraryEvent::Controller: controller(record.data1, record.data2); return true;
    case LibraryEvent::ChannelPressure:
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending)
                voiceState<Voice>(voice)->setPressure(record.data1);
        return true;
    case LibraryEvent::KeyPressure:
        // A key number of 0 addresses every started voice, not just key 0.
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending && (record.data1 == 0 || voice->note == record.data1))
                voiceState<Voice>(voice)->setPressure(record.data2);
        return true;
    default: return false;
    }
}

} // namespace Vantor::Q6Z::MiniClone
