// The test host's command-line parsing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/testhost/AudioFiles.h"
#include "tools/testhost/CommandLine.h"

namespace {

using zorv::testhost::parseCommandLine;

// Checks parseCommandLine, usageText and joinAudio as direct calls, without loading a plug-in. The
// parser takes the arguments as a list of strings and returns ok, error and options together, so a
// test that reads options asserts ok first. Accepted command lines are compared option by option,
// while refused ones need only ok false and some error text. joinAudio is tested on small buffers
// built in memory, so its result can be compared sample by sample.
TEST(TestHostCommandLine, ReadsEveryOption) {
    const auto r = parseCommandLine({"Synth.vst3", "--rate", "48000", "--block", "128", "--vary-blocks", "7",
                                     "--double", "--offline", "--note", "69:100:0.5:1.25", "--note",
                                     "60:1:0:0.1:16", "--midi", "a.mid", "--param", "Gain=0.25",
                                     "--param", "Filter=Cut=0.5@1.5", "--param-text", "12345=-6 dB@2",
                                     "--length", "3", "--tail", "0.5", "--out", "x.wav", "--prepend", "before.wav", "--bits", "24",
                                     "--restore-state", "in.bin", "--save-state", "out.bin", "--params",
                                     "--plugin", "Other"});
    ASSERT_TRUE(r.ok) << r.error;
    const auto& o = r.options;
    EXPECT_EQ(o.bundle, "Synth.vst3");
    EXPECT_EQ(o.pluginName, "Other");
    EXPECT_EQ(o.settings.sampleRate, 48000);
    EXPECT_EQ(o.settings.blockSize, 128);
    EXPECT_TRUE(o.settings.varyBlockSizes);
    // The one value after --vary-blocks does two jobs: its presence turns varying sizes on, and
    // the 7 becomes the seed.
    EXPECT_EQ(o.settings.blockSeed, 7u);
    EXPECT_TRUE(o.settings.doublePrecision);
    EXPECT_TRUE(o.settings.offline);
    ASSERT_EQ(o.notes.size(), 2u);
    EXPECT_EQ(o.notes[0].key, 69);
    EXPECT_EQ(o.notes[0].velocity, 100);
    EXPECT_DOUBLE_EQ(o.notes[0].start, 0.5);
    EXPECT_DOUBLE_EQ(o.notes[0].length, 1.25);
    // The first note has four fields, so its channel falls back to 1. The second gives 16 as a
    // fifth field, the highest channel accepted, since 17 is among the refused inputs below. Its
    // velocity of 1 and start of 0 are likewise the lowest values that pass.
    EXPECT_EQ(o.notes[0].channel, 1);
    EXPECT_EQ(o.notes[1].channel, 16);
    EXPECT_EQ(o.midiFiles, std::vector<std::string>{"a.mid"});
    ASSERT_EQ(o.parameterChanges.size(), 3u);
    EXPECT_EQ(o.parameterChanges[0].parameter, "Gain");
    EXPECT_FLOAT_EQ(o.parameterChanges[0].value, 0.25f);
    // A change without an @ part applies from time 0.
    EXPECT_DOUBLE_EQ(o.parameterChanges[0].time, 0.0);
    EXPECT_EQ(o.parameterChanges[1].parameter, "Filter=Cut");
    EXPECT_DOUBLE_EQ(o.parameterChanges[1].time, 1.5);
    // --param-text keeps its value as text, unit and space included, instead of reading a number
    // between 0 and 1. The @2 is still cut off as the time.
    EXPECT_TRUE(o.parameterChanges[2].isText);
    EXPECT_EQ(o.parameterChanges[2].text, "-6 dB");
    EXPECT_DOUBLE_EQ(o.parameterChanges[2].time, 2.0);
    EXPECT_DOUBLE_EQ(o.settings.lengthSeconds, 3.0);
    EXPECT_DOUBLE_EQ(o.settings.tailSeconds, 0.5);
    EXPECT_EQ(o.outputPath, "x.wav");
    EXPECT_EQ(o.prependPath, "before.wav");
    EXPECT_EQ(o.bits, 24);
    EXPECT_EQ(o.restoreStatePath, "in.bin");
    EXPECT_EQ(o.saveStatePath, "out.bin");
    EXPECT_TRUE(o.listParameters);
    // --params sets only its own flag; the wider listing has a separate one that must stay off.
    EXPECT_FALSE(o.allParameters);
}

TEST(TestHostCommandLine, RejectsBadInputWithAReason) {
    // The loop below sees only that a row is refused, not for which reason. Give a new row a
    // single fault, or a second one could hide that the first is no longer caught.
    const std::vector<std::vector<std::string>> bad = {
        {},                                          // no bundle
        {"a.vst3", "b.vst3"},                        // two bundles
        {"a.vst3", "--frobnicate"},                  // unknown option
        {"a.vst3", "--rate"},                        // missing value
        {"a.vst3", "--rate", "fast"},
        {"a.vst3", "--rate", "100"},
        {"a.vst3", "--rate", "44,1"},                // never the locale's decimal comma
        {"a.vst3", "--block", "0"},
        {"a.vst3", "--block", "512.5"},
        {"a.vst3", "--bits", "20"},
        {"a.vst3", "--length", "0"},
        {"a.vst3", "--length", "nan"},
        {"a.vst3", "--tail", "-1"},
        {"a.vst3", "--note", "69:100:0"},            // too few fields
        {"a.vst3", "--note", "128:100:0:1"},         // key out of range
        {"a.vst3", "--note", "69:0:0:1"},            // velocity 0 is a note-off
        {"a.vst3", "--note", "69:100:-1:1"},
        {"a.vst3", "--note", "69:100:0:0"},
        {"a.vst3", "--note", "69:100:0:1:17"},
        {"a.vst3", "--note", "69:100:x:1"},
        {"a.vst3", "--param", "Gain"},
        {"a.vst3", "--param", "=0.5"},
        {"a.vst3", "--param", "Gain=1.5"},
        {"a.vst3", "--param", "Gain=0.5@-1"},
        {"a.vst3", "--param", "Gain=0.5@soon"},
        {"a.vst3", "--vary-blocks", "-3"},
        {"a.vst3", "--prepend", "before.wav"},       // nothing to write it into
        {"a.vst3", "--screenshot"},
        {"a.vst3", "--screenshot", "e.png", "--out", "x.wav"},  // a screenshot renders nothing
        {"a.vst3", "--screenshot", "e.png", "--note", "69:100:0:1"},
        {"a.vst3", "--screenshot", "e.png", "--midi", "a.mid"},
        {"a.vst3", "--screenshot", "e.png", "--screenshot-timeout", "0"},
        {"a.vst3", "--screenshot", "e.png", "--screenshot-timeout", "soon"},
    };
    for (const auto& args : bad) {
        const auto r = parseCommandLine(args);
        // The joined arguments name the failing row, and the EXPECT checks let the remaining rows
        // run after a failure.
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_FALSE(r.ok) << joined;
        EXPECT_FALSE(r.error.empty()) << joined;
    }
}

TEST(TestHostCommandLine, ReadsTheScreenshotOptions) {
    const auto plain = parseCommandLine({"a.vst3", "--screenshot", "editor.png"});
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.options.screenshotPath, "editor.png");
    // 30 seconds is the default when --screenshot-timeout is absent.
    EXPECT_DOUBLE_EQ(plain.options.screenshotTimeout, 30.0);
    // Restoring a state goes together with a screenshot, unlike --out, --note and --midi, which
    // are refused beside it above.
    const auto r = parseCommandLine({"a.vst3", "--restore-state", "in.bin", "--screenshot", "editor.png",
                                     "--screenshot-timeout", "2.5"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.restoreStatePath, "in.bin");
    EXPECT_DOUBLE_EQ(r.options.screenshotTimeout, 2.5);
}

// The audio put before a render: its samples, then the render's, on the render's channels (a mono
// file fills both); another sample rate is refused.
TEST(TestHostJoinAudio, PutsTheFileFirstOnTheRendersChannels) {
    zorv::testhost::AudioFileData first;
    first.sampleRate = 48000.0;
    first.audio.setSize(1, 3);
    // The samples are 0.25, 0.5 and 0.75, which float holds exactly, so the comparisons below can
    // be exact after the change to double.
    for (int i = 0; i < 3; ++i)
        first.audio.setSample(0, i, 0.25f * float(i + 1));
    juce::AudioBuffer<double> render(2, 2);
    // Left is negative and right positive, so swapped channels, or one channel copied to both,
    // would show.
    render.setSample(0, 0, -1.0);
    render.setSample(0, 1, -2.0);
    render.setSample(1, 0, 1.0);
    render.setSample(1, 1, 2.0);
    const auto joined = zorv::testhost::joinAudio(first, render, 48000.0);
    ASSERT_EQ(joined.getNumChannels(), 2);
    // Three samples from the file and two from the render make five.
    ASSERT_EQ(joined.getNumSamples(), 5);
    const double left[] = {0.25, 0.5, 0.75, -1.0, -2.0};
    const double right[] = {0.25, 0.5, 0.75, 1.0, 2.0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(joined.getSample(0, i), left[i]) << i;
        EXPECT_EQ(joined.getSample(1, i), right[i]) << i;
    }
    // Same buffers as before with only the rate changed, so the exception comes from 44100 not
    // matching the file's 48000.
    EXPECT_THROW(zorv::testhost::joinAudio(first, render, 44100.0), std::runtime_error);
}

TEST(TestHostCommandLine, HelpNeedsNoBundle) {
    const auto r = parseCommandLine({"--help"});
    // Without --help, a command line that names no bundle is refused.
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.options.help);
    EXPECT_NE(zorv::testhost::usageText().find("--note KEY:VEL:START:LEN"), std::string::npos);
}

} // namespace
