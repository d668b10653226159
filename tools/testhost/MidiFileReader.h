#pragma once
// Reads standard MIDI files as common players read them, into channel messages timed in seconds.
//
// The file: the header chunk ("MThd"; also inside the "data" chunk of a RIFF "RMID" file), then
// as many "MTrk" chunks as the header announces. A chunk of any other type is skipped (the file
// format asks readers to), and whatever follows the last announced track is ignored. A track is
// read up to its End of Track event or its chunk's end: delta times, channel messages with
// running status (kept across meta and system-exclusive events, as players keep it), tempo
// changes, and, passed over, the other meta events, system-exclusive events and the system
// messages a file should not hold. A channel message with a status byte where a data byte
// belongs is dropped: it is no message a synthesizer could take.
//
// Timing: in formats 0 and 1 the tempo changes of every track apply to all tracks (a format-0
// file with more than one track plays them merged, as players do); in format 2 each track is a
// sequence of its own with its own tempo, and each starts where the one before it ends (its End
// of Track). An SMPTE time division counts frames (29 meaning 29.97 per second) and ticks per
// frame; tempo changes do not apply to it.
//
// Length: a file lasts until its last track ends, as players play it: a track ends at its End of
// Track event, or, without one, at its last event of any kind, so the silence that a track keeps
// after its last note (an End of Track or a meta event later than the note) is part of the song.
//
// A file that cannot be read is refused with the reason: what is wrong and where ("not a MIDI
// file", "track 2 ends 1 byte early"; tracks are counted from 1, byte offsets from the file's
// start).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/testhost/RenderScore.h"

namespace zorv::testhost {

// Why a MIDI file cannot be read, in words for the user.
class MidiFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One event of a track that matters for playing: a channel message, or a tempo change.
struct MidiFileEvent {
    std::uint64_t tick = 0;
    std::uint8_t bytes[3] = {}; // the channel message (status and its data bytes)
    int size = 0;               // bytes used; 0 for a tempo change
    std::uint32_t microsecondsPerQuarter = 0; // the tempo change's (0 for a channel message)
};

struct MidiFileTrack {
    std::vector<MidiFileEvent> events;
    std::uint64_t endTick = 0; // its End of Track, or its last event (of any kind) without one
};

struct MidiFileContents {
    int format = 0;
    std::uint16_t division = 0; // the header's time division as it stands
    std::vector<MidiFileTrack> tracks;
};

// Parses the bytes of a standard MIDI file. Throws MidiFileError with the reason.
MidiFileContents parseMidiFile(const std::uint8_t* data, std::size_t size);

// Every channel message of every track, at its time in seconds from the file's start (in each
// track's order; tracks one after another).
std::vector<TimedMidi> midiFileEvents(const MidiFileContents& file);

// Where the file ends, in seconds from its start: the latest end of its tracks (formats 0 and 1),
// the end of its last sequence (format 2); 0 for a file without tracks.
double midiFileEndSeconds(const MidiFileContents& file);

// A file as a render plays it: its channel messages and its end.
struct MidiFileScore {
    std::vector<TimedMidi> events; // midiFileEvents
    double endSeconds = 0.0;       // midiFileEndSeconds
};

// Reads the file at `path`. Throws MidiFileError with the reason (the file missing, a folder,
// unreadable, or what parseMidiFile finds).
MidiFileScore readMidiFile(const std::string& path);

} // namespace zorv::testhost
