#pragma once
// Vantor::Q6Z::CurrentOrLastTriad: names the chord the held notes form (major, minor or
// suspended fourth, with its root; pitch class 0 = A) and keeps the last accepted chord until a
// clearly different one is played, so that releasing or thinning a chord, adding a seventh or a
// lone note does not change the answer. Five or six classes are thinned to the three that clash
// least; seven or more leave everything as it was.
//
// Threading: a plain object of one owner, used on its processing thread only.

#include <cstdint>

#include "dsp/parts/midi/HeldNotes.h"

namespace Vantor::Q6Z {

class CurrentOrLastTriad : public HeldNotes {
public:
    // Kinds of a chord code (root × 3 + kind).
    enum Kind { kMajor = 0, kMinor = 1, kSus4 = 2 };

    void noteOn(int note) noexcept override;
    void noteOff(int note) noexcept override;
    void clear() noexcept override;
    // Copies the chord's name ("C-Maj", at most 7 characters and the NUL) into `buffer` (8 bytes
    // or more) when it is not null; answers the chord code 0..35.
    int getName(char* buffer) const noexcept;

    int shape() const noexcept { return chordShape; }
    int root() const noexcept { return chordRoot; }
    int code() const noexcept { return chordCode; }

    static int pitchClassOf(int note) noexcept { return (note + 3) % 12; }
    static const char* nameOf(int code) noexcept;

private:
    void recognise() noexcept;
    void accept(int shape, int root, int set) noexcept;

    int32_t chordShape = 0;
    int32_t chordRoot = 0;
    int32_t chordCode = 0;
    float classWeights[12] = {};
    uint8_t lastChord[12] = {};
};

} // namespace Vantor::Q6Z
