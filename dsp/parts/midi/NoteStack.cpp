/*
 * Keeps the pressed-key records packed in press order, index 0 the oldest, and applies the
 * priority rule both when a key arrives and when one leaves.
 */
#include "dsp/parts/midi/NoteStack.h"

namespace Vantor::Q6Z {

void NoteStack::removeNote(int note) noexcept {
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (entries[i].data1 != note)
            entries[kept++] = entries[i];
    count = kept;
}

bool NoteStack::push(const MidiEventRecord& record) noexcept {
    // Dropping an earlier entry of the same note first keeps note numbers unique, and lets a
    // repeated key at a full stack reuse its own place instead of pushing out the oldest.
    removeNote(record.data1);
    if (count == kCapacity) {
        for (int i = 1; i < count; ++i)
            entries[i - 1] = entries[i];
        --count;
    }
    // The stack keeps the record's 20 common bytes; the per-note pitch bytes after them are not
    // part of a pressed key.
    entries[count++] = MidiEventRecord::fromBytes(&record, MidiEventRecord::kCommonSize);
    const int note = record.data1;
    switch (priority) {
    case First: return count == 1;
    case Lowest:
        // The scan stops short of the new entry itself: with 60 and 64 held, pushing 62 meets 60
        // and answers false.
        for (int i = 0; i + 1 < count; ++i)
            if (entries[i].data1 < note)
                return false;
        return true;
    case Highest:
        for (int i = 0; i + 1 < count; ++i)
            if (entries[i].data1 > note)
                return false;
        return true;
    default: return true;
    }
}

const MidiEventRecord* NoteStack::remove(int note) noexcept {
    removeNote(note);
    if (count == 0)
        return nullptr;
    int best = 0;
    switch (priority) {
    case First: break;
    case Lowest:
        for (int i = 1; i < count; ++i)
            if (entries[i].data1 < entries[best].data1)
                best = i;
        break;
    case Highest:
        for (int i = 1; i < count; ++i)
            if (entries[i].data1 > entries[best].data1)
                best = i;
        break;
    default: best = count - 1; break;
    }
    // Points into the array, so a later push or removal can overwrite what it refers to.
    return &entries[best];
}

} // namespace Vantor::Q6Z
