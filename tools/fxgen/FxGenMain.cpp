// zorv-fxgen: writes the factory content of the effects made from formulas: the custom
// shaper's curve files (see ShaperCurveFormulas.h) and the convolver's impulse responses (see
// ImpulseFormulas.h).
//
//   zorv-fxgen list
//       One line per curve, then one per impulse: name and what it is.
//   zorv-fxgen write <curve> <folder>
//       <folder>/<curve>.dat; the folder is created when missing.
//   zorv-fxgen all <folder>
//       Every curve into <folder> (the data pack's panelPresets/@CustomShaper/).
//   zorv-fxgen impulse <impulse> <folder>
//       <folder>/<impulse>.dvks and its frames <folder>/<impulse>.dvkr.
//   zorv-fxgen impulses <folder>
//       Every impulse into <folder> (the data pack's impulses/).
//
// Exit status: 0 success, 1 a file could not be written, 2 wrong arguments.

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/fxgen/ImpulseFormulas.h"
#include "tools/fxgen/ShaperCurveFormulas.h"

namespace {

using Dvk::FxGen::ImpulseFormula;
using Dvk::FxGen::ShaperCurveFormula;

int usage() {
    std::fprintf(stderr,
                 "usage: zorv-fxgen list\n"
                 "       zorv-fxgen write <curve> <folder>\n"
                 "       zorv-fxgen all <folder>\n"
                 "       zorv-fxgen impulse <impulse> <folder>\n"
                 "       zorv-fxgen impulses <folder>\n");
    return 2;
}

// 0 written, 1 failed.
int writeCurves(const std::vector<const ShaperCurveFormula*>& formulas, const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const ShaperCurveFormula* formula : formulas) {
        if (const std::string problem = Dvk::FxGen::writeShaperCurveFile(folder, *formula); !problem.empty()) {
            std::fprintf(stderr, "zorv-fxgen: %s\n", problem.c_str());
            return 1;
        }
    }
    return 0;
}

// 0 written, 1 failed.
int writeImpulses(const std::vector<const ImpulseFormula*>& formulas, const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const ImpulseFormula* formula : formulas) {
        if (const std::string problem = Dvk::FxGen::writeImpulseFile(folder, *formula); !problem.empty()) {
            std::fprintf(stderr, "zorv-fxgen: %s\n", problem.c_str());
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
        for (const ShaperCurveFormula& formula : Dvk::FxGen::shaperCurveFormulas())
            std::printf("%-7s %s\n", formula.name, formula.description);
        for (const ImpulseFormula& formula : Dvk::FxGen::impulseFormulas())
            std::printf("%-7s %s\n", formula.name, formula.description);
        return 0;
    }
    if (command == "write" && args.size() == 3) {
        const ShaperCurveFormula* formula = Dvk::FxGen::findShaperCurve(args[1]);
        if (formula == nullptr) {
            std::fprintf(stderr, "zorv-fxgen: no curve named %s (see zorv-fxgen list)\n", args[1].c_str());
            return 2;
        }
        return writeCurves({formula}, args[2]);
    }
    if (command == "all" && args.size() == 2) {
        std::vector<const ShaperCurveFormula*> all;
        for (const ShaperCurveFormula& formula : Dvk::FxGen::shaperCurveFormulas())
            all.push_back(&formula);
        return writeCurves(all, args[1]);
    }
    if (command == "impulse" && args.size() == 3) {
        const ImpulseFormula* formula = Dvk::FxGen::findImpulse(args[1]);
        if (formula == nullptr) {
            std::fprintf(stderr, "zorv-fxgen: no impulse named %s (see zorv-fxgen list)\n", args[1].c_str());
            return 2;
        }
        return writeImpulses({formula}, args[2]);
    }
    if (command == "impulses" && args.size() == 2) {
        std::vector<const ImpulseFormula*> all;
        for (const ImpulseFormula& formula : Dvk::FxGen::impulseFormulas())
            all.push_back(&formula);
        return writeImpulses(all, args[1]);
    }
    return usage();
}
