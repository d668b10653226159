#include "tools/testhost/DataPackCheck.h"

#include <filesystem>
#include <system_error>

#include "framework/core/Platform.h"

namespace zorv::testhost {

namespace {

// The plug-ins of this build that play from a data pack in their data folder (as their product
// classes name them).
struct DataPackPlugin {
    const char* vendor;
    const char* name;
    const char* pack;
};
constexpr DataPackPlugin kDataPackPlugins[] = {{"Brannoway", "Zorv Synth", "data.dvkz"}};

// What is wrong with the pack at `pack`; empty when it is a file with something in it.
std::string packProblem(const std::filesystem::path& folder, const std::filesystem::path& pack) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return "the folder does not exist";
    const fs::file_status status = fs::status(pack, error);
    if (!fs::exists(status))
        return "it holds no " + pack.filename().string();
    if (!fs::is_regular_file(status))
        return "its " + pack.filename().string() + " is not a file";
    if (fs::file_size(pack, error) == 0 || error)
        return "its " + pack.filename().string() + " is empty";
    return {};
}

} // namespace

std::string missingDataPackWarning(const PluginInfo& plugin) {
    for (const DataPackPlugin& known : kDataPackPlugins) {
        if (plugin.vendor != known.vendor || plugin.name != known.name)
            continue;
        const std::filesystem::path folder = Halvern::productDataFolder(known.vendor, known.name);
        const std::string problem = packProblem(folder, folder / known.pack);
        if (problem.empty())
            return {};
        return "no data pack found in " + folder.string() + " (" + problem + "): the plug-in plays silence";
    }
    return {};
}

} // namespace zorv::testhost
