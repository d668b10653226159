// What the test host writes and where: output paths that cannot be written are refused before
// anything renders (no folder is ever made), float WAV files carry the format extension and the
// fact chunk readers expect, and a product without its data pack is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/shell/TestHostProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/testhost/AudioFiles.h"
#include "tools/testhost/OutputPaths.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::testhost;

std::uint32_t le32(const std::string& s, std::size_t at) {
    return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8) |
           (static_cast<std::uint8_t>(s[at + 2]) << 16) | (std::uint32_t{static_cast<std::uint8_t>(s[at + 3])} << 24);
}
std::uint16_t le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8));
}

// The offset of a chunk's body in a RIFF file, and its size; npos when there is none.
std::pair<std::size_t, std::uint32_t> findChunk(const std::string& file, const char* type) {
    for (std::size_t at = 12; at + 8 <= file.size(); at += 8 + le32(file, at + 4) + (le32(file, at + 4) & 1u))
        if (file.compare(at, 4, type) == 0)
            return {at + 8, le32(file, at + 4)};
    return {std::string::npos, 0};
}

TEST(TestHostOutput, FloatWavsHaveTheFormatExtensionAndAFactChunk) {
    // The plain float format for any channel count (the extensible one makes some readers warn).
    const int channelCounts[] = {1, 2, 6};
    TempFolder folder;
    for (const int channels : channelCounts) {
        SCOPED_TRACE(channels);
        juce::AudioBuffer<double> audio(channels, 1001);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample(ch, i, std::sin(0.01 * i + ch) * (1.5 - ch * 0.1) + 1e-7 * i); // beyond full scale too
        const std::string path = folder.file("f" + std::to_string(channels) + ".wav");
        writeWav(path, audio, 48000.0, 32);
        const std::string file = TempFolder::read(path);
        ASSERT_EQ(file.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ(le32(file, 4), file.size() - 8);
        const auto [fmt, fmtSize] = findChunk(file, "fmt ");
        ASSERT_NE(fmt, std::string::npos);
        EXPECT_EQ(fmtSize, 18u);
        EXPECT_EQ(le16(file, fmt), 3); // WAVE_FORMAT_IEEE_FLOAT
        EXPECT_EQ(le16(file, fmt + 2), channels);
        EXPECT_EQ(le32(file, fmt + 4), 48000u);
        EXPECT_EQ(le16(file, fmt + 14), 32);
        EXPECT_EQ(le16(file, fmt + 16), 0); // cbSize: present, no extension
        const auto [fact, factSize] = findChunk(file, "fact");
        ASSERT_NE(fact, std::string::npos);
        EXPECT_EQ(factSize, 4u);
        EXPECT_EQ(le32(file, fact), 1001u);
        const auto [data, dataSize] = findChunk(file, "data");
        ASSERT_NE(data, std::string::npos);
        EXPECT_EQ(dataSize, 1001u * 4u * static_cast<std::uint32_t>(channels));

        const auto back = readAudioFile(path); // every sample as written, in float
        EXPECT_TRUE(back.floatingPoint);
        ASSERT_EQ(back.audio.getNumChannels(), channels);
        ASSERT_EQ(back.audio.getNumSamples(), 1001);
        int differing = 0;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 1001; ++i)
                differing += back.audio.getSample(ch, i) != static_cast<float>(audio.getSample(ch, i));
        EXPECT_EQ(differing, 0);
    }
}

TEST(TestHostOutput, AnOutputThatCannotBeWrittenIsRefusedWithTheReason) {
    TempFolder folder;
    const std::string file = folder.write("file.txt", "x");
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {folder.file("missing/deeper/y.wav"), "the folder " + folder.file("missing/deeper") + " does not exist"},
        {folder.path(), "it is a folder"},
        {file + "/y.wav", file + " is not a folder"},
        {"/proc/y.wav", "no file can be written in /proc ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            checkOutputPath("--out", c.path);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("--out " + c.path + ": " + c.reason, 0), 0u) << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
    EXPECT_NO_THROW(checkOutputPath("--out", folder.file("new.wav")));
    EXPECT_NO_THROW(checkOutputPath("--out", file)); // replaced when written
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "the check leaves nothing behind";
}

// Through the executable: refused before the plug-in loads (nothing rendered, nothing made),
// with status 1.
TEST(TestHostOutput, TheHostRefusesUnwritableOutputsBeforeRendering) {
    TempFolder folder;
    const std::string missing = folder.file("nowhere/y.wav");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--note", "69:100:0:1", "--out", missing},
             {"--note", "69:100:0:1", "--out", "/proc/y.wav"},
             {"--info", "--save-state", missing}}) {
        std::vector<std::string> all{fixtureSineBundle};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessRun run = runTestHostProcess(folder, all);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("zorv-testhost: " + args[args.size() - 2] + " " + args.back() + ": ", 0), 0u);
        EXPECT_EQ(run.out, "") << "refused before the plug-in loads";
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("nowhere")));
}

// The product with no data pack plays silence, and the host says where it looked; with its
// pack it says nothing of the kind.
TEST(TestHostOutput, TheHostReportsAMissingDataPack) {
    TempFolder folder;
    const std::string wav = folder.file("a.wav");
    const std::vector<std::string> args{synthBundle, "--note", "69:100:0:0.2", "--length", "0.5", "--out", wav};
    {
        ProductDataHome empty; // no data folder at all
        const ProcessRun run = runTestHostProcess(folder, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("zorv-testhost: no data pack found in " + empty.dataFolder() +
                               " (the folder does not exist): the plug-in plays silence\n"),
                  std::string::npos)
            << run.err;
        std::filesystem::create_directories(empty.dataFolder());
        const ProcessRun again = runTestHostProcess(folder, args);
        EXPECT_NE(again.err.find("(it holds no data.dvkz): the plug-in plays silence"), std::string::npos) << again.err;
        EXPECT_NE(again.out.find("peak: 0.000000"), std::string::npos) << again.out;
    }
    FactoryPackHome factory;
    const ProcessRun run = runTestHostProcess(folder, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("no data pack"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("peak: 0.000000"), std::string::npos) << run.out;
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
