#include "dsp/effects/utility/ChordDisplay.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "dsp/core/base/DebugPrint.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::ChannelSignal;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;

using ChordRig = LibraryEffectRig<ChordDisplay>;

std::vector<std::string>& chordLines() {
    static std::vector<std::string> lines;
    return lines;
}
void captureChordLine(const char* text) {
    chordLines().push_back(text);
}

// Captures what the library prints while it lives.
struct CapturedPrint {
    CapturedPrint() : previous(setDebugPrintHook(&captureChordLine)) { chordLines().clear(); }
    ~CapturedPrint() { setDebugPrintHook(previous); }
    DebugPrintHook previous;
};

// Notes (MIDI numbers) with partials an octave and two octaves up, as instruments sound them:
// the harmonic product of the spectrum needs a class's octaves below it.
StereoSignal chord(std::vector<int> notes, size_t frames, double rate = 44100.0) {
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; ++i) {
        double x = 0.0;
        for (const int note : notes) {
            const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            for (const double octave : {1.0, 2.0, 4.0})
                x += 0.05 * std::sin(2.0 * M_PI * f * octave * static_cast<double>(i) / rate);
        }
        s.left[i] = s.right[i] = static_cast<float>(x);
    }
    return s;
}

TEST(ChordDisplayAnalysis, RatesSetTheDecimationAndTheBins) {
    struct Case {
        float rate;
        int decimation;
        float analysisRate;
        int firstBin;
    };
    for (const Case c :
         {Case{44100.0f, 6, 7350.0f, 20}, Case{48000.0f, 6, 8000.0f, 18}, Case{96000.0f, 12, 8000.0f, 18}}) {
        ChordRig rig(c.rate);
        EXPECT_EQ(c.decimation, rig.effect.getDecimation()) << c.rate;
        EXPECT_FLOAT_EQ(c.analysisRate, rig.effect.getAnalysisRate()) << c.rate;
        EXPECT_EQ(c.firstBin, rig.effect.getFirstBin()) << c.rate;
    }
    ChordRig rig(44100.0f);
    EXPECT_NEAR(3.589, rig.effect.getBinHz(), 1e-3);
    // 819 bins are about 2939 Hz.
    EXPECT_NEAR(2939.5, rig.effect.getBinHz() * (ChordDisplay::kBins - 1), 0.5);
}

TEST(ChordDisplayAnalysis, NamesMajorAndMinorTriadsFromIdle) {
    struct Case {
        std::vector<int> notes;
        const char* name;
    };
    for (const Case& c :
         {Case{{48, 52, 55}, " C"}, Case{{57, 60, 64}, " Am"}, Case{{54, 58, 61}, " F#"}, Case{{49, 52, 56}, " C#m"}}) {
        CapturedPrint capture;
        ChordRig rig(44100.0f, 512);
        rig.run(chord(c.notes, 44100), 512);
        // The audio thread prints nothing: the lines wait for idle.
        EXPECT_TRUE(chordLines().empty());
        EXPECT_GE(rig.effect.getAnalysisCount(), 5);
        rig.idle();
        ASSERT_EQ(static_cast<size_t>(rig.effect.getAnalysisCount()), chordLines().size());
        const std::string& line = chordLines().back();
        ASSERT_GT(line.size(), 13u) << line;
        EXPECT_EQ(c.name, line.substr(12)) << line;
        EXPECT_NE(std::string::npos, line.substr(0, 12).find('9')) << line;
        EXPECT_EQ(std::string::npos, line.substr(0, 12).find_first_not_of("0123456789")) << line;
    }
}

TEST(ChordDisplayAnalysis, PassesTheAudioUnchangedAndSilencePrintsNothing) {
    CapturedPrint capture;
    ChordRig rig(48000.0f, 64);
    const StereoSignal input = StereoSignal::noise(4096, 0.5f);
    EXPECT_EQ(input.left, rig.run(input, 64, 5).left);
    ChannelSignal separate(2, 4096);
    separate[0] = input.left;
    separate[1] = input.right;
    const ChannelSignal out = rig.runChannels(separate, 2, 64);
    EXPECT_EQ(input.left, out[0]);
    EXPECT_EQ(input.right, out[1]);
    ChordRig quiet(44100.0f, 512);
    quiet.run(StereoSignal(44100 * 2), 512);
    quiet.idle();
    EXPECT_EQ(0, quiet.effect.getAnalysisCount());
    rig.prepare();
    rig.idle();
    chordLines().clear();
    rig.idle();
    EXPECT_TRUE(chordLines().empty());
}

// Frame A is complete after 1024 decimated samples, B after 2048, then one every 1024.
TEST(ChordDisplayAnalysis, FramesAreAnalysedEvery1024DecimatedSamples) {
    CapturedPrint capture;
    ChordRig rig(44100.0f, 64);
    const std::vector<std::pair<size_t, int64_t>> marks = {{6143, 0}, {6144, 1}, {12287, 1}, {12288, 2}, {18432, 3}};
    size_t done = 0;
    for (const auto& [frames, count] : marks) {
        rig.run(chord({48, 52, 55}, frames - done), 64);
        done = frames;
        EXPECT_EQ(count, rig.effect.getAnalysisCount()) << frames;
    }
}

TEST(ChromagramTemplates, EqualScoresKeepTheEarlierRow) {
    struct Case {
        std::vector<std::pair<int, float>> values;
        int root;
        bool minor;
    };
    for (const Case& c : std::vector<Case>{
             // Root-position major 1.1 against minor 1.0 + 0.1: equal, major first.
             {{{0, 1.0f}, {3, 0.1f}}, 0, false},
             // Major with the strongest class as its third (A flat major) against C minor: equal.
             {{{0, 1.0f}, {3, 0.2f}}, 8, false},
             {{{0, 1.0f}, {3, 0.2f}, {7, 0.5f}}, 0, true},
             // Nothing at all: class 0, every score 0, row 0.
             {{}, 0, false},
             {{{9, 1.0f}, {0, 0.9f}, {4, 0.9f}}, 9, true},
             {{{7, 1.0f}, {11, 0.8f}, {2, 0.8f}}, 7, false},
             // The fifth strongest: row 2 names the root a fifth below.
             {{{7, 1.0f}, {0, 0.5f}, {4, 0.5f}}, 0, false},
         }) {
        Chromagram chroma(12);
        chroma.clear();
        for (const auto& [i, v] : c.values)
            chroma.setValue(i, v);
        bool minor = !c.minor;
        EXPECT_EQ(c.root, chroma.detectChord(&minor));
        EXPECT_EQ(c.minor, minor);
        EXPECT_EQ(c.root, chroma.detectChord(nullptr));
    }
}

TEST(ChromagramTemplates, SpectraFoldIntoClassesAndPeaksAreKept) {
    // Bins of 8.1758 Hz × 2^(n/12): bin k at k × 1 Hz lands in class trunc(12 log2(k / 8.1758)) mod 12.
    std::vector<float> magnitudes(600, 0.0f);
    magnitudes[262] = 2.0f; // 262 Hz: C
    magnitudes[131] = 3.0f; // C an octave down
    magnitudes[440] = 1.0f; // A
    Chromagram chroma(12);
    chroma.addSpectrum(magnitudes.data(), 100, 599, 1.0f);
    EXPECT_FLOAT_EQ(5.0f, chroma.getValue(0));
    EXPECT_FLOAT_EQ(1.0f, chroma.getValue(9));
    chroma.addHarmonicSpectrum(magnitudes.data(), 100, 599, 1.0f);
    // 262 × its octave below (131) × two below (65, silent): nothing; 440 × 220 × 110: nothing.
    EXPECT_FLOAT_EQ(0.0f, chroma.getValue(0));
    magnitudes[65] = 0.5f;
    chroma.addHarmonicSpectrum(magnitudes.data(), 100, 599, 1.0f);
    EXPECT_FLOAT_EQ(3.0f, chroma.getValue(0));
    EXPECT_FLOAT_EQ(3.0f, chroma.normalise());
    EXPECT_FLOAT_EQ(1.0f, chroma.getValue(0));
    chroma.setValue(1, 0.5f);
    chroma.setValue(2, 0.7f);
    chroma.setValue(11, 1.0f);
    chroma.keepPeaks();
    EXPECT_EQ(0.0f, chroma.getValue(0)); // equal to its neighbour 11: not a peak
    EXPECT_EQ(0.0f, chroma.getValue(1));
    EXPECT_FLOAT_EQ(0.7f, chroma.getValue(2));
    // Bins below 7.95 Hz have no class; an empty range only clears.
    chroma.addSpectrum(magnitudes.data(), 0, 5, 1.0f);
    chroma.addSpectrum(magnitudes.data(), 10, 5, 1.0f);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(0.0f, chroma.getValue(i)) << i;
}

} // namespace ZORV_TEST_FILE
