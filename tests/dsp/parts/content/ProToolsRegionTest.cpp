/*
 * Builds regions from text descriptions and checks the audio put together from their pieces. The
 * description gives a rate, a name and one line for each piece; the constructor reads the named
 * files from the in-memory file set and lays them out as interleaved 32-bit floats. That file set
 * has to exist before a region is constructed, and it lasts for one test. The last test goes
 * through the content cache instead, where a missing session stops the load before a file is
 * opened.
 */
#include "dsp/parts/content/ProToolsRegion.h"

#include "dsp/parts/content/ContentCache.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/dsp/LibraryMessages.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
namespace wav = zorv::test::wav;

std::string monoWav(double value, int frames) {
    wav::WavSpec spec;
    spec.samples.assign(static_cast<std::size_t>(frames), value);
    return wav::makeWav(spec);
}

// Builds the header, a byte of value 1, the rate and the name, followed by the piece lines. A
// piece line reads destination, source start, source end, tab, path, and the source end is
// exclusive: "1000 0 50" covers 50 frames.
std::string description(const std::string& lines, int rate = 48000) {
    return "\x01" + std::to_string(rate) + " take one\n" + lines;
}

// The index counts interleaved values, so frame f of channel c in a stereo region is at 2 * f + c.
float regionValue(const ProToolsRegion& region, int index) {
    return reinterpret_cast<const float*>(region.data)[index];
}

TEST(Q6ProToolsRegion, StereoFromEqualLinesOrChannelNames) {
    zorv::test::ScopedMemoryQ6Files files;
    files.add("a.wav", monoWav(0.5, 100));
    files.add("b.wav", monoWav(-0.25, 100));
    files.add("x.L.wav", monoWav(0.5, 100));
    files.add("x.R.wav", monoWav(-0.25, 100));
    // Two lines with the same numbers become the left and right channels of one region. Value 99
    // is therefore the right channel of frame 49, the last one.
    ProToolsRegion pair(nullptr, description("1000 0 50\ta.wav\n1000 0 50\tb.wav\n").c_str());
    ASSERT_EQ(2, pair.channels);
    ASSERT_EQ(50, pair.frames);
    EXPECT_EQ(32, pair.storedBits);
    EXPECT_FLOAT_EQ(48000.0f, pair.sampleRate);
    EXPECT_NEAR(0.5f, regionValue(pair, 0), 1e-4f);
    EXPECT_NEAR(-0.25f, regionValue(pair, 99), 1e-4f);
    EXPECT_EQ(nullptr, pair.getPath());

    // Here the numbers differ, so the .L and .R in the names decide the channels. The right piece
    // starts at 30 - 10 = 20 and is 20 frames long, which makes 40 frames in total; until frame 20
    // the right channel is silent.
    ProToolsRegion named(nullptr, description("10 0 20\tx.L.wav\n30 10 30\tx.R.wav\n").c_str());
    ASSERT_EQ(2, named.channels);
    ASSERT_EQ(40, named.frames); // destinations made relative to the first (10)
    EXPECT_NEAR(0.5f, regionValue(named, 0), 1e-4f);
    EXPECT_EQ(0.0f, regionValue(named, 1));
    EXPECT_NEAR(-0.25f, regionValue(named, 2 * 20 + 1), 1e-4f);

    // Destinations count from the smallest, a negative one too.
    ProToolsRegion early(nullptr, description("-10 0 20\tx.L.wav\n10 10 30\tx.R.wav\n").c_str());
    ASSERT_EQ(2, early.channels);
    ASSERT_EQ(40, early.frames);
    EXPECT_NEAR(0.5f, regionValue(early, 0), 1e-4f);
    EXPECT_NEAR(-0.25f, regionValue(early, 2 * 20 + 1), 1e-4f);

    char name[64];
    ProToolsRegion::regionName(description("").c_str(), name, sizeof name);
    EXPECT_STREQ("take one", name);
}

TEST(Q6ProToolsRegion, ShortFilesWarnOnceAndKeepTheirFrames) {
    zorv::test::ScopedMemoryQ6Files files;
    files.add("short.wav", monoWav(0.5, 30));
    // The whole error output is compared with the message, so a second warning would fail the test
    // as well.
    testing::internal::CaptureStderr();
    ProToolsRegion region(nullptr, description("0 0 100\tshort.wav\n").c_str());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ProToolsRegion::kShortFileMessage, errors);
    // The length comes from the line, not from the file: 30 frames are audio and the remaining 70
    // stay zero.
    ASSERT_EQ(100, region.frames);
    EXPECT_NEAR(0.5f, regionValue(region, 29), 1e-4f);
    EXPECT_EQ(0.0f, regionValue(region, 30));
}

TEST(Q6ProToolsRegion, HeaderlessFiles) {
    zorv::test::ScopedMemoryQ6Files files;
    const std::vector<double> values(100, 0.5);
    files.add("raw16", zorv::test::audio::bigEndianSamples(16, values)); // 200 bytes < 3 × 100
    files.add("raw24", zorv::test::audio::bigEndianSamples(24, values)); // 300 bytes
    // The file size decides the depth: 300 bytes are enough for 100 frames of 24 bits, 200 are not
    // and are read as 16-bit. Values 198 and 199 are the last frame of both channels.
    ProToolsRegion region(nullptr, description("0 0 100\traw16\n0 0 100\traw24\n").c_str());
    ASSERT_EQ(2, region.channels);
    ASSERT_EQ(100, region.frames);
    EXPECT_NEAR(0.5f, regionValue(region, 198), 1e-4f);
    EXPECT_NEAR(0.5f, regionValue(region, 199), 1e-4f);
}

// A piece in little-endian AIFF-C ("sowt") is read in its own byte order, not as headerless
// audio.
TEST(Q6ProToolsRegion, LittleEndianAifcPieces) {
    zorv::test::ScopedMemoryQ6Files files;
    std::string little;
    // The explicit length 2 keeps the leading zero byte, which would otherwise end the string at
    // once.
    for (int i = 0; i < 100; ++i)
        little += std::string("\x00\x40", 2); // 0.5 as 16-bit, least significant byte first
    files.add("s.aif", zorv::test::audio::aiff::form("AIFC", zorv::test::audio::aiff::comm(1, 100, 16, 48000, "sowt") +
                                                                 zorv::test::audio::aiff::ssnd(little)));
    // Source frames 10 to 60 give 50 frames, so the piece also starts inside the file's data.
    ProToolsRegion region(nullptr, description("0 10 60\ts.aif\n").c_str());
    ASSERT_EQ(50, region.frames);
    EXPECT_NEAR(0.5f, regionValue(region, 0), 1e-4f);
    EXPECT_NEAR(0.5f, regionValue(region, 49), 1e-4f);
}

TEST(Q6ProToolsRegion, EmptyRegions) {
    zorv::test::ScopedMemoryQ6Files files;
    files.add("a.wav", monoWav(0.5, 10));
    const std::vector<std::string> texts = {
        description("0 0 10\ta.wav\n", 22050),   // rate below 40000
        description("0 0 48000001\ta.wav\n"),    // more than 1000 seconds
        description(""),                         // no pieces
        description("0 20 10\ta.wav\n"),         // a backwards range
        description("0 0 10\tab\n0 0 10\t.L\n"), // paths shorter than their extension
        std::string("plain text"),
    };
    for (const std::string& text : texts) {
        ProToolsRegion region(nullptr, text.c_str());
        // The text with the short paths is the exception: its lines are valid and give 10 frames,
        // although no such files were added.
        EXPECT_EQ(text.find("ab\n") != std::string::npos ? 10 : 0, region.frames) << text;
    }
}

// Without a host session a region is refused (always shown) before any of its pieces is opened:
// they are paths a document gives, and nothing would be rendered from them.
TEST(Q6ProToolsRegion, WithoutASessionTheRegionIsRefusedUnread) {
    zorv::test::ScopedMemoryQ6Files files;
    files.add("a.wav", monoWav(0.5, 100));
    zorv::test::ScopedLibraryMessages messages;
    content cache;
    for (const std::string& text : {description("0 0 50\ta.wav\n"), description("")}) {
        // Cleared on each pass, so the second text has to raise its own message.
        messages.clear();
        EXPECT_EQ(nullptr, cache.load(text.c_str(), true, false));
        EXPECT_TRUE(messages.has({"Render PT regions: No session path"})) << messages.text();
    }
    EXPECT_TRUE(files.opened().empty());
}

} // namespace ZORV_TEST_FILE
