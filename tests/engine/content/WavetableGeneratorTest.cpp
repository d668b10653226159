// What zorv-wtgen writes: the partials of its sweeps as the engine's analysis finds them, the
// file forms the wavetable oscillator loads (WAV files named directly, sample descriptions of
// the data pack) and clear errors for layouts and files it cannot write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/modules/oscillators/WavetableDataRegistry.h"
#include "engine/modules/oscillators/WavetableDefinition.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "framework/core/Alerts.h"
#include "framework/core/Cleanup.h"
#include "tests/engine/content/WavetableModuleDouble.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/TempFolder.h"
#include "tools/wtgen/WavetableFiles.h"
#include "tools/wtgen/WavetableFormulas.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::WtGen;
using zorv::test::TempFolder;

namespace {

// The engine's analysis of one row: levels with the strongest harmonic at 1.
std::vector<float> analyseRow(const std::vector<float>& frames, int64_t row, int64_t length) {
    Dvk::Osc::WavetableDefinition definition(uint64_t(length), uint64_t(length / 2), nullptr);
    EXPECT_TRUE(definition.setFromWaveform(frames.data() + row * length, uint32_t(length)));
    return definition.getLevels();
}

size_t strongestHarmonic(const std::vector<float>& levels) {
    return static_cast<size_t>(std::max_element(levels.begin() + 1, levels.end()) - levels.begin());
}

// Harmonic k relative to the fundamental, as a formula gives it.
struct Partial {
    size_t harmonic;
    double relativeLevel;
};

void expectPartials(const std::vector<float>& levels, const std::vector<Partial>& partials, const char* what) {
    ASSERT_GT(levels[1], 0.0f) << what;
    for (const Partial& p : partials)
        EXPECT_NEAR(levels[p.harmonic] / levels[1], p.relativeLevel, 0.005 * p.relativeLevel + 2e-5)
            << what << ", harmonic " << p.harmonic;
}

constexpr double kPi = 3.14159265358979323846;

} // namespace

// The basic shapes are pure at their anchor rows, with every partial up to the row's Nyquist
// limit at its textbook level and nothing where the shape has none; between anchors the two
// shapes mix without cancelling each other.
TEST(WavetableGeneratorSpectra, BasicShapesHoldExactlyTheirPartials) {
    const WavetableLayout layout;
    const std::vector<float> frames = renderWavetable(*findFormula("basic-shapes"), layout);
    ASSERT_EQ(frames.size(), size_t(128 * 2048));
    ASSERT_EQ(anchorRow(1, 4, 128), 42);
    ASSERT_EQ(anchorRow(2, 4, 128), 85);

    const double halfTriangle3 = 0.5 * 8.0 / (9.0 * kPi * kPi);
    const double halfTriangle1 = 0.5 * 8.0 / (kPi * kPi);
    // Row 63 lies 21/43 of the way from the triangle to the saw: the triangle's third harmonic
    // is negative, the saw's positive, and their fundamentals add.
    const double t = 21.0 / 43.0;
    const double mixed1 = (1.0 - t) * 8.0 / (kPi * kPi) + t * 2.0 / kPi;
    const double mixed2 = t / kPi;
    const double mixed3 = -(1.0 - t) * 8.0 / (9.0 * kPi * kPi) + t * 2.0 / (3.0 * kPi);
    struct Case {
        const char* what;
        int64_t row;
        std::vector<Partial> partials;
    } cases[] = {
        {"sine", 0, {{2, 0.0}, {3, 0.0}, {100, 0.0}, {1023, 0.0}}},
        {"sine/triangle half way", 21, {{2, 0.0}, {3, halfTriangle3 / (0.5 + halfTriangle1)}}},
        {"triangle", 42, {{2, 0.0}, {3, 1.0 / 9.0}, {5, 1.0 / 25.0}, {101, 1.0 / 10201.0}}},
        {"triangle/saw", 63, {{2, mixed2 / mixed1}, {3, std::fabs(mixed3) / mixed1}}},
        {"saw", 85, {{2, 0.5}, {3, 1.0 / 3.0}, {10, 0.1}, {1000, 0.001}, {1023, 1.0 / 1023.0}}},
        {"square", 127, {{2, 0.0}, {3, 1.0 / 3.0}, {4, 0.0}, {999, 1.0 / 999.0}, {1022, 0.0}, {1023, 1.0 / 1023.0}}},
    };
    for (const Case& c : cases) {
        const std::vector<float> levels = analyseRow(frames, c.row, layout.length);
        EXPECT_EQ(strongestHarmonic(levels), 1u) << c.what;
        expectPartials(levels, c.partials, c.what);
    }
    // Every row peaks at the same level.
    for (int64_t row : {0, 21, 42, 85, 127}) {
        const auto begin = frames.begin() + row * layout.length;
        float peak = 0.0f;
        for (auto it = begin; it != begin + layout.length; ++it)
            peak = std::max(peak, std::fabs(*it));
        EXPECT_NEAR(peak, kPeakLevel, 1e-4) << "row " << row;
    }
}

// The pulse narrows from a square to 4 %: harmonic k then has the level |sin(pi k w)| / k, with
// a null at k = 1 / w.
TEST(WavetableGeneratorSpectra, PwmNarrowsTheSquareToAThinPulse) {
    const WavetableLayout layout;
    const std::vector<float> frames = renderWavetable(*findFormula("pwm"), layout);
    const double w = 0.04;
    auto pulse = [w](size_t k) { return std::fabs(std::sin(kPi * double(k) * w)) / double(k); };
    expectPartials(analyseRow(frames, 0, layout.length), {{2, 0.0}, {3, 1.0 / 3.0}, {4, 0.0}}, "square");
    expectPartials(analyseRow(frames, 127, layout.length),
                   {{2, pulse(2) / pulse(1)}, {7, pulse(7) / pulse(1)}, {25, 0.0}, {50, 0.0}}, "4 % pulse");
}

// Each vowel's strongest partial sits at its first formant (within half the 110 Hz spacing).
TEST(WavetableGeneratorSpectra, VowelsPeakAtTheirFirstFormant) {
    const WavetableLayout layout;
    const std::vector<float> frames = renderWavetable(*findFormula("vowels"), layout);
    const struct {
        const char* vowel;
        int64_t row;
        double firstFormant;
    } cases[] = {{"a", 0, 730.0}, {"e", 32, 530.0}, {"i", 64, 270.0}, {"o", 95, 570.0}, {"u", 127, 300.0}};
    for (const auto& c : cases) {
        const size_t k = strongestHarmonic(analyseRow(frames, c.row, layout.length));
        EXPECT_LE(std::fabs(110.0 * double(k) - c.firstFormant), 55.0) << c.vowel << ": harmonic " << k;
    }
}

TEST(WavetableGeneratorSpectra, LayoutsAreTheOnesTheOscillatorReads) {
    const struct {
        int64_t rows, length;
        bool valid;
    } cases[] = {{128, 2048, true}, {16, 512, true},   {256, 8192, true},  {100, 2048, false},
                 {8, 2048, false},  {512, 2048, false}, {128, 1000, false}, {128, 256, false},
                 {128, 16384, false}, {0, 0, false},   {-128, 2048, false}};
    for (const auto& c : cases) {
        const WavetableLayout layout{c.rows, c.length};
        EXPECT_EQ(layout.validate().empty(), c.valid) << c.rows << " x " << c.length;
        const size_t frames = renderWavetable(*findFormula("pwm"), layout).size();
        EXPECT_EQ(frames, c.valid ? size_t(c.rows * c.length) : 0u) << c.rows << " x " << c.length;
    }
    EXPECT_EQ(findFormula("no-such-set"), nullptr);
    for (const WavetableFormula& formula : allFormulas())
        EXPECT_EQ(findFormula(formula.name), &formula);
}

namespace {

class WavetableGeneratorFiles : public zorv::test::samples::SampleRegistryTest {
protected:
    void SetUp() override {
        SampleRegistryTest::SetUp();
        dropWavetableRegistry();
    }
    void TearDown() override {
        dropWavetableRegistry();
        SampleRegistryTest::TearDown();
    }
    static void dropWavetableRegistry() {
        Halvern::IExecutionner::cleanup(Halvern::existingSingleton<Dvk::Osc::WavetableDataRegistry>());
    }

    TempFolder pack{"wtgen-pack"}, user{"wtgen-user"};
    zorv::test::samples::FakeContent packContent{"ZRVF", pack.path()};
    zorv::test::samples::FakeContent dataFolderContent{"HOME", user.path()};
};

} // namespace

// Every form the tool writes loads through the oscillator's file loader as a set of 128 rows of
// 2048 samples, the sine first and the square last: a float WAV and a 16-bit WAV named
// directly (read through the data folder), and a description with its frames in the data
// pack's "wavetables/" folder (listed as a system wavetable).
TEST_F(WavetableGeneratorFiles, EveryWrittenFormLoadsAsASetOf128Rows) {
    const WavetableLayout layout;
    const std::vector<float> frames = renderWavetable(*findFormula("basic-shapes"), layout);
    ASSERT_EQ(writeFloatWav(user.file("shapes.wav"), frames), "");
    ASSERT_EQ(writePcm16Wav(user.file("shapes16.wav"), frames), "");
    std::filesystem::create_directories(pack.file("wavetables"));
    ASSERT_EQ(writeSampleDescription(pack.file("wavetables/shapes.dvks"), "wavetables", frames), "");

    const struct {
        const char* name;
        uint32_t bits;
        double noise; // largest level where the formula has none
    } cases[] = {{"shapes.wav", 32, 2e-5}, {"shapes16.wav", 16, 1e-3}, {"wavetables/shapes.dvks", 32, 2e-5}};
    for (const auto& c : cases) {
        zorv::test::WavetableModuleDouble module;
        module.contents = {&packContent};
        module.dataFolder = &dataFolderContent;
        Halvern::ScopedAlertCapture alerts;
        module.loader.loadWavetable(c.name);
        EXPECT_EQ(alerts.count(), 0u) << c.name;
        const Dvk::Osc::WavetableSet::Ptr set = module.loader.getWavetableSet();
        ASSERT_TRUE(set) << c.name;
        ASSERT_EQ(set->size(), 128u) << c.name;
        EXPECT_EQ(set->getWavetableLength(), 2048u) << c.name;
        const std::vector<float>& sine = set->getRow(0)->getLevels();
        EXPECT_EQ(strongestHarmonic(sine), 1u) << c.name;
        EXPECT_LT(*std::max_element(sine.begin() + 2, sine.end()), c.noise) << c.name;
        const std::vector<float>& square = set->getRow(127)->getLevels();
        EXPECT_NEAR(square[3] / square[1], 1.0 / 3.0, 1e-3) << c.name;
        EXPECT_LT(square[2], c.noise) << c.name;
    }

    // What the files say about themselves.
    const Dvk::SampleMetaData* wav = Dvk::SampleMetaData::getMetaDataForWavFile(&dataFolderContent, "shapes.wav");
    const Dvk::SampleMetaData* wav16 = Dvk::SampleMetaData::getMetaDataForWavFile(&dataFolderContent, "shapes16.wav");
    ASSERT_NE(wav, nullptr);
    ASSERT_NE(wav16, nullptr);
    EXPECT_EQ(wav->format, Dvk::SampleMetaData::kFormatFloat);
    EXPECT_EQ(wav->bitsPerSample, 32u);
    EXPECT_EQ(wav16->format, Dvk::SampleMetaData::kFormatPcm);
    EXPECT_EQ(wav16->bitsPerSample, 16u);
    Dvk::SampleMetaData description;
    ASSERT_TRUE(description.setState(TempFolder::read(pack.file("wavetables/shapes.dvks"))));
    EXPECT_EQ(description.path, "wavetables/shapes.dvkr");
    EXPECT_EQ(description.channels, 1u);
    EXPECT_EQ(description.frames, 128 * 2048);
    EXPECT_EQ(description.format, Dvk::SampleMetaData::kFormatFloat);
    EXPECT_NEAR(description.peak, kPeakLevel, 1e-4);
    EXPECT_EQ(std::filesystem::file_size(pack.file("wavetables/shapes.dvkr")), 128u * 2048u * 4u);

    zorv::test::WavetableModuleDouble lister;
    lister.contents = {&packContent};
    lister.loader.reloadSystemWavetables();
    EXPECT_EQ(lister.loader.getSystemWavetables(), std::vector<std::string>{"shapes.dvks"});
}

// Files that cannot be written, description names and frames paths that would not work, and
// empty frames give a message naming the problem; nothing is left under the final name.
TEST_F(WavetableGeneratorFiles, UnwritableFilesAndBadNamesAreReported) {
    const std::vector<float> frames = renderWavetable(*findFormula("pwm"), WavetableLayout{16, 512});
    const std::string missing = user.file("no/such/folder/");
    const struct {
        const char* what;
        std::string error;
        std::string mentions;
    } cases[] = {
        {"float WAV in a missing folder", writeFloatWav(missing + "a.wav", frames), "cannot create"},
        {"16-bit WAV in a missing folder", writePcm16Wav(missing + "a.wav", frames), "cannot create"},
        {"description in a missing folder", writeSampleDescription(missing + "a.dvks", "wavetables", frames),
         "cannot create"},
        {"description not named .dvks", writeSampleDescription(user.file("a.wav"), "wavetables", frames), ".dvks"},
        {"frames path leaving the pack", writeSampleDescription(user.file("a.dvks"), "../outside", frames),
         "inside the data pack"},
        {"absolute frames path", writeSampleDescription(user.file("a.dvks"), "/tmp", frames), "inside the data pack"},
        {"no frames", writeFloatWav(user.file("empty.wav"), {}), "no frames"},
    };
    for (const auto& c : cases)
        EXPECT_NE(c.error.find(c.mentions), std::string::npos) << c.what << ": " << c.error;
    for (const char* name : {"a.wav", "a.dvks", "a.dvkr", "empty.wav", "a.wav.part", "a.dvks.part"})
        EXPECT_FALSE(std::filesystem::exists(user.file(name))) << name;
}

} // namespace ZORV_TEST_FILE
