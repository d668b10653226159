/*
 * Events pass through two stages: processEvent turns records into entries of the time-stamped
 * queues, and renderBlock, called by process, dispatches those entries between the pieces it
 * renders. Note entries end in allocateVoice or releaseNote, which work on the active list behind
 * voiceManager. The flags held, sustained, released and stopped of a voice decide what may still
 * happen to it, and retireVoices takes stopped voices off the list and returns their cost. Suspend
 * and resume depend on the order in which setProperty and process use the shared atomics suspended
 * and activeProcessCalls.
 */
#pragma once
// The member definitions of Q6KrxSynth<N, U>: included by the file that instantiates a size
// (Q6KrxSynth.cpp for <64, 0>; instruments with other sizes include it for theirs).
//
// Threading: see Q6KrxSynth.h.

#include "dsp/parts/common/UnisonVoiceManager.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/midi/SustainPedal.h"
#include "dsp/parts/synth/Declick.h"
#include "dsp/parts/synth/Q6KrxSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Vantor::Q6Z {

template <std::size_t N, std::size_t U>
Q6KrxSynth<N, U>::Q6KrxSynth(xrDSP_Parent* parent_, xrStreamInfo* stream_, int voiceCost_) noexcept
    : Q6KRXVoiceManagedInterface(parent_, stream_),
      // The retirement divides by the cost: a cost below 1 counts as 1.
      voiceCost(std::max(voiceCost_, 1)),
      voiceManager(&voices) {
    noteQueue = std::make_unique<TimeStampedQueue<Q6NoteQueueEntry>>(&noteHandler, this);
    controllerQueue = std::make_unique<TimeStampedQueue<Q6MIDICC>>(&controllerHandler, this);
    keyPressureQueue = std::make_unique<TimeStampedQueue<Q6KeyPressure>>(&keyPressureHandler, this);
    aftertouchQueue = std::make_unique<TimeStampedQueue<Q6Aftertouch>>(&aftertouchHandler, this);
    pitchQueue = std::make_unique<TimeStampedQueue<Q6Pitch>>(&pitchHandler, this);
    // The order settles ties: renderBlock takes a later queue only when its time is strictly
    // smaller. At the same sample, notes therefore act first, then controllers, key pressure,
    // channel pressure and pitch.
    queues = {noteQueue.get(), controllerQueue.get(), keyPressureQueue.get(), aftertouchQueue.get(), pitchQueue.get()};
    if constexpr (U > 0) {
        auto groups = std::make_unique<UnisonVoiceManager<N, U>>(&voices);
        // The raw pointer is taken before ownership moves to unisonManager; the move leaves the
        // object where it is, so voiceManager stays valid as long as the synth does.
        voiceManager = groups.get();
        unisonManager = std::move(groups);
    }
    if (stream_ != nullptr)
        streamCopy = *stream_;
}

template <std::size_t N, std::size_t U>
Q6KrxSynth<N, U>::~Q6KrxSynth() = default;

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::notifyObserver(int event, int64_t index, int32_t data) noexcept {
    // The observer gets the address of this call's own copy of `data`, so an answer written there
    // is lost. Requests that need an answer call observer->notify directly with a local variable.
    if (observer != nullptr)
        observer->notify(this, event, index, &data, sizeof data, 0.0f);
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::enableGeneratedNotes() {
    generatedNotes = std::make_unique<TimeStampedQueue<Q6NoteOn>>(&playGeneratedNote, this);
    // Being last in the list, generated notes lose ties against all five event queues.
    queues.push_back(generatedNotes.get());
}

// Velocity carries the kind: above 0 the entry is a note-on (0x10), otherwise a release (0x20).
// Out-of-range input is clamped, so note 130 becomes 127 and a negative offset becomes 0.
// enableGeneratedNotes must have run, since the queue pointer is used unchecked.
template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::pushGeneratedNote(int note, int velocity, int offset) noexcept {
    Q6NoteOn entry;
    entry.status = velocity > 0 ? 0x10 : 0x20;
    entry.note = static_cast<uint8_t>(std::clamp(note, 0, 127));
    entry.velocity = static_cast<uint8_t>(std::clamp(velocity, 0, 127));
    entry.serial = eventSerial++;
    entry.gain = 1.0f;
    generatedNotes->push(std::max(offset, 0), entry);
}

template <std::size_t N, std::size_t U>
bool Q6KrxSynth<N, U>::queueGeneratedNoteOn(int note, int velocity, int offset) noexcept {
    if (observer == nullptr || velocity <= 0 || !generatedNotes->hasRoom())
        return false;
    // The answer starts at 0, so an observer that writes nothing counts as a refusal; only exactly
    // 1 grants the voice.
    int32_t answer = 0;
    observer->notify(this, kVoiceRequest, voiceCost, &answer, sizeof answer, 0.0f);
    if (answer != 1)
        return false;
    notifyObserver(kVoiceCostTaken, 0, voiceCost);
    pushGeneratedNote(note, velocity, offset);
    return true;
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::queueGeneratedNoteOff(int note, int offset) noexcept {
    pushGeneratedNote(note, 0, offset);
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::playGeneratedNote(void* self, const Q6NoteOn& note) noexcept {
    auto* synth = static_cast<Q6KrxSynth*>(self);
    if (note.status == 0x10 && note.velocity > 0) {
        synth->allocateVoice(note);
        return;
    }
    Q6NoteOn off;
    off.status = 0x20;
    off.note = note.note;
    off.serial = note.serial;
    // Generated notes are not on the held-note stack, so no next note is passed. In mono mode too,
    // releaseNote then takes its ordinary key-up path instead of gliding back.
    synth->releaseNote(off, nullptr);
}

// ---- event side ----

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::takeEventSideReset() noexcept {
    // The exchange reads and clears the request in one step, so one prepare causes one reset even
    // if the flag is set again meanwhile. The stack and the serial must be cleared together,
    // because releaseNote compares serials of stacked notes with those of releases.
    if (eventSideReset.exchange(false, std::memory_order_acq_rel)) {
        heldNotes.clear();
        eventSerial = 0;
        lastController.store(kNoController, std::memory_order_relaxed);
    }
}

template <std::size_t N, std::size_t U>
bool Q6KrxSynth<N, U>::takeNoteOn(MidiEventRecord& record, int time) {
    // From here on the offset field holds the note's serial, which is why processEvent reads the
    // event time beforehand and passes it separately. The note joins the stack before the observer
    // is asked, so a refused note still counts as held until its release.
    record.sampleOffset = eventSerial++;
    if (!heldNotes.push(record))
        return false;
    if (observer == nullptr)
        return false;
    int32_t granted = 0;
    observer->notify(this, kVoiceRequest, voiceCost, &granted, sizeof granted, 0.0f);
    if (granted != 1)
        return false;
    // The cost is reported only for a note that is queued: room is checked first (only this
    // side fills the queue, so the room cannot vanish before the push), and the report comes
    // before the push so that a give-back from the audio side never precedes it.
    if (!noteQueue->hasRoom())
        return true; // dropped: no cost was taken for it
    notifyObserver(kVoiceCostTaken, 0, voiceCost);
    Q6NoteQueueEntry entry;
    entry.event = entryFromRecord<Q6NoteOn>(record);
    noteQueue->push(time, entry);
    return true;
}

template <std::size_t N, std::size_t U>
bool Q6KrxSynth<N, U>::takeRelease(const MidiEventRecord& record, int time) {
    Q6NoteQueueEntry entry;
    // A note-on taken as a release keeps its status byte. noteHandler still sees a release: one
    // from channel 3 arrives as 0x13, which is not 0x10, and one from channel 0 with status 0x10
    // has velocity 0.
    entry.event.status = record.kind() == 0x10 ? record.status : 0x20;
    entry.event.note = record.data1;
    entry.event.velocity = record.data2;
    entry.event.spare = record.spare;
    entry.event.serial = eventSerial++;
    // The next held note is copied into the entry, so the audio side gets its own data and needs
    // no pointer into the stack.
    if (const MidiEventRecord* next = heldNotes.remove(record.data1)) {
        entry.next = entryFromRecord<Q6NoteOn>(*next);
        entry.hasNext = true;
    }
    noteQueue->push(time, entry);
    return true;
}

template <std::size_t N, std::size_t U>
bool Q6KrxSynth<N, U>::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    // A copy: the caller's record may be handed to further parts after this one. Only the common
    // 20 bytes are read: senders may pass records no longer than that, and the queues keep no more.
    // The queues keep the library's kinds (0x10..0x60, the channel kept): a MIDI record is
    // queued as the library's record of its kind, a MIDI note-on as a plain note without the
    // record's payload. Records in MIDI form are taken rather than refused because the
    // library's own step sequencer sends its note-offs (0x80) and all-notes-off (0xB0) to the
    // parts below it in that form: refused, every sequenced note would keep sounding.
    const LibraryEvent decoded = LibraryEvent::decode(event);
    if (decoded.kind == LibraryEvent::Other)
        return false;
    MidiEventRecord record = decoded.record;
    // A note-on of velocity 0 keeps the note-on kind (a release, as the library's is).
    const bool noteOnForm = decoded.kind == LibraryEvent::NoteOn || decoded.fromZeroVelocityNoteOn;
    if (decoded.midiForm) {
        static constexpr uint8_t kLibraryKinds[] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
        // Kind and channel share one byte, for example 0x12 for a note-on of channel 2. The switch
        // below goes by decoded.kind, while noteHandler later goes by this byte.
        record.status = static_cast<uint8_t>((noteOnForm ? 0x10 : kLibraryKinds[decoded.kind]) | decoded.channel());
        if (noteOnForm) {
            record.transposition = 0;
            record.fine = 0.0f;
            record.gain = 1.0f;
        }
    }
    // A pending reset must be taken before this event touches the stack, the serial or the repeat
    // filter; otherwise the reset would wipe out what this event has just stored.
    takeEventSideReset();
    const int time = record.sampleOffset;
    switch (decoded.kind) {
    case LibraryEvent::NoteOn:
        // Only channel 0 starts a voice; a note-on of another channel releases its note.
        if (decoded.channel() == 0)
            return takeNoteOn(record, time);
        return takeRelease(record, time);
    case LibraryEvent::NoteOff: return takeRelease(record, time);
    case LibraryEvent::PitchBend: pitchQueue->push(time, entryFromRecord<Q6Pitch>(record)); return true;
    case LibraryEvent::Controller: {
        if (decoded.endsAllNotes())
            heldNotes.clear();
        // Number and value make one code: controller 64 with value 127 gives 64 * 256 + 127 =
        // 16511. Only a direct repeat is skipped, so values 10, 11, 10 of one controller are all
        // queued. The code is never negative, so kNoController matches no event.
        const int32_t code = (static_cast<int32_t>(record.data1) << 8) | record.data2;
        if (lastController.load(std::memory_order_relaxed) == code)
            return true;
        lastController.store(code, std::memory_order_relaxed);
        controllerQueue->push(time, entryFromRecord<Q6MIDICC>(record));
        return true;
    }
    case LibraryEvent::ChannelPressure: aftertouchQueue->push(time, entryFromRecord<Q6Aftertouch>(record)); return true;
    default: keyPressureQueue->push(time, entryFromRecord<Q6KeyPressure>(record)); return true;
    }
}

// ---- queue handlers (audio side) ----

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::noteHandler(void* self, const Q6NoteQueueEntry& entry) noexcept {
    // `self` is the pointer the constructor gave the queue; the other handlers recover the synth
    // the same way. The status must equal 0x10 exactly, kind and channel 0 together, for a voice
    // to start.
    auto* synth = static_cast<Q6KrxSynth*>(self);
    if (entry.event.status == 0x10 && entry.event.velocity > 0)
        synth->allocateVoice(entry.event);
    else
        synth->releaseNote(entry.event, entry.hasNext ? &entry.next : nullptr);
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::controllerHandler(void* self, const Q6MIDICC& event) noexcept {
    static_cast<Q6KrxSynth*>(self)->handleController(event);
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::keyPressureHandler(void* self, const Q6KeyPressure& event) noexcept {
    static_cast<Q6KrxSynth*>(self)->onKeyPressure(event);
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::aftertouchHandler(void* self, const Q6Aftertouch& event) noexcept {
    static_cast<Q6KrxSynth*>(self)->onAftertouch(event);
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::pitchHandler(void* self, const Q6Pitch& event) noexcept {
    static_cast<Q6KrxSynth*>(self)->onPitchBend(event);
}

// The pedal, 120, 121 and 123 never reach onController. For 120 and 123 the voices are stopped
// before the hook runs, so the hook finds them already marked; for 121 nothing is reset here, and
// the hook does it all.
template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::handleController(const Q6MIDICC& event) noexcept {
    switch (event.number) {
    case SustainPedal::kController: setSustain(SustainPedal::isDownValue(event.value)); break;
    case 120:
    case 123:
        killUnreleasedVoices();
        if (event.number == 120)
            onAllSoundOff();
        else
            onAllNotesOff();
        break;
    case 121: onResetControllers(); break;
    default: onController(event); break;
    }
}

// ---- voices ----

template <std::size_t N, std::size_t U>
Q6KrxSynthVoiceBase* Q6KrxSynth<N, U>::findStealCandidate(bool keysUpOnly) const noexcept {
    Q6KrxSynthVoiceBase* best = nullptr;
    for (std::size_t i = 0; i < voiceManager->count; ++i) {
        Q6KrxSynthVoiceBase* voice = voiceManager->voices[i];
        if (!voice->isSounding() || (keysUpOnly && voice->held))
            continue;
        if (best == nullptr || voice->getLevel() < best->getLevel() ||
            (voice->getLevel() == best->getLevel() && voice->serial < best->serial))
            best = voice;
    }
    return best;
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::killUnreleasedVoices() noexcept {
    // Voices already released keep their tails. The ones marked here stay in the list until
    // retireVoices, so the count does not change during the loop and no index is skipped.
    for (std::size_t i = 0; i < voiceManager->count; ++i) {
        Q6KrxSynthVoiceBase* voice = voiceManager->voices[i];
        if (!voice->released) {
            voice->released = true;
            voice->stopped = true;
            voice->kill();
        }
    }
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::stopVoicesBeyondPolyphony(int64_t limit) noexcept {
    polyphony = std::max<int64_t>(limit, 1);
    // The surplus is counted once, up front, because a fast stop does not shorten the list: 6
    // active voices and a limit of 4 give at most 2 stops. Testing the count itself would go on
    // stopping voices until no candidate was left.
    for (auto surplus = static_cast<int64_t>(voiceManager->count) - polyphony; surplus > 0; --surplus) {
        Q6KrxSynthVoiceBase* victim = findStealCandidate(true);
        if (victim == nullptr)
            break;
        stopVoiceFast(victim);
    }
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::stopVoiceFast(Q6KrxSynthVoiceBase* voice) noexcept {
    // Only `released` is set, not `stopped`: renderVoices keeps rendering the voice until its
    // render call answers false, so the fast stop can be heard out. Meanwhile allocateVoice no
    // longer picks it for legato or retriggering.
    voice->released = true;
    voice->stopFast();
}

// Hands a running voice to a new note. `released` is not cleared here, so callers must pass a
// voice that is not released, as allocateVoice does.
template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::reuseVoice(Q6KrxSynthVoiceBase* voice, const Q6NoteOn& event, bool asLegato) noexcept {
    // The new note's cost is added to what the voice already carries. With a cost of 3 the voice
    // then holds 6, and retireVoices later returns the extra 3 while the voice plays on.
    voice->costUnits += voiceCost;
    voice->serial = ++voiceSerial;
    if (asLegato)
        voice->legato(event);
    else
        voice->retrigger(event);
    voice->held = true;
    voice->stopped = false;
    voice->event = event;
}

// Makes room first, then applies the repeated-note mode, and only then asks for a free voice.
// Every path that reuses a voice returns early, so a note never both reuses a voice and starts
// another.
template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::allocateVoice(const Q6NoteOn& event) noexcept {
    noteOnInPiece = true;
    stoleVoice = false;
    const std::size_t active = voiceManager->count;
    if (static_cast<int64_t>(active) >= polyphony) {
        if (polyphony == 1) {
            bool reused = false;
            for (std::size_t i = 0; i < voiceManager->count; ++i) {
                Q6KrxSynthVoiceBase* voice = voiceManager->voices[i];
                if (voice->released)
                    continue;
                // Legato needs a voice whose key is still down. One that sounds only through the
                // pedal is stopped instead, unless it has the same note and the mode is Retrigger.
                if (!reused && legatoOn && voice->held) {
                    reuseVoice(voice, event, true);
                    reused = true;
                } else if (voice->note() == event.note && repeatedNoteMode == Retrigger) {
                    reuseVoice(voice, event, false);
                    reused = true;
                } else {
                    stopVoiceFast(voice);
                    stoleVoice = true;
                }
            }
            if (reused)
                return;
        } else {
            // Voices with their key up go first; a held one is taken only when there is no other.
            // The victim stays active while it fades and the new note gets a voice of its own, so
            // with a polyphony of 4 the count can reach 5 until the victim retires.
            Q6KrxSynthVoiceBase* victim = findStealCandidate(true);
            if (victim == nullptr)
                victim = findStealCandidate(false);
            if (victim != nullptr) {
                stopVoiceFast(victim);
                stoleVoice = true;
            }
        }
    }
    if (repeatedNoteMode == Steal || repeatedNoteMode == Retrigger) {
        bool reused = false;
        // Steal stops every unreleased voice of this note and goes on to a fresh one. Retrigger
        // restarts the first match and stops the others, so one voice of the note remains. PileUp
        // skips this and lets them sound together.
        for (std::size_t i = 0; i < voiceManager->count; ++i) {
            Q6KrxSynthVoiceBase* voice = voiceManager->voices[i];
            if (voice->released || voice->note() != event.note)
                continue;
            if (repeatedNoteMode == Retrigger && !reused) {
                reuseVoice(voice, event, false);
                reused = true;
            } else {
                stopVoiceFast(voice);
            }
        }
        if (reused)
            return;
    }
    Q6KrxSynthVoiceBase* voice = voiceManager->getFreeVoice();
    if (voice == nullptr) {
        // The note is dropped: the cost reported for it comes back at once.
        notifyObserver(kVoiceCostReturned, 0, voiceCost);
        return;
    }
    // Assigned, not added as in reuseVoice: a fresh voice carries exactly one note's cost. The
    // whole state is set before start, so start finds the flags and the event of the new note.
    voice->costUnits = voiceCost;
    voice->event = event;
    voice->stopped = false;
    voice->held = true;
    voice->released = false;
    // A note begun with the pedal down is sustained from the start, so releasing its key leaves it
    // sounding until the pedal state changes.
    voice->sustained = isSustainOn();
    voice->serial = ++voiceSerial;
    voice->start(event);
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::releaseNote(const Q6NoteOn& event, const Q6NoteOn* next) noexcept {
    // The next note counts only if it was played no later than this release: serial 5 counts for a
    // release with serial 8, serial 9 does not.
    const bool counts = next != nullptr && next->serial <= event.serial;
    if (polyphony == 1 && returnToHeldNote && counts) {
        for (std::size_t i = 0; i < voiceManager->count; ++i) {
            Q6KrxSynthVoiceBase* voice = voiceManager->voices[i];
            // With 60 and then 64 held, releasing 64 glides the voice back to 60. Releasing 60
            // instead leaves a voice already on 64 untouched. Either way the method returns
            // without a note-off, since a key is still down.
            if (voice->held && !voice->released && voice->note() != next->note) {
                voice->glideTo(*next);
                voice->held = true;
                voice->stopped = false;
                voice->event = *next;
            }
        }
        return;
    }
    for (std::size_t i = 0; i < voiceManager->count; ++i) {
        Q6KrxSynthVoiceBase* voice = voiceManager->voices[i];
        if (voice->note() != event.note || !voice->held)
            continue;
        // The key state is cleared even when the pedal holds the voice, which makes it a preferred
        // steal candidate. One release reaches every held voice of the note, so notes piled up on
        // one key end together.
        voice->held = false;
        if (!voice->released && !voice->sustained)
            voice->noteOff(event);
    }
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::setSustain(bool on) noexcept {
    // The member is stored first because the default isSustainOn reads it. The voices get the
    // answer of that virtual call, so an override can keep them sustained with the pedal up.
    sustainPedal = on;
    const bool sustain = isSustainOn();
    for (std::size_t i = 0; i < voiceManager->count; ++i)
        voiceManager->voices[i]->setSustain(sustain);
}

template <std::size_t N, std::size_t U>
bool Q6KrxSynth<N, U>::renderVoices(float**, float** outputs, int frames, int offset) noexcept {
    bool rendered = false;
    for (std::size_t i = 0; i < voiceManager->count; ++i) {
        Q6KrxSynthVoiceBase* voice = voiceManager->voices[i];
        if (voice->stopped)
            continue;
        // False means the voice has ended with this piece. What it added still counts as rendered,
        // and the voice is skipped from the next piece on until it is retired.
        if (!voice->render(outputs[0] + offset, outputs[1] + offset, frames))
            voice->stopped = true;
        rendered = true;
    }
    return rendered;
}

// Returns cost in whole notes: a running voice keeps one, a stopped voice none. With a cost of 3
// and 6 units on the voice, a running voice gives (6 - 3) / 3 = 1 notice and a stopped one gives
// 2.
template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::retireVoices() noexcept {
    const int32_t c = voiceCost;
    std::size_t i = 0;
    while (i < voiceManager->count) {
        Q6KrxSynthVoiceBase* voice = voiceManager->voices[i];
        const int32_t kept = voice->stopped ? 0 : c;
        const int32_t surplus = (voice->costUnits - kept) / c;
        if (surplus <= 0) {
            ++i;
            continue;
        }
        for (int32_t unit = 0; unit < surplus; ++unit)
            notifyObserver(kVoiceCostReturned, 0, c);
        voice->costUnits = kept;
        if (kept == 0)
            voiceManager->retire(i); // the last active voice moves here: look at index i again
        else
            ++i;
    }
}

// Without declick, `mode` plays no part and only a voice with its key up gets a fast stop. With
// declick the voice is cut at once, if it is quiet enough for the mode; held voices are considered
// only from mode 3 on.
template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::stealVoice(int mode, bool withDeclick) noexcept {
    Q6KrxSynthVoiceBase* victim = findStealCandidate(true);
    if (!withDeclick) {
        if (victim != nullptr && !victim->released)
            stopVoiceFast(victim);
    } else {
        if (victim == nullptr && mode >= 3)
            victim = findStealCandidate(false);
        // Modes above 4 take any voice, as modes 3 and 4 do.
        static constexpr float kThresholds[] = {0.01f, 0.1f, 0.5f, 1000.0f, 1000.0f};
        const float threshold = mode >= 0 && mode <= 4 ? kThresholds[mode] : 1000.0f;
        // The absolute outputs of both channels are summed: 0.04 and -0.05 give 0.09, too loud for
        // mode 0 (0.01) but accepted by mode 1 (0.1).
        if (victim != nullptr && !victim->released &&
            std::fabs(victim->lastOutputLeft) + std::fabs(victim->lastOutputRight) <= threshold) {
            victim->released = true;
            victim->stopped = true;
            victim->kill();
            // The cut would leave a step as high as the voice's last output. That value goes into
            // a decaying offset, which renderBlock mixes in; adding rather than assigning keeps an
            // earlier fade that is still running.
            declick[0] += victim->lastOutputLeft;
            declick[1] += victim->lastOutputRight;
            declickActive = true;
        }
    }
    // A voice cut with declick is already marked stopped, so its cost returns within this call. A
    // fast-stopped voice gives its own back only after its fade ends.
    retireVoices();
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::updateVoices() noexcept {
    retireVoices();
    // Without this, a controller value sent again in a later block would be dropped for as long as
    // no other controller event came between.
    lastController.store(kNoController, std::memory_order_relaxed);
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::beginBlock(int) noexcept {
    updateVoices();
}

// ---- parameters, properties, preparation ----

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::setParameter(int64_t index, float value) noexcept {
    if (parametersDeferred.load(std::memory_order_acquire)) {
        // While deferred, only the snapshot changes and onParameterChanged is not called. Indices
        // outside the snapshot and values that are not finite are ignored.
        if (index >= 0 && static_cast<std::size_t>(index) < parameterSnapshot.size() && std::isfinite(value))
            parameterSnapshot[static_cast<std::size_t>(index)] = value;
        return;
    }
    if (storeParameter(index, value))
        onParameterChanged(static_cast<int>(index), value);
}

// Spins until no process call is counted. It must not be called from inside process: that call
// keeps the count above 0, so the loop would never end.
template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::waitForProcessCalls(const std::atomic<int64_t>& calls) noexcept {
    while (calls.load(std::memory_order_acquire) != 0) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }
}

template <std::size_t N, std::size_t U>
bool Q6KrxSynth<N, U>::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id == static_cast<uint64_t>(kSuspendProperty)) {
        const auto count = static_cast<std::size_t>(std::max<int64_t>(getCount(1), 0));
        // The snapshot must be filled before the deferral flag is set, because setParameter writes
        // into it, and checks against its size, as soon as it sees the flag.
        parameterSnapshot.assign(values != nullptr ? values : nullptr, values != nullptr ? values + count : nullptr);
        parametersDeferred.store(true, std::memory_order_release);
        onSuspend();
        // The flag goes up before the wait: a process call that missed it is already counted and
        // is waited for, and later ones only fade.
        suspended.store(true);
        waitForProcessCalls(activeProcessCalls);
        return true;
    }
    if (id == static_cast<uint64_t>(kResumeProperty)) {
        // The hook may change the snapshot before it is copied into the live values. The copy does
        // not go through setParameter, so it triggers no onParameterChanged. `suspended` is
        // cleared last, so no block renders before prepare and onResume are done.
        onRestoreParameters(parameterSnapshot);
        const auto count =
            std::min(parameterSnapshot.size(), static_cast<std::size_t>(std::max<int64_t>(valueCount, 0)));
        if (values != nullptr)
            std::copy_n(parameterSnapshot.begin(), count, values);
        parametersDeferred.store(false, std::memory_order_release);
        prepare(stream);
        onResume();
        suspended.store(false);
        waitForProcessCalls(activeProcessCalls);
        return true;
    }
    return Q6KRXVoiceManagedInterface::setProperty(id, data, size);
}

template <std::size_t N, std::size_t U>
bool Q6KrxSynth<N, U>::prepare(xrStreamInfo* stream_) {
    Q6KRXVoiceManagedInterface::prepare(stream_);
    for (std::size_t i = 0; i < voiceManager->count; ++i) {
        voiceManager->voices[i]->stopped = true;
        // The costs are zeroed without single give-backs, because the one kVoicesDropped notice
        // below covers them all.
        voiceManager->voices[i]->costUnits = 0;
    }
    voiceManager->count = 0;
    if constexpr (U > 0)
        static_cast<UnisonVoiceManager<N, U>*>(voiceManager)->clear();
    // The audio side does not run now: it drops what waits (moving its own read index up,
    // rather than resetting both indices: the write index is the event thread's, which may be
    // pushing now); the event side clears its note stack and serial before its next event.
    for (QueueInterface* queue : queues)
        queue->discardWaiting();
    eventSideReset.store(true, std::memory_order_release);
    if (observer != nullptr)
        observer->notify(this, kVoicesDropped, -1, nullptr, 0, 0.0f);
    voiceSerial = 0;
    const float rate = stream_ != nullptr ? stream_->sampleRate : 44100.0f;
    // The factor follows the sample rate: about 0.92 at 48000 and 0.96 at 96000. A rate of 0 or
    // less gives 0 instead of a division by zero.
    declickDecay = rate > 0.0f ? std::exp(-4000.0f / rate) : 0.0f;
    // A reset (no stream given) may run on a patch's idle thread while the host advances its
    // stream on the audio thread: the copy then waits for the next block, which takes it anyway.
    if (stream_ != nullptr && stream != nullptr)
        streamCopy = *stream;
    return true;
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::update(int flags, double) {
    if ((flags & 0x20) != 0)
        onTempoChanged();
    // Only the first flag byte (the transport runs) is taken between blocks; the rest of the copy
    // follows the host at the next block.
    if (stream != nullptr)
        streamCopy.flagA = stream->flagA;
}

// ---- processing ----

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::fadeWhileSuspended(float** outputs, int frames, uint64_t* status, int offset) noexcept {
    float left = lastBlockOutput[0];
    float right = lastBlockOutput[1];
    for (int i = 0; i < frames; ++i) {
        left *= 0.89f;
        right *= 0.89f;
        outputs[0][offset + i] = left;
        outputs[1][offset + i] = right;
    }
    lastBlockOutput[0] = left;
    lastBlockOutput[1] = right;
    if (left * left + right * right >= 1e-10f && status != nullptr)
        *status &= ~uint64_t{2};
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::renderBlock(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (stream != nullptr)
        streamCopy = *stream;
    blockPosition = 0;
    int done = 0;
    int dispatches = 0;
    // Each pass renders up to the next event and then dispatches it. With 64 frames and events at
    // 10, 10 and 40, the pieces are 10, 0, 30 and 24 samples long. Once the dispatch limit is
    // reached, `earliest` stays null and the rest is one piece.
    while (done < frames) {
        QueueInterface* earliest = nullptr;
        int time = QueueInterface::kNoEventTime;
        if (dispatches < kMaxDispatchesPerBlock)
            for (QueueInterface* queue : queues) {
                const int t = queue->nextTime();
                if (t < time) {
                    time = t;
                    earliest = queue;
                }
            }
        int length = earliest != nullptr ? time - done : frames - done;
        // An event past the end stays queued. One exactly at the end does not count as past it and
        // may still be dispatched after the last sample.
        if (length > frames - done) {
            length = frames - done;
            earliest = nullptr;
        }
        if (length > 0) {
            if (renderVoices(inputs, outputs, length, offset + done) && status != nullptr)
                *status &= ~uint64_t{2};
            if (declickActive) {
                addDeclickOffsets(declick, outputs[0] + offset + done, outputs[1] + offset + done, length,
                                  declickDecay);
                // Rounded to the precision of values near 1, so the offsets reach 0 sooner.
                for (float& value : declick)
                    value = (value + 1.0f) - 1.0f;
                // Tiny offsets of either sign, such as 0.00000002, vanish in that sum, so the fade
                // reaches an exact 0 and this test can end it.
                declickActive = declick[0] != 0.0f || declick[1] != 0.0f;
            }
        } else if (status != nullptr) {
            *status &= ~uint64_t{2};
        }
        if (earliest != nullptr) {
            earliest->dispatch();
            ++dispatches;
        }
        // An overdue event gives a negative length: it is dispatched at once, and the position
        // must not move back.
        const int advance = std::max(length, 0);
        blockPosition += advance;
        // allocateVoice sets the flag during the dispatch above, so the position, already
        // advanced, is the note's own sample. A later note in the block overwrites it.
        if (noteOnInPiece) {
            noteOnInPiece = false;
            noteOnPosition = blockPosition;
            samplesSinceNoteOn = 0;
        }
        done += advance;
    }
    // endBlock runs before the last sample is saved, so a fade at suspend starts from what was
    // really put out.
    endBlock(outputs, frames, status, offset);
    if (frames > 0) {
        lastBlockOutput[0] = outputs[0][offset + frames - 1];
        lastBlockOutput[1] = outputs[1][offset + frames - 1];
    }
    // Event times count from the block's start, so what still waits moves back by its length: an
    // event at 70 in a 64-frame block is due at 6 in the next.
    for (QueueInterface* queue : queues)
        queue->shiftTimes(frames);
    // A last note at sample 40 of 64 leaves 24; a block without a note adds its whole length.
    samplesSinceNoteOn = noteOnPosition >= 0 ? frames - noteOnPosition : samplesSinceNoteOn + frames;
    noteOnPosition = -1;
    blockPosition = 0;
    // Finished voices are retired at the end of every block as well as in updateVoices: the
    // synth's owner decides whether and when it calls updateVoices, and a synth whose owner
    // never does would fill its 64 voices and then drop every note.
    retireVoices();
}

template <std::size_t N, std::size_t U>
void Q6KrxSynth<N, U>::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    noteOnPosition = -1;
    // The call is counted before `suspended` is read. In the other order, setProperty could see a
    // count of 0 while this call had already decided to render, and prepare would then change the
    // voices under it.
    activeProcessCalls.fetch_add(1);
    // Outputs flagged as not yet written are cleared first (the processor base's step for that
    // flag): voices add into them, and would add into whatever the buffers held.
    Q6KRXVoiceManagedInterface::process(inputs, outputs, frames, status, offset);
    if (outputs != nullptr && frames > 0) {
        if (suspended.load())
            fadeWhileSuspended(outputs, frames, status, offset);
        else
            renderBlock(inputs, outputs, frames, status, offset);
    }
    activeProcessCalls.fetch_sub(1);
}

} // namespace Vantor::Q6Z
