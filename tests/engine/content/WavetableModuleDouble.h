#pragma once
// A wavetable oscillator as far as loading wavetable files goes: the contents it sees (the data
// pack first), the data-folder content WAV names are read through, and its set options.

#include <vector>

#include "engine/modules/oscillators/WavetableFileContext.h"
#include "engine/modules/oscillators/WavetableFileLoader.h"

namespace zorv::test {

struct WavetableModuleDouble : Dvk::Osc::WavetableFileContext {
    std::vector<Dvk::SampleFileContent*> contents;
    const Dvk::SampleFileContent* dataFolder = nullptr;
    Dvk::Osc::WavetableSetOptions options = quickOptions();
    Dvk::Osc::WavetableFileLoader loader{*this};

    std::vector<Dvk::SampleFileContent*> getContents() const override { return contents; }
    const Dvk::SampleFileContent* getDataFolderContent() const override { return dataFolder; }
    bool hasInstrument() const override { return false; }
    Dvk::SampleFileContent* getPresetContent() const override { return nullptr; }
    Dvk::Osc::WavetableSetOptions getSetOptions() const override { return options; }

    // The oscillator's default layout (128 x 2048) with one table per octave, which builds
    // quickly and analyses rows exactly like the default.
    static Dvk::Osc::WavetableSetOptions quickOptions() {
        Dvk::Osc::WavetableSetOptions quick;
        quick.tablesPerOctaveIndex = 0;
        return quick;
    }
};

} // namespace zorv::test
