/*
 * Turns held keys into a stepped sequence of notes sent to a MIDI handler. Held notes stay in the
 * order played, beside the indices of the lowest and highest, which are refreshed whenever the set
 * changes. tick ends the sounding note and plays the one at the current position, or rests, as the
 * rhythm pattern says; it does not move the position. advance does that, through nextIndex, which
 * applies the mode's order and octave changes.
 */
#include "dsp/instruments/midi/Arp.h"

#include "dsp/core/base/Q6Random.h"

#include <algorithm>

namespace Vantor::Q6Z::Midi {

namespace {

constexpr float kArpPattern0[] = {1, 1, 1, 1};
constexpr float kArpPattern1[] = {1, 1, 2};
constexpr float kArpPattern2[] = {0, 1, 0, 1};
constexpr float kArpPattern3[] = {2, 1, 1};
constexpr float kArpPattern4[] = {1, 1, 0, 1};
constexpr float kArpPattern5[] = {2, 0, 1};
constexpr float kArpPattern6[] = {1, 1, 1, 0};
constexpr float kArpPattern7[] = {0, 0, 1, 1};
constexpr float kArpPattern8[] = {1, 0, 2};
constexpr float kArpPattern9[] = {1, 1, 0, 0};
// Zero in a pattern is a rest; other values go to the handler with the note-on. The lengths are
// written by hand and must match the arrays, since tick wraps by them.
constexpr Arp::Pattern kArpPatterns[Arp::kPatternCount] = {
    {kArpPattern0, 4}, {kArpPattern1, 3}, {kArpPattern2, 4}, {kArpPattern3, 3}, {kArpPattern4, 4},
    {kArpPattern5, 3}, {kArpPattern6, 4}, {kArpPattern7, 4}, {kArpPattern8, 3}, {kArpPattern9, 4},
};
// Differences this large never count as the nearest note.
constexpr int kArpFarAway = 10000;

float arpDefaultRandom() noexcept {
    return fastRandomUnipolar();
}

} // namespace

// The handler is borrowed, not owned. It has to be valid before tick sends a note and must outlive
// its use here.
Arp::Arp(MidiProcessorHandler* handler_) noexcept : random(arpDefaultRandom), handler(handler_) {}

Arp::~Arp() = default;

Arp::Pattern Arp::patterns(int index) noexcept {
    return kArpPatterns[std::clamp(index, 0, kPatternCount - 1)];
}

// Duplicates are not filtered: the same note added twice takes two slots and needs two removals. A
// full list refuses the note and returns false.
bool Arp::addNote(int note, int velocity) noexcept {
    if (count >= kCapacity)
        return false;
    held[count++] = {note, static_cast<uint8_t>(std::clamp(velocity, 0, 127))};
    updateExtremes();
    return true;
}

void Arp::removeNote(int note) noexcept {
    for (int i = 0; i < count; ++i)
        if (held[i].note == note) {
            // Closing the gap keeps the played order that kAsPlayed walks through. The position is
            // not adjusted here; tick and nextIndex reset it to 0 if it falls outside the shorter
            // list.
            std::copy(held + i + 1, held + count, held + i);
            --count;
            break;
        }
    updateExtremes();
}

// A note still sounding is not cut here; the next tick sends its note-off.
void Arp::clearNotes() noexcept {
    count = 0;
    updateExtremes();
}

void Arp::updateExtremes() noexcept {
    // Both are -1 when nothing is held. Among equal pitches the earliest slot wins, because the
    // comparisons are strict.
    lowestIndex = highestIndex = count > 0 ? 0 : -1;
    for (int i = 1; i < count; ++i) {
        if (held[i].note < held[lowestIndex].note)
            lowestIndex = i;
        if (held[i].note > held[highestIndex].note)
            highestIndex = i;
    }
}

void Arp::tick(int64_t time) noexcept {
    // Comes before the empty check so that the last note also ends after all keys are up.
    if (sounding != -1) {
        // The note-off names the note its note-on sent, whatever the octave is now.
        handler->noteOff(soundingSent, static_cast<int>(time));
        sounding = -1;
        lastEventTime = time;
    }
    if (count == 0)
        return;
    if (position.index < 0 || position.index >= count)
        position.index = 0;
    const Pattern pattern = patterns(patternIndex);
    // The double modulo keeps the index valid for a negative step: -1 with length 3 gives 2.
    const float v = pattern.values[((patternStep % pattern.length) + pattern.length) % pattern.length];
    patternValue = v;
    if (v != 0.0f) {
        const HeldNote& h = held[position.index];
        sounding = h.note;
        soundingSent = h.note + 12 * position.octave;
        handler->noteOn(soundingSent, h.velocity, static_cast<int>(time), v);
        noteOnTime = runningSamples + time;
        lastEventTime = time;
    }
    // Rests count as steps too, but the pattern stands still while no note is held.
    ++patternStep;
}

// With leaps the position alternates between jumping ahead and returning to the note it jumped
// over. In kUp over indices 0..3 with leapCount 2 it visits 0, 2, 1, 3. With cycleReset, reaching
// 3 drops the saved position and the next step restarts at 0; otherwise it would return to 2.
void Arp::advance() noexcept {
    if (count == 0)
        return;
    if (leapCount <= 1) {
        nextIndex();
        return;
    }
    if (cycleReset && atCycleEnd(position)) {
        saved.index = -1;
        nextIndex();
        return;
    }
    if (saved.index >= 0) {
        position = saved;
        saved.index = -1;
        return;
    }
    nextIndex();
    saved = position;
    for (int i = 1; i < leapCount; ++i)
        nextIndex();
}

// Requires a strictly higher pitch, so duplicates of h are passed over and cannot trap the walk.
// Returns -1 when h is already the top.
int Arp::nearestAbove(int h) const noexcept {
    int best = -1;
    int bestDifference = kArpFarAway;
    for (int i = 0; i < count; ++i) {
        const int d = held[i].note - h;
        if (d > 0 && d < bestDifference) {
            best = i;
            bestDifference = d;
        }
    }
    return best;
}

int Arp::nearestBelow(int h) const noexcept {
    int best = -1;
    int bestDifference = kArpFarAway;
    for (int i = 0; i < count; ++i) {
        const int d = h - held[i].note;
        if (d > 0 && d < bestDifference) {
            best = i;
            bestDifference = d;
        }
    }
    return best;
}

void Arp::nextIndex() noexcept {
    const int n = count;
    if (n == 0)
        return;
    if (position.index < 0 || position.index >= n)
        position.index = 0;
    // Taken before the position changes, so every branch compares against the note being left.
    const int h = held[position.index].note;
    const int highest = held[highestIndex].note;
    const int lowest = held[lowestIndex].note;
    auto above = [&]() noexcept {
        const int i = nearestAbove(h);
        return i >= 0 ? i : lowestIndex;
    };
    auto below = [&]() noexcept {
        const int i = nearestBelow(h);
        return i >= 0 ? i : highestIndex;
    };
    switch (mode) {
    case kAsPlayed:
        if (++position.index >= n) {
            position.index = 0;
            position.octave = octaveUp();
        }
        break;
    case kUp: {
        const int i = nearestAbove(h);
        if (i >= 0) {
            position.index = i;
        } else {
            position.index = lowestIndex;
            position.octave = octaveUp();
        }
        break;
    }
    case kDown: {
        const int i = nearestBelow(h);
        if (i >= 0) {
            position.index = i;
        } else {
            position.index = highestIndex;
            position.octave = octaveDown();
        }
        break;
    }
    case kUpDown:
    case kDownUp:
        if (position.up && h >= highest) {
            if (++position.octave < octaveCount) {
                position.index = above();
            } else {
                // Turning at the top avoids repeating the end note: C E G over one octave runs C E
                // G E C. A single note has no neighbour, so it steps back an octave instead; over
                // three octaves it plays 0, 1, 2, 1, 0.
                position.octave = n == 1 && octaveCount > 1 ? octaveCount - 2 : octaveCount - 1;
                position.up = false;
                position.index = below();
            }
        } else if (position.up) {
            position.index = above();
        } else if (h <= lowest) {
            if (position.octave > 0) {
                --position.octave;
                position.index = below();
            } else {
                position.octave = n == 1 && octaveCount > 1 ? 1 : 0;
                position.up = true;
                position.index = above();
            }
        } else {
            position.index = below();
        }
        break;
    // The index stays put at the two turning points, so the end notes sound twice: C E G G E C C.
    case kUpDownRepeat:
    case kDownUpRepeat:
        if (position.up && h >= highest) {
            if (++position.octave < octaveCount) {
                position.index = lowestIndex;
            } else {
                position.octave = octaveCount - 1;
                position.up = false;
            }
        } else if (!position.up && h <= lowest) {
            if (position.octave > 0) {
                --position.octave;
                position.index = highestIndex;
            } else {
                position.octave = 0;
                position.up = true;
            }
        } else {
            position.index = position.up ? above() : below();
        }
        break;
    case kRandom:
        // Rounding can yield n, which the check at the end turns into 0. With four notes, index 0
        // takes values below 0.125 and from 0.875 up, the same total share as the others.
        position.index = static_cast<int>(random() * static_cast<float>(n) + 0.5f);
        // A round is n picks, not n different notes; the octave changes after each round.
        if (++randomCounter >= n) {
            randomCounter = 0;
            position.octave = octaveUp();
        }
        break;
    default: break;
    }
    if (position.index < 0 || position.index >= n)
        position.index = 0;
}

// Looks at the position before the next step. The up-down modes end low while still moving down,
// the down-up modes high while still moving up, and kRandom on the last pick of a round.
bool Arp::atCycleEnd(const Position& p) const noexcept {
    const int n = count;
    switch (mode) {
    case kAsPlayed: return p.index >= n - 1;
    case kUp: return p.index == highestIndex && p.octave == octaveCount - 1;
    case kDown: return p.index == lowestIndex && p.octave == 0;
    case kUpDown:
    case kUpDownRepeat: return !p.up && p.index == lowestIndex && p.octave == 0;
    case kDownUp:
    case kDownUpRepeat: return p.up && p.index == highestIndex && p.octave == octaveCount - 1;
    case kRandom: return randomCounter >= n - 1;
    default: return false;
    }
}

} // namespace Vantor::Q6Z::Midi
