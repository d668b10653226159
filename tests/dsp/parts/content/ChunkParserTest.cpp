/*
 * Feeds small files built in memory to the chunk parser and checks which chunks it reports, where
 * their data starts and how it fails. parse recognises the container, walks its chunks and calls
 * the virtual handleChunk for each one it accepts; the test parsers override that call to record
 * or to read back data. The cases run once with the file held in memory and once streamed, and the
 * expected results are the same for both.
 */
#include "dsp/parts/content/ChunkParser.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/WavFixtures.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
namespace wav = zorv::test::wav;
namespace audio = zorv::test::audio;

// One call of handleChunk, with position as the offset of the chunk's data, past its header, from
// the start of the file.
struct SeenChunk {
    std::string container;
    std::string id;
    int size;
    int position;
};

// Unpacks a code with its first letter in the highest byte: 0x57415645 becomes "WAVE". The
// unsigned copy keeps the shifts free of sign bits.
std::string codeText(int code) {
    const auto u = static_cast<uint32_t>(code);
    return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}

class RecordingParser : public ChunkParser {
public:
    bool handleChunk(int container, int id, int size, int at) override {
        seen.push_back({codeText(container), codeText(id), size, at});
        // The base version walks into lists and calls back here for their chunks, so recording
        // first puts a list ahead of its contents.
        return ChunkParser::handleChunk(container, id, size, at);
    }
    std::vector<SeenChunk> seen;
};

struct ParseResult {
    bool ok;
    std::string error;
    std::vector<SeenChunk> seen;
};

// Parses `bytes` in memory (limit 5 MB) and streaming (limit 0); both must agree.
std::vector<ParseResult> parseBothModes(const std::string& bytes) {
    // The memory files must stay registered while the loop opens them.
    zorv::test::ScopedMemoryQ6Files files;
    files.add("f.bin", bytes);
    std::vector<ParseResult> results;
    // Each mode gets its own file and parser, so nothing recorded in one pass leaks into the
    // other. The results are not compared here; callers check both against the same values.
    for (int limit : {5, 0}) {
        std::unique_ptr<Q6File> file(Q6File::open("f.bin", false));
        RecordingParser parser;
        const bool ok = parser.parse(file.get(), limit, 0);
        results.push_back({ok, parser.errorText, parser.seen});
    }
    return results;
}

std::string twoRiffChunks() {
    // Two chunks of 12 and 10 bytes; behind the 12-byte RIFF header they make a file of 34 bytes.
    return wav::chunk("abcd", "1234") + wav::chunk("efgh", "xy");
}

TEST(Q6ChunkParser, ContainerSizesAndFailures) {
    const std::string chunks = twoRiffChunks();
    std::string beyond = wav::riff(chunks);
    beyond[4] = '\x70'; // RIFF size far beyond the file
    // The container size says four bytes less than the file holds: the last chunk still counts.
    std::string fourShort = wav::riff(chunks + wav::chunk("last", "wxyz"));
    {
        std::string size;
        // A RIFF size leaves out the first 8 bytes of the file, so subtracting 12 makes it four
        // too small: 34 instead of 38 for this file of 46 bytes.
        wav::put32(size, static_cast<uint32_t>(fourShort.size() - 12));
        fourShort.replace(4, 4, size);
    }
    // The first chunk claims 100 bytes where only 14 follow its header, so the walk must stop
    // before reporting it.
    std::string overrun = wav::riff(wav::chunkWithSize("abcd", 100, "1234") + wav::chunk("efgh", "xy"));

    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        const char* error;
        std::size_t chunks;
    };
    // Damaged files fail with a text, while unrecognised formats fail with an empty one. A lone
    // chunk header without data parses well but is not reported.
    const std::vector<Case> cases = {
        {"empty", "", false, "Invalid file length", 0},
        {"size beyond file", beyond, true, "", 2},
        {"size four bytes short", fourShort, true, "", 3},
        {"overrunning chunk", overrun, false, "File is corrupt", 0},
        {"eight bytes of chunks", wav::riff(wav::chunk("abcd", "")), true, "", 0},
        {"ogg", "OggS" + std::string(60, '\0'), false, "", 0},
        {"rf64 marker", audio::rf64Marker(chunks), false, "", 0},
        {"unknown form", "RIFF" + std::string("\x10\0\0\0", 4) + "AVI " + chunks, false, "", 0},
    };
    for (const Case& c : cases) {
        for (const ParseResult& r : parseBothModes(c.bytes)) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.ok, r.ok);
            EXPECT_EQ(c.error, r.error);
            EXPECT_EQ(c.chunks, r.seen.size());
        }
    }
}

TEST(Q6ChunkParser, PaddingOfEachContainer) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string container;
        int firstData;
        int secondData;
    };
    // The second position shows the padding. RIFF: 20 + 3 + 1 pad + 8 header = 32. Wave64: 64 + 16
    // + 24 = 104, where the first data follows a 40-byte file header and a 24-byte chunk header.
    // CAF: 20 + 13 + 12 = 45.
    const std::vector<Case> cases = {
        // RIFF and FORM: odd sizes take one pad byte.
        {"riff", wav::riff(wav::chunk("odd ", "abc") + wav::chunk("next", "zz")), "WAVE", 20, 32},
        {"aiff", audio::aiff::form("AIFF", audio::aiff::chunk("odd ", "abc") + audio::aiff::chunk("next", "zz")),
         "AIFF", 20, 32},
        // Wave64: 13 data bytes are followed by 3 pad bytes.
        {"wave64",
         audio::w64::file(audio::w64::chunk("odd ", std::string(13, 'a')) + audio::w64::chunk("next", "12345678")),
         "wave", 64, 64 + 16 + 24},
        // CAF: never padded.
        {"caf", audio::caf::file(audio::caf::chunk("odd ", std::string(13, 'a')) + audio::caf::chunk("next", "zz")),
         "caff", 20, 20 + 13 + 12},
    };
    for (const Case& c : cases) {
        for (const ParseResult& r : parseBothModes(c.bytes)) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(r.ok) << r.error;
            // A fatal check, because the lines below index both entries.
            ASSERT_EQ(2u, r.seen.size());
            EXPECT_EQ(c.container, r.seen[0].container);
            EXPECT_EQ("odd ", r.seen[0].id);
            EXPECT_EQ(c.firstData, r.seen[0].position);
            EXPECT_EQ("next", r.seen[1].id);
            EXPECT_EQ(c.secondData, r.seen[1].position);
        }
    }
}

TEST(Q6ChunkParser, ListsAreWalkedAsContainersAndNestBounded) {
    const std::string info = wav::chunk("LIST", "INFO" + wav::chunk("INAM", "name"));
    for (const ParseResult& r : parseBothModes(wav::riff(info + wav::chunk("data", "ab")))) {
        EXPECT_TRUE(r.ok);
        // The list itself comes first, then INAM inside it, then data, whose container is WAVE
        // again once the list has been left.
        ASSERT_EQ(3u, r.seen.size());
        EXPECT_EQ("INFO", r.seen[1].container);
        EXPECT_EQ("INAM", r.seen[1].id);
        EXPECT_EQ("WAVE", r.seen[2].container);
    }
    // Thousands of lists inside each other: the walk stays shallow and completes.
    std::string nested = wav::chunk("abcd", "x");
    for (int i = 0; i < 5000; ++i)
        nested = wav::chunk("LIST", "LIST" + nested);
    for (const ParseResult& r : parseBothModes(wav::riff(nested))) {
        EXPECT_TRUE(r.ok);
        // Each level down to the limit reports one list, and the list found at the limit is
        // reported but not entered, hence the extra one. The innermost "abcd" is never reached.
        EXPECT_EQ(static_cast<std::size_t>(ChunkParser::kMaxListDepth) + 1, r.seen.size());
    }
}

TEST(Q6ChunkParser, ReadBlockStaysInsideTheFile) {
    zorv::test::ScopedMemoryQ6Files files;
    files.add("f.bin", wav::riff(twoRiffChunks()));
    for (int limit : {5, 0}) {
        struct Probe : ChunkParser {
            // Returning true without calling the base version keeps the walk going but does not
            // enter lists.
            bool handleChunk(int, int, int size, int at) override {
                // The second chunk's data is bytes 32 and 33 of 34, so this also covers a block
                // that ends exactly at the end of the file.
                inside += readBlock(size, false, at) != nullptr ? 1 : 0;
                // The whole file's length read from a position past the header must run over the
                // end and be refused.
                outside += readBlock(static_cast<int>(totalSize), false, at) != nullptr ? 1 : 0;
                outside += readBlock(-1, false, at) != nullptr ? 1 : 0;
                return true;
            }
            int inside = 0;
            int outside = 0;
        } probe;
        std::unique_ptr<Q6File> file(Q6File::open("f.bin", false));
        EXPECT_TRUE(probe.parse(file.get(), limit, 0));
        EXPECT_EQ(2, probe.inside);
        EXPECT_EQ(0, probe.outside);
    }
}

} // namespace ZORV_TEST_FILE
