/*
 * Checks how sample frames get from disk to interleaved floats and how WAV files are imported into
 * a content folder. A test writes bytes into a temporary folder, describes them with a metadata
 * object, opens a SampleFile on that description and compares what seeks and reads return. The
 * description fixes width, format and channel count for raw frames, while WAV and FLAC data must
 * also agree with their own headers. The import tests go the other way: they turn a WAV file into
 * a frames file plus a ".dvks" description, then load both again. The metadata registry is shared
 * state that outlives a single import, so tests that reuse a path empty it first.
 */
#include "engine/modules/sampledata/SampleFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/modules/sampledata/WavReader.h"
#include "framework/core/Alerts.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/LogLines.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace zorv::test::samples;
using zorv::test::TempFolder;
using Dvk::SampleFile;
using Dvk::SampleMetaData;
namespace wav = zorv::test::wav;

// Gives each test a content whose root is a fresh temporary folder, so a path such as
// "samples/x.dvkr" names the same file for the writing helper and for the content's file system.
class SampleFileTest : public SampleRegistryTest {
protected:
    // Must stay declared before `pack`: members are initialised in declaration order and `pack`
    // takes its root path from this folder. Destruction runs in reverse, so the folder also
    // outlives the content.
    TempFolder folder;
    FakeContent pack{"Pack", folder.path()};

    // Builds a description by hand, without looking at any file, so a test can state a layout that
    // the bytes on disk do not have. The result points at `pack` and is usable only while the
    // fixture lives.
    SampleMetaData rawMeta(uint32_t format, uint32_t bits, uint32_t channels, int32_t frames) {
        SampleMetaData m(&pack);
        m.format = format;
        m.bitsPerSample = bits;
        m.channels = channels;
        m.frames = frames;
        m.path = "samples/x.dvkr";
        return m;
    }
};

// Each case stores two stereo frames, chosen around the ends of the integer range. Division is by
// the largest positive value, so the most negative one lands just below -1 and is not clamped:
// 16-bit 0x8000 is -32768, which reads as -32768/32767.
TEST_F(SampleFileTest, ReadsRawIntegerFramesOfEveryWidth) {
    const struct {
        uint32_t bits;
        std::vector<int64_t> stored;
        std::vector<float> read;
    } cases[] = {
        {8, {0x80, 0x7F, 0x00, 0xFF}, {-128.0f / 127.0f, 1.0f, 0.0f, -1.0f / 127.0f}},
        {16, {0x8000, 0x7FFF, 1, 0xFFFF}, {-32768.0f / 32767.0f, 1.0f, 1.0f / 32767.0f, -1.0f / 32767.0f}},
        {24, {0x7FFFFF, 0x800000, 0, 0xFFFFFF},
         {1.0f, static_cast<float>(-8388608.0 * double(1.0f / 8388607.0f)), 0.0f,
          static_cast<float>(-1.0 * double(1.0f / 8388607.0f))}},
        {32, {0x7FFFFFFF, -1, 0, 0x40000000}, {1.0f, static_cast<float>(-1.0 / 2147483647.0), 0.0f, 0.5f}},
    };
    // Every width reuses one path, and `m` is declared before `file` because the file works
    // through a pointer to it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        // Only the low bits / 8 bytes of each value are wanted, so 0xFFFF at 16 bits becomes the
        // two bytes FF FF, which is -1 when read as signed.
        folder.write("samples/x.dvkr", littleEndian(c.stored, c.bits / 8));
        SampleMetaData m = rawMeta(1, c.bits, 2, 2);
        SampleFile file(&m);
        ASSERT_TRUE(file.openStream(pack.getContentFileSystem()));
        float out[4] = {};
        ASSERT_EQ(file.readFrames(out, 2), 2);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], c.read[static_cast<size_t>(i)]) << i;
    }
    // Guards the expected constant used above: the reciprocal of 8388607 is rounded to float
    // before the double multiplication, which gives about -1.00000012 for the lowest 24-bit value.
    EXPECT_NEAR(static_cast<float>(-8388608.0 * double(1.0f / 8388607.0f)), -1.0000001f, 1e-7f);
}

// The second argument of `seek` selects the origin: 0 counts from the first frame, 1 from the
// current position. A refused seek must leave the position alone, which the last read proves.
TEST_F(SampleFileTest, ShortReadZeroesTheRestAndSeeksStayInside) {
    std::vector<int64_t> stored;
    // Frame i holds i * 100, so any value read back tells which frame it came from.
    for (int i = 0; i < 50; ++i)
        stored.push_back(i * 100);
    folder.write("samples/x.dvkr", littleEndian(stored, 2));
    SampleMetaData m = rawMeta(1, 16, 1, 50);
    SampleFile file(&m);
    ASSERT_TRUE(file.openStream(pack.getContentFileSystem()));
    ASSERT_TRUE(file.seek(10, 0));
    // Prefilled with 9 so that zeros after the read can only have been written by the read itself.
    std::vector<float> out(100, 9.0f);
    // From frame 10 of 50 there are 40 frames left; the return value counts those, not the 100
    // requested.
    ASSERT_EQ(file.readFrames(out.data(), 100), 40);
    EXPECT_FLOAT_EQ(out[0], 1000.0f / 32767.0f);
    EXPECT_FLOAT_EQ(out[39], 4900.0f / 32767.0f);
    for (size_t i = 40; i < 100; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;

    // 5 - 3 = 2, so the next read gives 200 and moves on to frame 3.
    ASSERT_TRUE(file.seek(5, 0));
    ASSERT_TRUE(file.seek(-3, 1));
    float v = 0;
    file.readFrames(&v, 1);
    EXPECT_FLOAT_EQ(v, 200.0f / 32767.0f);
    // Before the first frame: refused, position kept (frame 3).
    EXPECT_FALSE(file.seek(-4, 1));
    EXPECT_FALSE(file.seek(-1, 0));
    // An offset of 2^40 does not fit in 32 bits; narrowing it would turn it into 0, a valid frame,
    // and the seek would wrongly succeed.
    EXPECT_FALSE(file.seek(int64_t(1) << 40, 0));
    file.readFrames(&v, 1);
    EXPECT_FLOAT_EQ(v, 300.0f / 32767.0f);
}

// Sizes that cannot size a buffer read nothing: no division by zero, no write past the
// caller's frames x channels floats.
TEST_F(SampleFileTest, RefusesLayoutsThatCannotSizeABuffer) {
    // Non-zero filler, with far more bytes than one frame needs, so a refusal cannot be mistaken
    // for a file that is too short.
    folder.write("samples/x.dvkr", std::string(4096, '\x11'));
    // Covers integer widths of 0, 4, 12 and 64 bits, float widths other than 32, channel counts of
    // 0 and 65, and a format that is neither 1 nor 3.
    const struct {
        uint32_t format, bits, channels;
    } cases[] = {{1, 0, 1}, {1, 4, 1}, {1, 12, 1}, {1, 64, 1}, {3, 16, 1}, {3, 64, 1}, {1, 16, 0}, {1, 16, 65}, {7, 16, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << "/" << c.bits << "/" << c.channels);
        SampleMetaData m = rawMeta(c.format, c.bits, c.channels, 100);
        SampleFile file(&m);
        // Opening still succeeds with such a layout; it is the read and the seek that refuse it.
        ASSERT_TRUE(file.openStream(pack.getContentFileSystem()));
        std::vector<float> out(4, 5.0f);
        EXPECT_EQ(file.readFrames(out.data(), 1), 0);
        // Unlike a short read, which zeroes the remainder, a refused layout leaves the caller's
        // buffer untouched, because its size in floats cannot be worked out.
        EXPECT_EQ(out, std::vector<float>(4, 5.0f));
        EXPECT_FALSE(file.seek(1, 0));
    }
    // A negative frame count makes the layout unusable even though format, width and channels are
    // all valid.
    SampleMetaData negative = rawMeta(1, 16, 1, -5);
    EXPECT_FALSE(negative.hasUsableLayout());
}

// The same signal is tested in both containers. Decoded 16-bit values are scaled by 1/32768, not
// by the 1/32767 that raw 16-bit frames use, so the two paths are not interchangeable bit for bit.
TEST_F(SampleFileTest, ReadsFlacAndOggFlacLikeRawFrames) {
    const auto pcm = integerSignal(3000, 2, 16);
    for (bool ogg : {false, true}) {
        SCOPED_TRACE(ogg);
        // Both passes write to the same path, so the description from the first container must not
        // be carried into the second.
        Dvk::SampleMetaDataRegistry::clearAll();
        ASSERT_TRUE(writeFlacFile(folder.file("samples/t.flac"), 2, 16, pcm, ogg, 44100, 512));
        SampleMetaData* m = SampleMetaData::getMetaDataForFlacFile(&pack, "samples/t.flac");
        ASSERT_NE(m, nullptr);
        SampleFile file(m);
        ASSERT_TRUE(file.openStream(pack.getContentFileSystem()));
        ASSERT_TRUE(file.hasDecoder());
        std::vector<float> out(20);
        ASSERT_TRUE(file.seek(100, 0));
        ASSERT_TRUE(file.seek(10, 1));
        ASSERT_EQ(file.readFrames(out.data(), 10), 10);
        // Seeking to 100 and then 10 further gives frame 110; with two interleaved channels its
        // first value is pcm[220].
        for (size_t i = 0; i < 20; ++i)
            ASSERT_EQ(out[i], static_cast<float>(pcm[220 + i]) / 32768.0f) << i;
        // The read left the position at frame 120, so going back 200 would end before the start.
        EXPECT_FALSE(file.seek(-200, 1));
        // A stream whose channel count disagrees with the metadata is not decoded.
        m->channels = 1;
        // Opening again on the same object makes the channel check run anew. The open itself
        // reports success, so `hasDecoder` is what tells the mismatch apart.
        ASSERT_TRUE(file.openStream(pack.getContentFileSystem()));
        EXPECT_FALSE(file.hasDecoder());
        EXPECT_EQ(file.readFrames(out.data(), 10), 0);
        m->channels = 2;
    }
}

// A sample whose frames lie in a WAV file is read through the WAV reader: the header says where
// the frames begin and how they are stored, whatever the description claims (here always
// 32-bit float), so seeks and reads give the reader's own frames.
TEST_F(SampleFileTest, ReadsWavFramesByTheirHeaderNotTheirDescription) {
    const struct {
        uint16_t format, bits, channels;
    } cases[] = {{1, 8, 1}, {1, 16, 2}, {1, 24, 1}, {1, 32, 2}, {3, 32, 1}, {3, 64, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << "/" << c.bits << "/" << c.channels);
        wav::WavSpec spec;
        spec.format = c.format;
        spec.bits = c.bits;
        spec.channels = c.channels;
        spec.samples = wav::testSignal(300, c.channels);
        // Puts an odd-sized chunk ahead of the data, so the frames do not begin at the usual
        // offset and have to be found by walking the chunks.
        spec.chunksBeforeData = wav::chunk("LIST", std::string(37, 'x'));
        const std::string bytes = wav::makeWav(spec);
        folder.write("samples/w.wav", bytes);
        // An independent reader over the same bytes supplies the expected values, so this test
        // checks positions and hand-over rather than sample conversion.
        Dvk::WavReader reference(std::make_unique<Dvk::WavMemorySource>(bytes.data(), bytes.size()));
        ASSERT_TRUE(reference.isOpen());
        std::vector<float> expected(300u * c.channels);
        ASSERT_EQ(reference.readFrames(expected.data(), 300), 300u);

        // Only channels and frame count are true here. For 8-bit mono the data is 300 bytes,
        // whereas 300 frames of 32-bit float would need 1200, so trusting the description would
        // give wrong frames.
        SampleMetaData m = rawMeta(3, 32, c.channels, 300);
        m.path = "samples/w.wav";
        SampleFile file(&m);
        ASSERT_TRUE(file.openStream(pack.getContentFileSystem()));
        std::vector<float> out(20u * c.channels, 9.0f);
        ASSERT_TRUE(file.seek(100, 0));
        ASSERT_TRUE(file.seek(10, 1));
        ASSERT_EQ(file.readFrames(out.data(), 10), 10);
        for (size_t i = 0; i < 10u * c.channels; ++i)
            ASSERT_EQ(out[i], expected[110u * c.channels + i]) << i;
        // Past the end: the frames that are there, the rest of the request 0.0.
        ASSERT_TRUE(file.seek(295, 0));
        // Frames 295 to 299 remain, hence 5 of the 20 requested.
        ASSERT_EQ(file.readFrames(out.data(), 20), 5);
        EXPECT_EQ(out[5u * c.channels - 1], expected.back());
        for (size_t i = 5u * c.channels; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << i;
        EXPECT_FALSE(file.seek(-1, 0));
        file.close();
        EXPECT_FALSE(file.isStreamOpen());
        EXPECT_EQ(file.readFrames(out.data(), 1), 0);
    }
}

// A WAV file that cannot give the frames its description states does not open (and reads
// nothing); the log names the file and why, once however often it is opened.
TEST_F(SampleFileTest, WavFilesThatCannotGiveTheDescribedFramesDoNotOpen) {
    // Each case breaks a single condition while the rest still fits the description of 64 mono
    // float frames.
    wav::WavSpec stereo;
    stereo.channels = 2;
    stereo.samples = wav::testSignal(64, 2);
    // The first case has 128 bytes, which is 64 frames at 16 bits. The last has 256 bytes, exactly
    // 64 raw floats, so its size alone would pass; it fails because it has no WAV header.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"float-tagged 16-bit data", wav::riff(wav::fmtChunk(3, 1, 44100, 16) + wav::dataChunk(std::string(128, '\x7F'))),
         "float samples of 16 bits"},
        {"other channel count", wav::makeWav(stereo), "holds 2 channel(s) where its description states 1"},
        {"raw float frames", std::string(256, '\x3F'), "not read as a sample"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("samples/w.wav", c.bytes);
        SampleMetaData m = rawMeta(3, 32, 1, 64);
        m.path = "samples/w.wav";
        Halvern::ScopedLogCapture log;
        // Two separate SampleFile objects open the same metadata, so the single log line expected
        // below cannot depend on something remembered inside one SampleFile.
        for (int open = 0; open < 2; ++open) {
            SampleFile file(&m);
            EXPECT_FALSE(file.openStream(pack.getContentFileSystem()));
            EXPECT_FALSE(file.isStreamOpen());
            std::vector<float> out(4, 5.0f);
            EXPECT_EQ(file.readFrames(out.data(), 4), 0);
            EXPECT_EQ(out, std::vector<float>(4, 5.0f));
        }
        ASSERT_EQ(log.lines().size(), 1u) << log.text();
        EXPECT_TRUE(log.hasLineWith({"samples/w.wav", c.reason, "silence is used"})) << log.text();
    }
}

// Float values that cannot play are repaired alike in raw frames (masked or not) and WAV
// files: non-finite ones read as 0, values beyond full scale are clamped to ±1, both counted.
TEST_F(SampleFileTest, FloatValuesAreRepairedAndCountedInRawFramesAndWavFiles) {
    // 1e6 and -3e38 are finite and get clamped, while NAN and -INFINITY become 0 rather than a
    // full-scale value. Exactly 1 and -1 pass through and are not counted.
    const std::vector<float> stored = {0.5f, 1e6f, NAN, -INFINITY, -3e38f, -0.25f, 1.0f, -1.0f};
    const std::vector<float> repaired = {0.5f, 1.0f, 0.0f, 0.0f, -1.0f, -0.25f, 1.0f, -1.0f};
    std::string wavBytes(stored.size() * 4, '\0');
    std::memcpy(wavBytes.data(), stored.data(), wavBytes.size());
    folder.write("samples/w.wav", wav::riff(wav::fmtChunk(3, 1, 44100, 32) + wav::dataChunk(wavBytes)));
    const uint32_t mask = 0x5A3C96E1u;
    std::vector<int64_t> maskedWords;
    // The mask is applied to the bit pattern, so the float is copied into an integer rather than
    // converted. Unmasking has to precede the repair: 0.5f is 0x3F000000 and is stored as
    // 0x653C96E1, about 5.6e22 as a float, which would be clamped to 1.
    for (float v : stored) {
        uint32_t word = 0;
        std::memcpy(&word, &v, 4);
        maskedWords.push_back(word ^ mask);
    }
    folder.write("samples/m.dvkr", littleEndian(maskedWords, 4));
    folder.write("samples/x.dvkr", floatBytes(stored));
    const struct {
        const char* path;
        uint32_t scrambleWord;
    } cases[] = {{"samples/x.dvkr", 0}, {"samples/m.dvkr", mask}, {"samples/w.wav", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SampleMetaData m = rawMeta(3, 32, 1, static_cast<int32_t>(stored.size()));
        m.path = c.path;
        m.scrambleWord = c.scrambleWord;  // with expansion word 0 the mask is the word itself
        ASSERT_EQ(m.getScrambleMask(), c.scrambleWord);
        SampleFile file(&m);
        ASSERT_TRUE(file.openStream(pack.getContentFileSystem()));
        std::vector<float> out(stored.size());
        // Splitting the read shows that the counters add up across calls: the first three values
        // contribute one clamp and one non-finite value, the other five contribute the same again.
        ASSERT_EQ(file.readFrames(out.data(), 3), 3);
        ASSERT_EQ(file.readFrames(out.data() + 3, 5), 5);
        EXPECT_EQ(out, repaired);
        EXPECT_EQ(file.getRepairs().nonFinite, 2u);
        EXPECT_EQ(file.getRepairs().clamped, 2u);
    }
}

// Adds a second folder for the WAV files, apart from the content's root, so a file found under the
// root was put there by the import.
class SampleImportTest : public SampleFileTest {
protected:
    std::string writeSource(const wav::WavSpec& spec, const std::string& name = "Kick.wav") {
        return source.write(name, wav::makeWav(spec));
    }
    // Uses EXPECT because the ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    picojson::value readDvks(FakeContent& content, const std::string& path) {
        picojson::value v;
        std::string error;
        EXPECT_TRUE(Halvern::parseJson(content.fs->readTextFile(path, false), v, error)) << error;
        return v;
    }
    // Opens a new SampleFile on the given description and reads all its frames in one call; the
    // returned vector is interleaved.
    std::vector<float> readBack(FakeContent& content, SampleMetaData* m) {
        SampleFile file(m);
        EXPECT_TRUE(file.openStream(content.getContentFileSystem()));
        std::vector<float> out(static_cast<size_t>(m->frames) * m->channels);
        EXPECT_EQ(file.readFrames(out.data(), m->frames), m->frames);
        return out;
    }
    TempFolder source;
};

// Imports one WAV file into an unmasked and a masked content. The stored bytes must differ, yet
// both must read back as identical floats that match the WAV data.
TEST_F(SampleImportTest, ImportedFramesReadBackWithAndWithoutMask) {
    const struct {
        uint16_t format, bits;
        double scale; // stored integer -> value read back
    } cases[] = {{1, 8, 127.0}, {1, 16, 32767.0}, {1, 24, 8388607.0}, {3, 32, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        // Each pass imports a "Kick.wav" at the same source path, so descriptions from the
        // previous format have to be dropped first.
        Dvk::SampleMetaDataRegistry::clearAll();
        wav::WavSpec spec;
        spec.format = c.format;
        spec.bits = c.bits;
        spec.channels = 2;
        spec.samples = wav::testSignal(1300, 2); // more than two copy blocks
        const std::string wavPath = writeSource(spec);

        TempFolder plainRoot;
        TempFolder maskedRoot;
        FakeContent plain("Pln0", plainRoot.path(), 0);
        FakeContent masked("Msk1", maskedRoot.path(), 0x13572468u);
        SampleFile a;
        // The last argument asks for a rescan of the content after the import. It is true here and
        // false for `b`, which is why the rescan counts below are 1 and 0.
        ASSERT_TRUE(a.openWithExpansionReference(&plain, wavPath, "samples/", false, true));
        // An import ends with metadata set but no stream open; reading needs a separate
        // `openStream`.
        EXPECT_FALSE(a.isStreamOpen());
        ASSERT_NE(a.getMetaData(), nullptr);
        EXPECT_EQ(a.getMetaData()->path, "samples/Kick.dvkr");
        // `a` and `b` are still in scope when the registry is cleared further down, so both are
        // detached from their metadata first.
        a.setMetaData(nullptr);
        SampleFile b;
        ASSERT_TRUE(b.openWithExpansionReference(&masked, wavPath, "samples/", false, false));
        b.setMetaData(nullptr);
        EXPECT_EQ(plain.rescans, 1);
        EXPECT_EQ(masked.rescans, 0);

        const picojson::value plainJson = readDvks(plain, "samples/Kick.dvks");
        const picojson::value maskedJson = readDvks(masked, "samples/Kick.dvks");
        EXPECT_EQ(plainJson.get("x").get<int64_t>(), 0);
        // Zero marks unmasked frames, so a masked content has to get a seed from 1 to 65535.
        const int64_t seed = maskedJson.get("x").get<int64_t>();
        EXPECT_GE(seed, 1);
        EXPECT_LE(seed, 65535);
        EXPECT_EQ(maskedJson.get("P").get<std::string>(), "samples/Kick.dvkr");
        EXPECT_EQ(maskedJson.get("e").get<int64_t>(), 1300);

        const std::string plainBytes = TempFolder::read(plainRoot.file("samples/Kick.dvkr"));
        const std::string maskedBytes = TempFolder::read(maskedRoot.file("samples/Kick.dvkr"));
        // The frames file holds nothing but samples: 1300 stereo frames at 16 bits make 5200
        // bytes. Masking keeps the length unchanged.
        ASSERT_EQ(plainBytes.size(), 1300u * 2 * c.bits / 8);
        ASSERT_EQ(maskedBytes.size(), plainBytes.size());
        EXPECT_NE(maskedBytes, plainBytes);

        // Read back through fresh metadata loaded from the written ".dvks" files.
        Dvk::SampleMetaDataRegistry::clearAll();
        SampleMetaData* pm = SampleMetaData::getMetaDataForPath(&plain, "Kick.dvks", true);
        SampleMetaData* mm = SampleMetaData::getMetaDataForPath(&masked, "Kick.dvks", true);
        const std::vector<float> plainFrames = readBack(plain, pm);
        const std::vector<float> maskedFrames = readBack(masked, mm);
        EXPECT_EQ(plainFrames, maskedFrames);
        const std::string stored = wav::encodeSamples(c.format, c.bits, spec.samples);
        // A step of 37 is odd, so the sampled indices alternate between the left and right
        // channel.
        for (size_t i = 0; i < plainFrames.size(); i += 37) {
            float want = 0;
            if (c.format == 3) {
                std::memcpy(&want, stored.data() + i * 4, 4);
            } else {
                // Rebuilds the signed value from little-endian bytes. At 24 bits, FF FF FF gives
                // 16777215, which is at least 2^23, so 2^24 is subtracted and -1 remains.
                int64_t v = 0;
                const size_t bytes = c.bits / 8;
                for (size_t k = 0; k < bytes; ++k)
                    v |= int64_t(uint8_t(stored[i * bytes + k])) << (8 * k);
                if (c.bits == 8)
                    v -= 128; // WAV 8-bit is unsigned
                else if (v >= (int64_t(1) << (c.bits - 1)))
                    v -= int64_t(1) << c.bits;
                // Follows the reader's rounding: 24-bit values are multiplied in double by a float
                // reciprocal, the other integer widths entirely in float.
                want = c.bits == 24 ? float(double(v) * double(1.0f / 8388607.0f)) : float(v) * float(1.0 / c.scale);
            }
            ASSERT_FLOAT_EQ(plainFrames[i], want) << i;
        }
    }
}

// Covers an import whose result already exists, a WAV file that belongs to another content, and
// sources that are absent or unreadable.
TEST_F(SampleImportTest, SecondImportOnlyLoadsAndOtherContentsAlert) {
    wav::WavSpec spec;
    spec.samples = wav::testSignal(100, 1);
    const std::string wavPath = writeSource(spec);
    SampleFile first;
    ASSERT_TRUE(first.openWithExpansionReference(&pack, wavPath, "samples/", false, false));
    // An unchanged write time is the evidence that the second import did not write the frames
    // again.
    const auto written = std::filesystem::last_write_time(folder.file("samples/Kick.dvkr"));
    std::filesystem::remove(wavPath); // not needed any more
    SampleFile second;
    ASSERT_TRUE(second.openWithExpansionReference(&pack, wavPath, "samples/", false, false));
    ASSERT_NE(second.getMetaData(), nullptr);
    EXPECT_EQ(second.getMetaData()->path, "samples/Kick.dvkr");
    EXPECT_EQ(second.getMetaData()->frames, 100);
    EXPECT_EQ(std::filesystem::last_write_time(folder.file("samples/Kick.dvkr")), written);

    // The WAV file is the sample of another content already.
    const std::string otherWav = writeSource(spec, "Snare.wav");
    TempFolder otherRoot;
    FakeContent other("Othr", otherRoot.path());
    Dvk::WavReader reader(otherWav);
    // Registers the WAV file under `other` without importing it; that alone is enough for `pack`
    // to be refused.
    ASSERT_NE(SampleMetaData::getMetaDataForWavFile(&other, otherWav, false, &reader), nullptr);
    Halvern::ScopedAlertCapture alerts;
    SampleFile third;
    EXPECT_FALSE(third.openWithExpansionReference(&pack, otherWav, "samples/", false, true));
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Error");
    EXPECT_EQ(alerts.alerts()[0].message, "File already used in another expansion");
    EXPECT_EQ(alerts.alerts()[0].level, 1);
    EXPECT_FALSE(std::filesystem::exists(folder.file("samples/Snare.dvkr")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("samples/Snare.dvks")));
    // The refused import did ask for a rescan, and the earlier ones did not, so the count stays at
    // zero.
    EXPECT_EQ(pack.rescans, 0);

    SampleFile missing;
    EXPECT_FALSE(missing.openWithExpansionReference(&pack, source.file("none.wav"), "samples/", false, false));
    // Starts with the right four letters but ends before a complete RIFF header, so the file
    // exists and still cannot be read as WAV.
    source.write("bad.wav", "RIFFjunk");
    EXPECT_FALSE(missing.openWithExpansionReference(&pack, source.file("bad.wav"), "samples/", false, false));
}

// An import that cannot write every frame reports failure and leaves no ".dvks" behind.
TEST_F(SampleImportTest, ShortReadOrUnwritableFramesFileFailsTheImport) {
    wav::WavSpec spec;
    spec.samples = wav::testSignal(2000, 1);
    const std::string wavPath = writeSource(spec);
    // Metadata registered for the file as it was; the file then shrinks on disk.
    Dvk::WavReader longReader(wavPath);
    // Passing the reader fixes the registered length at 2000 frames. The import later relies on
    // this entry, so it expects more frames than the rewritten file holds.
    ASSERT_EQ(SampleMetaData::getMetaDataForWavFile(&pack, wavPath, false, &longReader)->frames, 2000);
    // The signal is mono, so 700 samples are 700 frames, 1300 fewer than registered.
    spec.samples.resize(700);
    writeSource(spec);
    SampleFile shortRead;
    EXPECT_FALSE(shortRead.openWithExpansionReference(&pack, wavPath, "samples/", false, true));
    // The partly written frames file must be gone too, not just the description, or a later import
    // could take it for a finished one.
    EXPECT_FALSE(std::filesystem::exists(folder.file("samples/Kick.dvkr")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("samples/Kick.dvks")));
    EXPECT_EQ(pack.rescans, 0);

    // The frames file cannot be created (a folder is in the way).
    Dvk::SampleMetaDataRegistry::clearAll();
    std::filesystem::create_directories(folder.file("samples/Kick.dvkr"));
    SampleFile blocked;
    EXPECT_FALSE(blocked.openWithExpansionReference(&pack, wavPath, "samples/", false, true));
    EXPECT_FALSE(std::filesystem::exists(folder.file("samples/Kick.dvks")));
}

} // namespace

} // namespace ZORV_TEST_FILE
