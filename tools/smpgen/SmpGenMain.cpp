// zorv-smpgen: writes the sampler's factory instruments made from formulas and physical models
// (see SampleFormulas.h) into a data pack folder.
//
//   zorv-smpgen list
//       One line per instrument: name and what it is.
//   zorv-smpgen write <instrument> <pack folder>
//       <pack folder>/samples/<instrument>-<root>.dvks and .dvkr for each root key, and
//       <pack folder>/multisamples/<instrument>.dvkm; the folders are created when missing.
//   zorv-smpgen all <pack folder>
//       Every instrument.
//
// Exit status: 0 success, 1 a file could not be written, 2 wrong arguments.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/smpgen/SampleFormulas.h"

namespace {

using Dvk::SmpGen::InstrumentFormula;

int usage() {
    std::fprintf(stderr, "usage: zorv-smpgen list\n"
                         "       zorv-smpgen write <instrument> <pack folder>\n"
                         "       zorv-smpgen all <pack folder>\n");
    return 2;
}

// 0 written, 1 failed.
int writeInstruments(const std::vector<const InstrumentFormula*>& formulas, const std::string& folder) {
    for (const InstrumentFormula* formula : formulas) {
        if (const std::string problem = Dvk::SmpGen::writeInstrument(folder, *formula); !problem.empty()) {
            std::fprintf(stderr, "zorv-smpgen: %s\n", problem.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    const std::string& command = args[0];
    if (command == "list" && args.size() == 1) {
        for (const InstrumentFormula& formula : Dvk::SmpGen::instrumentFormulas())
            std::printf("%-10s %s\n", formula.name, formula.description);
        return 0;
    }
    if (command == "write" && args.size() == 3) {
        const InstrumentFormula* formula = Dvk::SmpGen::findInstrument(args[1]);
        if (formula == nullptr) {
            std::fprintf(stderr, "zorv-smpgen: no instrument \"%s\" (see zorv-smpgen list)\n", args[1].c_str());
            return 2;
        }
        return writeInstruments({formula}, args[2]);
    }
    if (command == "all" && args.size() == 2) {
        std::vector<const InstrumentFormula*> all;
        for (const InstrumentFormula& formula : Dvk::SmpGen::instrumentFormulas())
            all.push_back(&formula);
        return writeInstruments(all, args[1]);
    }
    return usage();
}
