/*
 * Checks the WAV reader against files built in memory, from plain round trips to damaged and
 * contradictory headers. Tests describe a file through a spec or assemble its chunks by hand, open
 * a reader on the bytes, and compare header fields, loops, cue points and decoded floats with the
 * input. Two expectations run through the tests: a file that cannot be decoded leaves a closed
 * reader that can still be called and yields zero frames, and declared sizes count only as far as
 * bytes are present.
 */
#include "engine/modules/sampledata/WavReader.h"

#include "tests/support/TempFolder.h"
#include "tests/support/WavFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

namespace wav = zorv::test::wav;
using Dvk::WavReader;

std::unique_ptr<WavReader> readerOn(const std::string& bytes) {
    return std::make_unique<WavReader>(std::make_unique<Dvk::WavMemorySource>(bytes.data(), bytes.size()));
}

// Shrinks the buffer to the frames actually delivered, so a short read shows up as a wrong size in
// the caller's check. Reading begins at the current frame, so use it on a reader that has not been
// moved.
std::vector<float> readAll(WavReader& r) {
    std::vector<float> out(size_t(r.getNumFrames()) * r.getNumChannels());
    const uint32_t got = r.readFrames(out.data(), r.getNumFrames());
    out.resize(size_t(got) * r.getNumChannels());
    return out;
}

// One file of raw stored bytes in the given format.
std::string rawWav(uint16_t format, uint16_t channels, uint16_t bits, const std::string& bytes) {
    // Takes the sample bytes as given, bypassing the fixture's sample encoder, so a test can store
    // exact bit patterns and combinations of tag and width that are not valid.
    return wav::riff(wav::fmtChunk(format, channels, 44100, bits) + wav::dataChunk(bytes));
}

struct FormatCase {
    uint16_t format;
    uint16_t bits;
    // Largest accepted difference per sample; 0.0 switches the test to exact comparison.
    double tolerance;
};

class WavReaderFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WavReaderFormats, MonoAndStereoReadBackTheirValues) {
    const FormatCase fc = GetParam();
    for (uint16_t channels : {1, 2}) {
        wav::WavSpec spec;
        spec.format = fc.format;
        spec.bits = fc.bits;
        spec.channels = channels;
        spec.sampleRate = 48000;
        spec.samples = wav::testSignal(37, channels);
        auto r = readerOn(wav::makeWav(spec));
        ASSERT_TRUE(r->isOpen());
        EXPECT_EQ(r->getNumChannels(), channels);
        EXPECT_EQ(r->getBitsPerSample(), fc.bits);
        EXPECT_EQ(r->getSampleRate(), 48000u);
        EXPECT_EQ(r->getFormatCode(), fc.format);
        EXPECT_EQ(r->getNumFrames(), 37u);
        // 12 bytes of RIFF/WAVE header, 24 for the format chunk with its own header, and 8 for the
        // data chunk header make 44.
        EXPECT_EQ(r->getDataOffset(), 44u);
        const std::vector<float> got = readAll(*r);
        ASSERT_EQ(got.size(), spec.samples.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (fc.tolerance == 0.0) // stored floats come back unchanged
                ASSERT_EQ(got[i], static_cast<float>(spec.samples[i])) << "channels " << channels << " at " << i;
            else
                ASSERT_NEAR(got[i], spec.samples[i], fc.tolerance) << "channels " << channels << " at " << i;
        }
    }
}

// The integer tolerances are a little over half a quantisation step, for 16 bits 0.6 / 32767 or
// about 0.000018. At 24 bits float rounding starts to matter, hence the extra 1e-7, and at 32 bits
// it outweighs the step itself.
INSTANTIATE_TEST_SUITE_P(Formats, WavReaderFormats,
                         ::testing::Values(FormatCase{1, 8, 0.6 / 127}, FormatCase{1, 16, 0.6 / 32767},
                                           FormatCase{1, 24, 0.6 / 8388607 + 1e-7},
                                           FormatCase{1, 32, 1e-7}, FormatCase{3, 32, 0.0},
                                           FormatCase{3, 64, 1e-7}),
                         [](const auto& info) {
                             // Yields names such as Pcm16 and Float64. The width alone would not
                             // do, because 32 occurs both as integer and as float and test names
                             // must be unique.
                             return std::string(info.param.format == 3 ? "Float" : "Pcm") +
                                    std::to_string(info.param.bits);
                         });

TEST(WavReader, ConvertsTheLimitsOfEachSampleSize) {
    struct Case {
        const char* name;
        uint16_t format;
        uint16_t bits;
        std::string bytes;
        float expected;
    };
    auto f32 = [](float v) { std::string s(4, '\0'); std::memcpy(&s[0], &v, 4); return s; };
    // Integers are scaled by their largest positive value, so 8-bit 0xFF is (255 - 128) / 127 = 1
    // and 0x01 is -1. A 24-bit zero is expected to read as about 2.3e-10; EXPECT_FLOAT_EQ allows
    // only 4 units in the last place, so an exact 0 would fail. Strings with zero bytes need their
    // explicit length, or they would end at the first zero.
    const Case cases[] = {
        {"8-bit zero", 1, 8, "\x80", 0.0f},
        {"8-bit top", 1, 8, "\xFF", 1.0f},
        {"8-bit one", 1, 8, "\x01", -1.0f},
        {"16-bit top", 1, 16, std::string("\xFF\x7F", 2), 1.0f},
        {"16-bit -32767", 1, 16, std::string("\x01\x80", 2), -1.0f},
        {"24-bit most negative", 1, 24, std::string("\x00\x00\x80", 3), -1.0f},
        {"24-bit zero", 1, 24, std::string("\x00\x00\x00", 3), 0.5f / 2147483648.0f},
        {"32-bit integer most negative", 1, 32, std::string("\x00\x00\x00\x80", 4), -1.0f},
        {"32-bit integer half", 1, 32, std::string("\x00\x00\x00\x40", 4), 0.5f},
        {"float within full scale unchanged", 3, 32, f32(-0.75f), -0.75f},
        {"float beyond full scale clamped", 3, 32, f32(1.5f), 1.0f},
    };
    for (const Case& c : cases) {
        auto r = readerOn(rawWav(c.format, 1, c.bits, c.bytes));
        ASSERT_TRUE(r->isOpen()) << c.name;
        // Starts outside the range of expected values, so a read that reports a frame without
        // storing it is noticed.
        float v = 99.0f;
        ASSERT_EQ(r->readFrames(&v, 1), 1u) << c.name;
        EXPECT_FLOAT_EQ(v, c.expected) << c.name;
    }
    // -32768 is slightly below -1.
    auto r = readerOn(rawWav(1, 1, 16, std::string("\x00\x80", 2)));
    float v = 0.0f;
    ASSERT_EQ(r->readFrames(&v, 1), 1u);
    // The integer path does not clamp, unlike the float case above: -32768 / 32767 is about
    // -1.00003. The excess of 0.00003 is well above the 1e-6 tolerance below, so a clamped value
    // would fail both checks.
    EXPECT_LT(v, -1.0f);
    EXPECT_NEAR(v, -32768.0f / 32767.0f, 1e-6);
}

TEST(WavReader, SkipsOddSizedAndUnknownChunksAndExtendedFormatBytes) {
    wav::WavSpec spec;
    spec.samples = {0.25, -0.5, 0.75};
    spec.chunksBeforeData = wav::chunk("LIST", "abcde"); // odd size 5: 6 bytes follow the header
    spec.fmtExtraBytes = 24;                            // a 40-byte "fmt " chunk
    auto r = readerOn(wav::makeWav(spec));
    ASSERT_TRUE(r->isOpen());
    EXPECT_EQ(r->getFormatChunk().size, 40u);
    // Adds the RIFF header (12), the format chunk (8 + 40), the LIST chunk (8 + 5 + 1 padding
    // byte) and the data header (8), 82 in all. A reader that ignored the padding would look for
    // the next chunk one byte early.
    EXPECT_EQ(r->getDataOffset(), 12u + 48 + 14 + 8);
    EXPECT_EQ(r->getNumFrames(), 3u);
    const std::vector<float> got = readAll(*r);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[1], -0.5f, 1e-4);
}

TEST(WavReader, SamplerChunkGivesUnityNoteFineTuneAndTheFirstForwardLoop) {
    wav::WavSpec spec;
    spec.samples = wav::testSignal(64, 1);
    spec.sampler = true;
    spec.unityNote = 57;
    // The fraction is in units of 1/2^32 semitone, so 0x80000000 is half a semitone, or 50 cents.
    spec.pitchFraction = 0x80000000u;
    // In each entry the second number is the loop type and the last two are start and end. Two
    // forward loops follow the skipped one, so the test also shows that the earlier of them wins.
    spec.loops = {{1, 1, 10, 20}, {2, 0, 30, 40}, {3, 0, 50, 60}};
    auto r = readerOn(wav::makeWav(spec));
    ASSERT_TRUE(r->isOpen());
    ASSERT_TRUE(r->hasSamplerChunk());
    EXPECT_EQ(r->getSamplerChunk().unityNote, 57u);
    EXPECT_EQ(r->getFineTuneCents(), 50);
    int start = -1, end = -1;
    ASSERT_TRUE(r->getFirstForwardLoop(start, end)); // the type-1 loop is skipped
    EXPECT_EQ(start, 30);
    EXPECT_EQ(end, 40);

    spec.loops = {{1, 1, 10, 20}}; // a sustain-type loop only
    // Just under a full semitone, 99.99999998 cents; the expected 99 shows that the result is cut,
    // not rounded up to 100.
    spec.pitchFraction = 0xFFFFFFFFu;
    r = readerOn(wav::makeWav(spec));
    EXPECT_FALSE(r->getFirstForwardLoop(start, end));
    EXPECT_EQ(r->getFineTuneCents(), 99);

    spec.sampler = false;
    r = readerOn(wav::makeWav(spec));
    EXPECT_FALSE(r->hasSamplerChunk());
    EXPECT_FALSE(r->getFirstForwardLoop(start, end));
    EXPECT_EQ(r->getFineTuneCents(), 0);
}

TEST(WavReader, CuePointsGiveSliceOffsetsInFileOrder) {
    wav::WavSpec spec;
    spec.samples = wav::testSignal(400, 2);
    spec.channels = 2;
    // Deliberately unsorted, so a reader that ordered the points by position would fail.
    spec.cuePoints = {100, 5, 300};
    auto r = readerOn(wav::makeWav(spec));
    ASSERT_TRUE(r->isOpen());
    ASSERT_TRUE(r->hasCueChunk());
    ASSERT_EQ(r->getNumCuePoints(), 3u);
    EXPECT_EQ(r->getCuePointOffset(0), 100);
    EXPECT_EQ(r->getCuePointOffset(1), 5);
    EXPECT_EQ(r->getCuePointOffset(2), 300);
    // Index 3 is one past the last point; an index out of range gives 0 instead of an error, so
    // callers must check the count to tell it from a real offset of 0.
    EXPECT_EQ(r->getCuePointOffset(3), 0);
    EXPECT_EQ(r->getCueChunk().points[1].chunkId, (WavReader::ChunkId{{'d', 'a', 't', 'a'}}));
}

TEST(WavReader, SeeksAndReadsNoFurtherThanTheData) {
    wav::WavSpec spec;
    spec.channels = 2;
    spec.bits = 24;
    spec.samples = wav::testSignal(37, 2);
    spec.sampler = true; // chunk bytes after the data must never be read as frames
    spec.loops = {{1, 0, 1, 2}};
    auto r = readerOn(wav::makeWav(spec));
    ASSERT_TRUE(r->isOpen());
    EXPECT_EQ(r->getCurrentFrame(), 0u);
    r->seekToFrame(30);
    EXPECT_EQ(r->getCurrentFrame(), 30u);
    // Filled with 7.0, which no decoded sample can equal, to reveal writes beyond the frames
    // returned.
    std::vector<float> buf(20 * 2, 7.0f);
    // Only frames 30 to 36 remain of the 37, so a request for 20 gives 7. In stereo that fills 14
    // floats: the first is sample 30 * 2 = 60, and index 14 is the first one left untouched.
    ASSERT_EQ(r->readFrames(buf.data(), 20), 7u);
    EXPECT_NEAR(buf[0], spec.samples[60], 1e-6);
    EXPECT_EQ(buf[14], 7.0f); // nothing written past the frames read
    EXPECT_EQ(r->getCurrentFrame(), 37u);
    EXPECT_EQ(r->readFrames(buf.data(), 20), 0u);
    // Seeking past the end is allowed; the float and the raw read then both return 0 frames.
    r->seekToFrame(1000);
    EXPECT_EQ(r->readFrames(buf.data(), 20), 0u);
    EXPECT_EQ(r->readRawFrames(buf.data(), 20), 0u);

    // One stereo frame of 24 bits takes 2 * 3 = 6 bytes, and frame 2 begins at sample 4. Raw reads
    // must return the stored bytes without conversion, which is why they are compared with freshly
    // encoded ones.
    r->seekToFrame(2);
    uint8_t raw[6];
    ASSERT_EQ(r->readRawFrames(raw, 1), 1u);
    const std::string stored = wav::encodeSamples(1, 24, {spec.samples[4], spec.samples[5]});
    EXPECT_EQ(std::memcmp(raw, stored.data(), 6), 0);
}

TEST(WavReader, ReadsFromAFilePath) {
    zorv::test::TempFolder folder;
    wav::WavSpec spec;
    spec.samples = wav::testSignal(100, 1);
    const std::string path = folder.write("a.wav", wav::makeWav(spec));
    WavReader r(path);
    ASSERT_TRUE(r.isOpen());
    EXPECT_EQ(r.getNumFrames(), 100u);
    EXPECT_EQ(readAll(r).size(), 100u);

    // A file that cannot be opened is reported through isOpen, not by an exception, and reading
    // from it stays harmless.
    WavReader missing(folder.file("missing.wav"));
    EXPECT_FALSE(missing.isOpen());
    float v;
    EXPECT_EQ(missing.readFrames(&v, 1), 0u);
}

TEST(WavReader, FreshReaderHoldsTheDefaultChunks) {
    WavReader r;
    EXPECT_FALSE(r.isOpen());
    // The default sizes describe chunks without variable content: 4 bytes for the WAVE identifier
    // here, 36 for the nine 32-bit sampler fields before any loop, and 4 for a cue count with no
    // points.
    EXPECT_EQ(r.getFileHeader().size, 4u);
    EXPECT_EQ(r.getFormatChunk().size, 16u);
    EXPECT_EQ(r.getFormatChunk().format, 1);
    EXPECT_EQ(r.getFormatChunk().blockAlign, 4);
    EXPECT_EQ(r.getFormatChunk().bitsPerSample, 16);
    EXPECT_EQ(r.getSamplerChunk().size, 36u);
    EXPECT_EQ(r.getSamplerChunk().samplePeriod, 22u);
    EXPECT_EQ(r.getCueChunk().size, 4u);
    EXPECT_EQ(r.getNumFrames(), 0u);
    EXPECT_EQ(r.getCurrentFrame(), 0u);
}

TEST(WavReader, RefusesFilesItCannotRead) {
    // Both chunks are valid on their own, so most cases below differ from a readable file in a
    // single respect.
    const std::string fmt16 = wav::fmtChunk(1, 1, 44100, 16);
    const std::string data = wav::dataChunk(std::string(8, '\x10'));
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string notRiff = wav::riff(fmt16 + data);
    notRiff[0] = 'X';
    std::string notWave = wav::riff(fmt16 + data);
    // Byte 8 is the first letter of WAVE, after the 4-byte RIFF identifier and the 4-byte size.
    notWave[8] = 'X';
    const Case cases[] = {
        {"empty", ""},
        {"short header", std::string("RIFF\x04\x00", 6)},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"no data chunk", wav::riff(fmt16)},
        {"no fmt chunk", wav::riff(data)},
        {"zero channels", wav::riff(wav::fmtChunk(1, 0, 44100, 16) + data)},
        {"zero bits", wav::riff(wav::fmtChunk(1, 1, 44100, 0) + data)},
        {"four bits", wav::riff(wav::fmtChunk(1, 1, 44100, 4) + data)},
        {"64-bit integers", wav::riff(wav::fmtChunk(1, 1, 44100, 64) + data)},
        {"samples wider than floats", wav::riff(wav::fmtChunk(1, 2, 44100, 48) + data)},
        {"truncated fmt", wav::riff(wav::chunkWithSize("fmt ", 16, std::string(6, '\x01')))},
    };
    // A refused file must leave the reader usable: no frames, nothing read, and the position still
    // at 0.
    for (const Case& c : cases) {
        auto r = readerOn(c.bytes);
        EXPECT_FALSE(r->isOpen()) << c.name;
        EXPECT_EQ(r->getNumFrames(), 0u) << c.name;
        float v[4];
        EXPECT_EQ(r->readFrames(v, 1), 0u) << c.name;
        EXPECT_EQ(r->getCurrentFrame(), 0u) << c.name;
    }
}

// The format tag and the bits per sample together: float only with 32 or 64 bits; a tag it
// does not decode is refused, with the reason.
TEST(WavReader, HonoursTheFormatTagWithTheBitsPerSample) {
    const std::string data = wav::dataChunk(std::string(16, '\x10'));
    // An extensible format chunk (40 bytes) whose sub-format GUID starts with `subFormat`.
    auto extensible = [&](uint16_t bits, uint16_t subFormat) {
        // Written field by field because the order and widths matter: 16 bytes of ordinary format
        // fields, then the extension length 22, which covers the valid bits (2), the channel mask
        // (4) and the GUID (16).
        std::string body;
        auto put16 = [&body](uint16_t v) { body += static_cast<char>(v & 0xFF); body += static_cast<char>(v >> 8); };
        auto put32 = [&](uint32_t v) { put16(static_cast<uint16_t>(v & 0xFFFF)); put16(static_cast<uint16_t>(v >> 16)); };
        put16(0xFFFE); put16(1); put32(44100); put32(44100u * bits / 8); put16(static_cast<uint16_t>(bits / 8));
        put16(bits); put16(22); put16(bits); put32(4); put16(subFormat);
        // The fields so far take 26 bytes; 14 more complete the GUID and bring the body to 40.
        // With the rest zero, the outcome depends only on the sub-format in the first two GUID
        // bytes.
        body.append(14, '\0');
        return wav::riff(wav::chunk("fmt ", body) + data);
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* problem;  // nullptr: read
    };
    // The expected text is a fragment searched for in the reader's message, so rewording those
    // messages breaks this table. An extensible tag in a plain format chunk has no sub-format to
    // consult and is reported as code 0x0000.
    const Case cases[] = {
        {"float tagged 16-bit", rawWav(3, 1, 16, std::string(16, '\x10')), "float samples of 16 bits"},
        {"float tagged 24-bit", rawWav(3, 1, 24, std::string(15, '\x10')), "float samples of 24 bits"},
        {"float tagged 8-bit", rawWav(3, 1, 8, std::string(16, '\x10')), "float samples of 8 bits"},
        {"ADPCM", rawWav(2, 1, 16, std::string(16, '\x10')), "sample format 0x0002"},
        {"integer 12-bit", rawWav(1, 1, 12, std::string(16, '\x10')), "integer samples of 12 bits"},
        {"extensible 16-bit integer", extensible(16, 1), nullptr},
        {"extensible 32-bit float", extensible(32, 3), nullptr},
        {"extensible float 16-bit", extensible(16, 3), "float samples of 16 bits"},
        {"extensible without sub-format", wav::riff(wav::fmtChunk(0xFFFE, 1, 44100, 16) + data), "sample format 0x0000"},
    };
    for (const Case& c : cases) {
        auto r = readerOn(c.bytes);
        EXPECT_EQ(r->isOpen(), c.problem == nullptr) << c.name;
        if (c.problem != nullptr)
            EXPECT_NE(r->getProblem().find(c.problem), std::string::npos) << c.name << ": " << r->getProblem();
        else
            EXPECT_TRUE(r->getProblem().empty()) << c.name;
    }
    auto r = readerOn(extensible(32, 3));
    // The reported code is the one resolved from the sub-format, not the extensible tag 0xFFFE
    // stored in the file.
    EXPECT_EQ(r->getFormatCode(), WavReader::FloatPcm);
}

// Float samples that cannot play: non-finite values read as 0, values beyond ±1 are clamped,
// both counted; doubles beyond the float range too.
TEST(WavReader, RepairsFloatSamplesThatCannotPlay) {
    auto f32 = [](std::initializer_list<float> values) {
        std::string s;
        for (float v : values) {
            char b[4];
            std::memcpy(b, &v, 4);
            s.append(b, 4);
        }
        return s;
    };
    auto f64 = [](std::initializer_list<double> values) {
        std::string s;
        for (double v : values) {
            char b[8];
            std::memcpy(b, &v, 8);
            s.append(b, 8);
        }
        return s;
    };
    const float inf = INFINITY;
    const float nan = NAN;
    {
        // NaN and both infinities become 0 and count as non-finite; infinity is not treated as a
        // very loud value. 3e38 still fits a float, so it is clamped to 1 and counted with -2,
        // while -1 lies exactly on the limit and counts as neither.
        auto r = readerOn(rawWav(3, 1, 32, f32({0.5f, nan, inf, -inf, 3e38f, -2.0f, -1.0f})));
        ASSERT_TRUE(r->isOpen());
        const std::vector<float> got = readAll(*r);
        EXPECT_EQ(got, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, -1.0f}));
        EXPECT_EQ(r->getRepairs().nonFinite, 3u);
        EXPECT_EQ(r->getRepairs().clamped, 2u);
        EXPECT_EQ(r->getRepairs().describe(),
                  "3 non-finite sample value(s) read as 0, 2 value(s) beyond full scale (±1) clamped");
    }
    {
        // 1e300 is finite as a double but has no finite float value, so the reader must judge it
        // before narrowing. It counts as clamped together with -1e300 and 2.0, which leaves NaN as
        // the only non-finite value.
        auto r = readerOn(rawWav(3, 1, 64, f64({0.25, 1e300, -1e300, static_cast<double>(NAN), 2.0})));
        ASSERT_TRUE(r->isOpen());
        const std::vector<float> got = readAll(*r);
        EXPECT_EQ(got, (std::vector<float>{0.25f, 1.0f, -1.0f, 0.0f, 1.0f}));
        EXPECT_EQ(r->getRepairs().nonFinite, 1u);
        EXPECT_EQ(r->getRepairs().clamped, 3u);
    }
}

TEST(WavReader, LyingSizesAreCutToWhatTheFileHolds) {
    const std::string fmt = wav::fmtChunk(1, 1, 44100, 16);
    // A data chunk declaring far more than the 20 bytes present.
    auto r = readerOn(wav::riff(fmt + wav::chunkWithSize("data", 0xFFFFFFF0u, std::string(20, '\x01'))));
    ASSERT_TRUE(r->isOpen());
    // The header keeps the declared size, while the frame count follows the bytes present: 20
    // bytes of 16-bit mono are 10 frames.
    EXPECT_EQ(r->getDataChunkHeader().size, 0xFFFFFFF0u);
    EXPECT_EQ(r->getNumFrames(), 10u);
    EXPECT_EQ(readAll(*r).size(), 10u);

    // A sampler chunk declaring 2^32-1 loops with one present, and a cue chunk likewise.
    std::string smpl;
    // Nine header fields, with the loop count in eighth place, then one loop record of six:
    // identifier 1, type 0 (forward), start 5, end 9, and two zeros.
    for (uint32_t v : {0u, 0u, 22u, 60u, 0u, 0u, 0u, 0xFFFFFFFFu, 0u, 1u, 0u, 5u, 9u, 0u, 0u})
        wav::put32(smpl, v);
    r = readerOn(wav::riff(fmt + wav::dataChunk(std::string(20, '\x01')) +
                           wav::chunkWithSize("smpl", 0xFFFFFFFFu, smpl)));
    ASSERT_TRUE(r->isOpen());
    EXPECT_EQ(r->getSamplerChunk().numLoops, 0xFFFFFFFFu);
    // The list must be sized by the bytes present; reserving room for the declared count of
    // 24-byte records would ask for about 100 GB.
    EXPECT_LE(r->getSamplerChunk().loops.size(), 1u);
    int start = 0, end = 0;
    EXPECT_TRUE(r->getFirstForwardLoop(start, end));
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 9);

    std::string cue;
    // The chunk holds nothing but this count, so no point can be read and any index gives 0.
    wav::put32(cue, 0x7FFFFFFFu);
    r = readerOn(wav::riff(fmt + wav::dataChunk(std::string(20, '\x01')) + wav::chunkWithSize("cue ", 4, cue)));
    ASSERT_TRUE(r->isOpen());
    EXPECT_EQ(r->getNumCuePoints(), 0u);
    EXPECT_EQ(r->getCuePointOffset(5), 0);
}

TEST(WavReader, DamagedChunkAfterTheDataKeepsWhatWasRead) {
    wav::WavSpec spec;
    spec.samples = wav::testSignal(10, 1);
    spec.sampler = true;
    spec.loops = {{1, 0, 2, 8}, {2, 0, 3, 4}};
    std::string bytes = wav::makeWav(spec);
    // A loop record is 24 bytes long, so cutting 30 damages the sampler chunk but leaves the
    // samples whole. The test therefore asks only for an open reader with all 10 frames.
    bytes.resize(bytes.size() - 30); // the second loop is cut off
    auto r = readerOn(bytes);
    ASSERT_TRUE(r->isOpen());
    EXPECT_EQ(r->getNumFrames(), 10u);
    EXPECT_EQ(readAll(*r).size(), 10u);

    // Truncated inside the data: only whole frames that are present are counted.
    spec.sampler = false;
    spec.channels = 2;
    spec.samples = wav::testSignal(10, 2);
    bytes = wav::makeWav(spec);
    bytes.resize(bytes.size() - 6); // 1.5 frames missing
    r = readerOn(bytes);
    ASSERT_TRUE(r->isOpen());
    // Ten stereo frames of 4 bytes make 40 bytes; 34 remain, which hold 8 whole frames, or 16
    // values. The half frame at the end is dropped.
    EXPECT_EQ(r->getNumFrames(), 8u);
    EXPECT_EQ(readAll(*r).size(), 16u);
}

} // namespace

} // namespace ZORV_TEST_FILE
