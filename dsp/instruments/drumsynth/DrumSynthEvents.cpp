// DrumSynth: note-on, note-off, controllers, the scheduled choke and the glide of a held kick.
#include "dsp/instruments/drumsynth/DrumSynth.h"

#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/midi/MidiEventRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::DrumSynth {

namespace {

// Lies below 0x80, where no MIDI status byte falls, so a queued choke cannot be mistaken for a
// channel message.
constexpr int kDrumChokeKind = 0x70;
// Frequency ratio of one equal-tempered semitone, 2^(1/12); twelve of them give a factor of about
// 2.
constexpr float kDrumSemitone = 1.0594631f;

} // namespace

bool DrumSynth::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent decoded = LibraryEvent::decode(event);
    const MidiEventRecord& record = decoded.record;
    switch (decoded.kind) {
    case LibraryEvent::NoteOn: noteOn(record); break;
    case LibraryEvent::NoteOff: noteOff(decoded); break;
    case LibraryEvent::Controller: controller(decoded); break;
    default:
        // The synth's own choke event.
        if (record.kind() == kDrumChokeKind)
            chokeEvent(record.data1);
        break;
    }
    return true;
}

bool DrumSynth::glideReady() const noexcept {
    return engineOn[kDrumNine] && !glideOff && instrument == 0 && chromatic;
}

bool DrumSynth::mayGlide(const DrumSynthVoice& voice) const noexcept {
    return glideReady() && voice.held;
}

// Puts the question to the owner, which answers by writing into granted. That starts at 0, so
// without an observer, or when nothing is written, the answer is no.
bool DrumSynth::askForVoice(int cost) noexcept {
    if (observer == nullptr)
        return false;
    int32_t granted = 0;
    observer->notify(this, 4, cost, &granted, sizeof granted, static_cast<float>(cost));
    return granted == 1;
}

// Setting parametersChanged makes the next hit render from the engines again instead of replaying
// a half-filled cache.
void DrumSynth::abandonRecording() noexcept {
    recordingInProgress = false;
    recordingVoiceInList = false;
    cacheValid = false;
    parametersChanged = true;
}

// Lets a recording outlive the voice that began it: the state is copied to the tail voice (mode 2)
// and the audible voice goes on unrecorded (mode 1). Call it before release(), or the copy would
// carry the fade into the recording. Voices that are not recording return untouched, as does any
// call while a tail is active, since there is one tail.
void DrumSynth::handOverRecording(Q6Voice* voice, bool newNote) noexcept {
    DrumSynthVoice* v = drumVoice(voice);
    if (v->mode != 0 || cacheValid || tailActive)
        return;
    if (voice->pending || v->startDelay > 0) {
        // Nothing of it is recorded yet: the hit is dropped and so is its recording.
        v->release(DrumRelease::Choke, releaseFactor);
        voice->eventId = -1;
        v->mode = 1;
        abandonRecording();
        return;
    }
    int32_t cost = 0;
    // A new hit pays for the tail with half the voice cost, rounded down (5 gives 2), and a
    // refusal gives up the recording. A note-off asks for nothing and the tail costs 0.
    if (newNote) {
        cost = voiceCost / 2;
        if (!askForVoice(cost)) {
            v->mode = 1;
            abandonRecording();
            return;
        }
        notifyCost(kVoiceCostTaken, cost);
    }
    *tailVoice = *v;
    tailVoice->mode = 2;
    tailCost = cost;
    tailActive = true;
    recordingVoiceInList = false;
    v->mode = 1;
}

// Starts a voice in mode 0 (recording), 1 (plain) or 3 (cache replay). Queue room, the owner's
// consent and a free slot are checked before a slot is marked, so a refusal leaves the slots as
// they were.
bool DrumSynth::requestVoice(int cost, int mode, const MidiEventRecord& record, float pitch) noexcept {
    if (!canQueueVoiceEvent() || !askForVoice(cost))
        return false;
    int slot = 0;
    while (slot < kVoiceSlots && slotUsed[slot])
        ++slot;
    if (slot == kVoiceSlots)
        return false;
    Q6Voice* voice = startVoice(cost);
    if (voice == nullptr)
        return false;
    slotUsed[slot] = true;
    const auto slotIndex = static_cast<int32_t>(slot);
    // The payload ties the voice to its slot, so it is written before drumVoice is asked for the
    // state.
    std::memcpy(voice->payload(), &slotIndex, sizeof slotIndex);
    voice->note = record.data1;
    DrumSynthVoice* v = drumVoice(voice);
    v->startDelay = std::max(record.sampleOffset, 0);
    v->glideDelay = 0;
    v->held = true;
    v->glideNote = -1;
    v->mode = mode;
    v->state = 4;
    v->note = record.data1;
    // noteOn advances the counter after this, so the voice shares its number with the choke of its
    // own hit, which spares it.
    v->sequence = sequenceCounter;
    VoiceRecord pending;
    pending.voice = voice;
    const StartRecord start{mode, v->startDelay, record.data1, record.data2, record.gain, pitch};
    static_assert(sizeof(StartRecord) <= sizeof pending.data);
    std::memcpy(pending.data, &start, sizeof start);
    queueVoiceEvent(&pending, false);
    return true;
}

void DrumSynth::noteOn(const MidiEventRecord& record) noexcept {
    using namespace DrumSynthTable;
    if (!loadedOnce)
        return;
    const int note = record.data1;
    const int velocity = record.data2;
    const int offset = std::max(record.sampleOffset, 0);
    // A hit at the block start releases older voices here; for a later offset they sound on until
    // the queued choke comes due. Voices that may glide are kept, as the hit may retune them.
    if (offset == 0)
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
            DrumSynthVoice* v = drumVoice(voice);
            if (mayGlide(*v))
                continue;
            handOverRecording(voice, true);
            v->release(DrumRelease::Retrigger, releaseFactor);
        }
    // Velocity pulls the macro down for a positive amount and up for a negative one; 127 leaves
    // the knob value. With knob 0.8 and velocity 64, amount 0.5 gives about 0.55, while -0.5 gives
    // 1.05, clamped to 1.
    if (velocity2Target >= 1 && velocity2Target <= kMacroCount) {
        const float amount = velocity2Amount;
        const float v01 = static_cast<float>(velocity) / 127.0f;
        const float x = std::clamp((amount > 0.0f ? v01 - 1.0f : 1.0f - v01) * std::fabs(amount) +
                                       values[kFirstMacro + velocity2Target - 1],
                                   0.0f, 1.0f);
        // Driving the macro must not itself count as a change, or equal hits would never replay; a
        // different velocity is caught further down.
        const bool keep = parametersChanged;
        applyMacro(velocity2Target - 1, x);
        parametersChanged = keep;
    }
    const bool recordingAllowed = !engineOn[kDrumNine] &&
                                  !(engineOn[kDrumNoise1] && settings.noise[0].grainMode == 1) &&
                                  !(engineOn[kDrumNoise2] && settings.noise[1].grainMode == 1);
    // Note 36 plays untransposed and the range is held to two octaves either way: note 48 gives t
    // = 12 and p of about 2, note 70 gives 24.
    const int t = note < 12 ? -24 : (note > 60 ? 24 : note - 36);
    const float p = chromatic ? std::pow(kDrumSemitone, static_cast<float>(t)) : 1.0f;
    const bool pitched = engineOn[kDrumKick] || engineOn[kDrumNine] || engineOn[kDrumTone1] || engineOn[kDrumTone2] ||
                         engineOn[kDrumRing];
    if (pitched && t != lastTransposition)
        parametersChanged = true;
    if (velocity2Target != 0 && velocity != lastVelocity)
        parametersChanged = true;

    // A held voice takes the hit as a glide, at once or after offset samples. The return skips the
    // choke and the new voice, so the sequence numbers stay as they are.
    if (glideReady() && voices != nullptr) {
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
            DrumSynthVoice* v = drumVoice(voice);
            if (voice->pending || !v->held || v->mode != 1 || v->startDelay > 0 || v->glideDelay > 0 ||
                hasPendingEvent(offset, v->note))
                continue;
            v->glideDelay = offset;
            if (offset < 1) {
                v->glideTo(p, note, glideCoefficient);
            } else {
                v->pendingGlidePitch = p;
                v->pendingGlideNote = note;
            }
            glideNote = note;
            return;
        }
    }
    // glideNote still set means its key has not been released. With glide on, a hit no voice took
    // is then dropped unless an event is pending for that note.
    if (chromatic && glideNote != -1 && engineOn[kDrumNine]) {
        if (!glideOff && !hasPendingEvent(offset, glideNote))
            return;
        glideNote = note;
    } else if (engineOn[kDrumNine]) {
        glideNote = note;
    }
    lastTransposition = t;
    lastVelocity = velocity;

    if (cacheLength < 1 || parametersChanged || !cacheValid) {
        // With a later offset the voice recording now has not been handed over yet. Doing it here
        // keeps two voices from recording into the one cache.
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (drumVoice(voice)->mode == 0)
                handOverRecording(voice, true);
        const bool records = recordingAllowed && !tailActive;
        // The flags change once the voice is granted; after a refusal parametersChanged stays set
        // and the next hit tries again.
        if (requestVoice(voiceCost, records ? 0 : 1, record, p) && records) {
            parametersChanged = false;
            cacheValid = false;
            recordingInProgress = true;
            recordingVoiceInList = true;
        }
    } else {
        requestVoice(kReplayCost, 3, record, p);
    }
    // Scheduled at the hit's own offset to end the voices before it. The number runs 0 to 99 and
    // wraps, so it fits a data byte.
    MidiEventRecord choke;
    choke.status = kDrumChokeKind;
    choke.data1 = sequenceCounter;
    queueMidiEventSorted(offset, &choke, MidiEventRecord::kCommonSize);
    latestSequence = sequenceCounter;
    sequenceCounter = static_cast<uint8_t>((sequenceCounter + 1) % 100);
}

// Acts for the newest hit alone. If hits 7 and 8 are both queued before a choke comes due, choke 7
// does nothing and choke 8 releases every older voice still sounding.
void DrumSynth::chokeEvent(int sequence) noexcept {
    if (sequence != latestSequence)
        return;
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        DrumSynthVoice* v = drumVoice(voice);
        // A voice already released or choked keeps its own fade.
        if (v->sequence == sequence || v->state <= 1 || mayGlide(*v))
            continue;
        handOverRecording(voice, true);
        v->release(DrumRelease::Retrigger, releaseFactor);
    }
}

void DrumSynth::noteOff(const LibraryEvent& event) noexcept {
    const MidiEventRecord& record = event.record;
    if (event.isLibraryNoteOff() && event.dueOffset() >= 1) {
        queueMidiEventSorted(record.sampleOffset, &record, MidiEventRecord::kCommonSize);
        return;
    }
    if (record.data2 != 0)
        return;
    const int note = record.data1;
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        DrumSynthVoice* v = drumVoice(voice);
        // One-shot drums ignore the key release. A voice still waiting for its start or its glide
        // is left alone, since this note-off belongs to an earlier moment.
        if (!oneShot && v->note == note && v->startDelay == 0 && v->glideDelay == 0) {
            handOverRecording(voice, false);
            v->release(DrumRelease::NoteOff, releaseFactor);
            glideNote = -1;
        }
    }
    // Runs for one-shot drums too: the sound continues, but with held cleared it can no longer
    // glide. Both the starting key and the key glided to count.
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        DrumSynthVoice* v = drumVoice(voice);
        if ((v->note == note || v->glideNote == note) && v->startDelay == 0 && v->glideDelay == 0) {
            v->held = false;
            glideNote = -1;
        }
    }
    // With no voice left the loops above do nothing, and a stale glideNote would make noteOn drop
    // later hits.
    if (voices == nullptr && glideNote == note)
        glideNote = -1;
}

void DrumSynth::controller(const LibraryEvent& event) noexcept {
    const MidiEventRecord& record = event.record;
    if (event.dueOffset() >= 1) {
        // All notes off (123) is queued one sample early, 64 becoming 63, so that it sorts ahead
        // of events at its own sample.
        const int time = record.data1 == 123 ? record.sampleOffset - 1 : record.sampleOffset;
        queueMidiEventSorted(time, &record, MidiEventRecord::kCommonSize);
        return;
    }
    if (record.data1 != 120 && record.data1 != 123)
        return;
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        DrumSynthVoice* v = drumVoice(voice);
        // All notes off spares hits that have not started; all sound off (120) cuts them as well.
        if (record.data1 == 123 && v->startDelay > 0)
            continue;
        if (v->mode == 0)
            v->mode = 1;
        v->release(DrumRelease::Choke, releaseFactor);
        voice->eventId = -1;
    }
    // A recording already moved to the tail voice runs on; otherwise its voice was just cut and
    // the cache would stay incomplete.
    if (recordingInProgress && !tailActive)
        abandonRecording();
}

} // namespace Vantor::Q6Z::DrumSynth
