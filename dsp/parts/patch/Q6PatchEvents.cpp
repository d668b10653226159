// Q6Patch: raw MIDI bytes, decoded by the library's one reader (LibraryEvent::fromMidi), become
// library event records for the parts (notes with key and velocity zones, controllers, pressure,
// pitch bend, and MPE per-note pitch and expression). The patch scales the wheel itself
// (wheelBend): its records carry the bend amount, so an instrument under it bends by what the
// patch read, not by the decoder's own scaling of a MIDI bend.

#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cstring>

namespace Vantor::Q6Z {

namespace {

constexpr uint8_t kPrefix = 0x70;
constexpr uint8_t kNoteOn = 0x10;
constexpr uint8_t kNoteOff = 0x20;
constexpr uint8_t kBend = 0x30;
constexpr uint8_t kController = 0x40;
constexpr uint8_t kChannelPressure = 0x50;
constexpr uint8_t kKeyPressure = 0x60;
constexpr uint8_t kNotePitch = 0xC0;
constexpr uint8_t kNoteExpression = 0xF0;
constexpr int kTimbreController = 74;

// The bend of a 14-bit wheel position w: below the centre (w - 8192) / 8192, above it
// (w - 8192) / 8064, so that the wheel reaches +1 at 16256 and stays there to the top.
float wheelBend(int lsb, int msb) noexcept {
    const int w = msb * 128 + lsb;
    if (w > 16256)
        return 1.0f;
    return static_cast<float>(w - 8192) / (w <= 8192 ? 8192.0f : 8064.0f);
}

// The step from one entry to the next at the same level. A negative stored count would keep the
// walk in place, so it counts as no children.
int stepOver(const Q6PartListEntry& entry) noexcept {
    return 1 + (entry.childCount > 0 ? entry.childCount : 0);
}

} // namespace

bool Q6Patch::isMpeChannel(int c) const noexcept {
    return (mpeLowerZone > 0 && c >= 0 && c <= mpeLowerZone) || (mpeUpperZone > 0 && c >= 15 - mpeUpperZone && c <= 15);
}

bool Q6Patch::isMpeMemberChannel(int c) const noexcept {
    return (mpeLowerZone > 0 && c >= 1 && c <= mpeLowerZone) || (mpeUpperZone > 0 && c >= 15 - mpeUpperZone && c <= 14);
}

bool Q6Patch::isMpeManagerChannel(int c) const noexcept {
    return (c == 0 && mpeLowerZone > 0) || (c == 15 && mpeUpperZone > 0);
}

// Faded parts take no events: the idle thread may be resetting them (state 2 waits for the
// reset, state 4 is the reset itself).
bool Q6Patch::takesEvents(const Q6PartSlot* slot) noexcept {
    const int32_t state = slot->state.load(std::memory_order_acquire);
    return state != kQ6PartFaded && state != kQ6PartResetting;
}

void Q6Patch::sendToTopLevel(const MidiEventRecord& record) noexcept {
    if (parts == nullptr)
        return;
    for (int i = 0; i < parts->size(); i += stepOver((*parts)[i])) {
        const Q6PartSlot* slot = (*parts)[i].slot;
        if (slot == nullptr || slot->module == nullptr)
            return;
        if (takesEvents(slot))
            slot->module->processEvent(&record);
    }
}

// Note-offs, key pressure and controllers: every top-level part that takes notes and is not muted.
void Q6Patch::sendToListeningParts(const MidiEventRecord& record) noexcept {
    if (parts == nullptr)
        return;
    for (int i = 0; i < parts->size(); i += stepOver((*parts)[i])) {
        const Q6PartSlot* slot = (*parts)[i].slot;
        if (slot == nullptr || slot->module == nullptr)
            return;
        if (slot->receivesNotes && !slot->mute && takesEvents(slot))
            slot->module->processEvent(&record);
    }
}

void Q6Patch::sendNoteToChildren(const Q6PartListEntry* entry, const MidiEventRecord& record) noexcept {
    if (parts == nullptr || entry < &(*parts)[0] || entry >= &(*parts)[0] + parts->size())
        return;
    const int at = static_cast<int>(entry - &(*parts)[0]);
    const int end = std::min(parts->size(), at + 1 + (entry->childCount > 0 ? entry->childCount : 0));
    for (int i = at + 1; i < end; i += stepOver((*parts)[i])) {
        const Q6PartListEntry& child = (*parts)[i];
        const Q6PartSlot* slot = child.slot;
        if (slot == nullptr || slot->module == nullptr)
            return;
        if (!slot->receivesNotes || !takesEvents(slot))
            continue;
        if (!slot->mute)
            slot->module->processEvent(&record);
        else if (slot->category == kQ6CategoryMidiPart)
            sendNoteToChildren(&child, record);
    }
}

void Q6Patch::sendNoteExpression(int subKind, int note, int32_t offset, float value) noexcept {
    MidiEventRecord r;
    r.status = kNoteExpression;
    r.data1 = static_cast<uint8_t>(subKind);
    r.data2 = static_cast<uint8_t>(note);
    r.sampleOffset = offset;
    std::memcpy(&r.transposition, &value, sizeof value);
    sendToTopLevel(r);
}

void Q6Patch::sendPitchBend(int32_t offset) noexcept {
    MidiEventRecord r;
    r.status = kBend;
    r.data1 = static_cast<uint8_t>(play.bendRanges[0]);
    r.data2 = static_cast<uint8_t>(play.bendRanges[1]);
    r.sampleOffset = offset;
    r.setBendAmount(pitchBend);
    r.fine = play.pitchOffset;
    sendToTopLevel(r);
}

void Q6Patch::sendNotePitch(int note, int rangeUp, int rangeDown, int32_t offset, float bend) noexcept {
    MidiEventRecord r;
    r.status = kNotePitch;
    r.data1 = static_cast<uint8_t>(note);
    r.sampleOffset = offset;
    r.transposition = 0;
    r.fine = 0.0f;
    r.gain = bend;
    r.noteBendUp = static_cast<uint8_t>(rangeUp);
    r.noteBendDown = static_cast<uint8_t>(rangeDown);
    sendToTopLevel(r);
}

bool Q6Patch::processEventOnBus(const void* event, int bus) {
    return bus == play.midiBus ? processEvent(event) : false;
}

bool Q6Patch::processEvent(const void* event) {
    installParts();
    if (event == nullptr)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(event);
    int32_t offset = 0;
    if (bytes[0] == kPrefix) {
        offset = bytes[4] * 128 + bytes[5];
        bytes += 1;
    }
    const int status = bytes[0];
    const int c = status & 0x0F;
    if (play.midiChannel != 0 && status < 0xF0 && c != play.midiChannel - 1)
        return false;
    ++play.eventCount;
    if (status < 0x80 || status >= 0xF0)
        return true;
    // The library's one reader of MIDI turns the message into its event; the data bytes are
    // taken as 7 bits.
    const LibraryEvent e = LibraryEvent::fromMidi(bytes[0], bytes[1] & 0x7F, bytes[2] & 0x7F, offset);
    MidiEventRecord r;
    r.sampleOffset = offset;
    r.data1 = e.record.data1;
    switch (e.kind) {
    case LibraryEvent::NoteOn: noteOn(c, e.note(), e.velocity(), offset); return true;
    case LibraryEvent::NoteOff:
        if (isMpeChannel(c))
            channelNote[c] = -1;
        r.status = kNoteOff;
        sendToListeningParts(r);
        return true;
    case LibraryEvent::KeyPressure:
        r.status = kKeyPressure;
        r.data2 = e.record.data2;
        sendToListeningParts(r);
        return true;
    case LibraryEvent::Controller:
        if (e.controller() == kTimbreController && isMpeMemberChannel(c)) {
            if (channelNote[c] >= 0)
                sendNoteExpression(1, channelNote[c], offset, static_cast<float>(e.value()) / 127.0f);
            return true;
        }
        r.status = kController;
        r.data2 = e.record.data2;
        sendToListeningParts(r);
        return true;
    case LibraryEvent::ChannelPressure:
        if (isMpeMemberChannel(c)) {
            if (channelNote[c] >= 0)
                sendNoteExpression(0, channelNote[c], offset, static_cast<float>(e.pressure()) / 127.0f);
            return true;
        }
        r.status = kChannelPressure;
        sendToListeningParts(r);
        return true;
    case LibraryEvent::PitchBend: {
        const float bend = wheelBend(bytes[1] & 0x7F, bytes[2] & 0x7F);
        pitchBend = bend;
        if (isMpeMemberChannel(c)) {
            if (channelNote[c] >= 0)
                sendNotePitch(channelNote[c], mpeBendRange, mpeBendRange, offset, bend);
        } else {
            sendPitchBend(offset);
        }
        return true;
    }
    default: return true; // program change
    }
}

void Q6Patch::noteOn(int c, int note, int velocity, int32_t offset) noexcept {
    if (isMpeChannel(c))
        channelNote[c] = note;
    const float gain = keyZone.gainFor(note) * velocityZone.gainFor(velocity);
    if (gain < 0.001f)
        return;
    MidiEventRecord r;
    r.status = kNoteOn;
    r.data1 = static_cast<uint8_t>(note);
    r.data2 = static_cast<uint8_t>(velocity);
    r.sampleOffset = offset;
    r.transposition = play.transpose;
    r.fine = 0.0f;
    r.gain = gain;
    if (parts == nullptr)
        return;
    for (int i = 0; i < parts->size(); i += stepOver((*parts)[i])) {
        const Q6PartListEntry& entry = (*parts)[i];
        const Q6PartSlot* slot = entry.slot;
        if (slot == nullptr || slot->module == nullptr)
            return;
        if (!slot->receivesNotes || !takesEvents(slot))
            continue;
        if (slot->mute) {
            if (slot->category == kQ6CategoryMidiPart)
                sendNoteToChildren(&entry, r);
        } else if (!play.partSoloed || slot->solo) {
            slot->module->processEvent(&r);
        }
    }
}

} // namespace Vantor::Q6Z
