// zorv-libgen: writes the library instruments' generated data (the drum synthesizer's
// recordings, see DrumRecordingFormulas.h) into a library folder.
//
//   zorv-libgen list
//       One line per recording: name, frames, channels and what it is.
//   zorv-libgen write <recording> <file.wav>
//       One recording as a WAV file.
//   zorv-libgen all <library folder>
//       Every recording into <library folder>/DrumSynth/Noises/ (created when missing).
//
// Exit status: 0 success, 1 a file could not be written, 2 wrong arguments.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/libgen/DrumRecordingFormulas.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zorv-libgen list\n"
                         "       zorv-libgen write <recording> <file.wav>\n"
                         "       zorv-libgen all <library folder>\n");
    return 2;
}

int report(const std::string& problem) {
    if (problem.empty())
        return 0;
    std::fprintf(stderr, "zorv-libgen: %s\n", problem.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    const std::string& command = args[0];
    if (command == "list" && args.size() == 1) {
        for (const Dvk::LibGen::DrumRecordingFormula& formula : Dvk::LibGen::drumRecordingFormulas())
            std::printf("%-15s %6d frames %d ch  %s\n", formula.name.c_str(), formula.frames, formula.channels,
                        formula.description.c_str());
        return 0;
    }
    if (command == "write" && args.size() == 3) {
        const Dvk::LibGen::DrumRecordingFormula* formula = Dvk::LibGen::findDrumRecording(args[1]);
        if (formula == nullptr) {
            std::fprintf(stderr, "zorv-libgen: no recording \"%s\" (see zorv-libgen list)\n", args[1].c_str());
            return 2;
        }
        return report(Dvk::LibGen::writeDrumRecording(*formula, args[2]));
    }
    if (command == "all" && args.size() == 2) {
        const std::string folder = args[1] + "/" + Dvk::LibGen::kDrumSynthFolder + "/" + Dvk::LibGen::kDrumNoiseFolder;
        return report(Dvk::LibGen::writeDrumRecordings(folder));
    }
    return usage();
}
