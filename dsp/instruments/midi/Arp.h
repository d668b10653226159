#pragma once
// Vantor::Q6Z::Midi::Arp: the arpeggiator's note order. It keeps the held keys in play order and
// walks them by mode (as played, up, down, up and down with or without repeated end notes,
// random) through a number of octaves, with leaps and an optional reset at the end of each cycle;
// `tick` ends the sounding note and plays the current one by the selected rhythm pattern, through
// the owner's MidiProcessorHandler. The owner's clock (step length, gate, swing) decides when a
// step happens and calls `tick` or, at a note end, `advance`.
//
// Threading: owned by one instrument and used on its audio thread only; the pattern table is a
// process-wide constant.

#include "dsp/instruments/midi/MidiProcessorHandler.h"

#include <cstdint>

namespace Vantor::Q6Z::Midi {

class Arp {
public:
    static constexpr int kCapacity = 128; // held keys (room for every note, duplicates aside)
    static constexpr int kPatternCount = 10;

    enum Mode : int {
        kAsPlayed = 0,
        kUp = 1,
        kDown = 2,
        kUpDown = 3,
        kUpDownRepeat = 4,
        kDownUp = 5,
        kDownUpRepeat = 6,
        kRandom = 7,
    };
    struct HeldNote {
        int32_t note;
        uint8_t velocity;
    };
    struct Position {
        int index = 0;
        bool up = true;
        int octave = 0;
    };
    // One rhythm pattern: a value per step; 0 is a rest, others scale the step length.
    struct Pattern {
        const float* values;
        int length;
    };
    using RandomSource = float (*)() noexcept;

    explicit Arp(MidiProcessorHandler* handler) noexcept;
    virtual ~Arp();
    Arp(const Arp&) = delete;
    Arp& operator=(const Arp&) = delete;

    // Held keys, in the order they were played; the lowest and highest indices follow.
    bool addNote(int note, int velocity) noexcept;
    void removeNote(int note) noexcept;
    void clearNotes() noexcept;
    int getNoteCount() const noexcept { return count; }
    const HeldNote& getNote(int i) const noexcept { return held[i]; }
    int getLowestIndex() const noexcept { return lowestIndex; }
    int getHighestIndex() const noexcept { return highestIndex; }

    // One step at sample offset `time`: ends the sounding note, plays the current one unless the
    // pattern rests here, and moves the pattern on. Nothing is played while no key is held.
    void tick(int64_t time) noexcept;
    // Moves the position to the next note (leap and cycle-reset rules, then the mode's step).
    void advance() noexcept;
    // The mode's stepping rule.
    void nextIndex() noexcept;
    bool atCycleEnd(const Position& p) const noexcept;
    static Pattern patterns(int index) noexcept;

    // Settings and state the owner drives.
    int mode = kAsPlayed;
    int octaveCount = 1;
    int leapCount = 1;
    bool cycleReset = false;
    int patternIndex = 0;
    int patternStep = 0;
    float patternValue = 1.0f;
    int randomCounter = 0;
    int64_t runningSamples = 0; // samples before the current block
    int64_t lastEventTime = 0;  // sample offset in the current block
    int64_t noteOnTime = 0;     // absolute sample time of the last note-on
    Position position;
    Position saved{-1, true, 0};
    RandomSource random; // fastRandomUnipolar unless a test injects another

    int getSoundingNote() const noexcept { return sounding; }

private:
    void updateExtremes() noexcept;
    int nearestAbove(int h) const noexcept;
    int nearestBelow(int h) const noexcept;
    int octaveUp() const noexcept { return position.octave + 1 >= octaveCount ? 0 : position.octave + 1; }
    int octaveDown() const noexcept { return position.octave == 0 ? octaveCount - 1 : position.octave - 1; }

    MidiProcessorHandler* handler;
    HeldNote held[kCapacity] = {};
    int count = 0;
    int lowestIndex = -1;
    int highestIndex = -1;
    int sounding = -1;     // held note number sounding, -1 none
    int soundingSent = -1; // the note number its note-on carried (octave applied)
};

} // namespace Vantor::Q6Z::Midi
