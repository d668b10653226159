// The drum synthesizer's shipped library data as the build writes it (content/library/ with
// zorv-libgen's recordings): every instrument's first model loads from it with the complete set
// of recordings, binds its first knob and plays a hit that sounds below full scale; the same hit
// without the recordings differs, so the generated recordings are what the models play.
#include "dsp/instruments/drumsynth/DrumSynth.h"

#include "tests/dsp/instruments/drumsynth/DrumSynthFixture.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/libgen/DrumRecordingFormulas.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
namespace DrumSynthTable = Vantor::Q6Z::DrumSynth::DrumSynthTable;
using zorv::test::drumsynth::DrumRig;

std::string shippedDrumFolder() {
    return std::string(ZORV_LIBRARY_DIR) + "/" + Dvk::LibGen::kDrumSynthFolder;
}

// A hit of the first model of `instrument` from `folder`, its first 0.75 s.
std::vector<float> shippedDrumHit(const std::string& folder, int instrument, bool& samplesLoaded) {
    DrumRig rig(false);
    rig.setFolder(folder);
    rig.select(instrument);
    samplesLoaded = rig.synth().samplesLoaded();
    EXPECT_GT(rig.synth().getMacro(0).count, 0) << "instrument " << instrument << ": knob 1 has no target";
    rig.noteOn(36, 110);
    rig.render(33075);
    return rig.left;
}

TEST(DrumSynthLibrary, EveryShippedModelPlaysTheGeneratedRecordings) {
    const std::string folder = shippedDrumFolder();
    ASSERT_TRUE(std::filesystem::is_directory(folder + "/Noises")) << folder;
    // The same models without their recordings: the engines that need them stay silent.
    zorv::test::TempFolder bare("zorv-drum-bare");
    std::filesystem::create_directories(bare.file("Noises"));
    std::filesystem::copy(folder, bare.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    std::filesystem::remove_all(bare.file("Noises"));

    for (int instrument = 0; instrument < DrumSynthTable::kInstrumentCount; ++instrument) {
        SCOPED_TRACE(DrumSynthTable::instrumentName(instrument));
        bool loaded = false;
        const std::vector<float> hit = shippedDrumHit(folder, instrument, loaded);
        EXPECT_TRUE(loaded);
        float peak = 0.0f;
        bool finite = true;
        for (float v : hit) {
            finite = finite && std::isfinite(v);
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 0.01f);
        EXPECT_LT(peak, 1.0f); // no shipped model clips
        bool bareLoaded = true;
        EXPECT_NE(shippedDrumHit(bare.path(), instrument, bareLoaded), hit);
        EXPECT_FALSE(bareLoaded);
    }
}

// Every model an instrument offers ships: its preset and macro map are in the library data, and
// its hit sounds below full scale and otherwise than the instrument's first model. The lists
// offered ten kicks and fourteen percussion models while one model of each shipped; the rest
// played the built-in values without a word.
TEST(DrumSynthLibrary, EveryOfferedModelShipsAndSoundsItsOwn) {
    const std::string folder = shippedDrumFolder();
    int models = 0;
    for (int instrument = 0; instrument < DrumSynthTable::kInstrumentCount; ++instrument) {
        const char* name = DrumSynthTable::instrumentName(instrument);
        int count = 0;
        const char* const* options = DrumSynthTable::modelList(instrument)->getOptions(count);
        bool loaded = false;
        const std::vector<float> first = shippedDrumHit(folder, instrument, loaded);
        for (int m = 0; m < count; ++m) {
            SCOPED_TRACE(std::string(name) + " " + options[m]);
            const std::string base = folder + "/" + name + "/" + options[m];
            EXPECT_TRUE(std::filesystem::is_regular_file(base + ".adss"));
            EXPECT_TRUE(std::filesystem::is_regular_file(base + ".adsm"));
            DrumRig rig(false);
            rig.setFolder(folder);
            rig.select(instrument, m, count);
            EXPECT_GT(rig.synth().getMacro(0).count, 0) << "knob 1 has no target";
            rig.noteOn(60, 110);
            rig.render(22050);
            float peak = 0.0f;
            for (const float v : rig.left)
                peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : 2.0f;
            EXPECT_GT(peak, 0.01f);
            EXPECT_LT(peak, 0.5f); // -6 dBFS
            if (m > 0) {
                EXPECT_NE(first, rig.left);
            }
            ++models;
        }
    }
    EXPECT_EQ(54, models);
}

} // namespace ZORV_TEST_FILE
