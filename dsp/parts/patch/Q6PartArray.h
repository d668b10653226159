#pragma once
// Vantor::Q6Z::Q6PartArray: one complete, immutable-once-published part list of a patch: a flat
// array of part-list entries in depth-first order (an entry's child count is the number of
// entries after it that belong to it) and a terminating entry with no slot. Edits never change
// a published array: they build a new one from it, and hand each shared slot's ownership to
// exactly one of the two arrays (the owned flag), so that every slot is destroyed once.
//
// Threading: built and destroyed off the audio thread (the editing thread, or the idle thread
// for a retired array); a published array is only read.

#include "dsp/parts/patch/Q6PartSlot.h"

#include <cstdint>
#include <memory>

namespace Vantor::Q6Z {

class Q6PartArray {
public:
    // `count` empty entries and the terminator.
    explicit Q6PartArray(int count);
    // Destroys every owned entry (its slot and module), then the arrays dropped before it.
    ~Q6PartArray();
    Q6PartArray(const Q6PartArray&) = delete;
    Q6PartArray& operator=(const Q6PartArray&) = delete;

    int size() const noexcept { return count; }
    Q6PartListEntry& operator[](int index) noexcept { return entries[index]; }
    const Q6PartListEntry& operator[](int index) const noexcept { return entries[index]; }
    // Index of the first entry holding `module`, or -1.
    int find(const xrDSP* module) const noexcept;

    // New arrays for the three edits of `source` (null: an empty list). Each hands ownership of
    // the entries it shares over to the new array: insert and remove leave the source owning
    // nothing but (for remove) the removed entry; replace leaves it owning only the old slot.
    static std::unique_ptr<Q6PartArray> inserted(Q6PartArray* source, int position, Q6PartSlot* slot);
    static std::unique_ptr<Q6PartArray> replaced(Q6PartArray* source, int index, Q6PartSlot* slot);
    static std::unique_ptr<Q6PartArray> removed(Q6PartArray* source, int index);

    // Makes the child counts agree with the categories: a MIDI part owns the entries after it up
    // to the end of its enclosing group; a group (category 0) ends within its own group.
    void recomputeChildCounts();
    // Holds every child count to the parts that follow it (a count read from a document is not
    // trusted: the audio thread steps over 1 + count entries).
    void clampChildCounts() noexcept;

    // Arrays that were replaced before the audio thread saw them. Their owned slots may still be
    // rendered through the array the audio thread holds, so they live until that array is
    // retired: the audio thread moves this chain to the array it retires when it installs this
    // one. Owned; set by the editing thread before publishing.
    Q6PartArray* dropped = nullptr;

private:
    int32_t count;
    std::unique_ptr<Q6PartListEntry[]> entries;
};

} // namespace Vantor::Q6Z
