// The product's bundle driven end to end by the zorv-testhost executable, as the README's
// command runs it.
#include <gtest/gtest.h>

#include <string>

#include "tests/shell/ProductTestPack.h"
#include "tests/shell/TestHostProcess.h"
#include "tests/support/PitchMeter.h"
#include "tools/testhost/AudioFiles.h"

namespace {

using zorv::test::PitchMeter;
using zorv::test::ProcessRun;
using zorv::test::TempFolder;

TEST(SynthBundleExecutable, RendersA4ToAWavFile) {
    zorv::test::ProductTestPack pack;
    TempFolder folder;
    const std::string wav = folder.file("a4.wav");
    const ProcessRun run =
        zorv::test::runTestHostProcess(folder, {zorv::test::synthBundle, "--note", "69:100:0:1", "--out", wav});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("plug-in: Zorv Synth\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("vendor: Brannoway\n"), std::string::npos);
    EXPECT_NE(run.out.find("version: 1.2.5\n"), std::string::npos);
    const auto file = zorv::testhost::readAudioFile(wav);
    const auto pitch = PitchMeter(file.sampleRate).measure(zorv::test::window(file.audio, 0, file.sampleRate, 0.3, 1.0));
    ASSERT_TRUE(pitch.valid);
    EXPECT_NEAR(PitchMeter::cents(pitch.hz, 440.0), 0.0, 1.0);
}

// The factory initial preset's wavetable oscillator alone (the additive one at 0): the plug-in builds
// its wavetables on its main thread after activation, and the render starts once the message
// loop has run as a host's does, so the first note sounds.
TEST(SynthBundleExecutable, TheWavetableOscillatorSoundsFromTheFirstNote) {
    zorv::test::FactoryPackHome home;
    TempFolder folder;
    const std::string wav = folder.file("wavetable.wav");
    const ProcessRun run = zorv::test::runTestHostProcess(
        folder, {zorv::test::synthBundle, "--param", "Additive Level=0@0", "--note", "69:100:0:0.5", "--out", wav});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto file = zorv::testhost::readAudioFile(wav);
    const auto pitch =
        PitchMeter(file.sampleRate).measure(zorv::test::window(file.audio, 0, file.sampleRate, 0.1, 0.45));
    ASSERT_TRUE(pitch.valid) << run.out;
    EXPECT_NEAR(PitchMeter::cents(pitch.hz, 440.0), 0.0, 1.0);
}

TEST(SynthBundleExecutable, WithoutADataPackItRendersSilenceAndLogsWhy) {
    zorv::test::ProductDataHome home;
    TempFolder folder;
    const std::string wav = folder.file("silence.wav");
    const ProcessRun run =
        zorv::test::runTestHostProcess(folder, {zorv::test::synthBundle, "--note", "69:100:0:0.5", "--out", wav});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("plug-in: Zorv Synth\n"), std::string::npos) << run.out;
    // The alert was kept for the editor, not shown, and its reason logged.
    EXPECT_NE(run.err.find("Alert (shown when the editor opens): Dravik Engine"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(home.packFolder()), std::string::npos) << run.err;
    const auto file = zorv::testhost::readAudioFile(wav);
    EXPECT_EQ(zorv::test::firstSoundingSample(file.audio, 0, 0.0), -1);
}

} // namespace
