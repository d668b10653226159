/*
 * Turns the bytes of a standard MIDI file into channel messages timed in seconds, plus the second
 * at which the song ends. parseMidiFile checks the header and reads the track chunks into events
 * stamped with absolute ticks; it leaves ticks unconverted, because a tempo change in a later
 * track can still affect an earlier one. midiFileEvents and midiFileEndSeconds then gather the
 * tempo changes, build TempoSegments from them and convert. readMidiFile runs these steps for a
 * file on disk. A file that breaks the rules ends in a MidiFileError, so a caller gets no partial
 * result.
 */
#include "tools/testhost/MidiFileReader.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <utility>
#include <system_error>

namespace zorv::testhost {

namespace {

// Larger than any MIDI file a player reads; a bigger one is most likely something else.
constexpr std::size_t kMaxFileBytes = 200u * 1024u * 1024u;
// The tempo a file plays at until its first tempo change: 120 beats per minute.
constexpr std::uint32_t kDefaultMicrosecondsPerQuarter = 500000;

std::string bytesText(std::uint64_t n) {
    return fmt::format("{} byte{}", n, n == 1 ? "" : "s");
}

// A chunk type as text: its characters, or escapes for bytes that are not printable.
std::string chunkTypeText(const std::uint8_t* type) {
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += type[i] >= 0x20 && type[i] < 0x7f ? std::string(1, static_cast<char>(type[i]))
                                                  : fmt::format("\\x{:02x}", type[i]);
    return text;
}

// Needs four readable bytes at `at`; the callers compare the remaining size before they ask.
bool typeIs(const std::uint8_t* at, const char* name) {
    return std::memcmp(at, name, 4) == 0;
}

// Widening the bytes before the shift matters: a top byte of 0x80 or more shifted as a plain int
// would run into the sign bit.
std::uint32_t bigEndian32(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

std::uint16_t bigEndian16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

// RIFF stores lengths low byte first, unlike MIDI chunks: 2a 00 00 00 is 42 here, but 0x2a000000
// through bigEndian32.
std::uint32_t littleEndian32(const std::uint8_t* at) {
    return (std::uint32_t{at[3]} << 24) | (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[1]} << 8) | at[0];
}

// The bytes of one track chunk, read front to back; `fileOffset` places them in the file for
// the messages.
class TrackBytes {
public:
    TrackBytes(int number, const std::uint8_t* data, std::size_t size, std::size_t fileOffset)
        : number(number), data(data), size(size), fileOffset(fileOffset) {}

    bool atEnd() const { return position >= size; }
    std::size_t where() const { return fileOffset + position; }
    // Not bounds-checked: readTrack asks atEnd() first.
    std::uint8_t peek() const { return data[position]; }

    std::uint8_t byte(std::size_t eventStart) {
        need(1, eventStart);
        return data[position++];
    }
    void skip(std::size_t n, std::size_t eventStart) {
        need(n, eventStart);
        position += n;
    }
    // Returns a pointer into the caller's buffer, not a copy. When fewer than n bytes are left,
    // need() throws before the position moves.
    const std::uint8_t* take(std::size_t n, std::size_t eventStart) {
        need(n, eventStart);
        position += n;
        return data + position - n;
    }
    // A variable-length quantity: at most four bytes of seven bits each.
    std::uint32_t quantity(std::size_t eventStart) {
        // The top bit of a byte says that another follows; the low seven bits are value, most
        // significant group first. 81 48 gives (1 << 7) | 0x48 = 200. Four bytes carry at most 28
        // bits, so the value cannot overflow.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte(eventStart);
            value = (value << 7) | (b & 0x7f);
            if ((b & 0x80) == 0)
                return value;
        }
        throw fail(fmt::format("a variable-length number at byte {} is longer than 4 bytes", eventStart));
    }

    MidiFileError fail(const std::string& what) const {
        return MidiFileError(fmt::format("track {}: {}", number, what));
    }

private:
    void need(std::size_t n, std::size_t eventStart) const {
        // The position never passes size, so the subtraction cannot wrap. Comparing n with what is
        // left, rather than position + n with size, also keeps a huge n from overflowing the sum.
        if (size - position < n)
            throw fail(fmt::format("its chunk ends inside the event at byte {}", eventStart));
    }

    int number;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t fileOffset;
    std::size_t position = 0;
};

// The number of data bytes of a system message (status 0xf1 to 0xfe) in a file.
std::size_t systemMessageDataBytes(std::uint8_t status) {
    switch (status) {
    case 0xf1:
    case 0xf3: return 1;
    case 0xf2: return 2;
    default: return 0;
    }
}

// A meta event after its status byte: a tempo change is kept; true at the End of Track.
bool readMetaEvent(TrackBytes& in, std::size_t start, std::uint64_t tick, MidiFileTrack& track) {
    // The body is taken before the type is looked at, so an event of a type that is passed over
    // still leaves the reader at the next delta time.
    const std::uint8_t type = in.byte(start);
    const std::uint32_t length = in.quantity(start);
    const std::uint8_t* body = in.take(length, start);
    if (type == 0x2f)
        return true;
    // Accepts a body longer than three bytes and uses its first three: 07 a1 20 is 500000
    // microseconds per quarter note, 120 BPM. A shorter body is passed over, since reading it
    // would go past its end.
    if (type == 0x51 && length >= 3) {
        const std::uint32_t tempo = (std::uint32_t{body[0]} << 16) | (std::uint32_t{body[1]} << 8) | body[2];
        if (tempo > 0) // a tempo of no time per quarter note cannot be played: passed over
            track.events.push_back({tick, {}, 0, tempo});
    }
    return false;
}

// A channel message whose status is known (read, or running); dropped when a data byte has
// its top bit set.
void readChannelMessage(TrackBytes& in, std::size_t start, std::uint8_t status, std::uint64_t tick,
                        MidiFileTrack& track) {
    const int dataBytes = (status & 0xe0) == 0xc0 ? 1 : 2; // program change, channel pressure: 1
    MidiFileEvent event{tick, {status, 0, 0}, 1 + dataBytes, 0};
    bool valid = true;
    // Goes on reading after an invalid byte: the message's full length must be consumed, or the
    // next delta time would be read from the wrong place.
    for (int i = 1; i <= dataBytes; ++i) {
        event.bytes[i] = in.byte(start);
        valid = valid && event.bytes[i] < 0x80;
    }
    if (valid)
        track.events.push_back(event);
}

// Reads delta time and event in turn, summing the deltas into an absolute tick. For 00 90 3c 64 60
// 3c 00 it keeps a note-on for note 60 at tick 0, then, as 3c is no status byte, reuses 0x90 and
// keeps note 60 with velocity 0 at tick 96. The reader is taken by value, so its position belongs
// to this call.
MidiFileTrack readTrack(TrackBytes in) {
    MidiFileTrack track;
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (!in.atEnd()) {
        const std::size_t start = in.where();
        tick += in.quantity(start);
        // Guards the peek() below, which would otherwise read past the chunk.
        if (in.atEnd())
            throw in.fail(fmt::format("its chunk ends after the delta time at byte {}, inside an event", start));
        std::uint8_t status = in.peek();
        if (status >= 0x80) {
            // A status byte is consumed here. In the running-status case the peeked byte stays
            // unread, because readChannelMessage has to fetch it as data.
            in.skip(1, start);
        } else if (running == 0) {
            throw in.fail(fmt::format("the data byte 0x{:02x} at byte {} has no status before it", status,
                                      in.where()));
        } else {
            status = running; // running status: the byte is the message's first data byte
        }
        if (status < 0xf0) {
            // Set for channel messages alone, and before the data bytes are checked: a message
            // that is then dropped still sets the running status for those after it.
            running = status;
            readChannelMessage(in, start, status, tick, track);
        } else if (status == 0xff) {
            // Bytes after the End of Track are left unread; parseMidiFile finds the next chunk
            // from the chunk length, not from where this reader stopped.
            if (readMetaEvent(in, start, tick, track)) {
                track.endTick = tick;
                return track;
            }
        } else if (status == 0xf0 || status == 0xf7) {
            in.skip(in.quantity(start), start); // system exclusive: not played
        } else {
            in.skip(systemMessageDataBytes(status), start); // no place in a file: passed over
        }
    }
    track.endTick = tick;
    return track;
}

// The standard MIDI file inside a RIFF "RMID" file: its "data" chunk's bytes.
std::pair<const std::uint8_t*, std::size_t> unwrapRiff(const std::uint8_t* data, std::size_t size) {
    if (size < 12 || !typeIs(data + 8, "RMID"))
        throw MidiFileError("not a MIDI file (a RIFF file, but not of the RMID form)");
    std::size_t at = 12;
    // `at` stays at or below size here, which keeps the unsigned subtraction from wrapping; the
    // check at the end of the loop upholds that.
    while (size - at >= 8) {
        const std::uint32_t length = littleEndian32(data + at + 4);
        if (length > size - at - 8)
            break;
        if (typeIs(data + at, "data"))
            return {data + at + 8, length};
        // RIFF pads a chunk of odd length with one byte that its length does not count: a 5-byte
        // chunk takes 8 + 5 + 1 = 14 bytes. The pad can lie beyond the end of the file, hence the
        // check that follows.
        at += 8 + length + (length & 1u);
        if (at > size)
            break;
    }
    throw MidiFileError("not a MIDI file (a RIFF RMID file without a whole \"data\" chunk)");
}

// The header chunk's format, track count and time division; `at` is moved past the chunk.
struct Header {
    int format = 0;
    int tracks = 0;
    std::uint16_t division = 0;
};

void checkDivision(std::uint16_t division) {
    // With the top bit clear, the value is ticks per quarter note. With it set, the high byte is
    // the negated frame rate and the low byte the ticks per frame: 0xe728 is -25 and 40, so 25
    // frames of 40 ticks. Both zero cases are refused because TempoSegments divides by these
    // numbers.
    if ((division & 0x8000u) == 0) {
        if (division == 0)
            throw MidiFileError("the header's time division is 0 ticks per quarter note");
        return;
    }
    const int frames = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
    if (frames != 24 && frames != 25 && frames != 29 && frames != 30)
        throw MidiFileError(fmt::format("the header's time division counts {} frames per second (SMPTE time has "
                                        "24, 25, 29 or 30)",
                                        frames));
    if ((division & 0xffu) == 0)
        throw MidiFileError("the header's time division has 0 ticks per frame");
}

// The checks run in the order in which bytes become readable: four for the type, eight for the
// length, then the whole chunk. From there on the 14 bytes of the fixed fields are known to be
// present.
Header readHeader(const std::uint8_t* data, std::size_t size, std::size_t& at) {
    if (size < 4 || !typeIs(data, "MThd"))
        throw MidiFileError("not a MIDI file (it does not start with \"MThd\")");
    if (size < 8)
        throw MidiFileError(fmt::format("the header chunk ends {} early", bytesText(8 - size)));
    const std::uint32_t length = bigEndian32(data + 4);
    if (length < 6)
        throw MidiFileError(fmt::format("the header chunk holds {}, where a MIDI file's holds 6", bytesText(length)));
    if (length > size - 8)
        throw MidiFileError(fmt::format("the header chunk ends {} early", bytesText(length - (size - 8))));
    Header header{bigEndian16(data + 8), bigEndian16(data + 10), bigEndian16(data + 12)};
    if (header.format > 2)
        throw MidiFileError(fmt::format("format {} is not a MIDI file format (0, 1 or 2)", header.format));
    checkDivision(header.division);
    at = 8 + length; // a longer header's extra bytes are skipped, as the file format asks
    return header;
}

// Tick to seconds: the tempo changes that apply, as segments of constant tempo from tick 0.
class TempoSegments {
public:
    // `changes` sorted by tick (stable: at one tick the last change holds).
    TempoSegments(std::uint16_t division, const std::vector<MidiFileEvent>& changes) {
        // SMPTE time needs one segment and ignores `changes`: 0xe728 makes 25 * 40 = 1000 ticks a
        // second, so a tick lasts 1 ms whatever the tempo.
        if ((division & 0x8000u) != 0) {
            const int frames = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
            const double perSecond = frames == 29 ? 30000.0 / 1001.0 : frames;
            segments.push_back({0, 0.0, 1.0 / (perSecond * (division & 0xffu))});
            return;
        }
        const double ticksPerQuarter = division;
        segments.push_back({0, 0.0, kDefaultMicrosecondsPerQuarter / 1e6 / ticksPerQuarter});
        // Each change closes the segment before it by working out the second at which it starts.
        // At 480 ticks per quarter, a change to 250000 at tick 960 starts at 960 * 0.5 / 480 = 1.0
        // s, and ticks from there on last 0.25 / 480 s.
        for (const MidiFileEvent& change : changes) {
            const Segment& last = segments.back();
            const double seconds = last.seconds + static_cast<double>(change.tick - last.tick) * last.secondsPerTick;
            const double perTick = change.microsecondsPerQuarter / 1e6 / ticksPerQuarter;
            // A change at the tick where the last segment starts replaces its tempo, so one at
            // tick 0 overrides the default. That also keeps the segment ticks strictly ascending.
            if (change.tick == last.tick)
                segments.back().secondsPerTick = perTick;
            else
                segments.push_back({change.tick, seconds, perTick});
        }
    }

    double seconds(std::uint64_t tick) const {
        // Finds the first segment that starts after the tick; the one before it applies. The first
        // segment starts at tick 0, so there is one before it for any tick. In the example above,
        // tick 1440 gives 1.0 + 480 * 0.25 / 480 = 1.25 s.
        const auto after = std::upper_bound(segments.begin(), segments.end(), tick,
                                            [](std::uint64_t t, const Segment& s) { return t < s.tick; });
        const Segment& s = *(after - 1);
        return s.seconds + static_cast<double>(tick - s.tick) * s.secondsPerTick;
    }

private:
    struct Segment {
        std::uint64_t tick;
        double seconds;
        double secondsPerTick;
    };
    // Ascending by tick and never empty once constructed; seconds() relies on both.
    std::vector<Segment> segments;
};

// Gathers tempo changes, marked by size 0, in track order. The stable sort keeps that order within
// one tick, so when two tracks change the tempo at the same tick, the later track's change holds.
std::vector<MidiFileEvent> tempoChanges(const std::vector<const MidiFileTrack*>& tracks) {
    std::vector<MidiFileEvent> changes;
    for (const MidiFileTrack* track : tracks)
        for (const MidiFileEvent& e : track->events)
            if (e.size == 0)
                changes.push_back(e);
    std::stable_sort(changes.begin(), changes.end(),
                     [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.tick < b.tick; });
    return changes;
}

void addChannelMessages(const MidiFileTrack& track, const TempoSegments& tempo, double offset,
                        std::vector<TimedMidi>& into) {
    for (const MidiFileEvent& e : track.events) {
        if (e.size == 0)
            continue;
        const double time = offset + tempo.seconds(e.tick);
        // JUCE has separate constructors for two-byte and three-byte messages; size, set by
        // readChannelMessage, selects the one that fits.
        juce::MidiMessage message = e.size == 2 ? juce::MidiMessage(e.bytes[0], e.bytes[1], time)
                                                : juce::MidiMessage(e.bytes[0], e.bytes[1], e.bytes[2], time);
        into.push_back({time, std::move(message)});
    }
}

} // namespace

MidiFileContents parseMidiFile(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        throw MidiFileError("the file is empty");
    // From here on data and size describe the inner MIDI file, and the RIFF wrapper is out of
    // sight.
    if (size >= 4 && typeIs(data, "RIFF"))
        std::tie(data, size) = unwrapRiff(data, size);
    std::size_t at = 0;
    const Header header = readHeader(data, size, at);
    MidiFileContents file;
    file.format = header.format;
    file.division = header.division;
    // Counts tracks, not chunks: a chunk of another type moves `at` forward without adding to the
    // count. The loop ends because `at` grows by at least 8 each time, until the tracks are
    // complete or fewer than 8 bytes are left.
    while (static_cast<int>(file.tracks.size()) < header.tracks) {
        const int number = static_cast<int>(file.tracks.size()) + 1;
        if (size - at < 8)
            throw MidiFileError(fmt::format("the header announces {} track{}, the file holds {}", header.tracks,
                                            header.tracks == 1 ? "" : "s", number - 1));
        const std::uint32_t length = bigEndian32(data + at + 4);
        const bool isTrack = typeIs(data + at, "MTrk");
        // Also keeps `at` within size after the step at the end of the loop, on which the
        // subtractions above depend.
        if (length > size - at - 8) {
            const std::string missing = bytesText(length - (size - at - 8));
            throw MidiFileError(isTrack ? fmt::format("track {} ends {} early", number, missing)
                                        : fmt::format("the chunk \"{}\" at byte {} ends {} early",
                                                      chunkTypeText(data + at), at, missing));
        }
        if (isTrack) // any other chunk type is skipped
            file.tracks.push_back(readTrack(TrackBytes(number, data + at + 8, length, at + 8)));
        at += 8 + length;
    }
    return file; // what follows the last track is not read
}

// The result is in track order, not in time order, for formats 0 and 1: a message of the second
// track follows the whole first track even when it sounds earlier.
std::vector<TimedMidi> midiFileEvents(const MidiFileContents& file) {
    std::vector<TimedMidi> events;
    if (file.format == 2) {
        // Sequences one after another, each with its own tempo.
        double start = 0.0;
        for (const MidiFileTrack& track : file.tracks) {
            const TempoSegments tempo(file.division, tempoChanges({&track}));
            addChannelMessages(track, tempo, start, events);
            // The next sequence starts at this one's end tick, not at its last note. If the first
            // ends at tick 960 with 480 ticks per quarter and 120 BPM, the second is shifted by
            // 1.0 s.
            start += tempo.seconds(track.endTick);
        }
        return events;
    }
    std::vector<const MidiFileTrack*> all;
    for (const MidiFileTrack& track : file.tracks)
        all.push_back(&track);
    const TempoSegments tempo(file.division, tempoChanges(all));
    for (const MidiFileTrack& track : file.tracks)
        addChannelMessages(track, tempo, 0.0, events);
    return events;
}

// Follows the same format split and tempo rules as midiFileEvents; a change to one has to be made
// in the other, or the end no longer matches the events.
double midiFileEndSeconds(const MidiFileContents& file) {
    if (file.format == 2) {
        double end = 0.0;
        for (const MidiFileTrack& track : file.tracks)
            end += TempoSegments(file.division, tempoChanges({&track})).seconds(track.endTick);
        return end;
    }
    std::vector<const MidiFileTrack*> all;
    for (const MidiFileTrack& track : file.tracks)
        all.push_back(&track);
    const TempoSegments tempo(file.division, tempoChanges(all));
    double end = 0.0;
    for (const MidiFileTrack& track : file.tracks)
        end = std::max(end, tempo.seconds(track.endTick));
    return end;
}

MidiFileScore readMidiFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        throw MidiFileError("there is no such file");
    if (std::filesystem::is_directory(status))
        throw MidiFileError("it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw MidiFileError(fmt::format("it cannot be opened ({})", std::strerror(errno)));
    std::vector<std::uint8_t> bytes;
    char buffer[65536];
    // The last read usually comes up short and fails, yet leaves bytes in the buffer; gcount()
    // keeps them. A file of 100000 bytes arrives as 65536 and 34464, and the next read yields 0
    // and ends the loop. Checking the size inside the loop stops an oversized file before all of
    // it is in memory.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > kMaxFileBytes)
            throw MidiFileError("the file is larger than 200 MB: no MIDI file is that large");
    }
    if (in.bad())
        throw MidiFileError("it cannot be read");
    const MidiFileContents file = parseMidiFile(bytes.data(), bytes.size());
    return {midiFileEvents(file), midiFileEndSeconds(file)};
}

} // namespace zorv::testhost
