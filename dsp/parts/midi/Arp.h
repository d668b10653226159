#pragma once
// Vantor::Q6Z::Midi::Arp: the library's arpeggiator. It keeps the held keys in play order
// (at most 64) and walks them by mode (as played, up, down, up and down with or without repeated
// end notes, random) through a number of octaves, with leaps and an optional reset at the end of
// each cycle; `tick` ends the sounding note and plays the current one by the selected rhythm
// pattern, through the owner's MidiProcessorHandler.
//
// How an owner drives it:
// - keys: noteOn / noteOff as they arrive (noteOn starts the arpeggio when the list was empty);
//   setHold latches released keys; releaseOlderThan drops latched keys before a new chord;
// - clock: process(frames) once per block while `enabled`, before the block's events are
//   rendered; it sends the block's note-ons and note-offs at their sample offsets. Steps last
//   `getStepLength()` samples (setStepLength keeps at least kMinStepLength), scaled by swing and
//   the pattern value; a note sounds for `gate` of its step;
// - endSounding(offset) ends a sounding note at once (the owner switched the arpeggiator off);
//   reset() forgets everything without sending a note-off; restart() puts the play position at
//   the first step of the mode over the held keys.
// A note-off always names the note its note-on sent, so a note never hangs when the octave moves.
//
// Threading: owned by one instrument and used on its audio thread only (keys, clock and
// settings alike); the pattern table is a process-wide constant.

#include "dsp/parts/midi/MidiProcessorHandler.h"

#include <cstdint>

namespace Vantor::Q6Z::Midi {

class Arp {
public:
    static constexpr int kCapacity = 64; // held keys; a further key is ignored
    // Shortest step: a clock that always moves on, whatever tempo or rate it is given, and
    // whose note-ons and note-offs (two per step) cannot crowd an owner's note queue until it
    // drops note-offs and leaves notes hanging.
    static constexpr int32_t kMinStepLength = 16;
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
        uint8_t released; // the key went up while hold kept the note
        int64_t time;     // clock when the note was added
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

    // A key went down at `offset` in the coming block: a held key moves to the end of the list;
    // the first key starts the arpeggio (at once, or on the next beat with startOnBeat).
    void noteOn(int note, int velocity, int offset) noexcept;
    // A key went up: latched under hold (outside the capture window), else removed.
    void noteOff(int note) noexcept;
    // Switching hold off drops every latched key.
    void setHold(bool on) noexcept;
    bool getHold() const noexcept { return hold; }
    // Drops keys older than `age` samples of clock (only latched ones with `onlyReleased`).
    void releaseOlderThan(int64_t age, bool onlyReleased) noexcept;
    // Runs the step clock over one block of `frames`.
    void process(int frames) noexcept;
    // Ends a sounding note at `offset` (the owner stopped the clock).
    void endSounding(int offset) noexcept;
    // Empties the list and the clock; no note-off is sent.
    void reset() noexcept;
    // First step of the mode over the held keys (index, direction, octave, step counter).
    void restart() noexcept;
    void setStepLength(int64_t samples) noexcept;
    int32_t getStepLength() const noexcept { return stepLength; }
    int64_t getClock() const noexcept { return clock; }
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
    bool enabled = false;      // the owner's on switch; process runs only while it is on
    bool startOnBeat = true;   // the first step waits for the next beat while the transport runs
    float gate = 0.5f;         // share of a step a note sounds
    float swing = 0.0f;        // steps alternate (1 - swing) and (1 + swing) step lengths
    int64_t captureWindow = 0; // samples during which a key-up removes rather than latches
    Position position;
    Position saved{-1, true, 0};
    RandomSource random; // fastRandomUnipolar unless a test injects another

    int getSoundingNote() const noexcept { return sounding; }

private:
    void updateExtremes() noexcept;
    void removeAt(int i) noexcept;
    void afterRemoval(bool removed) noexcept;
    void startArpeggio(int offset) noexcept;
    // Samples from the last step start to the next event: the step (swing, pattern value), or
    // the gated part of it while a note sounds; at least one sample.
    float nextEventLength() const noexcept;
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
    bool hold = false;
    bool pendingRelease = false; // a note-off is owed at the start of the next block
    int32_t stepLength = 11025;
    int64_t clock = 0;      // samples since the list was last emptied, to the end of the last block
    int64_t stepStart = 0;  // clock time of the last played step
    int64_t lastOffset = 0; // block offset of the last note-off or start
    int64_t blockLength = 0;
};

} // namespace Vantor::Q6Z::Midi
