/*
 * Writes small WAV files through the writer into a temporary folder and checks them as raw bytes
 * or through the reader. The tests follow the order the writer expects: open, write frames, add a
 * loop, close. The header sizes are checked after the file has been closed, whether by an explicit
 * call, by the writer leaving its scope or by opening another file. Two little-endian helpers
 * decode header fields and samples from the bytes, so the header checks do not depend on the
 * reader being right.
 */
#include "engine/modules/sampledata/WavWriter.h"

#include "engine/modules/sampledata/WavReader.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using zorv::test::TempFolder;

// Little-endian: starts at the highest byte, at + 3, and shifts each lower one in, so EC 00 00 00
// gives 236. The cast to uint8_t matters where char is signed: EC would otherwise extend to a
// negative number and set the upper bits.
uint32_t u32At(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// The low byte comes first, so 22 56 gives 0x5622. The result is unsigned; the clipping test casts
// it to int16_t to get a sample back.
uint16_t u16At(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

TEST(WavWriter, MonoFileOfOneHundredFramesHasTheExactHeader) {
    TempFolder folder;
    const std::string path = folder.file("mono.wav");
    {
        Dvk::WavWriter w(path.c_str(), 22050, 1);
        ASSERT_TRUE(w.isOpen());
        std::vector<float> ramp(100);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = float(i) / 100.0f;
        const float* channels[] = {ramp.data()};
        // Two calls must add up to one data chunk of 60 + 40 = 100 frames. Both start from the
        // same pointers, which does not matter here because the sample values are not compared.
        w.writeFrames(channels, 60);
        w.writeFrames(channels, 40);
        EXPECT_EQ(w.getFramesWritten(), 100u);
    }
    const std::string b = TempFolder::read(path);
    // 100 mono frames of 2 bytes are 200 data bytes after a 44-byte header. The RIFF size leaves
    // out its own 8-byte chunk head: 244 - 8 = 236.
    ASSERT_EQ(b.size(), 244u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32At(b, 4), 236u);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(b, 16), 16u);
    EXPECT_EQ(u16At(b, 20), 1);       // integer PCM
    EXPECT_EQ(u16At(b, 22), 1);       // channels
    EXPECT_EQ(u32At(b, 24), 22050u);  // rate
    EXPECT_EQ(u32At(b, 28), 44100u);  // byte rate: twice the rate
    EXPECT_EQ(u16At(b, 32), 2);       // block align
    EXPECT_EQ(u16At(b, 34), 16);      // bits
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32At(b, 40), 200u);
}

TEST(WavWriter, StereoOutputWithLoopReadsBackIdentically) {
    TempFolder folder;
    const std::string path = folder.file("loop.wav");
    std::vector<float> left, right;
    for (int i = 0; i < 300; ++i) {
        // Values the reader produces for 16-bit samples: written and read back, they must
        // come out bit for bit.
        left.push_back(float(int((i * 2731) % 65535) - 32767) * 3.0518509e-5f);
        right.push_back(float(32767 - (i * 977) % 65534) * 3.0518509e-5f);
    }
    {
        // A null path gives a closed writer that keeps its format, so the rate can still be
        // changed before open() and the file is written at 96000.
        Dvk::WavWriter w(nullptr, 44100, 2);
        EXPECT_FALSE(w.isOpen());
        w.setSampleRate(96000);
        ASSERT_TRUE(w.open(path.c_str()));
        const float* channels[] = {left.data(), right.data()};
        w.writeFrames(channels, 300);
        w.addLoop(12, 250);
        w.close();
        EXPECT_FALSE(w.isOpen());
    }
    const std::string b = TempFolder::read(path);
    // 300 stereo frames take 1200 bytes. The loop adds a cue chunk with one point (8 + 4 + 24 =
    // 36) and a sampler chunk with one loop (8 + 36 + 24 = 68).
    ASSERT_EQ(b.size(), 44u + 1200 + 36 + 68);
    EXPECT_EQ(u32At(b, 4), b.size() - 8);

    Dvk::WavReader r(path);
    ASSERT_TRUE(r.isOpen());
    EXPECT_EQ(r.getNumChannels(), 2);
    EXPECT_EQ(r.getSampleRate(), 96000u);
    EXPECT_EQ(r.getFormatChunk().byteRate, 96000u * 4);
    ASSERT_EQ(r.getNumFrames(), 300u);
    std::vector<float> got(600);
    ASSERT_EQ(r.readFrames(got.data(), 300), 300u);
    for (size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(got[2 * i], left[i]) << i;
        ASSERT_EQ(got[2 * i + 1], right[i]) << i;
    }
    int start = 0, end = 0;
    ASSERT_TRUE(r.getFirstForwardLoop(start, end));
    EXPECT_EQ(start, 12);
    EXPECT_EQ(end, 250);
    EXPECT_EQ(r.getNumCuePoints(), 1u);
    EXPECT_EQ(r.getCuePointOffset(0), 12);
    EXPECT_EQ(r.getSamplerChunk().samplePeriod, 22u);
}

TEST(WavWriter, OutOfRangeValuesAreHeldAtFullScale) {
    TempFolder folder;
    const std::string path = folder.file("clip.wav");
    // NaN compares false with every bound, so a plain clamp may let it through to the integer
    // conversion; it must become silence. Full scale is not symmetric: 1.5 stops at 32767 and -2.0
    // at -32768.
    const float values[] = {1.5f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f, -0.25f,
                            std::numeric_limits<float>::infinity(), 1e30f};
    const int16_t expected[] = {32767, -32768, 0, 8192, -8192, 32767, 32767};
    {
        Dvk::WavWriter w(path.c_str(), 44100, 1);
        const float* channels[] = {values};
        w.writeFrames(channels, 7);
    }
    const std::string b = TempFolder::read(path);
    ASSERT_EQ(b.size(), 44u + 14);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(static_cast<int16_t>(u16At(b, 44 + 2 * i)), expected[i]) << i;
}

TEST(WavWriter, IgnoresFramesWithoutAFileAndClosesTheOldFileOnReopen) {
    TempFolder folder;
    const float v[] = {0.5f, 0.5f};
    const float* channels[] = {v};
    Dvk::WavWriter w(folder.file("no/such/folder/x.wav").c_str(), 44100, 1);
    EXPECT_FALSE(w.isOpen());
    w.writeFrames(channels, 2);
    w.addLoop(0, 1);
    EXPECT_EQ(w.getFramesWritten(), 0u);

    const std::string first = folder.file("first.wav");
    ASSERT_TRUE(w.open(first.c_str()));
    w.writeFrames(channels, 2);
    // Opening the second file must finish the first one and restart the frame count. The reader
    // below opens the first file while the writer is still alive, so its header has to be complete
    // by now.
    ASSERT_TRUE(w.open(folder.file("second.wav").c_str()));
    EXPECT_EQ(w.getFramesWritten(), 0u);
    Dvk::WavReader r(first);
    ASSERT_TRUE(r.isOpen());
    EXPECT_EQ(r.getNumFrames(), 2u);
}

} // namespace

} // namespace ZORV_TEST_FILE
