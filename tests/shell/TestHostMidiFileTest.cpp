// The test host's MIDI file reader on small files made here, each unusual in one way: what
// common players accept plays (unknown chunks, bytes after the last track, a format-0 file with
// two tracks, running status, system messages), format 2 plays one sequence after another, a
// file lasts until its last track ends (the silence after its last note included), and what
// players refuse is refused with the reason.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shell/ShellTestSupport.h"
#include "tests/shell/TestHostProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/testhost/AudioFiles.h"
#include "tools/testhost/MidiFileReader.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::testhost;

// --- Building files -------------------------------------------------------------------------

std::string bytes(std::initializer_list<int> values) {
    // The string serves as a byte buffer: zero bytes are kept, and values from 0x80 to 0xff
    // survive the cast as bit patterns even where char is signed.
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// Most significant byte first, as MIDI files store numbers: 480 becomes 00 00 01 e0.
std::string be32(std::uint32_t v) {
    return bytes({int(v >> 24) & 0xff, int(v >> 16) & 0xff, int(v >> 8) & 0xff, int(v) & 0xff});
}

// The length counts the body alone, not the 8 bytes of type and length before it. A cut made after
// the chunk is built therefore leaves a length larger than what follows.
std::string chunk(const std::string& type, const std::string& body) {
    return type + be32(static_cast<std::uint32_t>(body.size())) + body;
}

// Format and track count go into the low byte of their 16-bit fields, so both must stay below 256.
// A division with its top bit set means SMPTE time: in 0xe728 the high byte is -25 (25 frames per
// second) and the low byte is 40 ticks, giving 1000 ticks per second. With its 6-byte body the
// chunk takes 14 bytes.
std::string header(int format, int tracks, int division = 480) {
    return chunk("MThd", bytes({0, format, 0, tracks, (division >> 8) & 0xff, division & 0xff}));
}

// Variable-length number, built from the end: the last byte holds the low seven bits with the top
// bit clear, and each byte put before it has that bit set. 480 is 3 * 128 + 96 and becomes 83 60;
// 0 still gives one byte.
std::string quantity(std::uint32_t v) {
    std::string s(1, static_cast<char>(v & 0x7f));
    while ((v >>= 7) != 0)
        s.insert(s.begin(), static_cast<char>(0x80 | (v & 0x7f)));
    return s;
}

// The status byte is written every time, so the running-status cases below spell out their
// shortened events by hand.
std::string on(std::uint32_t delta, int key, int velocity = 100) {
    return quantity(delta) + bytes({0x90, key, velocity});
}
std::string off(std::uint32_t delta, int key) {
    return quantity(delta) + bytes({0x80, key, 0});
}
// The event holds three bytes, so the top byte of the 32-bit number is dropped and the tempo must
// fit in 24 bits. It is the length of a quarter note: 1000000 makes 480 ticks last one second.
std::string tempo(std::uint32_t delta, std::uint32_t microseconds) {
    return quantity(delta) + bytes({0xff, 0x51, 3}) + be32(microseconds).substr(1);
}
// The delta is the silence between the track's last event and its end, which the tests of a file's
// length depend on.
std::string endOfTrack(std::uint32_t delta = 0) {
    return quantity(delta) + bytes({0xff, 0x2f, 0});
}
std::string track(const std::string& events) {
    return chunk("MTrk", events);
}

// One note on key 60 from tick 0 to tick 480 (half a second at the default 120 BPM).
const std::string kNote = track(on(0, 60) + off(480, 60) + endOfTrack());

// --- Reading them ---------------------------------------------------------------------------

// "<seconds> <status> <key>" of every message, in order.
std::vector<std::string> played(const std::string& file) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    std::vector<std::string> out;
    // The times are listed in the order the reader returns them and are not sorted here, so the
    // expected lines below fix that order as well.
    for (const TimedMidi& m : midiFileEvents(parseMidiFile(data, file.size())))
        out.push_back(fmt::format("{:.3f} {:02x} {}", m.time, m.message.getRawData()[0], m.message.getRawData()[1]));
    return out;
}

// Goes through parsing and event extraction alike, so a refusal from either is seen. Other
// exception types pass through and fail the test; a file that reads gives a text that matches none
// of the expected reasons.
std::string refusal(const std::string& file) {
    try {
        played(file);
    } catch (const MidiFileError& e) {
        return e.what();
    }
    return "(read)";
}

using Lines = std::vector<std::string>;

TEST(TestHostMidiFile, PlaysWhatPlayersPlay) {
    const Lines note{"0.000 90 60", "0.500 80 60"};
    struct Case {
        const char* what;
        std::string file;
        Lines expected;
    };
    const std::string smf = header(0, 1) + kNote;
    // The zeros are built by count because a literal would stop at the first one. The RIFF size
    // stays zero, so the file must play without it. The data size is little-endian with only its
    // low byte filled, which is enough for the 35 bytes of smf but not for 256 or more.
    std::string rmid = "RIFF" + std::string(4, '\0') + "RMID" + "data" + bytes({int(smf.size()), 0, 0, 0}) + smf;
    // Times follow from 480 ticks per quarter at 0.5 s unless a tempo says otherwise. In the
    // format-2 row the first sequence runs at 1 s per quarter and ends 960 ticks in, at 2.000; the
    // second starts there at the default tempo again, so its note ends at 2.500. In the SMPTE row
    // 500 ticks of 1 ms make 0.5 s, whatever the tempo event says. In the merged format-0 row the
    // second track's messages follow the first's, though 0.250 is earlier than 0.500.
    const Case cases[] = {
        {"plain", header(0, 1) + kNote, note},
        {"unknown chunk before the track", header(0, 1) + chunk("XFIH", "hello") + kNote, note},
        {"unknown chunk after the track", header(1, 1) + kNote + chunk("XFIH", "hello"), note},
        {"one byte after the last track", header(0, 1) + kNote + bytes({0}), note},
        {"a longer header", chunk("MThd", bytes({0, 0, 0, 1, 1, 0xe0, 0, 0})) + kNote, note},
        {"no End of Track", header(0, 1) + track(on(0, 60) + off(480, 60)), note},
        {"events after End of Track", header(0, 1) + track(on(0, 60) + off(480, 60) + endOfTrack() + on(0, 61)), note},
        {"a RIFF RMID file", rmid, note},
        {"running status, a note-on of velocity 0 as note-off",
         header(0, 1) + track(on(0, 60) + quantity(0) + bytes({62, 90}) + quantity(480) + bytes({60, 0}) + endOfTrack()),
         {"0.000 90 60", "0.000 90 62", "0.500 90 60"}},
        {"running status across a meta event and a system-exclusive one",
         header(0, 1) + track(on(0, 60) + quantity(0) + bytes({0xff, 0x01, 2, 'h', 'i'}) + quantity(0) +
                              bytes({0xf0, 3, 0x7e, 0x01, 0xf7}) + quantity(480) + bytes({60, 0}) + endOfTrack()),
         {"0.000 90 60", "0.500 90 60"}},
        {"system messages a file should not hold",
         header(0, 1) + track(on(0, 60) + quantity(0) + bytes({0xf8}) + quantity(0) + bytes({0xf2, 1, 2}) +
                              off(480, 60) + endOfTrack()),
         note},
        {"a status byte in a message's data: that message dropped",
         header(0, 1) + track(on(0, 60, 0x90) + kNote.substr(8)), note},
        {"format 0 with two tracks, merged", header(0, 2) + kNote + track(on(240, 64) + off(240, 64) + endOfTrack()),
         {"0.000 90 60", "0.500 80 60", "0.250 90 64", "0.500 80 64"}},
        {"format 1: the first track's tempo applies to the second",
         header(1, 2) + track(tempo(0, 1000000) + endOfTrack()) + kNote, {"0.000 90 60", "1.000 80 60"}},
        {"a tempo change inside the track",
         header(0, 1) + track(on(0, 60) + tempo(480, 250000) + off(0, 60) + on(480, 62) + endOfTrack()),
         {"0.000 90 60", "0.500 80 60", "0.750 90 62"}},
        {"format 2: each sequence after the one before it, with its own tempo",
         header(2, 2) + track(tempo(0, 1000000) + on(0, 60) + off(480, 60) + endOfTrack(480)) + kNote,
         {"0.000 90 60", "1.000 80 60", "2.000 90 60", "2.500 80 60"}},
        {"SMPTE time: 25 frames of 40 ticks", header(0, 1, 0xe728) + track(tempo(0, 1000000) + on(0, 60) + off(500, 60)),
         note},
        {"no track at all", header(1, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Caught for each row, so one refused file is reported under its name and the remaining
        // rows still run.
        try {
            EXPECT_EQ(played(c.file), c.expected);
        } catch (const MidiFileError& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
}

// Where a file ends as players play it: its last track's End of Track, however long after the last
// note; a track without one ends at its last event of any kind.
TEST(TestHostMidiFile, EndsWhereItsLastTrackEnds) {
    const std::string text = quantity(480) + bytes({0xff, 0x01, 1, 'x'}); // a text event, 0.5 s on
    struct Case {
        const char* what;
        std::string file;
        double seconds;
    };
    // Ticks are added up to the end of the track: the conductor row's 6720 ticks are 14 quarters
    // of 0.5 s, so 7 s; the longer format-0 track has 240 + 240 + 960 = 1440 ticks, so 1.5 s.
    // Format 2 adds its sequences: 1.0 s + 0.5 s.
    const Case cases[] = {
        {"End of Track at the last note's end", header(0, 1) + kNote, 0.5},
        {"End of Track half a second after it", header(0, 1) + track(on(0, 60) + off(960, 60) + endOfTrack(480)), 1.5},
        {"no End of Track, a meta event after the last note", header(0, 1) + track(on(0, 60) + off(960, 60) + text),
         1.5},
        {"an event after End of Track does not count", header(0, 1) + kNote + text, 0.5},
        {"format 1: a conductor track ends 7 s in, its notes at 0.5 s",
         header(1, 2) + track(tempo(0, 500000) + endOfTrack(6720)) + kNote, 7.0},
        {"format 1: the longest track, at the first track's tempo",
         header(1, 2) + track(tempo(0, 1000000) + endOfTrack()) + track(on(0, 60) + off(480, 60) + endOfTrack(480)),
         2.0},
        {"format 0 with two tracks: the longer",
         header(0, 2) + kNote + track(on(240, 64) + off(240, 64) + endOfTrack(960)), 1.5},
        {"format 2: the sequences one after another",
         header(2, 2) + track(on(0, 60) + off(480, 60) + endOfTrack(480)) + kNote, 1.5},
        {"SMPTE time: 25 frames of 40 ticks", header(0, 1, 0xe728) + track(on(0, 60) + off(500, 60) + endOfTrack(6500)),
         7.0},
        {"no track at all", header(1, 0), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.file.data());
        EXPECT_NEAR(midiFileEndSeconds(parseMidiFile(data, c.file.size())), c.seconds, 1e-9);
    }
}

TEST(TestHostMidiFile, RefusesWhatPlayersRefuseAndSaysWhy) {
    const std::string whole = header(0, 1) + kNote;
    // Both tracks are complete here, so cutting bytes off the end shortens the second one only,
    // and the message must number it 2.
    const std::string two = header(1, 2) + kNote + kNote;
    struct Case {
        std::string file;
        const char* reason;
    };
    // Byte positions count from the start of the file: the header takes bytes 0 to 13, the next
    // chunk begins at 14 and its body at 22. After a one-byte delta at 22 the stray data byte is
    // at 23. After a whole note-on (22 to 25) the next event is named by its delta time at 26. The
    // two stray bytes "MT" are too few for a chunk header and must not count as a track.
    const Case cases[] = {
        {"", "the file is empty"},
        {"RIFF....WAVEfmt ", "not a MIDI file (a RIFF file, but not of the RMID form)"},
        {"ID3\x03 an audio file", "not a MIDI file (it does not start with \"MThd\")"},
        {whole.substr(0, whole.size() - 1), "track 1 ends 1 byte early"},
        {two.substr(0, two.size() - 3), "track 2 ends 3 bytes early"},
        {header(1, 2) + kNote, "the header announces 2 tracks, the file holds 1"},
        {header(1, 2) + kNote + bytes({'M', 'T'}), "the header announces 2 tracks, the file holds 1"},
        {whole.substr(0, 10), "the header chunk ends 4 bytes early"},
        {chunk("MThd", bytes({0, 0, 0, 1})) + kNote, "the header chunk holds 4 bytes, where a MIDI file's holds 6"},
        {header(3, 1) + kNote, "format 3 is not a MIDI file format (0, 1 or 2)"},
        {header(0, 1, 0) + kNote, "the header's time division is 0 ticks per quarter note"},
        {header(0, 1, 0xe400) + kNote, "the header's time division counts 28 frames per second"},
        {header(0, 1, 0xe800) + kNote, "0 ticks per frame"},
        {header(0, 1) + chunk("JUNK", "1234").substr(0, 10), "the chunk \"JUNK\" at byte 14 ends 2 bytes early"},
        {header(0, 1) + track(quantity(0) + bytes({60, 100}) + endOfTrack()),
         "track 1: the data byte 0x3c at byte 23 has no status before it"},
        {header(0, 1) + track(on(0, 60) + quantity(0) + bytes({0x90, 61})),
         "track 1: its chunk ends inside the event at byte 26"},
        {header(0, 1) + track(on(0, 60) + quantity(0)), "track 1: its chunk ends after the delta time at byte 26"},
        {header(0, 1) + track(bytes({0x81, 0x80, 0x80, 0x80, 0x00}) + bytes({0x90, 60, 1})),
         "track 1: a variable-length number at byte 22 is longer than 4 bytes"},
        {header(0, 1) + track(quantity(0) + bytes({0xff, 0x51, 0x83})), "track 1: its chunk ends inside the event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Only a part of the message is compared, since some rows leave out the byte position or
        // the words around the reason.
        EXPECT_NE(refusal(c.file).find(c.reason), std::string::npos) << refusal(c.file);
    }
}

// Damaged files: every cut and every change of one byte of a file that uses every kind of event
// either reads or is refused with a reason; nothing else (no crash, no other error).
TEST(TestHostMidiFile, EveryDamageIsReadOrRefusedWithAReason) {
    // The second note-on leans on running status, the program change has one data byte where the
    // notes have two, and the meta and system-exclusive events carry their own lengths, so damage
    // can hit each way of finding where an event ends.
    const std::string events = tempo(0, 400000) + on(0, 60) + quantity(10) + bytes({62, 90}) + quantity(0) +
                               bytes({0xff, 0x03, 4, 'n', 'a', 'm', 'e'}) + quantity(0) +
                               bytes({0xf0, 3, 0x7e, 0x01, 0xf7}) + quantity(5) + bytes({0xc0, 7}) + quantity(200) +
                               bytes({0xe0, 0, 64}) + off(480, 60) + endOfTrack();
    const std::string file = header(1, 2) + chunk("XFIH", "ab") + track(events) + track(events);
    int read = 0;
    int refused = 0;
    // Only MidiFileError counts as a refusal. Any other exception leaves the lambda and fails the
    // test.
    auto attempt = [&](const std::string& damaged) {
        try {
            played(damaged);
            ++read;
        } catch (const MidiFileError& e) {
            EXPECT_NE(std::string(e.what()), "");
            ++refused;
        }
    };
    for (std::size_t length = 0; length < file.size(); ++length)
        attempt(file.substr(0, length));
    // The values sit at the edges of what a byte can mean: 0x7f and 0x80 lie on either side of the
    // status bit, and 0xf0, 0xf7 and 0xff begin system-exclusive and meta events. A value equal to
    // the byte already there leaves the file whole, which then counts as read.
    for (std::size_t at = 0; at < file.size(); ++at)
        for (int value : {0x00, 0x01, 0x7f, 0x80, 0x90, 0xf0, 0xf7, 0xff}) {
            std::string damaged = file;
            damaged[at] = static_cast<char>(value);
            attempt(damaged);
        }
    // Both outcomes must occur; otherwise the loops would also pass with a reader that refuses
    // everything or accepts everything.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

TEST(TestHostMidiFile, NamesTheFileAndTheReason) {
    TempFolder folder;
    const std::string text = folder.write("notes.txt", "not music");
    for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
             {folder.file("missing.mid"), "there is no such file"},
             {folder.path(), "it is a folder"},
             {text, "not a MIDI file (it does not start with \"MThd\")"},
             {folder.write("empty.mid", ""), "the file is empty"}}) {
        RenderScore score;
        try {
            score.addMidiFile(path);
            ADD_FAILURE() << path << " was read";
        } catch (const std::runtime_error& e) {
            // The whole message is compared, so the path must appear just as it was given and the
            // reason must end the text.
            EXPECT_EQ(std::string(e.what()), "cannot read the MIDI file " + path + ": " + reason);
        }
    }
}

// Through the executable: a format-2 file plays its second sequence after the first (a second
// of silence between), and a file one byte short is refused with the reason and no render.
TEST(TestHostMidiFile, TheHostPlaysFormat2InTurnAndRefusesAShortFile) {
    TempFolder folder;
    // The first sequence lasts 480 + 960 = 1440 ticks, or 1.5 s, so the second note sounds from
    // 1.5 s to 2 s.
    const std::string song = folder.write("song.mid", header(2, 2) + track(on(0, 69) + off(480, 69) + endOfTrack(960)) +
                                                          track(on(0, 69) + off(480, 69) + endOfTrack()));
    const std::string wav = folder.file("song.wav");
    const ProcessRun run = runTestHostProcess(folder, {fixtureSineBundle, "--midi", song, "--tail", "0", "--out", wav});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto file = readAudioFile(wav);
    // Two seconds at 44100 Hz, exact because the tail is 0. It stops the test here on failure, so
    // the windows below lie inside the audio.
    ASSERT_EQ(file.audio.getNumSamples(), 88200); // the second sequence ends at 2 s
    EXPECT_GT(peakBetween(file.audio, 0, 0, 22050), 0.1);
    // The notes cover frames 0 to 22050 and 66150 to 88200. The silent window starts 3950 frames
    // after the first note-off, so sound just past the note's end does not count against it.
    EXPECT_EQ(peakBetween(file.audio, 0, 26000, 66150), 0.0);
    EXPECT_GT(peakBetween(file.audio, 0, 66150, 88200), 0.1);

    const std::string full = header(0, 1) + kNote;
    const std::string shortFile = folder.write("short.mid", full.substr(0, full.size() - 1));
    const ProcessRun refused = runTestHostProcess(folder, {fixtureSineBundle, "--midi", shortFile, "--out", wav + "2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot read the MIDI file " + shortFile + ": track 1 ends 1 byte early"),
              std::string::npos)
        << refused.err;
    // The exit status alone would not show that nothing was rendered; the missing summary line on
    // stdout does.
    EXPECT_EQ(refused.out.find("rendered:"), std::string::npos);
}

// Through the executable: a render lasts until the file's end, then --tail, whether the file ends
// with its last note or keeps a silence after it, in one track or in another; a file that ends
// hours after its notes plays for a --length and without one is refused with the reason.
TEST(TestHostMidiFile, TheHostRendersToTheFilesEndThenTheTail) {
    const std::string oneSecond = on(0, 69) + off(960, 69);
    // 0x0fffffff is the largest delta that four bytes of seven bits can hold: 268435455 ticks at
    // 960 per second are 279620.266 s. With the note's one second before it, the end falls at the
    // 279621.266 s named in the refusal below.
    const std::string hoursLater = header(0, 1) + track(oneSecond + endOfTrack(0x0fffffff));
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> length;
        int frames;
    };
    // Frames are seconds times 44100, with the tail added to the file's end: 1.5 s + 0.25 s gives
    // 77175, and the conductor track's 1920 ticks (2 s) + 0.5 s give 110250. In the last row
    // --length replaces both the file's end and the tail.
    const Case cases[] = {
        {"ending with its last note", header(0, 1) + track(oneSecond + endOfTrack()), {"--tail", "0"}, 44100},
        {"End of Track half a second later", header(0, 1) + track(oneSecond + endOfTrack(480)), {"--tail", "0"}, 66150},
        {"the same with a tail", header(0, 1) + track(oneSecond + endOfTrack(480)), {"--tail", "0.25"}, 77175},
        {"a conductor track ending after the notes' track",
         header(1, 2) + track(tempo(0, 500000) + endOfTrack(1920)) + track(oneSecond + endOfTrack()),
         {"--tail", "0.5"},
         110250},
        {"End of Track hours later, for a length", hoursLater, {"--length", "1.5"}, 66150},
    };
    TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string song = folder.write(fmt::format("song{}.mid", n), c.file);
        // The number goes up only here, after the song's name has used it, so each song and its
        // WAV share one number and no row overwrites another's files.
        const std::string wav = folder.file(fmt::format("song{}.wav", n++));
        std::vector<std::string> args{fixtureSineBundle, "--midi", song, "--out", wav};
        args.insert(args.end(), c.length.begin(), c.length.end());
        const ProcessRun run = runTestHostProcess(folder, args);
        // Without a successful run there may be no WAV to read, so a failure ends the whole test,
        // later rows included.
        ASSERT_EQ(run.status, 0) << run.err;
        const auto file = readAudioFile(wav);
        EXPECT_EQ(file.audio.getNumSamples(), c.frames);
        EXPECT_GT(peakBetween(file.audio, 0, 0, 44100), 0.1);
    }

    const std::string song = folder.write("hours.mid", hoursLater);
    // The same file as in the table's last row but with no --length, so the render's duration has
    // to come from the score's end.
    const ProcessRun refused = runTestHostProcess(folder, {fixtureSineBundle, "--midi", song, "--out", song + ".wav"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the score ends 279621.266 s in: with the tail the render would be longer than 3600 s "
                               "(--length renders a shorter one)"),
              std::string::npos)
        << refused.err;
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
