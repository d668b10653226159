// What an instrument's presets load into its wavetable and sample modules: a wavetable or
// sample that a preset names without a content prefix belongs to the data pack, and comes from
// the pack the preset was loaded from only where the data pack holds no such file; the initial
// template preset's wavetable is built while that preset is read, like every other preset's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/instrument/DvkLayer.h"
#include "engine/modules/oscillators/MemorySamplePlayerOsc.h"
#include "engine/modules/oscillators/WavetableOsc.h"
#include "engine/project/DvkExpansion.h"
#include "tests/engine/instrument/InstrumentStateFixture.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::DvkInstrument;

// The smallest wavetable layout: 16 rows of 512 samples.
constexpr int64_t kRows = 16;
constexpr int64_t kLength = 512;

// Raw float frames: every row a sine of `harmonic` cycles per row.
std::string tableFrames(int harmonic) {
    std::vector<float> samples;
    for (int64_t f = 0; f < kRows * kLength; ++f)
        samples.push_back(static_cast<float>(0.8 * std::sin(6.283185307179586 * harmonic * double(f % kLength) / kLength)));
    return samples::floatBytes(samples);
}

std::string description(const std::string& dataPath, int64_t frames) {
    return "{\"k\":60,\"f\":3,\"r\":44100,\"d\":32,\"c\":1,\"e\":" + std::to_string(frames) +
           ",\"n\":\"x\",\"P\":\"" + dataPath + "\"}";
}

// A pack's files: "wavetables/<name>.dvks" (rows of the harmonic), "samples/<name>.dvks"
// (`frames` frames) and the preset "<Name>.dvkp" naming both without a content prefix.
std::vector<std::pair<std::string, std::string>> packFiles(int harmonic, int64_t frames, const std::string& name = "pad",
                                                           const std::string& preset = "Pad") {
    const std::string table = "wavetables/" + name;
    const std::string sample = "samples/" + name;
    return {
        {table + ".dvks", description(table + ".dvkr", kRows * kLength)},
        {table + ".dvkr", tableFrames(harmonic)},
        {sample + ".dvks", description(sample + ".dvkr", frames)},
        {sample + ".dvkr", samples::floatBytes(std::vector<float>(static_cast<size_t>(frames), 0.25f))},
        {"presets/" + preset + ".dvkp", R"({"path": "@DvkInstrument", "uid": "Instrument",
            "layers": [{"path": "@DvkLayer", "uid": "L1", "oscs": [
              {"path": "@WTOSC", "uid": "W", "sample": ")" + table + R"(.dvks",
               "pluginSettings": {"numWavetablesIdx": 0, "wavetableLengthIdx": 0, "tablesPerOctave": 0}},
              {"path": "@MSAMP", "uid": "S", "sample": ")" + sample + R"(.dvks"}]}]})"},
    };
}

Dvk::Osc::WavetableOsc* tableOf(DvkInstrument& in) {
    Dvk::DvkLayer* layer = in.getLayers().findChild("L1");
    return layer != nullptr ? dynamic_cast<Dvk::Osc::WavetableOsc*>(layer->getOscs().findChild("W")) : nullptr;
}

// The data pack's files, and the user content (a second pack) with the same names holding other
// contents, and files of its own ("own", harmonic 5, 3000 frames, the preset "Own.dvkp").
struct TwoPacks {
    explicit TwoPacks(const std::string& descriptionFields = "") : f(descriptionFields, &dataPack) {
        const std::string user = f.description.getDataFolder() + "/";
        std::vector<std::pair<std::string, std::string>> files = packFiles(3, 2000);
        for (auto& own : packFiles(5, 3000, "own", "Own"))
            files.push_back(std::move(own));
        for (const auto& [name, content] : files) {
            std::filesystem::create_directories(std::filesystem::path(user + name).parent_path());
            std::ofstream(user + name, std::ios::binary) << content;
        }
    }
    const std::vector<std::pair<std::string, std::string>> dataPack = packFiles(1, 1000);
    StateFixture f;
};

// The harmonic row 0 of the oscillator "W" plays (0 without a set) and the frames of the sample
// "S" holds.
std::pair<size_t, int32_t> heard(DvkInstrument& in) {
    Dvk::DvkLayer* layer = in.getLayers().findChild("L1");
    if (layer == nullptr)
        return {0, 0};
    auto* table = dynamic_cast<Dvk::Osc::WavetableOsc*>(layer->getOscs().findChild("W"));
    auto* sampler = dynamic_cast<Dvk::Osc::MemorySamplePlayerOsc*>(layer->getOscs().findChild("S"));
    size_t harmonic = 0;
    if (table != nullptr && table->getSetHolder().getCurrent() != nullptr) {
        const auto& levels = table->getSetHolder().getCurrent()->getRow(0)->getLevels();
        harmonic = static_cast<size_t>(std::max_element(levels.begin() + 1, levels.end()) - levels.begin());
    }
    return {harmonic, sampler != nullptr ? sampler->getLoadedFrames() : 0};
}

// The data pack and the user content (a second pack) hold a table and a sample of the same
// names with other contents: unprefixed names are the data pack's, whichever pack the preset
// came from; names only the preset's pack holds come from it.
TEST(InstrumentPresetContent, UnprefixedNamesAreTheDataPacksElseThePresetPacks) {
    TwoPacks packs;
    StateFixture& f = packs.f;
    DvkInstrument& in = *f.instrument;

    ASSERT_TRUE(in.loadPreset("Pad.dvkp", f.project->getExpansion(0), false));
    EXPECT_EQ(in.getPresetContent(), f.project->getSampleContents().front());
    EXPECT_EQ(heard(in), std::make_pair(size_t{1}, int32_t{1000}));

    ASSERT_TRUE(in.loadPreset("Pad.dvkp", f.project->getUserContent(), false));
    EXPECT_EQ(in.getPresetContent(), f.project->getDataFolderContent());
    EXPECT_EQ(heard(in), std::make_pair(size_t{1}, int32_t{1000})) << "the data pack holds both names";

    ASSERT_TRUE(in.loadPreset("Own.dvkp", f.project->getUserContent(), false));
    EXPECT_EQ(heard(in), std::make_pair(size_t{5}, int32_t{3000})) << "only the preset's pack holds them";

    // And back: the data pack's preset plays the data pack's files again.
    ASSERT_TRUE(in.loadPreset("Pad.dvkp", f.project->getExpansion(0), false));
    EXPECT_EQ(heard(in), std::make_pair(size_t{1}, int32_t{1000}));
}

// The initial preset's wavetable is in place when its load returns, with no main-timer pass in
// between (a host may render at once), and a preset loaded after it replaces it at once as well.
TEST(InstrumentInitialPreset, ItsWavetableIsBuiltBeforeTheLoadReturns) {
    TwoPacks packs(R"("initialPreset": "Pad.dvkp")");
    StateFixture& f = packs.f;
    DvkInstrument& in = *f.instrument;
    auto loads = f.events.loadExpansionPreset.subscribe(
        [&in](Dvk::DvkExpansion* content, const std::string& name) { in.loadPreset(name, content, false); });

    in.loadInitialPreset();
    ASSERT_NE(tableOf(in), nullptr);
    EXPECT_EQ(tableOf(in)->getWavetableName(), "wavetables/pad.dvks");
    EXPECT_EQ(heard(in), std::make_pair(size_t{1}, int32_t{1000}));

    ASSERT_TRUE(in.loadPreset("Own.dvkp", f.project->getUserContent(), false));  // a host's restore
    EXPECT_EQ(heard(in), std::make_pair(size_t{5}, int32_t{3000}));

    in.loadInitialPreset();
    EXPECT_EQ(heard(in), std::make_pair(size_t{1}, int32_t{1000}));
    // A timer pass afterwards changes nothing.
    f.instance.timer.fire();
    EXPECT_EQ(heard(in), std::make_pair(size_t{1}, int32_t{1000}));
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
