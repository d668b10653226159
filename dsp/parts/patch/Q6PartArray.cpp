/*
 * Derives edited copies of a flat, depth-first part list that share their slots with the source.
 * The edits copy slot pointers and child counts, move ownership through the owned flags and end
 * with recomputeChildCounts, which settles the counts by category. Only one array may own a slot
 * at a time, because the entry destructors free what they own.
 */
#include "dsp/parts/patch/Q6PartArray.h"

#include <algorithm>
#include <vector>

namespace Vantor::Q6Z {

Q6PartArray::Q6PartArray(int count_)
    : count(std::max(count_, 0)),
      entries(new Q6PartListEntry[static_cast<std::size_t>(count) + 1]) {
    entries[count].owned = false;
}

// The dropped arrays go first; this array's own entries are destroyed after the body, with the
// member that holds them.
Q6PartArray::~Q6PartArray() {
    // Iteratively: a burst of edits between two audio calls makes a long chain.
    Q6PartArray* next = dropped;
    dropped = nullptr;
    while (next != nullptr) {
        Q6PartArray* after = next->dropped;
        next->dropped = nullptr;
        delete next;
        next = after;
    }
}

int Q6PartArray::find(const xrDSP* module) const noexcept {
    for (int i = 0; i < count; ++i)
        if (entries[i].slot != nullptr && entries[i].slot->module == module)
            return i;
    return -1;
}

// Inserting at 3 turns a group at 1 with 2 children (2 and 3) into one with 3. With 1 child it
// ends at 2, and the new part stays outside it.
std::unique_ptr<Q6PartArray> Q6PartArray::inserted(Q6PartArray* source, int position, Q6PartSlot* slot) {
    const int n = source != nullptr ? source->count : 0;
    auto result = std::make_unique<Q6PartArray>(n + 1);
    Q6PartArray& to = *result;
    for (int j = 0; j < n; ++j) {
        to[j < position ? j : j + 1] = (*source)[j];
        // An entry before the insertion point whose descendants reach it gains one.
        if (j < position && j + (*source)[j].childCount >= position)
            ++to[j].childCount;
        (*source)[j].owned = false;
    }
    to[position].slot = slot;
    to[position].childCount = 0;
    to.recomputeChildCounts();
    return result;
}

// The source must not be null here. The new slot takes over the old entry's child count, which is
// kept if it is a group and still fits.
std::unique_ptr<Q6PartArray> Q6PartArray::replaced(Q6PartArray* source, int index, Q6PartSlot* slot) {
    const int n = source->count;
    auto result = std::make_unique<Q6PartArray>(n);
    Q6PartArray& to = *result;
    for (int j = 0; j < n; ++j) {
        to[j] = (*source)[j];
        (*source)[j].owned = j == index;
    }
    to[index].slot = slot;
    to.recomputeChildCounts();
    return result;
}

// Only the one entry goes: the children of a removed group stay in the list and fall to the group
// around it.
std::unique_ptr<Q6PartArray> Q6PartArray::removed(Q6PartArray* source, int index) {
    const int n = source->count;
    auto result = std::make_unique<Q6PartArray>(n - 1);
    Q6PartArray& to = *result;
    for (int j = 0; j < n; ++j) {
        if (j != index) {
            const int at = j < index ? j : j - 1;
            to[at] = (*source)[j];
            // An entry before the removed one whose descendants include it loses one.
            if (j < index && j + (*source)[j].childCount >= index)
                --to[at].childCount;
        }
        (*source)[j].owned = j == index;
    }
    to.recomputeChildCounts();
    return result;
}

void Q6PartArray::clampChildCounts() noexcept {
    // The list ends at the first entry without a slot (a part that could not be made leaves
    // its entry empty at the end).
    int used = 0;
    while (used < count && entries[used].slot != nullptr)
        ++used;
    // With 5 used entries, the one at 3 can have at most 1 child.
    for (int j = 0; j < count; ++j)
        entries[j].childCount = j < used ? std::clamp(entries[j].childCount, 0, used - 1 - j) : 0;
}

void Q6PartArray::recomputeChildCounts() {
    struct OpenGroup {
        int start;
        int end;
    };
    std::vector<OpenGroup> open;
    open.reserve(static_cast<std::size_t>(count) + 1);
    open.push_back({-1, count - 1}); // the whole list
    for (int j = 0; j < count; ++j) {
        // A group never ends after the one around it, so finished groups are on top of the stack.
        while (open.size() > 1 && open.back().end < j)
            open.pop_back();
        Q6PartListEntry& entry = entries[j];
        const int category = entry.slot != nullptr ? entry.slot->category : kQ6CategoryEffect;
        const int end = open.back().end;
        // In a group ending at 3, a MIDI part at 1 gets 2 children. It is not pushed, because its
        // end equals the enclosing one.
        if (category == kQ6CategoryMidiPart) {
            entry.childCount = end - j;
        } else if (category == kQ6CategoryPatch) {
            entry.childCount = std::clamp(entry.childCount, 0, end - j);
            open.push_back({j, j + entry.childCount});
        }
    }
}

} // namespace Vantor::Q6Z
