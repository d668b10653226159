// Loading wavetable files into a module: WAV and FLAC files of the data folder, ".dvks"
// descriptions of the data pack and of expansions, the system list, sharing between modules
// and the alert for files that are not wavetables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/modules/oscillators/WavetableDataRegistry.h"
#include "engine/modules/oscillators/WavetableFileLoader.h"
#include "engine/modules/oscillators/WavetableSetCache.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "framework/core/Alerts.h"
#include "framework/core/Cleanup.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;
using zorv::test::TempFolder;
using zorv::test::samples::FakeContent;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Frame f of a file of rows of `length` samples: row r is a sine of harmonic (r % 7) + 1.
double rowSample(int64_t frame, int64_t length) {
    const int64_t row = frame / length;
    return 0.8 * std::sin(kTwoPi * double((row % 7) + 1) * double(frame % length) / double(length));
}

// A 32-bit float WAV file of `frames` frames (all channels alike).
std::string wavBytes(int64_t frames, int64_t length, uint16_t channels = 1) {
    zorv::test::wav::WavSpec spec;
    spec.format = 3;
    spec.bits = 32;
    spec.channels = channels;
    for (int64_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < channels; ++c)
            spec.samples.push_back(rowSample(f, length));
    return zorv::test::wav::makeWav(spec);
}

// A ".dvks" description at `dvksPath` whose frames are raw 32-bit floats at `dataPath`.
void writeDescription(const TempFolder& folder, const std::string& dvksPath, const std::string& dataPath,
                      int64_t frames, int64_t length, uint32_t channels = 1) {
    std::vector<float> samples;
    for (int64_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            samples.push_back(static_cast<float>(rowSample(f, length)));
    folder.write(dataPath, zorv::test::samples::floatBytes(samples));
    folder.write(dvksPath, "{\"k\":60,\"f\":3,\"r\":44100,\"d\":32,\"c\":" + std::to_string(channels) +
                               ",\"e\":" + std::to_string(frames) + ",\"n\":\"wt\",\"P\":\"" + dataPath + "\"}");
}

size_t strongestBin(const WavetableDefinition& definition) {
    const auto& levels = definition.getLevels();
    return static_cast<size_t>(std::max_element(levels.begin() + 1, levels.end()) - levels.begin());
}

// A wavetable oscillator as far as loading files goes: its project's contents, its instrument's
// preset content and its settings.
struct FakeModule : WavetableFileContext {
    std::vector<Dvk::SampleFileContent*> contents;
    const Dvk::SampleFileContent* dataFolder = nullptr;
    bool instrument = false;
    Dvk::SampleFileContent* preset = nullptr;
    WavetableSetOptions options;
    int published = 0;
    WavetableFileLoader loader{*this};

    std::vector<Dvk::SampleFileContent*> getContents() const override { return contents; }
    const Dvk::SampleFileContent* getDataFolderContent() const override { return dataFolder; }
    bool hasInstrument() const override { return instrument; }
    Dvk::SampleFileContent* getPresetContent() const override { return preset; }
    WavetableSetOptions getSetOptions() const override { return options; }
    void onWavetableSetPublished() override { ++published; }

    const WavetableSet* current() const { return loader.getHolder().getCurrent(); }
};

// Small sets (16 rows of 64 samples, one table per octave) keep the tests quick; one test uses
// the default 128 x 2048.
constexpr int64_t kRows = 16;
constexpr int64_t kLength = 64;
constexpr int64_t kFrames = kRows * kLength;

class WavetableDataFiles : public zorv::test::samples::SampleRegistryTest {
protected:
    void SetUp() override {
        SampleRegistryTest::SetUp();
        dropRegistry();
        packContent.fs->createFolder("wavetables");
    }
    void TearDown() override {
        dropRegistry();
        SampleRegistryTest::TearDown();
    }
    static void dropRegistry() {
        Halvern::IExecutionner::cleanup(Halvern::existingSingleton<WavetableDataRegistry>());
    }

    // A module of the project: the data pack first, then the expansions.
    void setUp(FakeModule& module, bool smallSets = true) {
        module.contents = {&packContent, &expansionA, &expansionB};
        module.dataFolder = &dataFolderContent;
        if (smallSets) {
            module.options.numWavetables = kRows;
            module.options.wavetableLength = kLength;
            module.options.tablesPerOctaveIndex = 0;
        }
    }

    TempFolder pack{"wt-pack"}, user{"wt-user"}, folderA{"wt-expa"}, folderB{"wt-expb"};
    FakeContent packContent{"DATA", pack.path()};
    FakeContent dataFolderContent{"USER", user.path()};
    FakeContent expansionA{"EXPA", folderA.path()};
    FakeContent expansionB{"EXPB", folderB.path()};
};

} // namespace

// The default layout: one channel of 128 x 2048 frames gives 128 rows of 2048 samples, row i
// from frames i x 2048 onwards. A stereo file, or one frame more or less, is refused with the
// alert and the loaded set keeps playing.
TEST_F(WavetableDataFiles, DefaultLayoutLoadsAndOtherLayoutsRaiseTheAlert) {
    FakeModule module;
    setUp(module, false);
    module.options.tablesPerOctaveIndex = 0; // rows and length at their defaults
    constexpr int64_t frames = 128 * 2048;
    user.write("table.wav", wavBytes(frames, 2048));
    user.write("stereo.wav", wavBytes(frames, 2048, 2));
    user.write("long.wav", wavBytes(frames + 1, 2048));
    user.write("short.wav", wavBytes(frames - 1, 2048));

    Halvern::ScopedAlertCapture alerts;
    module.loader.loadWavetable("table.wav");
    const WavetableSet::Ptr set = module.loader.getWavetableSet();
    ASSERT_TRUE(set);
    ASSERT_EQ(set->size(), 128u);
    EXPECT_EQ(set->getWavetableLength(), 2048u);
    for (size_t r : {size_t(0), size_t(1), size_t(6), size_t(100), size_t(127)})
        EXPECT_EQ(strongestBin(*set->getRow(r)), (r % 7) + 1) << "row " << r;
    EXPECT_EQ(module.current(), set.get());
    EXPECT_EQ(module.published, 1);
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(WavetableDataRegistry::getInstance().findSet("table.wav"), set);
    const Dvk::SampleMetaData* metaData = Dvk::SampleMetaData::getMetaDataForWavFile(&dataFolderContent, "table.wav");
    ASSERT_NE(metaData, nullptr);
    EXPECT_EQ(metaData->rootNote.value, WavetableFileLoader::kWavetableRootNote);

    for (const char* name : {"stereo.wav", "long.wav", "short.wav"}) {
        alerts.clear();
        module.loader.loadWavetable(name);
        ASSERT_EQ(alerts.count(), 1u) << name;
        const Halvern::AlertRequest alert = alerts.alerts().front();
        EXPECT_EQ(alert.title, "Error");
        EXPECT_EQ(alert.message, "This file is not a wavetable");
        EXPECT_EQ(alert.level, 0);
        EXPECT_FALSE(alert.withCancel);
        EXPECT_EQ(module.current(), set.get()) << name;
        EXPECT_EQ(module.loader.getWavetableName(), name);
        module.loader.loadWavetable(name); // the same name again: nothing, not even the alert
        EXPECT_EQ(alerts.count(), 1u) << name;
    }
    EXPECT_EQ(module.published, 1);
}

TEST_F(WavetableDataFiles, FlacAndUpperCaseWavNamesLoad) {
    std::vector<int32_t> pcm;
    for (int64_t f = 0; f < kFrames; ++f)
        pcm.push_back(static_cast<int32_t>(std::lrint(rowSample(f, kLength) * 32767.0)));
    ASSERT_TRUE(zorv::test::samples::writeFlacFile(user.file("table.flac"), 1, 16, pcm));
    user.write("TABLE.WAV", wavBytes(kFrames, kLength));
    for (const char* name : {"table.flac", "TABLE.WAV"}) {
        FakeModule module;
        setUp(module);
        module.loader.loadWavetable(name);
        ASSERT_TRUE(module.loader.getWavetableSet()) << name;
        EXPECT_EQ(module.loader.getWavetableSet()->size(), size_t(kRows));
        EXPECT_EQ(strongestBin(*module.current()->getRow(4)), 5u) << name;
    }
}

// Two modules loading one path share one set; once both switched away it is freed, and
// loading the path again builds it anew and replaces the registry's entry.
TEST_F(WavetableDataFiles, ModulesShareASetUntilTheLastOneLetsGo) {
    user.write("a.wav", wavBytes(kFrames, kLength));
    user.write("b.wav", wavBytes(kFrames, kLength));
    FakeModule first, second;
    setUp(first);
    setUp(second);

    first.loader.loadWavetable("a.wav");
    second.loader.loadWavetable("a.wav");
    ASSERT_TRUE(first.loader.getWavetableSet());
    EXPECT_EQ(first.current(), second.current());
    EXPECT_EQ(second.published, 1);
    std::weak_ptr<WavetableSet> watch = first.loader.getWavetableSet();
    const uint64_t firstSerial = first.current()->getSerial();

    first.loader.loadWavetable("b.wav");
    EXPECT_FALSE(watch.expired()); // the second module still plays it
    second.loader.loadWavetable("b.wav");
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(first.current(), second.current());

    first.loader.loadWavetable("a.wav");
    ASSERT_TRUE(first.loader.getWavetableSet());
    EXPECT_NE(first.current()->getSerial(), firstSerial);
    EXPECT_EQ(WavetableDataRegistry::getInstance().findSet("a.wav"), first.loader.getWavetableSet());
}

// A load builds the full set before it returns (never a stand-in to be replaced later), and
// publishes it once; another module asking for the same file shares that set.
TEST_F(WavetableDataFiles, ALoadPublishesTheFullSetBeforeItReturns) {
    user.write("a.wav", wavBytes(kFrames, kLength));
    FakeModule first, second;
    for (FakeModule* module : {&first, &second}) {
        setUp(*module);
        module->options.tablesPerOctaveIndex = 5; // many tables per row
    }
    const uint64_t builtBefore = WavetableSetCache::getInstance().getNumBuilt();
    first.loader.loadWavetable("a.wav");
    ASSERT_NE(first.current(), nullptr);
    EXPECT_GT(first.current()->getRow(0)->getNumTables(), 1u) << "band-limited tables per note";
    EXPECT_EQ(first.published, 1);
    EXPECT_EQ(WavetableDataRegistry::getInstance().findSet("a.wav"), first.loader.getWavetableSet());
    second.loader.loadWavetable("a.wav");
    EXPECT_EQ(second.current(), first.current());
    EXPECT_EQ(second.published, 1);
    EXPECT_EQ(WavetableSetCache::getInstance().getNumBuilt(), builtBefore + 1);
}

// A ".dvks" set is registered under the data path inside the description, so the ".dvks" name
// itself is built again each time it is asked for after another one; the data path finds it.
TEST_F(WavetableDataFiles, DescriptionsAreBuiltAgainAndKeyedByTheirDataPath) {
    writeDescription(pack, "wavetables/Basic/saw.dvks", "wavetables/Basic/saw.dvkr", kFrames, kLength);
    user.write("b.wav", wavBytes(kFrames, kLength));
    FakeModule module;
    setUp(module);

    module.loader.loadWavetable("wavetables/Basic/saw.dvks");
    ASSERT_TRUE(module.loader.getWavetableSet());
    EXPECT_EQ(strongestBin(*module.current()->getRow(2)), 3u);
    const uint64_t firstSerial = module.current()->getSerial();
    EXPECT_EQ(WavetableDataRegistry::getInstance().findSet("wavetables/Basic/saw.dvkr"),
              module.loader.getWavetableSet());
    EXPECT_FALSE(WavetableDataRegistry::getInstance().findSet("wavetables/Basic/saw.dvks"));

    module.loader.loadWavetable("b.wav");
    module.loader.loadWavetable("wavetables\\Basic\\saw.dvks"); // backslashes read as "/"
    ASSERT_TRUE(module.loader.getWavetableSet());
    EXPECT_NE(module.current()->getSerial(), firstSerial);
    EXPECT_EQ(strongestBin(*module.current()->getRow(2)), 3u);
    EXPECT_EQ(module.published, 3);
}

// Names that yield nothing keep the set playing and show nothing: missing or mislaid
// descriptions, a content that is not loaded, other extensions, layouts other than the
// settings', and settings no file can match (whose rows x length would overflow).
TEST_F(WavetableDataFiles, NamesThatYieldNothingKeepTheSetSilently) {
    writeDescription(pack, "wavetables/good.dvks", "wavetables/good.dvkr", kFrames, kLength);
    writeDescription(pack, "wavetables/short.dvks", "wavetables/short.dvkr", kFrames - kLength, kLength);
    writeDescription(pack, "wavetables/stereo.dvks", "wavetables/stereo.dvkr", kFrames, kLength, 2);
    user.write("table.aiff", wavBytes(kFrames, kLength));
    user.write("table", wavBytes(kFrames, kLength));
    FakeModule module;
    setUp(module);
    module.loader.loadWavetable("wavetables/good.dvks");
    const WavetableSet* good = module.current();
    ASSERT_NE(good, nullptr);

    Halvern::ScopedAlertCapture alerts;
    for (const char* name : {"wavetables/missing.dvks", "wavetables/short.dvks", "wavetables/stereo.dvks",
                             "<NONE>:wavetables/good.dvks", "<EXPA>:wavetables/good.dvks", "table.aiff", "table",
                             "missing.wav"}) {
        module.loader.loadWavetable(name);
        EXPECT_EQ(module.current(), good) << name;
        EXPECT_EQ(module.loader.getWavetableName(), name);
    }
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(module.published, 1);

    // Rows x length wrapping around to the file's frame count must not let 2^54 rows be read
    // from a 1024-frame file: the options describe no file at all.
    user.write("wrap.wav", wavBytes(1024, 1024));
    module.options.numWavetables = (int64_t(1) << 54) + 1;
    module.options.wavetableLength = 1024;
    module.loader.loadWavetable("wrap.wav");
    EXPECT_EQ(alerts.count(), 1u);
    EXPECT_EQ(module.current(), good);
}

// Data that reaches the set builder directly with fewer frames than the settings' rows need
// (settings changed after the file was checked) builds nothing and publishes nothing.
TEST_F(WavetableDataFiles, InstallingDataShorterThanTheRowsBuildsNothing) {
    user.write("a.wav", wavBytes(kFrames, kLength));
    FakeModule module;
    setUp(module);
    const Dvk::InMemorySampleData::Ptr data =
        Dvk::InMemorySampleDataRegistry::getSampleDataForFile(&dataFolderContent, "a.wav");
    ASSERT_TRUE(data);
    module.options.numWavetables = kRows * 2;
    EXPECT_FALSE(module.loader.buildWavetableSet(data));
    module.loader.installWavetableData(data);
    EXPECT_EQ(module.current(), nullptr);
    EXPECT_EQ(module.published, 0);
    EXPECT_FALSE(WavetableDataRegistry::getInstance().findSet("a.wav"));
}

// "<NAME>:path" looks in the content NAME; when that content has no such file and the module
// belongs to an instrument, the content of the instrument's current preset is used.
TEST_F(WavetableDataFiles, PrefixedNamesFallBackToThePresetContent) {
    writeDescription(folderB, "wavetables/pad.dvks", "wavetables/pad.dvkr", kFrames, kLength);
    writeDescription(folderA, "wavetables/own.dvks", "wavetables/own.dvkr", kFrames, kLength);

    FakeModule withoutInstrument;
    setUp(withoutInstrument);
    withoutInstrument.preset = &expansionB;
    withoutInstrument.loader.loadWavetable("<EXPA>:wavetables/pad.dvks");
    EXPECT_EQ(withoutInstrument.current(), nullptr);

    FakeModule module;
    setUp(module);
    module.instrument = true;
    module.preset = &expansionB;
    module.loader.loadWavetable("<EXPA>:wavetables/pad.dvks");
    ASSERT_NE(module.current(), nullptr);
    EXPECT_EQ(strongestBin(*module.current()->getRow(0)), 1u);

    module.loader.loadWavetable("<EXPA>:wavetables/own.dvks"); // found where it is named
    ASSERT_NE(module.current(), nullptr);
    EXPECT_EQ(module.published, 2);
}

// A name without a prefix belongs to the data pack: with the data pack and expansion B both
// holding "wavetables/pad.dvks", a preset of B plays the data pack's table; a name only B holds
// comes from B (the preset's content), and a prefix names its content first.
TEST_F(WavetableDataFiles, UnprefixedNamesAreTheDataPacksElseThePresetContents) {
    std::vector<float> third; // every row a sine of 3 cycles: unlike any row of the other files
    for (int64_t f = 0; f < kFrames; ++f)
        third.push_back(static_cast<float>(0.8 * std::sin(kTwoPi * 3.0 * double(f % kLength) / double(kLength))));
    writeDescription(pack, "wavetables/pad.dvks", "wavetables/pad.dvkr", kFrames, kLength);
    writeDescription(folderA, "wavetables/pad.dvks", "wavetables/pad.dvkr", kFrames, kLength);
    writeDescription(folderB, "wavetables/pad.dvks", "wavetables/pad.dvkr", kFrames, kLength);
    folderB.write("wavetables/pad.dvkr", zorv::test::samples::floatBytes(third));
    writeDescription(folderB, "wavetables/bonly.dvks", "wavetables/bonly.dvkr", kFrames, kLength);
    folderB.write("wavetables/bonly.dvkr", zorv::test::samples::floatBytes(third));

    FakeModule module;
    setUp(module);
    module.instrument = true;
    module.preset = &expansionB;
    module.loader.loadWavetable("wavetables/pad.dvks");
    ASSERT_NE(module.current(), nullptr);
    EXPECT_EQ(strongestBin(*module.current()->getRow(0)), 1u) << "the data pack's";

    module.loader.loadWavetable("wavetables/bonly.dvks");
    ASSERT_NE(module.current(), nullptr);
    EXPECT_EQ(strongestBin(*module.current()->getRow(0)), 3u) << "the preset content's";

    module.loader.loadWavetable("<EXPB>:wavetables/pad.dvks");
    ASSERT_NE(module.current(), nullptr);
    EXPECT_EQ(strongestBin(*module.current()->getRow(0)), 3u) << "the named content's";
}

TEST_F(WavetableDataFiles, AnEmptyNameKeepsTheSetAndTheSameNameDoesNothing) {
    user.write("a.wav", wavBytes(kFrames, kLength));
    FakeModule module;
    setUp(module);
    module.loader.loadWavetable("");
    EXPECT_EQ(module.current(), nullptr); // silent until a first load
    module.loader.loadWavetable("a.wav");
    const WavetableSet* set = module.current();
    ASSERT_NE(set, nullptr);
    module.loader.loadWavetable("a.wav");
    EXPECT_EQ(module.published, 1);
    module.loader.loadWavetable("");
    EXPECT_EQ(module.current(), set);
    EXPECT_EQ(module.loader.getWavetableName(), "");
    module.loader.loadWavetable("a.wav"); // found in the registry, published again
    EXPECT_EQ(module.current(), set);
    EXPECT_EQ(module.published, 2);
}

TEST_F(WavetableDataFiles, SystemWavetablesAreTheDataPacksDescriptionsSorted) {
    for (const char* file : {"wavetables/b.dvks", "wavetables/B.dvks", "wavetables/Pads/c.dvks",
                             "wavetables/Pads/Deep/d.dvks", "wavetables/readme.txt", "wavetables/x.DVKS",
                             "wavetables/b.dvkr", "samples/s.dvks"})
        pack.write(file, "{}");
    folderA.write("wavetables/e.dvks", "{}");
    FakeModule module;
    setUp(module);
    module.loader.reloadSystemWavetables();
    EXPECT_EQ(module.loader.getSystemWavetables(),
              (std::vector<std::string>{"B.dvks", "Pads/Deep/d.dvks", "Pads/c.dvks", "b.dvks"}));

    // A pack without the folder, and a project without contents, list nothing.
    TempFolder empty{"wt-empty"};
    FakeContent emptyPack{"DATA", empty.path()};
    module.contents = {&emptyPack};
    module.loader.reloadSystemWavetables();
    EXPECT_TRUE(module.loader.getSystemWavetables().empty());
    module.contents.clear();
    module.loader.reloadSystemWavetables();
    EXPECT_TRUE(module.loader.getSystemWavetables().empty());
}

// A voice thread keeps reading the module's set (holding the reader count across each block)
// while the main thread switches between two files; each switch frees the set it leaves.
TEST_F(WavetableDataFiles, SwitchingFilesWhileAVoiceReadsIsSafe) {
    user.write("a.wav", wavBytes(kFrames, kLength));
    user.write("b.wav", wavBytes(kFrames, kLength));
    FakeModule module;
    setUp(module);
    module.loader.loadWavetable("a.wav");
    std::atomic<bool> done{false};
    std::atomic<uint64_t> blocks{0}, failures{0};

    std::thread voice([&] {
        WavetableSetBinding binding;
        const WavetableDefinition* row = nullptr;
        for (uint64_t n = 0; !done.load() || n < 500; ++n) {
            WavetableSetHolder::Reader reader(module.loader.getHolder());
            if (binding.differsFrom(reader.get())) {
                binding.bind(reader.get());
                row = reader ? reader->getRow(n % reader->size()) : nullptr;
            }
            const auto* table = row ? row->getTableForNote(static_cast<int>(n % 128)) : nullptr;
            float peak = 0.0f;
            for (uint64_t i = 0; table && i < table->size; ++i)
                peak = std::max(peak, std::fabs(table->data[i]));
            if (!table || std::fabs(peak - 1.0f) > 1e-4f)
                ++failures;
            blocks = n + 1;
        }
    });
    for (int i = 0; i < 40; ++i)
        module.loader.loadWavetable(i % 2 == 0 ? "b.wav" : "a.wav");
    done = true;
    voice.join();

    EXPECT_EQ(failures.load(), 0u);
    EXPECT_GE(blocks.load(), 500u);
    EXPECT_EQ(module.published, 41);
    EXPECT_EQ(module.loader.getHolder().getNumReaders(), 0u);
}

} // namespace ZORV_TEST_FILE
