#pragma once
// The drum synthesizer's test content, made once per test program in a temporary folder with
// the library's WAV writer: the 44 recordings as low-passed noise of the frame counts the
// engines read ("Noises/"), a second folder whose "OP03" falls one frame short, and the test
// models. DrumRig is the instrument rig with a content folder and a model load carried out
// (idle, one block for the hand-over at the block start, idle again).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/instruments/content/WavWriter.h"
#include "dsp/instruments/drumsynth/DrumSynth.h"
#include "tests/support/TempFolder.h"
#include "tests/support/dsp/InstrumentRig.h"

namespace zorv::test::drumsynth {

inline void writeDrumRecording(const std::string& path, int frames, int channels, uint32_t seed) {
    Vantor::Q6Z::WavWriter writer(path.c_str(), 44100, 16, channels);
    std::vector<int16_t> data(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    uint32_t state = seed * 2654435761u + 1u;
    float low[2] = {0.0f, 0.0f};
    for (size_t i = 0; i < data.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const float white =
            static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
        float& y = low[i % 2];
        y += 0.2f * (white - y);
        data[i] = static_cast<int16_t>(y * 20000.0f);
    }
    writer.writeData16(data.data(), static_cast<int>(data.size()));
}

// Writes the 44 recordings below `folder`/Noises/; `shortOp03` makes "OP03.wav" a frame short.
inline void writeDrumRecordings(const TempFolder& temp, const std::string& folder, bool shortOp03) {
    temp.write(folder + "/Noises/.keep", "");
    const std::string base = temp.file(folder + "/Noises/");
    writeDrumRecording(base + "NoiseBand100Hz.wav", 44100, 1, 1);
    const char* prefixes[3] = {"NoiseBand", "OP", "RD"};
    const int frames[3] = {88200, 45061, 56623};
    char name[32];
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 12; ++k) {
            std::snprintf(name, sizeof name, "%s%02d.wav", prefixes[s], k);
            const bool cut = shortOp03 && s == 1 && k == 3;
            writeDrumRecording(base + name, frames[s] - (cut ? 1 : 0), 2, static_cast<uint32_t>(10 + 12 * s + k));
        }
    for (int k = 0; k < 7; ++k) {
        std::snprintf(name, sizeof name, "CY%02d.wav", k);
        writeDrumRecording(base + name, 22050, 2, static_cast<uint32_t>(60 + k));
    }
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

class DrumRig : public InstrumentRig<Vantor::Q6Z::DrumSynth> {
public:
    explicit DrumRig(bool withContent = true) {
        if (withContent)
            setFolder(drumContent().folder);
    }
    Vantor::Q6Z::DrumSynth& synth() { return *instrument; }
    void setFolder(const std::string& folder) {
        instrument->setProperty(Vantor::Q6Z::DrumSynth::kContentFolderProperty, folder.c_str(),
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
        const void* p = instrument->getProperty(Vantor::Q6Z::DrumSynth::kChangedProperty, size);
        return p != nullptr && *static_cast<const bool*>(p);
    }
};

} // namespace zorv::test::drumsynth
