/*
 * Turns a set of held keys into a timed sequence of single notes sent to the handler. Key events
 * edit the held array, kept in order of arrival, and its lowest and highest indices; the first key
 * starts the sequence. For each block, process() alternates between ending the sounding note,
 * which moves the position on through advance(), and calling tick() to start the next step. The
 * clock holds the sample count at the block's start and stepStart is on the same timeline, while
 * offsets sent to the handler count from the block's start. Methods that change the held array
 * must refresh the extremes before the position moves again.
 */
#include "dsp/parts/midi/Arp.h"

#include "dsp/core/base/Q6Random.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Vantor::Q6Z::Midi {

namespace {

// A zero is a rest; another value scales its step's length and is passed on with the note-on. {1,
// 1, 2} plays two plain steps and one of double length.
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
// Each length must match its array and be above zero, since tick() divides by it.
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

Arp::Arp(MidiProcessorHandler* handler_) noexcept : random(arpDefaultRandom), handler(handler_) {}

Arp::~Arp() = default;

Arp::Pattern Arp::patterns(int index) noexcept {
    return kArpPatterns[std::clamp(index, 0, kPatternCount - 1)];
}

// Appends without looking for the same note and without starting the arpeggio; noteOn() does both.
bool Arp::addNote(int note, int velocity) noexcept {
    if (count >= kCapacity)
        return false;
    held[count++] = {note, static_cast<uint8_t>(std::clamp(velocity, 0, 127)), 0, clock};
    updateExtremes();
    return true;
}

// Takes out the first match whatever the hold setting, and leaves the clock and the sounding note
// alone, unlike noteOff().
void Arp::removeNote(int note) noexcept {
    for (int i = 0; i < count; ++i)
        if (held[i].note == note) {
            removeAt(i);
            break;
        }
    updateExtremes();
}

// Closes the gap so the order of arrival survives. The lowest and highest indices may be stale
// afterwards, so callers refresh them once their removals are done.
void Arp::removeAt(int i) noexcept {
    std::copy(held + i + 1, held + count, held + i);
    --count;
}

void Arp::clearNotes() noexcept {
    count = 0;
    updateExtremes();
}

// Both indices are -1 when nothing is held. Of equal notes the earliest wins, as the comparisons
// are strict.
void Arp::updateExtremes() noexcept {
    lowestIndex = highestIndex = count > 0 ? 0 : -1;
    for (int i = 1; i < count; ++i) {
        if (held[i].note < held[lowestIndex].note)
            lowestIndex = i;
        if (held[i].note > held[highestIndex].note)
            highestIndex = i;
    }
}

// Starts the next pattern step at an offset within the block. The position is only read here: a
// rest leaves it where it is, so the note due is played on the next sounding step instead of being
// skipped.
void Arp::tick(int64_t time) noexcept {
    if (sounding != -1) {
        // The note-off names the note its note-on sent, whatever the octave is now.
        handler->noteOff(soundingSent, static_cast<int>(time));
        sounding = -1;
        lastOffset = time;
    }
    if (count == 0)
        return;
    // Keys may have gone since the position was chosen, or a random draw may equal the count.
    if (position.index < 0 || position.index >= count)
        position.index = 0;
    const Pattern pattern = patterns(patternIndex);
    // The second modulo brings a negative step into range: -1 with length 4 gives 3.
    const float v = pattern.values[((patternStep % pattern.length) + pattern.length) % pattern.length];
    patternValue = v;
    // A rest takes its step too: the next step counts from here.
    stepStart = clock + time;
    if (v != 0.0f) {
        const HeldNote& h = held[position.index];
        sounding = h.note;
        soundingSent = h.note + 12 * position.octave;
        handler->noteOn(soundingSent, h.velocity, static_cast<int>(time), v);
        lastOffset = time;
    }
    ++patternStep;
}

// ---- held keys ----

void Arp::afterRemoval(bool removed) noexcept {
    if (removed)
        updateExtremes();
    if (count == 0) {
        // With no key left the timeline starts afresh, and the sounding note is ended by the next
        // process() call, which knows a valid offset.
        clock = 0;
        if (sounding != -1)
            pendingRelease = true;
    }
}

void Arp::noteOn(int note, int velocity, int offset) noexcept {
    if (count < kCapacity) {
        const int lowNote = lowestIndex >= 0 ? held[lowestIndex].note : 128;
        const int highNote = highestIndex >= 0 ? held[highestIndex].note : -1;
        bool isNew = true;
        // Runs downward because removeAt() shifts later entries down; going upward would skip one.
        // A repeated key thus moves to the end of the played order.
        for (int i = count - 1; i >= 0; --i)
            if (held[i].note == note) {
                removeAt(i);
                isNew = false;
            }
        if (count == 0) {
            if (sounding != -1) {
                handler->noteOff(soundingSent, offset);
                sounding = -1;
                lastOffset = offset;
            }
            // Left set, it would make the next process() cut the note started below at offset 0.
            pendingRelease = false;
        }
        held[count++] = {note, static_cast<uint8_t>(std::clamp(velocity, 0, 127)), 0, clock};
        // A removal shifts indices and needs a full scan; a plain append can only make the new
        // entry an extreme.
        if (!isNew || count == 1) {
            updateExtremes();
        } else {
            if (lowNote > note)
                lowestIndex = count - 1;
            if (highNote < note)
                highestIndex = count - 1;
        }
    }
    // Only the key that makes the count one starts the sequence; later keys join the one running.
    if (count == 1)
        startArpeggio(offset);
}

void Arp::noteOff(int note) noexcept {
    for (int i = 0; i < count; ++i) {
        if (held[i].note != note)
            continue;
        // Under hold the key is only marked and keeps playing until setHold(false) or
        // releaseOlderThan() removes it. While the capture window runs, it is removed even under
        // hold.
        if (hold && captureWindow == 0) {
            held[i].released = 1;
            return;
        }
        removeAt(i);
        afterRemoval(true);
        return;
    }
}

void Arp::setHold(bool on) noexcept {
    hold = on;
    if (on)
        return;
    bool removed = false;
    for (int i = count - 1; i >= 0; --i)
        if (held[i].released != 0) {
            removeAt(i);
            removed = true;
        }
    afterRemoval(removed);
}

void Arp::releaseOlderThan(int64_t age, bool onlyReleased) noexcept {
    bool removed = false;
    // Age is measured between block starts and must exceed the limit: a key stamped 1024 stays at
    // clock 2048 with an age of 1024.
    for (int i = count - 1; i >= 0; --i)
        if (clock - held[i].time > age && (!onlyReleased || held[i].released != 0)) {
            removeAt(i);
            removed = true;
        }
    afterRemoval(removed);
}

// Sends nothing to the handler: a sounding note is forgotten without a note-off.
void Arp::reset() noexcept {
    count = 0;
    updateExtremes();
    sounding = soundingSent = -1;
    lastOffset = 0;
    position = Position{};
    saved = Position{-1, true, 0};
    randomCounter = 0;
    patternStep = 0;
    stepStart = 0;
    pendingRelease = false;
    clock = 0;
    captureWindow = 0;
}

void Arp::restart() noexcept {
    position = Position{};
    saved = Position{-1, true, 0};
    patternStep = 0;
    switch (mode) {
    case kUp:
    case kUpDown:
    case kUpDownRepeat: position.index = lowestIndex; break;
    case kDown:
    case kDownUp:
    case kDownUpRepeat:
        position.index = highestIndex;
        position.octave = std::max(octaveCount - 1, 0);
        position.up = false;
        break;
    case kRandom:
        // The rounding can yield the count itself, one past the last entry; tick() turns that into
        // 0.
        position.index = static_cast<int>(random() * static_cast<float>(count) + 0.5f);
        randomCounter = 0;
        break;
    default: break;
    }
    // With no keys the extremes are -1.
    if (position.index < 0)
        position.index = 0;
}

// ---- clock ----

void Arp::setStepLength(int64_t samples) noexcept {
    stepLength = static_cast<int32_t>(std::clamp<int64_t>(samples, kMinStepLength, INT32_MAX));
}

// Samples from the step's start to its next event: the note-off while a note sounds, otherwise the
// next step. tick() has already advanced patternStep, so the first step gets +swing: length 1000
// with swing 0.2 gives 1200, then 800, and the pair still lasts 2000. A gate of 0.5 ends the first
// note at 600. A rest lasts one plain step.
float Arp::nextEventLength() const noexcept {
    const float s = (patternStep & 1) != 0 ? swing : -swing;
    const float p = patternValue != 0.0f ? patternValue : 1.0f;
    float len = static_cast<float>(stepLength) * (1.0f + s) * p;
    if (!(len >= 1.0f))
        len = 1.0f; // full swing or a damaged setting: a step still takes a sample
    if (sounding != -1)
        len *= gate;
    // Written so that a negative or NaN product also becomes 0.
    return len >= 0.0f ? len : 0.0f;
}

void Arp::startArpeggio(int offset) noexcept {
    restart();
    if (!enabled)
        return;
    const xrStreamInfo* info = startOnBeat ? handler->getStreamInfo() : nullptr;
    if (info != nullptr && info->flagA != 0 && info->samplesPerBeat >= 1.0 && std::isfinite(info->samplesPerBeat) &&
        std::isfinite(info->songPosition) && info->samplesPerBeat < 1e9) {
        const double spb = info->samplesPerBeat;
        const double fraction = info->songPosition - std::floor(info->songPosition);
        // Samples left to the next beat: 24000 per beat at position 2.75 gives 24000 - 18000 =
        // 6000.
        const auto m = static_cast<int64_t>(spb) - static_cast<int64_t>(fraction * spb);
        if (offset <= m && m < blockLength) {
            tick(m);
        } else {
            // The beat is not placed now, so the step start is set back by one step length;
            // process() adds that length again and arrives at m. With a step of 12000 and m of
            // 6000 it lies 6000 before the clock.
            stepStart = m - static_cast<int64_t>(nextEventLength()) + clock;
        }
        return;
    }
    tick(offset);
}

void Arp::endSounding(int offset) noexcept {
    if (sounding == -1)
        return;
    handler->noteOff(soundingSent, offset);
    sounding = -1;
    lastOffset = offset;
}

void Arp::process(int frames) noexcept {
    if (frames <= 0)
        return;
    // Counts down in whole blocks; at zero, noteOff() under hold starts marking keys instead of
    // removing them.
    if (captureWindow != 0)
        captureWindow = std::max<int64_t>(0, captureWindow - frames);
    blockLength = frames;
    // A note owed from the last block ends as this one starts: at offset 0, not at the offset
    // remembered from the last block, which belongs to that block's timeline.
    if (pendingRelease)
        endSounding(0);
    pendingRelease = false;
    lastOffset = 0;
    // Each event sits at its own distance from the block start (step start + length - clock),
    // never before the one placed last. That distance is the event's offset itself: adding it to
    // the cursor of the event before would push every later event of the same block too far on.
    // Every step moves the step start on by at least a sample, so the loop ends.
    int64_t cursor = 0;
    // With 1024 frames, a plain step of 480 begun at the block's start and a gate of 0.5, events
    // fall at 240 (off), 480 (on), 720 (off) and 960 (on); 1200 is left to a later block.
    for (;;) {
        const int64_t d = std::max(static_cast<int64_t>(nextEventLength()) + stepStart - clock, cursor);
        if (d >= frames)
            break;
        cursor = d;
        if (sounding != -1) {
            endSounding(static_cast<int>(d));
            advance();
        } else {
            // tick() would return without moving the step start, and the loop would never end.
            if (count == 0)
                break;
            tick(d);
        }
    }
    // Moved only after the loop, since the offsets above are measured from this block's start.
    clock += frames;
}

// With leapCount above 1, moves alternate between a leap ahead and a return to the place one move
// past the previous start. Four rising notes in kUp with leapCount 2 play 1 3 2 4 3. With
// cycleReset and one octave, reaching 4 drops the saved place, so the run is 1 3 2 4, then 1
// again.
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

// Compares held notes without their octave. Strictly above, so duplicates of h are passed over; -1
// means h is already the top.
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

// Moves one place on in the current mode. Pitch order comes from searching for the nearest
// neighbour, as the array itself stays in order of arrival. The extremes must be up to date, since
// they index the array unchecked.
void Arp::nextIndex() noexcept {
    const int n = count;
    if (n == 0)
        return;
    if (position.index < 0 || position.index >= n)
        position.index = 0;
    const int h = held[position.index].note;
    const int highest = held[highestIndex].note;
    const int lowest = held[lowestIndex].note;
    // Past the top this wraps to the lowest note, which is what carries an upward run into the
    // next octave; below() mirrors it.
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
        // The turning notes sound once: 60, 64, 67 over one octave give 60 64 67 64 60 64.
        if (position.up && h >= highest) {
            if (++position.octave < octaveCount) {
                position.index = above();
            } else {
                // A single key has no neighbour to turn to, so the octave itself steps back: with
                // three octaves it runs 0 1 2 1 0 1.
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
    case kUpDownRepeat:
    case kDownUpRepeat:
        if (position.up && h >= highest) {
            if (++position.octave < octaveCount) {
                position.index = lowestIndex;
            } else {
                // Only the direction flips and the index stays, so the turning note sounds twice:
                // 60 64 67 67 64 60 60.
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
        // Rounding gives index 0 half a share at each end, as a draw of n is reset to 0 below:
        // with 4 notes, draws under 0.125 and from 0.875 up both pick it.
        position.index = static_cast<int>(random() * static_cast<float>(n) + 0.5f);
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

// Judges the position before it moves on. kAsPlayed ends a cycle with each pass over the keys,
// whatever the octave, while the pitch-ordered modes also need the last octave of their run.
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
    // The counter rises in nextIndex(), so n - 1 means the coming draw completes the round.
    case kRandom: return randomCounter >= n - 1;
    default: return false;
    }
}

} // namespace Vantor::Q6Z::Midi
