#pragma once
// Vantor::Q6Z::SustainPedal: the sustain pedal (controller 64) as every library instrument reads
// it. The pedal is down at values 64..127 and up below. While it is down a key going up leaves
// its note sounding, held by the pedal (each instrument marks such notes in its own voices); when
// the pedal lifts, the notes it held are released. take() reports that lift once, so the
// instrument's release of its pedal-held notes runs once per lift, not again for a repeated
// value below 64.
//
// Threading: a plain value, read and written only on its instrument's audio thread.

namespace Vantor::Q6Z {

class SustainPedal {
public:
    static constexpr int kController = 64;

    static constexpr bool isDownValue(int value) noexcept { return value >= 64; }

    bool isDown() const noexcept { return down; }

    // Takes a controller-64 value; true when it lifts the pedal from down (the caller then
    // releases the notes the pedal held).
    [[nodiscard]] bool take(int value) noexcept {
        const bool wasDown = down;
        down = isDownValue(value);
        return wasDown && !down;
    }

    // The same, calling `releaseHeld()` when the pedal lifts.
    template <class ReleaseHeld>
    void take(int value, ReleaseHeld&& releaseHeld) noexcept {
        if (take(value))
            releaseHeld();
    }

    // Up, without releasing anything (a reset that ends the notes by itself).
    void reset() noexcept { down = false; }

private:
    bool down = false;
};

} // namespace Vantor::Q6Z
