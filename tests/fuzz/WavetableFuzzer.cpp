// Wavetable files loaded into a wavetable oscillator's file loader: WAV and FLAC files of the
// data folder, and ".dvks" sample descriptions of the data pack (whose frames file, 4 rows of
// 32 floats, is written once at start as "wavetables/frames.dvkr"). The kind is taken from the
// input's first bytes: "RIFF" a WAV file, "fLaC" or "OggS" a FLAC file, "{" a description; any
// other input is tried as a WAV file. The module's settings ask for 4 rows of 32 samples, so
// the seeds stay small.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/oscillators/WavetableDataRegistry.h"
#include "engine/modules/oscillators/WavetableFileLoader.h"
#include "engine/project/SampleFileContent.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "framework/core/Cleanup.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/engine/FolderContent.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using namespace Dvk::Osc;

// A small layout: decoding and building the set grow with it (16 rows of 64 samples spent most
// of each input there), and every row goes through the same code whatever its length.
constexpr int64_t kRows = 4;
constexpr int64_t kLength = 32;

using zorv::test::FolderContent;

// A wavetable oscillator as far as loading files goes.
class FakeModule : public WavetableFileContext {
public:
    FakeModule(std::vector<Dvk::SampleFileContent*> contents, const Dvk::SampleFileContent* dataFolder)
        : contents(std::move(contents)), dataFolder(dataFolder) {
        options.numWavetables = kRows;
        options.wavetableLength = kLength;
        options.tablesPerOctaveIndex = 0;
    }
    std::vector<Dvk::SampleFileContent*> getContents() const override { return contents; }
    const Dvk::SampleFileContent* getDataFolderContent() const override { return dataFolder; }
    bool hasInstrument() const override { return false; }
    Dvk::SampleFileContent* getPresetContent() const override { return nullptr; }
    WavetableSetOptions getSetOptions() const override { return options; }

    WavetableFileLoader loader{*this};

private:
    std::vector<Dvk::SampleFileContent*> contents;
    const Dvk::SampleFileContent* dataFolder;
    WavetableSetOptions options;
};

struct Folders {
    Folders() {
        std::vector<float> frames;
        for (int64_t f = 0; f < kRows * kLength; ++f)
            frames.push_back(0.8f * float(std::sin(6.283185307179586 * double((f / kLength) % 7 + 1) *
                                                   double(f % kLength) / double(kLength))));
        zorv::fuzz::writeScratchFile("pack/wavetables/frames.dvkr", reinterpret_cast<const uint8_t*>(frames.data()),
                                     frames.size() * sizeof(float));
        zorv::fuzz::writeScratchFile("user/.keep", nullptr, 0);
    }
    FolderContent pack{"DATA", zorv::fuzz::scratchFolder() + "/pack"};
    FolderContent user{"USER", zorv::fuzz::scratchFolder() + "/user"};
};

Folders& folders() {
    static Folders* made = new Folders(); // kept to the end of the process
    return *made;
}

bool startsWith(const uint8_t* data, size_t size, const char* magic) {
    return size >= std::strlen(magic) && std::memcmp(data, magic, std::strlen(magic)) == 0;
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    Folders& f = folders();
    // The pack's list of system wavetables, once: it does not depend on the input, and listing
    // the folder at every input took a sixth of the run.
    FakeModule({&f.pack}, &f.user).loader.reloadSystemWavetables();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    Folders& f = folders();
    std::string name;
    if (startsWith(data, size, "fLaC") || startsWith(data, size, "OggS")) {
        name = "fuzzed.flac";
        zorv::fuzz::writeScratchFile("user/" + name, data, size);
    } else if (startsWith(data, size, "{")) {
        name = "wavetables/fuzzed.dvks";
        zorv::fuzz::writeScratchFile("pack/" + name, data, size);
    } else {
        name = "fuzzed.wav";
        zorv::fuzz::writeScratchFile("user/" + name, data, size);
    }
    {
        FakeModule module({&f.pack}, &f.user);
        module.loader.loadWavetable(name);
        if (const WavetableSet* set = module.loader.getHolder().getCurrent())
            for (size_t row = 0; row < set->size(); ++row)
                set->getRow(row);
    }
    // Every input is read anew: nothing of this one stays registered for the next.
    Halvern::IExecutionner::cleanup(Halvern::existingSingleton<WavetableDataRegistry>());
    Dvk::SampleMetaDataRegistry::clearAll();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"wavetable", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
