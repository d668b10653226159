#include "bench/FactoryBenchEngine.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "framework/core/Alerts.h"
#include "framework/core/Platform.h"

namespace zorv::bench {

namespace {

VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(kBenchRate);
    case audioMasterGetBlockSize:
        return kBenchBlock;
    default:
        return 0;
    }
}

} // namespace

std::string builtPackPath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path().parent_path() / "content" / "data.dvkz").string();
}

const std::string& installedDataFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/zorv-factory-bench-XXXXXX";
        const char* home = mkdtemp(pattern);
        if (home == nullptr)
            return std::string();
        setenv("XDG_DATA_HOME", home, 1);
        Halvern::setDefaultAlertEcho(false);
        const std::string data = Halvern::productDataFolder("Brannoway", "Zorv Synth") + "/";
        std::error_code error;
        std::filesystem::create_directories(data, error);
        std::filesystem::copy_file(builtPackPath(), data + "data.dvkz", std::filesystem::copy_options::overwrite_existing,
                                   error);
        return error ? std::string() : data;
    }();
    return folder;
}

BenchEngine::BenchEngine(std::string folder, Halvern::PluginDescription* description,
                         Halvern::ParametersDescription* parameters)
    : Dvk::EngineVst(&benchHost, description, parameters), folder(std::move(folder)) {}

} // namespace zorv::bench
