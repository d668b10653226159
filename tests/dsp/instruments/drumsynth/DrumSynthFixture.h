#pragma once
// The drum synthesizer's test content, made once per test program in a temporary folder: the 44
// recordings as zorv-libgen writes them for the library data ("Noises/": band-limited noise of
// the frame counts the engines read), a second folder whose "OP03" falls one frame short, and
// the test models. DrumRig is the instrument rig with a content folder and a model load carried out
// (idle, one block for the hand-over at the block start, idle again).
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "dsp/instruments/drumsynth/DrumSynth.h"
#include "tests/support/TempFolder.h"
#include "tests/support/dsp/InstrumentRig.h"
#include "tools/libgen/DrumRecordingFormulas.h"

namespace zorv::test::drumsynth {

// Writes the 44 recordings (zorv-libgen's) below `folder`/Noises/; `shortOp03` makes "OP03.wav"
// a frame short.
inline void writeDrumRecordings(const TempFolder& temp, const std::string& folder, bool shortOp03) {
    const std::string problem =
        Dvk::LibGen::writeDrumRecordings(temp.file(folder + "/Noises"), shortOp03 ? "OP03" : "");
    if (!problem.empty())
        throw std::runtime_error(problem);
}

struct DrumContent {
    TempFolder temp{"zorv-drumsynth"};
    std::string folder;
    std::string shortFolder;

    DrumContent() {
        writeDrumRecordings(temp, "full", false);
        writeDrumRecordings(temp, "short", true);
        folder = temp.file("full");
        shortFolder = temp.file("short");
        // Kick "Eighty": the kick alone at 55 Hz, knob 1 "Tune" over its frequency.
        writeModel("Kick", "Eighty", "Param 0: 1\nParam 237: 0\nParam 5: 0.5\n",
                   "ParamOffset\t16\nMacro\t0\tParam\t5\t0.2\t0.8\t0\tDef\t0.5\tTune\nPitch\t5\n");
        // Kick "Ninety": the 909-kick alone, for glides.
        writeModel("Kick", "Ninety", "Param 0: 0\nParam 237: 1\n", "");
        // Snare "Eighty": first tonal and first noise engines.
        writeModel("Snare", "Eighty", "Param 0: 0\nParam 237: 0\nParam 28: 1\nParam 63: 1\n", "");
        // Clap "Noise": noise 1 alone; Hi-Hat "Eighty": sample 1 alone; Ride "Ninety": ring alone;
        // Tom "Ninety": the first tonal engine alone.
        writeModel("Clap", "Noise", "Param 0: 0\nParam 237: 0\nParam 63: 1\n", "");
        writeModel("Hi-Hat", "Eighty", "Param 0: 0\nParam 237: 0\nParam 158: 1\n", "");
        writeModel("Ride", "Ninety", "Param 0: 0\nParam 237: 0\nParam 215: 1\n", "");
        writeModel("Tom", "Ninety", "Param 0: 0\nParam 237: 0\nParam 28: 1\n", "");
    }

    void writeModel(const std::string& instrument, const std::string& model, const std::string& preset,
                    const std::string& map) const {
        for (const char* root : {"full/", "short/"}) {
            temp.write(root + instrument + "/" + model + ".adss", preset);
            if (!map.empty())
                temp.write(root + instrument + "/" + model + ".adsm", map);
        }
    }
};

// Made on first use and kept for the test program's life.
inline const DrumContent& drumContent() {
    static const DrumContent content;
    return content;
}

// Index of instrument n / model m as a normalised value.
inline float drumOption(int index, int count) {
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

class DrumRig : public InstrumentRig<Vantor::Q6Z::DrumSynth::DrumSynth> {
public:
    explicit DrumRig(bool withContent = true, float rate = 44100.0f) : InstrumentRig(rate) {
        if (withContent)
            setFolder(drumContent().folder);
    }
    Vantor::Q6Z::DrumSynth::DrumSynth& synth() { return *instrument; }
    void setFolder(const std::string& folder) {
        instrument->setProperty(Vantor::Q6Z::DrumSynth::DrumSynth::kContentFolderProperty, folder.c_str(),
                                static_cast<int64_t>(folder.size() + 1));
    }
    // Runs the model load: read in idle, applied at the next block's start, announced in idle.
    void settle() {
        instrument->idle();
        render(64);
        instrument->idle();
        clear();
    }
    // Selects instrument n (of 8) and its model m (of `models`) and loads it.
    void select(int n, int m = 0, int models = 10) {
        instrument->setParameter(16, drumOption(n, 8));
        if (m != 0)
            instrument->setParameter(0, drumOption(m, models));
        settle();
    }
    bool changedFlag() {
        int64_t size = 0;
        const void* p = instrument->getProperty(Vantor::Q6Z::DrumSynth::DrumSynth::kChangedProperty, size);
        return p != nullptr && *static_cast<const bool*>(p);
    }
};

} // namespace zorv::test::drumsynth
