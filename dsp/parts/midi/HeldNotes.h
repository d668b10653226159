#pragma once
// Vantor::Q6Z::HeldNotes: the MIDI notes currently held, each at most once, oldest first, with a
// counter of changes. HeldNotes_withSustain adds one flag per held note (its user's sustain
// mark), moved together with the note. Note numbers outside 0..127 are ignored.
//
// Threading: plain objects of one owner, used on its processing thread only.

#include <cstdint>

namespace Vantor::Q6Z {

class HeldNotes {
public:
    static constexpr int kCapacity = 128;

    HeldNotes() = default;
    virtual ~HeldNotes();
    // Appends a note not yet held (and counts the change).
    virtual void noteOn(int note) noexcept;
    // Removes a held note, later notes move down (and counts the change).
    virtual void noteOff(int note) noexcept;
    virtual void clear() noexcept;

    int first() const noexcept { return count > 0 ? notes[0] : -1; }
    int last() const noexcept { return count > 0 ? notes[count - 1] : -1; }
    int highest() const noexcept;
    int lowest() const noexcept;
    bool contains(int note) const noexcept { return indexOf(note) >= 0; }
    int size() const noexcept { return count; }
    int at(int index) const noexcept { return notes[index]; }
    int32_t changes() const noexcept { return changeCount; }

protected:
    static bool isNote(int note) noexcept { return note >= 0 && note < kCapacity; }
    int indexOf(int note) const noexcept;
    // Removes the entry at `index`; answers false when there is none.
    bool removeAt(int index) noexcept;

    int32_t changeCount = 0;
    int32_t count = 0;
    int8_t notes[kCapacity] = {};
};

class HeldNotes_withSustain : public HeldNotes {
public:
    // A note already held only has its flag cleared.
    void noteOn(int note) noexcept override;
    void noteOff(int note) noexcept override;
    bool isFlagged(int note) const noexcept;
    void setFlag(int note, bool value) noexcept;

private:
    uint8_t flags[kCapacity] = {};
};

} // namespace Vantor::Q6Z
