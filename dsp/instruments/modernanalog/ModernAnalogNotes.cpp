// ModernAnalogV2's note handling: note-on in poly, mono, legato and unison modes (with the
// "Smart" unison that shares the voices among held notes), note-off with legato return, the
// voice start with its declick tail, release and legato glide, and the per-voice state array.
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

#include <algorithm>
#include <cstring>

namespace Vantor::Q6Z::ModernAnalog {

// Keeps one state per voice of the manager, found by the voice's index. An unchanged count leaves
// the states alone; a new count replaces the whole array, so state pointers taken before are
// invalid and their contents are lost.
void ModernAnalogV2::allocateVoiceStates() {
    const std::size_t count = getVoiceManager() != nullptr ? getVoiceManager()->getCount() : 0;
    if (count == voiceStateCount)
        return;
    voiceStates = count > 0 ? std::make_unique<ModernAnalogV2Voice[]>(count) : nullptr;
    voiceStateCount = count;
}

// Null covers a null voice, an index out of range and an array not yet allocated, which is why
// callers test the result before use.
ModernAnalogV2Voice* ModernAnalogV2::voiceState(const Q6Voice* voice) const noexcept {
    if (voice == nullptr || voice->index < 0 || static_cast<std::size_t>(voice->index) >= voiceStateCount)
        return nullptr;
    return &voiceStates[static_cast<std::size_t>(voice->index)];
}

// Returns the first other started voice in list order, not the newest. `voice` may be null only
// when sameSerial is false, since its serial is read otherwise.
const ModernAnalogV2Voice* ModernAnalogV2::findOtherVoice(const ModernAnalogV2Voice* voice,
                                                          bool sameSerial) const noexcept {
    for (const Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser) {
        const ModernAnalogV2Voice* other = voiceState(v);
        if (other == nullptr || other == voice || !other->started)
            continue;
        if (!sameSerial || other->serial == voice->serial)
            return other;
    }
    return nullptr;
}

// Counts strictly greater factors and leaves out the given voice, so a voice at exactly `factor`
// does not count.
int ModernAnalogV2::countVoicesAbove(const Q6Voice* voice, int factor) const noexcept {
    int n = 0;
    for (const Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser) {
        const ModernAnalogV2Voice* state = voiceState(v);
        if (v != voice && state != nullptr && state->oversampling > factor)
            ++n;
    }
    return n;
}

Q6Voice* ModernAnalogV2::startVoice(const MidiEventRecord& event, bool glideFromLast, int unisonIndex, int glideRole,
                                    int kind) noexcept {
    // The allocation can hand back a left and right sample value here; both stay 0 when there is
    // nothing to fade out.
    float pair[2] = {0.0f, 0.0f};
    Q6Voice* voice = allocateVoice(0, pair);
    ModernAnalogV2Voice* state = voiceState(voice);
    if (state == nullptr) {
        // A voice without a state cannot be rendered, so it is given back at once and the caller
        // gets null.
        if (voice != nullptr)
            stopVoiceWithTail(voice, nullptr);
        return nullptr;
    }
    currentVoice = voice;
    state->start(*voice, event, *this, glideFromLast, unisonIndex, glideRole, kind);
    displayVoice = voice;
    // The handed-back level goes into the tail slot with the same index, where addTails lets it
    // decay instead of dropping to 0 in one sample.
    if (pair[0] != 0.0f || pair[1] != 0.0f)
        feedTail(voice->index, pair[0], pair[1]);
    return voice;
}

void ModernAnalogV2::releaseVoice(Q6Voice* voice, bool fast, int velocity) noexcept {
    if (ModernAnalogV2Voice* state = voiceState(voice))
        state->release(*voice, fast, velocity);
}

void ModernAnalogV2::glideTo(Q6Voice* voice, const MidiEventRecord& event, bool glide) noexcept {
    if (ModernAnalogV2Voice* state = voiceState(voice))
        state->glideTo(*voice, event, glide);
}

// A voice released "marked": its release velocity becomes the mark −2/126 unless already marked.
static void modernMarkRelease(ModernAnalogV2Voice* state) noexcept {
    if (state != nullptr && state->releaseVelocity >= 0.0f)
        state->releaseVelocity = -2.0f / 126.0f;
}

bool ModernAnalogV2::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent decoded = LibraryEvent::decode(event);
    // An event the timeline keeps is reported as handled now and comes back through this method
    // when process() runs the timeline. If defer() declines, it takes effect immediately.
    if (decoded.isTimed() && timeline.defer(event))
        return true;
    MidiEventRecord e = decoded.record;
    // The shared decoder gives the library's kinds and the MIDI status kinds one meaning: a
    // note-on of velocity 0 (either form) is a note-off, as the library's own generators send
    // them (taken as a note it would start a voice no note-off ever ends), and a MIDI pitch
    // bend (0xE0) bends by 2 semitones each way, since the patch hands its MIDI messages to the
    // instruments in that form and the wheel would otherwise do nothing here.
    switch (decoded.kind) {
    case LibraryEvent::NoteOn: {
        if (!decoded.midiForm)
            return noteOn(e);
        // A MIDI note-on carries no payload: a plain note of the library's kind.
        MidiEventRecord on;
        on.status = 0x10;
        on.data1 = e.data1;
        on.data2 = e.data2;
        on.gain = 1.0f;
        return noteOn(on);
    }
    case LibraryEvent::NoteOff:
        if (decoded.hardStop)
            return noteOff(e.data1, 0, true);
        // A note-on of velocity 0 has no release velocity.
        return noteOff(e.data1, decoded.fromZeroVelocityNoteOn ? -1 : e.data2, false);
    case LibraryEvent::PitchBend: {
        const float a = e.bendAmount();
        // Two paths carry the bend: the raw amount is a target that processSlice smooths, while
        // the semitones and factor below change at once.
        controllerTarget[kPitchBend] = a;
        // Upward and downward ranges are separate: a = -0.5 with data2 = 12 gives -6 semitones.
        pitchBendSemitones = a * static_cast<float>(a > 0.0f ? e.data1 : e.data2);
        pitchBendFactor = pitchBendSemitones * 0.057762265f;
        controllersMoving = true;
        return true;
    }
    case LibraryEvent::Controller: controllerEvent(e.data1, e.data2); return true;
    case LibraryEvent::ChannelPressure:
        controllerTarget[kAftertouch] = static_cast<float>(e.data1) / 127.0f;
        controllersMoving = true;
        return true;
    case LibraryEvent::KeyPressure:
        // Notes 0..127; a larger number has no entry and is ignored.
        if (e.data1 < polyPressure.size())
            polyPressure[e.data1] = static_cast<float>(e.data2) / 127.0f;
        return true;
    default: break;
    }
    // The patch's per-note kinds.
    switch (e.kind()) {
    case 0xC0: {
        // The per-note bend alone carries its ranges behind the common 20 bytes.
        std::memcpy(&e.noteBendUp, static_cast<const unsigned char*>(event) + MidiEventRecord::kCommonSize, 2);
        // For this kind the gain field holds the bend amount. Every voice with a state on that
        // note gets it, released ones included as long as they are in the list.
        const float b = e.gain;
        const float semitones = b * static_cast<float>(b > 0.0f ? e.noteBendUp : e.noteBendDown);
        for (Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser)
            if (ModernAnalogV2Voice* state = voiceState(v); state != nullptr && v->note == e.data1)
                state->setPitchBend(semitones);
        return true;
    }
    case 0xF0: {
        const float a = e.bendAmount();
        // data2 is the note and data1 chooses the target. Other values of data1 change nothing but
        // still count as handled.
        for (Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser) {
            ModernAnalogV2Voice* state = voiceState(v);
            if (state == nullptr || v->note != e.data2)
                continue;
            if (e.data1 == 0)
                state->setPressure(a);
            else if (e.data1 == 1)
                state->setSlide(a);
        }
        return true;
    }
    default: return false;
    }
}

// Takes the note off the stack and then deals with each voice playing it: keep it under the pedal,
// release it, or in mono go back to a note still held. The return value is true even when no voice
// matches.
bool ModernAnalogV2::noteOff(int note, int velocity, bool fast) noexcept {
    const MidiEventRecord* fallbackRecord = noteStack.remove(note);
    MidiEventRecord fallback;
    // Copied so that the glides and starts below do not depend on the stack's own record; from
    // here on the pointer is only tested for null.
    if (fallbackRecord != nullptr)
        fallback = *fallbackRecord;
    const ModernAnalogSettings& s = settings;
    const bool glide = s.glideMode != 0;
    const int role = s.glideMode == 2 ? 2 : 1;
    for (Q6Voice* v = getVoices(); v != nullptr;) {
        // Read before the voice is touched, because a release or a start may change the list.
        Q6Voice* next = v->nextInUser;
        if (v->note != note || v->state < 2) {
            v = next;
            continue;
        }
        ModernAnalogV2Voice* state = voiceState(v);
        // With the pedal down the voice is only set to state 2 and goes on sounding, though its
        // note has already left the stack.
        if (sustainPedal.isDown()) {
            // This comes down to: not mono, or no held note left to return to. The walk goes on
            // afterwards, as several unison voices can share the note.
            v->state = 2;
        } else if ((s.unisonOn && !s.mono) || fallbackRecord == nullptr || !s.mono) {
            if (velocity < 0)
                modernMarkRelease(state);
            releaseVoice(v, fast, velocity);
        } else if (!s.monoRetrigger) {
            // Legato back to the held note.
            ++noteOnCount;
            // In unison the whole group moves to the held note together, so the method returns
            // after one pass and noteOnCount rises once for the group.
            if (s.unisonOn) {
                for (Q6Voice* w = getVoices(); w != nullptr; w = w->nextInUser)
                    glideTo(w, fallback, glide);
            } else {
                glideTo(v, fallback, glide);
            }
            return true;
        } else {
            ++noteOnCount;
            if (s.unisonOn) {
                const int limit = std::max(1, getMaxVoices());
                for (int u = 1; u <= limit; ++u)
                    startVoice(fallback, glide, u, u == limit ? role : 0, -1);
                return true;
            }
            startVoice(fallback, glide, 0, role, -1);
            // The start may have stolen this voice or the next one by the voice limit.
            if (holds(v))
                releaseVoice(v, true, 0);
            // A voice that is no longer held has links that must not be followed, so losing it
            // ends the walk.
            if (!holds(next))
                next = nullptr;
        }
        v = next;
    }
    return true;
}

// Unison indices run from 1, leaving 0 for a single voice, and only the last voice gets the glide
// role; the others get 0. A count of 0 or less starts nothing.
void ModernAnalogV2::startGroup(const MidiEventRecord& event, bool glide, int count, int kind) noexcept {
    const int role = settings.glideMode == 2 ? 2 : 1;
    for (int u = 1; u <= count; ++u)
        startVoice(event, glide, u, u == count ? role : 0, kind);
}

// Each round releases the quietest voice and returns how many were really released, which can be
// less than `count`. Callers size the new group by that result.
int ModernAnalogV2::stealVoices(int count, bool ruleA) noexcept {
    int stolen = 0;
    int previousKind = -1;
    for (int n = 0; n < count; ++n) {
        Q6Voice* pick = nullptr;
        float best = 1000.0f;
        for (Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser) {
            const ModernAnalogV2Voice* state = voiceState(v);
            if (state == nullptr || v->state <= 0)
                continue;
            // Rule A spares voices of kind -1; the other rule spares the kind taken last, so that
            // steals alternate between groups. With levels 0.2 and 0.3 of kind 1 and 0.5 of kind
            // 2, the first round takes 0.2 and the second takes 0.5, because 0.3 now scores 10.3.
            const bool penalty = ruleA ? state->kind == -1 : state->kind == previousKind;
            const float score = v->level + (penalty ? 10.0f : 0.0f);
            // The penalty is a preference, not a ban: a penalised voice is still picked when there
            // is no better one.
            if (score < best) {
                best = score;
                pick = v;
            }
        }
        if (pick == nullptr)
            continue;
        previousKind = voiceState(pick)->kind;
        releaseVoice(pick, true, 0);
        ++stolen;
    }
    return stolen;
}

// Gives a new note its share of the limit, stealing only what the free voices do not cover. With a
// limit of 16, 11 active and 2 held, the share is 8 and 5 are free, so 3 are stolen and 8 start.
// If more are free than the share, all free ones start. `held` must not be 0.
void ModernAnalogV2::shareVoices(const MidiEventRecord& event, bool glide, int held, bool ruleA) noexcept {
    const int limit = getMaxVoices();
    const int activeCount = getNumVoices();
    const int free = limit - activeCount;
    const int per = limit / held;
    const int stolen = per > free ? stealVoices(per - free, ruleA) : 0;
    if (free + stolen > 0)
        startGroup(event, glide, free + stolen, 2);
}

bool ModernAnalogV2::noteOn(const MidiEventRecord& event) noexcept {
    const ModernAnalogSettings& s = settings;
    // A refused push ends the note in mono, where the stack decides what sounds; in poly the note
    // plays anyway.
    if (!noteStack.push(event) && s.mono)
        return false;
    const int held = noteStack.size();
    // The stack already includes this note, so held != 1 means another key is down. Mode 3 glides
    // every time, mode 1 only between overlapping notes, and mode 2 follows seqLegato.
    const bool glide = s.glideMode == 3 || (s.glideMode == 1 && held != 1) || (s.glideMode == 2 && seqLegato);
    const int note = event.data1;
    if (!s.mono) {
        // A repeated note first fades its old voices quickly. Without unison one match is enough;
        // in unison the whole group has to go.
        for (Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser)
            if (v->note == note) {
                releaseVoice(v, true, 0);
                if (!s.unisonOn)
                    break;
            }
    } else {
        // Mono legato keeps the running voices and only moves their pitch, so nothing is started
        // or released.
        if (held != 1 && !s.monoRetrigger) {
            ++noteOnCount;
            for (Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser)
                glideTo(v, event, glide);
            return true;
        }
        for (Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser)
            releaseVoice(v, true, 0);
    }
    // Raised once per note before any start, so all voices of a group start under the same count.
    ++noteOnCount;
    const int limit = getMaxVoices() > 0 ? getMaxVoices() : 64;
    if (!s.unisonOn) {
        startVoice(event, glide, 0, s.glideMode == 2 ? 2 : 1, -1);
    } else if (s.mono) {
        startGroup(event, glide, std::min(s.unisonVoices, limit), -1);
    } else if (s.unisonVoices <= 10) {
        // Up to 10 unison voices, each note gets a group of the set size. Above that, the first
        // note takes up to 11 and later notes share the limit.
        startGroup(event, glide, std::min(s.unisonVoices, limit), 1);
    } else if (held == 1) {
        startGroup(event, glide, std::min(11, limit), 1);
    } else if (held == 2) {
        // This bound and the one for three notes keep a share at 2 voices or more: 4 / 2 and 6 /
        // 3.
        if (limit > 3)
            shareVoices(event, glide, held, true);
    } else if (held == 3) {
        if (limit >= 6)
            shareVoices(event, glide, held, false);
    } else {
        // From the fourth held note on, a third of the limit is taken over, at least 2: with a
        // limit of 16, 5 voices are stolen and as many start as were really stolen.
        const int stolen = stealVoices(std::max(2, limit / 3), false);
        if (stolen > 0)
            startGroup(event, glide, stolen, 2);
    }
    return true;
}

} // namespace Vantor::Q6Z::ModernAnalog
