#pragma once
// What the factory benchmarks share: the built data pack installed once in a temporary data
// folder, and the engine face over it with a host that answers 44.1 kHz and 512-frame blocks.
//
// Threading: the main thread of the benchmark program.

#include <string>

#include "engine/script/EngineVst.h"

namespace zorv::bench {

inline constexpr double kBenchRate = 44100.0;
inline constexpr VstInt32 kBenchBlock = 512;

// The built pack: "<build>/content/data.dvkz", next to this program's folder "<build>/bench/".
std::string builtPackPath();
// The pack installed once for the whole program ("<folder>/data.dvkz"; XDG_DATA_HOME points at a
// temporary folder, removed when the program exits); empty when it could not be installed.
const std::string& installedDataFolder();

// The engine face on the installed pack, hosted by a host that answers the rate and block above.
class BenchEngine : public Dvk::EngineVst {
public:
    BenchEngine(std::string folder, Halvern::PluginDescription* description, Halvern::ParametersDescription* parameters);

    std::string getDataFolder() override { return folder; }
    std::string getDataFilePath() override { return folder + "data.dvkz"; }

private:
    std::string folder;
};

} // namespace zorv::bench
