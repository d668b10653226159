// zorv-wtgen: writes the factory wavetables (band-limited single-cycle sweeps made from
// formulas, see WavetableFormulas.h) in the forms the wavetable oscillator loads.
//
//   zorv-wtgen list
//       One line per set: name and what it sweeps.
//   zorv-wtgen write <set> <file> [options]
//       <file> ending in ".wav": a mono WAV file (32-bit float; 16-bit integer with --pcm16).
//       <file> ending in ".dvks": a sample description and its frames "<stem>.dvkr" beside it,
//       for the data pack's "wavetables/" folder.
//   zorv-wtgen all <folder> [--format wav|dvks] [options]
//       Every set, as <folder>/<set>.wav or <folder>/<set>.dvks (+ .dvkr); the folder is
//       created when missing. Default format: dvks.
//   Options: --rows N (16, 32, 64, 128, 256; default 128), --length N (512 ... 8192, a power of
//   two; default 2048), --pack-folder F (the pack folder named in descriptions; default
//   "wavetables"), --pcm16.
//
// Exit status: 0 success, 1 a file could not be written, 2 wrong arguments.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/project/FileSystem.h"
#include "tools/wtgen/WavetableFiles.h"
#include "tools/wtgen/WavetableFormulas.h"

namespace {

using Dvk::WtGen::WavetableFormula;
using Dvk::WtGen::WavetableLayout;

int usage() {
    std::fprintf(stderr,
                 "usage: zorv-wtgen list\n"
                 "       zorv-wtgen write <set> <file.wav|file.dvks> [options]\n"
                 "       zorv-wtgen all <folder> [--format wav|dvks] [options]\n"
                 "options: --rows N  --length N  --pack-folder F  --pcm16\n");
    return 2;
}

struct Options {
    WavetableLayout layout;
    std::string packFolder = "wavetables";
    std::string format = "dvks";
    bool pcm16 = false;
};

bool readCount(const std::string& text, int64_t& out) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// Reads the options after the positional arguments; false (after a message) on a wrong one.
bool readOptions(const std::vector<std::string>& args, size_t from, Options& options) {
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--pcm16") {
            options.pcm16 = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "zorv-wtgen: %s needs a value\n", option.c_str());
            return false;
        }
        const std::string& value = args[++i];
        if (option == "--rows" || option == "--length") {
            int64_t count = 0;
            if (!readCount(value, count)) {
                std::fprintf(stderr, "zorv-wtgen: %s takes a whole number, not %s\n", option.c_str(), value.c_str());
                return false;
            }
            (option == "--rows" ? options.layout.rows : options.layout.length) = count;
        } else if (option == "--pack-folder") {
            options.packFolder = value;
        } else if (option == "--format" && (value == "wav" || value == "dvks")) {
            options.format = value;
        } else {
            std::fprintf(stderr, "zorv-wtgen: unknown option %s %s\n", option.c_str(), value.c_str());
            return false;
        }
    }
    if (const std::string problem = options.layout.validate(); !problem.empty()) {
        std::fprintf(stderr, "zorv-wtgen: %s\n", problem.c_str());
        return false;
    }
    return true;
}

// 0 written, 1 failed, 2 a name of no known form.
int writeSet(const WavetableFormula& formula, const std::string& path, const Options& options) {
    const std::string extension = Dvk::pathExtension(path);
    if (extension != ".wav" && extension != ".WAV" && extension != ".dvks") {
        std::fprintf(stderr, "zorv-wtgen: %s: the file name must end in .wav or .dvks\n", path.c_str());
        return 2;
    }
    const std::vector<float> frames = Dvk::WtGen::renderWavetable(formula, options.layout);
    std::string error;
    if (extension == ".dvks")
        error = Dvk::WtGen::writeSampleDescription(path, options.packFolder, frames);
    else if (options.pcm16)
        error = Dvk::WtGen::writePcm16Wav(path, frames);
    else
        error = Dvk::WtGen::writeFloatWav(path, frames);
    if (!error.empty()) {
        std::fprintf(stderr, "zorv-wtgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    const std::string& command = args[0];
    Options options;

    if (command == "list" && args.size() == 1) {
        for (const WavetableFormula& formula : Dvk::WtGen::allFormulas())
            std::printf("%-14s %s\n", formula.name, formula.description);
        return 0;
    }
    if (command == "write" && args.size() >= 3) {
        const WavetableFormula* formula = Dvk::WtGen::findFormula(args[1]);
        if (formula == nullptr) {
            std::fprintf(stderr, "zorv-wtgen: no set named %s (see zorv-wtgen list)\n", args[1].c_str());
            return 2;
        }
        if (!readOptions(args, 3, options))
            return 2;
        return writeSet(*formula, args[2], options);
    }
    if (command == "all" && args.size() >= 2) {
        if (!readOptions(args, 2, options))
            return 2;
        std::error_code ec;
        std::filesystem::create_directories(args[1], ec);
        if (!std::filesystem::is_directory(args[1], ec)) {
            std::fprintf(stderr, "zorv-wtgen: cannot create the folder %s\n", args[1].c_str());
            return 1;
        }
        int status = 0;
        for (const WavetableFormula& formula : Dvk::WtGen::allFormulas()) {
            const std::string path = args[1] + "/" + formula.name + "." + options.format;
            if (writeSet(formula, path, options) != 0)
                status = 1;
        }
        return status;
    }
    return usage();
}
