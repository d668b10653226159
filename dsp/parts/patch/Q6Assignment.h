#pragma once
// Vantor::Q6Z::Q6Assignment: one link from an outside control (a MIDI controller, an edit knob,
// a keyswitch, a drum pad, an automation lane) to a parameter row of a part slot, with a range
// and a mode that turn a source value into a destination value. The patch keeps one chain a
// source, linked through `next` (owning: a chain's head deletes the rest), and, for Relative
// assignments, one list a destination row through `nextOnDestination` (not owning).
//
// Threading: used by the thread that feeds controller events to the patch (the audio thread
// while playing): map, release and the accessors allocate nothing and take no lock. Chains are
// built and deleted on the editing thread.

#include "dsp/core/base/Q6Processor.h"

#include <cstdint>

namespace Vantor::Q6Z {

struct Q6PartSlot;

class Q6Assignment {
public:
    // Stored mode numbers; the patch writes them by the texts of assignmentModeName.
    enum Mode : int32_t {
        Direct = 0,
        Switch = 1,
        Relative = 2,
        Proportional = 3,
        Current = 4,
        Trigger = 5,
        Toggle = 6,
        Held = 7,
        Velocity = 8,
        Glide = 9,
        DrumPad = 10,
    };
    // Destination indexes of a slot's Mute and Solo rows (resolved to rows count and count + 1).
    static constexpr int32_t kMuteRow = fourCharCode("mute");
    static constexpr int32_t kSoloRow = fourCharCode("solo");

    Q6Assignment() noexcept = default;
    // Deletes the rest of the chain (iteratively: chains come from outside documents and may be
    // long); `nextOnDestination` is not touched.
    virtual ~Q6Assignment();
    Q6Assignment(const Q6Assignment&) = delete;
    Q6Assignment& operator=(const Q6Assignment&) = delete;

    // Links `other` behind the last assignment of this chain (ignored for this one itself).
    virtual void append(Q6Assignment* other) noexcept;

    // The destination value for source value `x`, or -1 (destination unchanged).
    float map(float x) noexcept;
    // ((maximum - minimum) × sourceValue + minimum) × 2 - 1.
    float getBipolarValue() const noexcept;
    // -1 while inactive; otherwise sourceValue becomes 0 and the minimum is returned.
    float release() noexcept;

    Q6Assignment* next = nullptr;
    Q6Assignment* nextOnDestination = nullptr;

    Q6PartSlot* getDestination() const noexcept { return destination; }
    void setDestination(Q6PartSlot* slot) noexcept { destination = slot; }
    int32_t getDestinationIndex() const noexcept { return destinationIndex; }
    void setDestinationIndex(int32_t index) noexcept { destinationIndex = index; }
    bool isActive() const noexcept { return active; }
    void setActive(bool on) noexcept { active = on; }
    float getMinimum() const noexcept { return minimum; }
    void setMinimum(float value) noexcept { minimum = value; }
    float getMaximum() const noexcept { return maximum; }
    void setMaximum(float value) noexcept { maximum = value; }
    int32_t getMode() const noexcept { return mode; }
    void setMode(int32_t value) noexcept { mode = value; }
    float getSourceValue() const noexcept { return sourceValue; }
    // A stored state (documents keep it for Relative and the note-like modes).
    void setSourceValue(float value) noexcept { sourceValue = value; }

private:
    bool active = true;
    Q6PartSlot* destination = nullptr;
    int32_t destinationIndex = 0; // -1 while unresolved
    float minimum = 0.0f;
    float maximum = 1.0f;
    float sourceValue = 0.5f; // last source value, or the on/off state of the note-like modes
    int32_t mode = Direct;
};

// The "Mode" attribute text of a mode: null for Direct (written as no attribute) and for
// numbers outside 1..10.
const char* assignmentModeName(int32_t mode) noexcept;

} // namespace Vantor::Q6Z
