#pragma once
// Vantor::Q6Z::NoteStack: the keys held down, oldest first, as copies of the records that pressed
// them (at most 16; the 17th pushes out the oldest), and the note-priority rule that says which
// held note sounds: 1 first (oldest wins), 2 lowest, 3 highest, anything else last (newest
// wins). HeldNotes keeps bare note numbers; this stack keeps whole records because a released
// key hands its successor's record (transposition, gain) back to the voice.
//
// Threading: a plain object of one owner, used on one thread at a time.

#include "dsp/parts/midi/MidiEventRecord.h"

#include <cstdint>

namespace Vantor::Q6Z {

class NoteStack {
public:
    static constexpr int kCapacity = 16;
    enum Priority { Last = 0, First = 1, Lowest = 2, Highest = 3 };

    void setPriority(int mode) noexcept { priority = mode; }
    int getPriority() const noexcept { return priority; }

    // Holds the record's note (once, as the newest entry); answers whether it sounds now.
    bool push(const MidiEventRecord& record) noexcept;
    // Releases every entry of `note`; answers the entry that sounds next, or null.
    const MidiEventRecord* remove(int note) noexcept;
    void removeNote(int note) noexcept;
    // Null for an index outside the held notes (negative ones included).
    const MidiEventRecord* get(int i) const noexcept { return i >= 0 && i < count ? &entries[i] : nullptr; }
    void clear() noexcept { count = 0; }
    int size() const noexcept { return count; }

private:
    int32_t priority = Last;
    MidiEventRecord entries[kCapacity];
    int32_t count = 0;
};

} // namespace Vantor::Q6Z
