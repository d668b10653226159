// zorv-testhost run as its own process (no shell in between), as the README's command and
// CI use it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/shell/ShellTestSupport.h"
#include "tests/shell/TestHostProcess.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TempFolder.h"
#include "tools/testhost/AudioFiles.h"

namespace {

using zorv::test::PitchMeter;
using zorv::test::ProcessRun;
using zorv::test::TempFolder;

// Runs the test host as a separate process and judges it by what a caller sees: exit status,
// printed text and the files it leaves. Each test owns a temporary folder for its outputs and
// passes paths inside it as arguments; the WAV and state files are read back after the process has
// ended. Status 0 means success, 2 a command line that cannot be parsed, and 1 a failure found
// later, while loading the bundle or applying a parameter.
ProcessRun runTestHost(const TempFolder& folder, const std::vector<std::string>& args) {
    return zorv::test::runTestHostProcess(folder, args);
}

TEST(TestHostExecutable, RendersANoteToAWavFileAndSavesTheState) {
    TempFolder folder;
    std::filesystem::create_directories(folder.file("out")); // --out makes no folder
    const std::string wav = folder.file("out/a4.wav");
    const std::string state = folder.file("state.bin");
    const ProcessRun run = runTestHost(folder, {zorv::test::fixtureSineBundle, "--note", "69:127:0.0:1.0", "--rate",
                                         "48000", "--bits", "24", "--param", "Gain=0.4", "--out", wav,
                                         "--save-state", state});
    // Stops here on a failed run, since the checks below read files that only a successful run
    // writes.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("plug-in: Zorv Fixture Sine\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("vendor: Brannoway\n"), std::string::npos);
    EXPECT_NE(run.out.find("version: 1.2.5\n"), std::string::npos);
    EXPECT_NE(run.out.find("category: Instrument|Synth\n"), std::string::npos);
    EXPECT_NE(run.out.find("file: " + wav), std::string::npos);
    // No --length is given, so the duration follows from the note: it ends at 1.0 s and the
    // default tail adds another second.
    EXPECT_NE(run.out.find("duration: 2.000000 s\n"), std::string::npos) << run.out;
    // Matches only the leading digits, so further decimals may follow. At full velocity, 127, the
    // peak equals the Gain of 0.4.
    EXPECT_NE(run.out.find("peak: 0.400"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("real-time factor"), std::string::npos);

    const auto file = zorv::testhost::readAudioFile(wav);
    EXPECT_EQ(file.sampleRate, 48000.0);
    EXPECT_EQ(file.bitsPerSample, 24);
    EXPECT_FALSE(file.floatingPoint);
    ASSERT_EQ(file.audio.getNumChannels(), 2);
    EXPECT_EQ(file.audio.getNumSamples(), 96000); // the note's second and a second of tail
    // Measures from 0.2 to 0.9 s, well inside the one-second note, to keep its start and its
    // release out of the pitch reading.
    const auto steady = zorv::test::window(file.audio, 1, 48000, 0.2, 0.9);
    const auto pitch = PitchMeter(48000).measure(steady);
    ASSERT_TRUE(pitch.valid);
    // Key 69 is A at 440 Hz, and one cent there is about 0.25 Hz.
    EXPECT_NEAR(PitchMeter::cents(pitch.hz, 440.0), 0.0, 1.0);
    EXPECT_NEAR(zorv::test::peakBetween(file.audio, 0, 0, 96000), 0.4, 1e-3);

    // The saved state restores into a new process, which saves the same bytes again.
    const std::string again = folder.file("again.bin");
    const ProcessRun second = runTestHost(folder, {zorv::test::fixtureSineBundle, "--info", "--restore-state", state,
                                            "--save-state", again});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out.find("rendered:"), std::string::npos); // --info renders nothing
    // Comparing bytes requires that saving is repeatable: the same state must be written
    // identically by two separate processes.
    EXPECT_EQ(TempFolder::read(again), TempFolder::read(state));
}

TEST(TestHostExecutable, ListsParametersAndWritesFloatWavsInDoublePrecision) {
    TempFolder folder;
    const std::string wav = folder.file("double.wav");
    // Neither --rate nor --bits is given, so this run also covers the defaults: 44100 Hz and a
    // floating-point file.
    const ProcessRun run = runTestHost(folder, {zorv::test::fixtureSineBundle, "--params", "--double", "--vary-blocks",
                                         "3", "--note", "57:64:0.1:0.2", "--length", "0.5", "--out", wav});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("name=\"Gain\" value=0.5"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("MIDI CC"), std::string::npos); // hidden proxies are not listed
    EXPECT_NE(run.out.find("double precision"), std::string::npos);
    const auto file = zorv::testhost::readAudioFile(wav);
    EXPECT_TRUE(file.floatingPoint);
    // --length sets the whole duration, so 0.5 s at 44100 Hz gives 22050 samples, whatever the
    // note's end and the default tail would add up to.
    EXPECT_EQ(file.audio.getNumSamples(), 22050);
    // The note starts at 0.1 s, which is sample 4410. The sine's value there is zero, so the first
    // sample that sounds is 4411, and the varying block sizes must not move it.
    EXPECT_EQ(zorv::test::firstSoundingSample(file.audio, 0), 4410 + 1); // the sine starts at 0
}

TEST(TestHostExecutable, FailsClearlyOnBadInput) {
    TempFolder folder;
    // A note needs at least four fields and this has one, so parsing fails and the usage text
    // follows the reason.
    const ProcessRun usage = runTestHost(folder, {zorv::test::fixtureSineBundle, "--note", "69"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("--note wants"), std::string::npos) << usage.err;
    EXPECT_NE(usage.err.find("usage: zorv-testhost"), std::string::npos);

    // The command line itself is well formed, so the failure comes from looking for the bundle and
    // gives status 1, not 2.
    const ProcessRun missing = runTestHost(folder, {folder.file("Nothing.vst3"), "--out", folder.file("x.wav")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no plug-in bundle at"), std::string::npos) << missing.err;

    // Whether a parameter exists is known only from the loaded plug-in, so an unknown name also
    // ends with status 1. The message quotes the name.
    const ProcessRun parameter = runTestHost(folder, {zorv::test::fixtureSineBundle, "--param", "Cutoff=0.5", "--out",
                                               folder.file("y.wav")});
    EXPECT_EQ(parameter.status, 1);
    EXPECT_NE(parameter.err.find("\"Cutoff\""), std::string::npos) << parameter.err;
    EXPECT_TRUE(TempFolder::read(folder.file("y.wav")).empty()); // no file when the render fails
}

} // namespace
