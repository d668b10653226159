/*
 * Exercises a sample held in memory: its text description and built-in zone, changes to its audio
 * (resampling, cutting, mixing down, 16-bit to float), WAV output and attached metadata. Each test
 * builds its own sample and sets the format fields by hand before calling an operation, since
 * those fields say how the raw bytes are to be read. Results are checked in the raw buffer, in the
 * fields or, for WAV output, byte by byte in files kept in memory.
 */
#include "dsp/parts/content/Sample.h"

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/content/PitchAnalysis.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// Fills an interleaved buffer, so channel c of frame f sits at f * channels + c, and sets the
// fields to match 32-bit floats. The generator is a plain function pointer, so only lambdas
// without captures can be passed.
std::unique_ptr<Sample> floatSample(int channels, int frames, float rate, float (*value)(int frame, int channel)) {
    auto* values = new float[static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames)];
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            values[f * channels + c] = value(f, c);
    auto sample = std::make_unique<Sample>("s.wav", reinterpret_cast<char*>(values), channels * frames * 4, nullptr);
    sample->channels = channels;
    sample->frames = frames;
    sample->sampleRate = rate;
    sample->storedBits = 32;
    sample->fileBits = 32;
    return sample;
}

// Assembles the value byte by byte, so the result doesn't depend on the host's byte order.
// Widening before the shift keeps a high byte of 0x80 or more out of the sign bit of an int.
uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

TEST(Q6Sample, DescriptionAndOwnZone) {
    Sample sample("a.wav", nullptr, 0, nullptr);
    sample.fileBits = 16;
    sample.channels = 2;
    sample.sampleRate = 48000;
    sample.frames = 96000;
    char* text = nullptr;
    sample.describe(&text);
    EXPECT_STREQ("16 bit, 2 channel, 48000 Hz, 2.0 sec (96000 frames)", text);
    sample.bpm = 120;
    sample.frames = 48000;
    // The seconds count both parts, (48000 + 48000) / 48000 = 2.0, while the frame count in
    // brackets stays at what is still held.
    sample.truncatedFrames = 48000; // a preview cut reports the whole length
    sample.describe(&text);
    EXPECT_STREQ("16 bit, 2 channel, 48000 Hz, 2.0 sec (48000 frames), 120.0 bpm", text);
    delete[] text;
    EXPECT_TRUE(sample.isSample);
    EXPECT_EQ(&sample.zone, sample.findZone(0, 0));
    EXPECT_EQ(&sample, sample.findZone(127, 127)->sample);
}

TEST(Q6Sample, ResampleTruncateAndMono) {
    auto sample = floatSample(1, 1000, 44100, [](int f, int) { return static_cast<float>(f); });
    // Halving the rate gives 1000 / 2 + 1 = 501 frames. Output frame 499 reads input frame 998;
    // frame 500 would need input frame 1000, one past the last.
    sample->resample(22050);
    EXPECT_EQ(501, sample->frames);
    EXPECT_FLOAT_EQ(22050.0f, sample->sampleRate);
    const auto* values = reinterpret_cast<const float*>(sample->data);
    EXPECT_FLOAT_EQ(998.0f, values[499]);
    EXPECT_FLOAT_EQ(0.0f, values[500]); // beyond the old data

    auto stereo = floatSample(2, 96000, 48000, [](int, int c) { return c == 0 ? 0.5f : -0.25f; });
    // Keeps one second plus a closing frame, 48001 in all. The 0.1 s fade covers the last 4800
    // frames, so frame 43199 is still untouched and frame 48000 is silent.
    stereo->truncate(1.0f, 0.1f);
    ASSERT_EQ(48001, stereo->frames);
    const auto* cut = reinterpret_cast<const float*>(stereo->data);
    EXPECT_FLOAT_EQ(0.5f, cut[2 * 43199]);
    EXPECT_FLOAT_EQ(-0.25f, cut[2 * 43199 + 1]);
    EXPECT_LT(cut[2 * 43200], 0.5f); // the fade starts here
    EXPECT_FLOAT_EQ(0.0f, cut[2 * 48000]);
    EXPECT_FLOAT_EQ(0.0f, cut[2 * 48000 + 1]);

    // Mixing down averages the channels: (0.5 - 0.25) / 2 = 0.125.
    EXPECT_TRUE(stereo->toMono());
    EXPECT_EQ(1, stereo->channels);
    EXPECT_FLOAT_EQ(0.125f, reinterpret_cast<const float*>(stereo->data)[0]);
}

TEST(Q6Sample, ConvertToFloat) {
    // Full scale is 32768, so the most negative value maps to exactly -1 and 16384 to 0.5.
    auto* values = new int16_t[2]{-32768, 16384};
    Sample sample("a.wav", reinterpret_cast<char*>(values), 4, nullptr);
    sample.channels = 1;
    sample.frames = 2;
    sample.storedBits = 16;
    sample.convertToFloat();
    ASSERT_EQ(32, sample.storedBits);
    EXPECT_FLOAT_EQ(-1.0f, reinterpret_cast<const float*>(sample.data)[0]);
    EXPECT_FLOAT_EQ(0.5f, reinterpret_cast<const float*>(sample.data)[1]);
    EXPECT_EQ(4, sample.size); // the conversions leave the counted size alone
}

TEST(Q6Sample, SaveAsWavLayouts) {
    zorv::test::ScopedMemoryQ6Files files;
    auto* values = new int16_t[2000]();
    Sample sample("orig.wav", reinterpret_cast<char*>(values), 4000, nullptr);
    sample.channels = 2;
    sample.frames = 1000;
    sample.storedBits = 16;
    sample.sampleRate = 44100;
    // 1000 frames of 4 bytes follow a 44-byte header. The byte rate is 44100 * 4 = 176400, and the
    // RIFF size leaves out its own first 8 bytes: 4044 - 8 = 4036.
    ASSERT_TRUE(sample.saveAsWav("out.wav", false, false));
    std::vector<uint8_t> bytes = files.bytes("out.wav");
    ASSERT_EQ(44u + 4000, bytes.size());
    EXPECT_EQ(176400u, le32(bytes, 28));
    EXPECT_EQ(4u, bytes[32]);
    EXPECT_EQ(4000u, le32(bytes, 40));
    EXPECT_EQ(4036u, le32(bytes, 4));
    EXPECT_STREQ("orig.wav", sample.getPath());

    sample.bpm = 120;
    // The tempo chunk adds 32 bytes after the audio, and the RIFF size must cover it too. This
    // time the sample also takes on the path it was saved under.
    ASSERT_TRUE(sample.saveAsWav("tempo.wav", true, false));
    bytes = files.bytes("tempo.wav");
    ASSERT_EQ(44u + 4000 + 32, bytes.size());
    EXPECT_EQ(0, std::memcmp("acid", bytes.data() + 4044, 4));
    EXPECT_EQ(bytes.size() - 8, le32(bytes, 4));
    EXPECT_STREQ("tempo.wav", sample.getPath());

    // An 8-bit sample is refused only after the RIFF and format parts are written, so a 36-byte
    // file without audio remains.
    sample.storedBits = 8;
    EXPECT_FALSE(sample.saveAsWav("eight.wav", false, false));
    bytes = files.bytes("eight.wav");
    ASSERT_EQ(36u, bytes.size());
    EXPECT_EQ(28u, le32(bytes, 4));
}

TEST(Q6Sample, MetadataRecords) {
    Sample sample("a.wav", nullptr, 0, nullptr);
    sample.frames = 1000; // 1000 / 256 + 2 = 5 entries
    const std::string good = zorv::test::audio::pitchRecord(std::vector<std::pair<float, float>>(5, {50.0f, 0.5f}));
    const std::string other = zorv::test::audio::pitchRecord(std::vector<std::pair<float, float>>(5, {70.0f, 0.5f}));
    const std::string wrong = zorv::test::audio::pitchRecord(std::vector<std::pair<float, float>>(4, {60.0f, 0.5f}));
    // Four entries don't match the five that the frame count calls for, so the record is dropped
    // and the slot stays free for the next one.
    sample.addMetadata(fourCharCode("PitA"), static_cast<int>(wrong.size()), wrong.data(), false);
    EXPECT_EQ(nullptr, sample.findMetadata(fourCharCode("PitA")));
    sample.addMetadata(fourCharCode("PitA"), static_cast<int>(good.size()), good.data(), false);
    sample.addMetadata(fourCharCode("PitA"), static_cast<int>(other.size()), other.data(), false);
    auto* analysis = static_cast<PitchAnalysis*>(sample.findMetadata(fourCharCode("PitA")));
    ASSERT_NE(nullptr, analysis);
    EXPECT_FLOAT_EQ(50.0f, analysis->periodAt(10.0)); // the second record was ignored
    EXPECT_EQ(nullptr, analysis->next);

    const float tempo = 96.0f;
    // Reverses the float's bytes to imitate data of the opposite byte order; the final argument,
    // true, asks for them to be swapped back.
    uint8_t swapped[4];
    std::memcpy(swapped, &tempo, 4);
    std::swap(swapped[0], swapped[3]);
    std::swap(swapped[1], swapped[2]);
    sample.addMetadata(fourCharCode("B3ta"), 4, swapped, true);
    EXPECT_FLOAT_EQ(96.0f, sample.bpm);
}

TEST(Q6Sample, LongMetadataListsAreFreedWithoutRecursion) {
    auto* sample = new Sample("a.wav", nullptr, 0, nullptr);
    // Each new entry goes in front and links to the former head, giving a chain a million long.
    // Freeing it by nested destructor calls would need a stack frame per entry and could exhaust
    // the stack.
    for (int i = 0; i < 1000000; ++i)
        sample->metadata = new Sample::Metadata(i, sample->metadata);
    sample->release(); // deletes the sample and its million entries
    SUCCEED();
}

} // namespace ZORV_TEST_FILE
