// zorv-patchrender-samples <patches folder>: writes the content the reference patches name, made
// from formulas (no stored audio):
// - "sampler/tone-a3.wav", two seconds of a 220 Hz tone (a sine with a quieter second harmonic)
//   at 44.1 kHz, 16-bit mono, faded in and out over 5 ms, for the sampler's map;
// - "physicalmodel/pluck.wav", the string model's excitation: 15 ms of noise (a fixed-seed
//   generator) falling away exponentially, 44.1 kHz 16-bit mono;
// - "organ/wheels.tw", the organ's 96 tonewheels as sines (ReferenceContent.h);
// - "scratcher/record.wav", the scratcher's record (ReferenceContent.h);
// - "granular/list.txt" and "granular/Pad.wav", the granular synth's samples (ReferenceContent.h).
// The build runs it into the folder it copies the reference patches to.
#include "dsp/parts/content/WavWriter.h"
#include "tools/patchrender/ReferenceContent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorv-patchrender-samples <patches folder>\n");
        return 2;
    }
    constexpr int kRate = 44100;
    constexpr double kHz = 220.0;
    constexpr int kFrames = 2 * kRate;
    constexpr int kFade = kRate / 200;
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "sampler";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::vector<int16_t> frames(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const double phase = 2.0 * M_PI * kHz * i / kRate;
        const double fade =
            std::min({1.0, static_cast<double>(i) / kFade, static_cast<double>(kFrames - 1 - i) / kFade});
        frames[static_cast<std::size_t>(i)] =
            static_cast<int16_t>(std::lrint(16000.0 * fade * (std::sin(phase) + 0.3 * std::sin(2.0 * phase))));
    }
    const std::string path = (folder / "tone-a3.wav").string();
    {
        Vantor::Q6Z::WavWriter writer(path.c_str(), kRate, 16, 1);
        if (!writer.isOpen() || !writer.writeData16(frames.data(), kFrames)) {
            std::fprintf(stderr, "zorv-patchrender-samples: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const std::filesystem::path root(argv[1]);
    for (const auto& [name, write] : zorv::patchrender::referenceContentWriters()) {
        const std::filesystem::path file = root / name;
        std::filesystem::create_directories(file.parent_path(), error);
        if (!write(file.string())) {
            std::fprintf(stderr, "zorv-patchrender-samples: cannot write %s\n", file.string().c_str());
            return 1;
        }
    }
    return 0;
}
