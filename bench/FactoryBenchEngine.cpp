/*
 * Gives the engine a minimal host and a data pack to open. The first request for the data folder
 * creates a temporary home, copies the built pack into it and keeps the result for the rest of the
 * process. The host callback holds no state and answers version, rate and block size, with 0 for
 * other requests.
 */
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
    // Two parent steps lead from build/bench/program to build. If the link cannot be read, the
    // result is the relative path content/data.dvkz.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path().parent_path() / "content" / "data.dvkz").string();
}

const std::string& installedDataFolder() {
    // The temporary data home lives as long as the program and is removed when it exits (the
    // pack's copy is about 12 MB: every benchmark run would otherwise leave one behind).
    struct DataHome {
        std::string home;
        std::string data;
        DataHome() {
            char pattern[] = "/tmp/zorv-factory-bench-XXXXXX";
            const char* made = mkdtemp(pattern);
            if (made == nullptr)
                return;
            home = made;
            setenv("XDG_DATA_HOME", made, 1);
            Halvern::setDefaultAlertEcho(false);
            const std::string folder = Halvern::productDataFolder("Brannoway", "Zorv Synth") + "/";
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            std::filesystem::copy_file(builtPackPath(), folder + "data.dvkz",
                                       std::filesystem::copy_options::overwrite_existing, error);
            // A successful copy_file clears the error and a missing folder makes it fail, so this
            // one test covers both steps; on failure data stays empty.
            if (!error)
                data = folder;
        }
        ~DataHome() {
            if (home.empty())
                return;
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
        DataHome(const DataHome&) = delete;
        DataHome& operator=(const DataHome&) = delete;
    };
    // Built on the first call only: a failed install is not retried, and later calls return the
    // same empty string.
    static const DataHome folder;
    return folder.data;
}

// The base is constructed before folder is set, and virtual calls made meanwhile do not reach this
// class's overrides.
BenchEngine::BenchEngine(std::string folder, Halvern::PluginDescription* description,
                         Halvern::ParametersDescription* parameters)
    : Dvk::EngineVst(&benchHost, description, parameters), folder(std::move(folder)) {}

} // namespace zorv::bench
