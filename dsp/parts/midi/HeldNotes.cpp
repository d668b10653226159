/*
 * The list is a packed array in playing order: additions go to the end and removals close the gap,
 * so indices are valid only until the next change. The sustain variant keeps a parallel flag array
 * that has to shift in step with the notes.
 */
#include "dsp/parts/midi/HeldNotes.h"

namespace Vantor::Q6Z {

HeldNotes::~HeldNotes() = default;

int HeldNotes::indexOf(int note) const noexcept {
    for (int i = 0; i < count; ++i)
        if (notes[i] == note)
            return i;
    return -1;
}

int HeldNotes::highest() const noexcept {
    int best = -1;
    for (int i = 0; i < count; ++i)
        if (notes[i] > best)
            best = notes[i];
    return best;
}

// A negative best means nothing was found yet, which works because stored notes are 0..127; an
// empty list gives -1.
int HeldNotes::lowest() const noexcept {
    int best = -1;
    for (int i = 0; i < count; ++i)
        if (best < 0 || notes[i] < best)
            best = notes[i];
    return best;
}

void HeldNotes::noteOn(int note) noexcept {
    // Numbers of 128 and above would overflow the list (and read as negative bytes).
    if (!isNote(note) || contains(note) || count >= kCapacity)
        return;
    notes[count++] = static_cast<int8_t>(note);
    ++changeCount;
}

// The index must come from indexOf: only the negative "not held" answer is checked, and it leaves
// the change counter alone.
bool HeldNotes::removeAt(int index) noexcept {
    if (index < 0)
        return false;
    for (int i = index; i + 1 < count; ++i)
        notes[i] = notes[i + 1];
    --count;
    ++changeCount;
    return true;
}

void HeldNotes::noteOff(int note) noexcept {
    removeAt(indexOf(note));
}

void HeldNotes::clear() noexcept {
    count = 0;
    ++changeCount;
}

void HeldNotes_withSustain::noteOn(int note) noexcept {
    const int index = indexOf(note);
    if (index >= 0) {
        flags[index] = 0;
        return;
    }
    // Comparing counts tells whether the note was really appended; for a refused note, count - 1
    // would be another note's flag or -1.
    const int before = count;
    HeldNotes::noteOn(note);
    if (count > before)
        flags[count - 1] = 0;
}

void HeldNotes_withSustain::noteOff(int note) noexcept {
    const int index = indexOf(note);
    if (index < 0)
        return;
    // The flags move first, because removeAt lowers the count that this loop runs to.
    for (int i = index; i + 1 < count; ++i)
        flags[i] = flags[i + 1];
    removeAt(index);
}

bool HeldNotes_withSustain::isFlagged(int note) const noexcept {
    const int index = indexOf(note);
    return index >= 0 && flags[index] != 0;
}

void HeldNotes_withSustain::setFlag(int note, bool value) noexcept {
    const int index = indexOf(note);
    if (index >= 0)
        flags[index] = value ? 1 : 0;
}

} // namespace Vantor::Q6Z
