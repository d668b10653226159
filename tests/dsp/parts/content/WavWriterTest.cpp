/*
 * Writes small WAV files through WavWriter into an in-memory store and checks the resulting bytes
 * field by field. Where contents are checked, the writer lives in an inner block, so its
 * destructor has run before the bytes are fetched. The helpers read fields at absolute offsets, so
 * a change in one chunk's length shifts the offsets of those after it. Writers built with a null
 * name cover the refusals.
 */
#include "dsp/parts/content/WavWriter.h"

#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// Bytes are joined by shifts, so the result does not depend on the host's byte order or on
// alignment. Each byte is widened to unsigned first, because a promoted int shifted by 24 could
// reach the sign bit. Indexing is unchecked: the caller must know that at + 3 is in range.
uint32_t q6WavLe32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// Returns 32 bits without sign extension, so a stored -2 reads back as 0xFFFE.
uint32_t q6WavLe16(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8;
}

// The length is given because chunk ids have no terminator; a trailing space, as in "fmt ", is
// part of the id.
std::string q6WavId(const std::vector<uint8_t>& bytes, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), 4);
}

TEST(Q6WavWriter, HeaderDataPadAcidAndRiffSize) {
    zorv::test::ScopedMemoryQ6Files files;
    {
        WavWriter writer("take.wav", 48000, 24, 2);
        ASSERT_TRUE(writer.isOpen());
        // Three 24-bit values take 9 bytes. The odd length forces a pad byte before the next
        // chunk.
        const float values[3] = {0.5f, -0.25f, 0.0f};
        EXPECT_TRUE(writer.writeFloatData24(values, 3));
        EXPECT_TRUE(writer.writeAcidChunk(120.0f));
    }
    // The writer opened its file through the replaced open function.
    ASSERT_EQ(1u, files.opened().size());
    EXPECT_EQ("w:take.wav", files.opened()[0]);
    const std::vector<uint8_t> bytes = files.bytes("take.wav");
    // 36 bytes up to the data chunk, its 8-byte header, 9 data bytes, 1 pad byte and 32 for the
    // acid chunk make 86. This must be an ASSERT, since the reads below do not check their range.
    ASSERT_EQ(36u + 8 + 9 + 1 + 32, bytes.size());
    EXPECT_EQ("RIFF", q6WavId(bytes, 0));
    EXPECT_EQ(bytes.size() - 8, q6WavLe32(bytes, 4));
    EXPECT_EQ("WAVE", q6WavId(bytes, 8));
    EXPECT_EQ("fmt ", q6WavId(bytes, 12));
    EXPECT_EQ(16u, q6WavLe32(bytes, 16));
    EXPECT_EQ(1u, q6WavLe16(bytes, 20));
    EXPECT_EQ(2u, q6WavLe16(bytes, 22));
    EXPECT_EQ(48000u, q6WavLe32(bytes, 24));
    // Two channels of 3 bytes make a 6-byte frame, hence 6 bytes per frame times the sample rate.
    EXPECT_EQ(48000u * 6, q6WavLe32(bytes, 28));
    EXPECT_EQ(6u, q6WavLe16(bytes, 32));
    EXPECT_EQ(24u, q6WavLe16(bytes, 34));
    EXPECT_EQ("data", q6WavId(bytes, 36));
    // The chunk's own size leaves out the pad byte, while the RIFF size above counts it.
    EXPECT_EQ(9u, q6WavLe32(bytes, 40));
    EXPECT_EQ(0u, bytes[53]); // the pad byte
    // The chunk is 8 header bytes plus the 24 announced in its size field. The last four bytes are
    // 0x42F00000 in little-endian order, the float 120.0 passed as tempo. It starts at 54, after
    // 44 + 9 + 1 bytes.
    const uint8_t acid[32] = {'a', 'c', 'i', 'd', 24, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0,    0,
                              0,   0,   0,   0,   0,  0, 0, 0, 4, 0, 4, 0, 0, 0, 0xF0, 0x42};
    EXPECT_EQ(0, std::memcmp(acid, bytes.data() + 54, 32));
}

// A float file's format chunk carries the size of its (empty) extension, as readers of a format
// other than PCM expect; the data chunk follows it.
TEST(Q6WavWriter, FloatFilesCarryTheFormatExtensionSize) {
    zorv::test::ScopedMemoryQ6Files files;
    {
        WavWriter writer("float.wav", 44100, 32, 2);
        const float values[2] = {0.5f, -0.25f};
        EXPECT_TRUE(writer.writeData32(values, 2));
    }
    const std::vector<uint8_t> bytes = files.bytes("float.wav");
    // The format chunk is 18 bytes here instead of 16, so the data chunk starts at 38 rather than
    // 36 and its samples at 46.
    ASSERT_EQ(38u + 8 + 8, bytes.size());
    EXPECT_EQ(bytes.size() - 8, q6WavLe32(bytes, 4));
    EXPECT_EQ(18u, q6WavLe32(bytes, 16));
    EXPECT_EQ(3u, q6WavLe16(bytes, 20));
    EXPECT_EQ(44100u * 8, q6WavLe32(bytes, 28));
    EXPECT_EQ(8u, q6WavLe16(bytes, 32));
    EXPECT_EQ(32u, q6WavLe16(bytes, 34));
    EXPECT_EQ(0u, q6WavLe16(bytes, 36)); // no extension bytes follow
    EXPECT_EQ("data", q6WavId(bytes, 38));
    EXPECT_EQ(8u, q6WavLe32(bytes, 42));
    float first = 0.0f;
    // Offset 46 is not a multiple of four, so the float is copied out rather than read through a
    // cast pointer.
    std::memcpy(&first, bytes.data() + 46, sizeof first);
    EXPECT_EQ(0.5f, first);
}

TEST(Q6WavWriter, FurtherChunksArePaddedAndCounted) {
    zorv::test::ScopedMemoryQ6Files files;
    {
        WavWriter writer("loop.wav", 44100, 16, 1);
        const int16_t frames[2] = {1, -1};
        EXPECT_TRUE(writer.writeData16(frames, 2));
        EXPECT_TRUE(writer.writeChunk("smpl", "abc", 3));
        // A null pointer is accepted when the length is zero, and the chunk is then a bare 8-byte
        // header. With a length of 4 the next call fails, and the total size below shows that it
        // left no bytes behind.
        EXPECT_TRUE(writer.writeChunk("LIST", nullptr, 0));
        EXPECT_FALSE(writer.writeChunk("bad ", nullptr, 4));
    }
    const std::vector<uint8_t> bytes = files.bytes("loop.wav");
    ASSERT_EQ(36u + 8 + 4 + 8 + 3 + 1 + 8, bytes.size());
    EXPECT_EQ(bytes.size() - 8, q6WavLe32(bytes, 4));
    EXPECT_EQ("smpl", q6WavId(bytes, 48));
    EXPECT_EQ(3u, q6WavLe32(bytes, 52));
    EXPECT_EQ(0, std::memcmp("abc", bytes.data() + 56, 3));
    EXPECT_EQ(0u, bytes[59]); // the pad byte
    EXPECT_EQ("LIST", q6WavId(bytes, 60));
    WavWriter closed(nullptr, 44100, 16, 1);
    EXPECT_FALSE(closed.writeChunk("smpl", "abcd", 4));
}

TEST(Q6WavWriter, DataChunksOfEachWidth) {
    zorv::test::ScopedMemoryQ6Files files;
    const int16_t shorts[2] = {1, -2};
    const uint8_t packed[3] = {1, 2, 3};
    const float floats[2] = {0.5f, -1.0f};
    {
        // The header announces 32-bit float, yet each data call writes its samples at its own
        // width. The chunks therefore start at 38, 50 and 62, the middle one being 8 + 3 bytes
        // plus a pad.
        WavWriter writer("mix.wav", 44100, 32, 1);
        EXPECT_TRUE(writer.writeData16(shorts, 2));
        EXPECT_TRUE(writer.writeData24(packed, 1));
        EXPECT_TRUE(writer.writeData32(floats, 2));
    }
    const std::vector<uint8_t> bytes = files.bytes("mix.wav");
    // The float header: 38 bytes (the format chunk ends with its extension's size).
    ASSERT_EQ(38u + (8 + 4) + (8 + 3 + 1) + (8 + 8), bytes.size());
    EXPECT_EQ(3u, q6WavLe16(bytes, 20)); // IEEE float
    EXPECT_EQ(4u, q6WavLe32(bytes, 42));
    EXPECT_EQ(0xFFFEu, q6WavLe16(bytes, 48));
    EXPECT_EQ(3u, q6WavLe32(bytes, 54));
    EXPECT_EQ(0u, bytes[61]);
    EXPECT_EQ(8u, q6WavLe32(bytes, 66));
    float back[2];
    std::memcpy(back, bytes.data() + 70, 8);
    EXPECT_EQ(-1.0f, back[1]);
}

TEST(Q6WavWriter, AWriterWithoutAFileWritesNothing) {
    zorv::test::ScopedMemoryQ6Files files; // opens nothing for writing once the store refuses
    WavWriter writer(nullptr, 44100, 16, 2);
    EXPECT_FALSE(writer.isOpen());
    const int16_t shorts[2] = {};
    EXPECT_FALSE(writer.writeData16(shorts, 2));
    // A null pointer with a count of 1 means the call has to refuse before it reads any sample.
    EXPECT_FALSE(writer.writeData24(nullptr, 1));
    EXPECT_FALSE(writer.writeFloatData24(nullptr, 1));
    EXPECT_FALSE(writer.writeData32(shorts, 1));
    EXPECT_FALSE(writer.writeAcidChunk(90.0f));
}

} // namespace ZORV_TEST_FILE
