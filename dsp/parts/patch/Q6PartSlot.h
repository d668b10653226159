#pragma once
// Vantor::Q6Z::Q6PartSlot: one part of a library patch: the module the factory created, its
// names, its mute, solo and switching state, and one parameter row a module parameter (plus a
// Mute row and a Solo row) into which controller assignments point. Q6PartListEntry is the
// element of the patch's flat part array (a part's children follow it directly).
//
// Threading: the slot operations run on the thread that builds or edits the patch; the audio
// thread reads state, fade, mute, solo and the rows while processing. `state` is the one field two
// running threads hand over: the audio thread moves a part to faded (2), the idle thread takes it
// to resetting (4) and then off (3); while it is 2 or 4 the audio thread neither renders the
// module nor sends it events.

#include "dsp/core/base/Q6Processor.h"

#include <atomic>
#include <cstdint>

namespace Vantor::Q6Z {

class Q6Assignment;

// The module categories the factory gives a slot (0 only for the patch's own slot).
enum Q6PartCategory : int32_t {
    kQ6CategoryPatch = 0,
    kQ6CategoryMidiPart = 1,
    kQ6CategoryInstrument = 2,
    kQ6CategoryNoteEffect = 3,
    kQ6CategoryEffect = 4, // effects and containers: no note events
};

// Switching states of a slot.
enum Q6PartState : int32_t {
    kQ6PartPlaying = 0,
    kQ6PartFading = 1,   // crossfading; the direction follows whether the part should sound
    kQ6PartFaded = 2,    // faded out, waiting for the idle thread to reset it
    kQ6PartOff = 3,      // created or reset
    kQ6PartResetting = 4 // the idle thread resets the module; the audio thread keeps away
};

struct Q6PartSlot {
    struct ParameterRow {
        float value;                       // normalised value as the patch last set it
        Q6Assignment* relativeAssignments; // first Relative assignment on this row (not owned)
    };

    Q6PartSlot() noexcept = default;
    // Copies every field (the state as it reads now); the copy shares module, name and rows.
    Q6PartSlot(const Q6PartSlot& other) noexcept;
    Q6PartSlot& operator=(const Q6PartSlot& other) noexcept;

    // Everything empty, state 3 (newly created); fade and category are set by the factory and
    // the patch.
    void init() noexcept;
    // One row a parameter-table entry of the module, with its current value, then the Mute row
    // (1 when muted) and the Solo row (1 when soloed). Nothing without a module.
    void buildParameterRows();
    // Releases the module (its observer is told) and frees the name and the rows; the slot
    // itself stays.
    void release();

    xrDSP* module;
    const char* typeName; // the registry's text, not owned
    char* name;           // display name (new[]), or null
    std::atomic<int32_t> state;
    float fade;
    ParameterRow* rows; // count + 2 rows (new[])
    int32_t count;      // parameter-table entries of the module
    int32_t category;
    bool mute;
    bool solo;
    bool receivesNotes;
};

struct Q6PartListEntry {
    Q6PartListEntry() noexcept = default;
    // Releases and frees an owned slot.
    ~Q6PartListEntry();
    Q6PartListEntry(const Q6PartListEntry&) = delete;
    // Takes the other entry's slot and child count; this entry's owned flag stays as it was
    // (the patch hands ownership over by clearing the flag of the entry it copied from).
    Q6PartListEntry& operator=(const Q6PartListEntry& other) noexcept;

    Q6PartSlot* slot = nullptr;
    bool owned = true;
    int32_t childCount = 0; // entries after this one that belong to it
};

} // namespace Vantor::Q6Z
