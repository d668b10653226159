/*
 * Decodes FLAC streams, in native and Ogg containers, and compares the floats for exact equality
 * with the integers that were encoded. The tests write a stream into a temporary folder, open it
 * through a file-system handle and then drive the decoder by reads and seeks. A short count from a
 * read marks the end of the usable data, so the tests check counts and positions as well as
 * values. Refused and damaged streams go through the same path, and one decoder is also carried
 * from stream to stream to show that no state leaks between them.
 */
#include "engine/modules/sampledata/FlacDecoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/project/FolderFileSystem.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace zorv::test::samples;
using zorv::test::TempFolder;

// At 16 bits, 32767 gives 32767 / 32768 and -32768 gives exactly -1. Dividing by a power of two is
// exact, and a 24-bit value still fits a float's mantissa, so the tests can compare with equality
// instead of a tolerance.
float expected(int32_t value, unsigned bits) {
    return static_cast<float>(static_cast<double>(value) / std::ldexp(1.0, static_cast<int>(bits) - 1));
}

// The decoder is declared after the handle, so it is destroyed first, while the handle it was
// opened on still exists.
struct Opened {
    std::unique_ptr<Dvk::FileSystem::Handle> handle;
    Dvk::FlacDecoder decoder;
    bool ok = false;
};

// A null handle short-circuits the second line: ok stays false and the decoder is never asked to
// open, which is the path taken for a missing file.
void openFile(Dvk::PhysicalFileSystem& fs, const std::string& name, Opened& out) {
    out.handle = fs.openHandle(name, 19);
    out.ok = out.handle && out.decoder.open(*out.handle);
}

// The scale is pinned: an integer sample of b bits reads as value / 2^(b-1), extremes included.
TEST(FlacDecoder, ScalesIntegersByHalfTheRangeForEveryDepthNativeAndOgg) {
    TempFolder folder;
    Dvk::PhysicalFileSystem fs(folder.path());
    for (unsigned bits : {8u, 16u, 24u}) {
        for (bool ogg : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, ogg " << ogg);
            const auto pcm = integerSignal(700, 2, bits);
            ASSERT_TRUE(writeFlacFile(folder.file("a.flac"), 2, bits, pcm, ogg, 48000, 192));
            Opened f;
            openFile(fs, "a.flac", f);
            ASSERT_TRUE(f.ok);
            EXPECT_EQ(f.decoder.getInfo().channels, 2u);
            EXPECT_EQ(f.decoder.getInfo().bitsPerSample, bits);
            EXPECT_EQ(f.decoder.getInfo().sampleRate, 48000u);
            EXPECT_EQ(f.decoder.getInfo().totalFrames, 700u);
            // Odd read sizes cross the 192-frame blocks.
            std::vector<float> out(pcm.size() + 20, -7.0f);
            uint64_t done = 0;
            // The first two reads end exactly on the block edge at frame 192, the third runs over
            // the edge at 384 to frame 442, and the last asks for 1000 when 258 are left, so it
            // must return short.
            for (uint64_t chunk : {1u, 191u, 250u, 1000u})
                done += f.decoder.readFrames(out.data() + done * 2, chunk);
            EXPECT_EQ(done, 700u);
            EXPECT_EQ(f.decoder.getCurrentFrame(), 700u);
            for (size_t i = 0; i < pcm.size(); ++i)
                ASSERT_EQ(out[i], expected(pcm[i], bits)) << i;
            // The buffer was filled with -7, which no sample can decode to, so a write past the
            // last frame would show here.
            EXPECT_EQ(out[pcm.size()], -7.0f);
            // The signal starts with the largest value in channel 0 and the smallest in channel 1,
            // so this frame pins both ends of the range.
            EXPECT_EQ(out[0], expected((1 << (bits - 1)) - 1, bits));
            EXPECT_EQ(out[1], -1.0f);
            EXPECT_EQ(f.decoder.readFrames(out.data(), 10), 0u);
        }
    }
}

TEST(FlacDecoder, SeeksToFramesNativeAndOgg) {
    TempFolder folder;
    Dvk::PhysicalFileSystem fs(folder.path());
    const auto pcm = integerSignal(5000, 1, 16);
    for (bool ogg : {false, true}) {
        SCOPED_TRACE(ogg);
        ASSERT_TRUE(writeFlacFile(folder.file("s.flac"), 1, 16, pcm, ogg, 44100, 256));
        Opened f;
        openFile(fs, "s.flac", f);
        ASSERT_TRUE(f.ok);
        float v[3] = {};
        // The order mixes forward and backward jumps: 4000 lies inside a 256-frame block, 256 is
        // the first frame of the second block, and 0 and 4999 are the two ends.
        for (uint64_t frame : {4000u, 17u, 256u, 0u, 4999u}) {
            ASSERT_TRUE(f.decoder.seekToFrame(frame));
            EXPECT_EQ(f.decoder.getCurrentFrame(), frame);
            ASSERT_EQ(f.decoder.readFrames(v, 1), 1u);
            EXPECT_EQ(v[0], expected(pcm[frame], 16)) << frame;
        }
        // At or past the end: nothing more to read, and the decoder can come back.
        EXPECT_TRUE(f.decoder.seekToFrame(5000));
        EXPECT_EQ(f.decoder.readFrames(v, 3), 0u);
        EXPECT_TRUE(f.decoder.seekToFrame(9999999));
        EXPECT_EQ(f.decoder.readFrames(v, 3), 0u);
        ASSERT_TRUE(f.decoder.seekToFrame(10));
        ASSERT_EQ(f.decoder.readFrames(v, 3), 3u);
        // Reading three frames from frame 10 puts frame 12 in the last slot.
        EXPECT_EQ(v[2], expected(pcm[12], 16));
    }
}

TEST(FlacDecoder, RefusesOtherBytesAndSurvivesDamage) {
    TempFolder folder;
    Dvk::PhysicalFileSystem fs(folder.path());
    const std::string good = encodeFlac(2, 16, integerSignal(3000, 2, 16), false, 44100, 512);
    ASSERT_FALSE(good.empty());
    folder.write("riff.flac", "RIFF\x10\0\0\0WAVEfmt ");
    folder.write("short.flac", "fLa");
    folder.write("empty.flac", "");
    // Twenty bytes hold the stream mark, a 4-byte block header and only 12 of the 34 bytes of
    // STREAMINFO, so the format cannot be known and the open has to fail.
    folder.write("header-only.flac", good.substr(0, 20));
    for (const char* name : {"riff.flac", "short.flac", "empty.flac", "header-only.flac", "missing.flac"}) {
        Opened f;
        openFile(fs, name, f);
        EXPECT_FALSE(f.ok) << name;
        EXPECT_FALSE(f.decoder.isOpen()) << name;
    }
    // Cut in the middle and with garbage in its frames: reads end early, never crash.
    std::string damaged = good.substr(0, good.size() / 2);
    // The first 200 bytes stay intact because the open below must still succeed. XOR with a
    // nonzero value changes each byte it touches.
    for (size_t i = 200; i < damaged.size(); i += 97)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    folder.write("damaged.flac", damaged);
    Opened f;
    openFile(fs, "damaged.flac", f);
    ASSERT_TRUE(f.ok);
    std::vector<float> out(3000 * 2);
    // The header still promises 3000 frames, but half the bytes are gone, so the count has to fall
    // short.
    EXPECT_LT(f.decoder.readFrames(out.data(), 3000), 3000u);
    EXPECT_FALSE(f.decoder.seekToFrame(2900)); // not in the file any more
    // A read after the failed seek only has to return; how much it delivers is left open.
    f.decoder.readFrames(out.data(), 3000);
}

// One decoder opened on stream after stream (it sets its libFLAC decoder up again, and its
// block buffer grows with the frames met): every stream reads as in a fresh decoder, whatever
// the container, channel count or block size before it, refused and damaged ones included.
TEST(FlacDecoder, ReopenedDecoderReadsEveryStreamAsAFreshOne) {
    TempFolder folder;
    Dvk::PhysicalFileSystem fs(folder.path());
    const auto stereo = integerSignal(900, 2, 24);
    const auto mono = integerSignal(1300, 1, 16);
    ASSERT_TRUE(writeFlacFile(folder.file("big-blocks.flac"), 2, 24, stereo, false, 48000, 4096));
    ASSERT_TRUE(writeFlacFile(folder.file("ogg.flac"), 1, 16, mono, true, 44100, 192));
    ASSERT_TRUE(writeFlacFile(folder.file("small-blocks.flac"), 2, 24, stereo, false, 48000, 64));
    folder.write("riff.flac", "RIFF\x10\0\0\0WAVEfmt ");
    const std::string good = encodeFlac(1, 16, mono, false, 44100, 512);
    folder.write("damaged.flac", good.substr(0, good.size() / 2));

    Dvk::FlacDecoder reused;
    for (const char* name : {"big-blocks.flac", "ogg.flac", "riff.flac", "small-blocks.flac", "damaged.flac",
                             "ogg.flac", "big-blocks.flac"}) {
        SCOPED_TRACE(name);
        Opened fresh;
        openFile(fs, name, fresh);
        // The reused decoder outlives this handle, which goes at the end of the pass, so the next
        // open starts with the previous handle already gone.
        const auto handle = fs.openHandle(name, 19);
        ASSERT_TRUE(handle);
        ASSERT_EQ(reused.open(*handle), fresh.ok);
        if (!fresh.ok) {
            EXPECT_FALSE(reused.isOpen());
            continue;
        }
        EXPECT_EQ(reused.getInfo().channels, fresh.decoder.getInfo().channels);
        EXPECT_EQ(reused.getInfo().totalFrames, fresh.decoder.getInfo().totalFrames);
        const size_t channels = fresh.decoder.getInfo().channels;
        // The longest stream has 1300 frames, so a read of 2000 reaches the end. Both buffers
        // start at -7, and comparing them whole also shows any difference past the returned count.
        std::vector<float> expectedFrames(2000 * channels, -7.0f), got(2000 * channels, -7.0f);
        const uint64_t count = fresh.decoder.readFrames(expectedFrames.data(), 2000);
        EXPECT_EQ(reused.readFrames(got.data(), 2000), count);
        EXPECT_EQ(got, expectedFrames);
        ASSERT_EQ(reused.seekToFrame(37), fresh.decoder.seekToFrame(37));
        // Only the first five frames are overwritten; the rest must still match from the earlier
        // read.
        EXPECT_EQ(reused.readFrames(got.data(), 5), fresh.decoder.readFrames(expectedFrames.data(), 5));
        EXPECT_EQ(got, expectedFrames);
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
