#pragma once
// A project double for the expansion tests: a plug-in description from JSON text, a data
// folder, an optional main-thread runner, a module registry given as type id -> panel version,
// and records of what the expansions asked of their project. Also builds packed packs.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/project/DvkExpansion.h"
#include "engine/project/FolderFileSystem.h"
#include "engine/project/PackedFile.h"
#include "framework/core/PluginDescription.h"
#include "framework/core/UiThreadRunner.h"
#include "tests/support/TempFolder.h"

namespace zorv::test {

class ExpansionTestHost : public Dvk::ExpansionHost {
public:
    explicit ExpansionTestHost(std::string dataFolder, const std::string& descriptionText = "{}")
        : description(descriptionText), dataFolder(std::move(dataFolder)) {}

    const Halvern::PluginDescription* getPluginDescription() const override { return &description; }
    std::string getDataFolder() const override { return dataFolder; }
    Halvern::UiThreadRunner* getMainThreadRunner() const override { return runner.get(); }
    void notifyUserContentChanged() override { ++userContentChanges; }
    void requestExpansionPreset(const Dvk::DvkExpansion& expansion, const std::string& presetPath) override {
        presetRequests.emplace_back(&expansion, presetPath);
    }
    void requestPresetLoad(const std::string& text) override { loadRequests.push_back(text); }
    bool areModulesAvailable(const picojson::object& required) const override {
        for (const auto& [id, version] : required) {
            const auto found = registry.find(id);
            if (found == registry.end() || !version.is<int64_t>() || version.get<int64_t>() > found->second)
                return false;
        }
        return true;
    }

    // Count changes are announced only with a runner (a project with an event hub).
    void useRunner() { runner = std::make_unique<Halvern::UiThreadRunner>(nullptr); }

    Halvern::JsonPluginDescription description;
    std::string dataFolder;
    std::unique_ptr<Halvern::UiThreadRunner> runner;
    std::map<std::string, int64_t> registry{{"@SCycle", 1}, {"@Gain", 3}};
    int userContentChanges = 0;
    std::vector<std::pair<const Dvk::DvkExpansion*, std::string>> presetRequests;
    std::vector<std::string> loadRequests;
};

// Writes a packed data file at `packPath` holding `files` (name -> content), stored with the
// substitution encoding, and returns the path.
inline std::string buildPackedPack(const std::string& packPath,
                                   const std::vector<std::pair<std::string, std::string>>& files) {
    TempFolder source("zorv-pack-src");
    for (const auto& [name, content] : files)
        source.write(name, content);
    if (!Dvk::VirtualFileSystem::createEmpty(packPath))
        return std::string();
    Dvk::PhysicalFileSystem folder(source.path());
    Dvk::VirtualFileSystem writer(packPath);
    writer.copyAllFilesFrom(folder, [](const std::string&, uint8_t& flags) {
        flags = Dvk::VirtualFileSystem::kFlagSubstitution;
        return true;
    });
    return packPath;
}

} // namespace zorv::test
