/*
 * Builds the plug-in description from a data pack. loadFromPath clears the old state, opens the
 * path as a file system and passes it to loadFromFileSystem, which reads the base text, merges the
 * override and then limits the sizes. A failure in either loader shows a message box and returns
 * false.
 */
#include "engine/project/DravikPluginDescription.h"

#include <filesystem>

#include "engine/project/DescriptionLimits.h"
#include "engine/project/FileSystem.h"
#include "framework/core/Alerts.h"
#include "framework/core/LogLines.h"

namespace Dvk {

namespace {
const char* const kAlertTitle = "Dravik Engine";
const char* const kDescriptionFile = "pluginDescription.json";
// The platform override file keeps the name it has always had in the data packs.
const char* const kOverrideSuffix = ".mac";
} // namespace

DravikPluginDescription::DravikPluginDescription(const std::string& path) {
    loadFromPath(path);
}

bool DravikPluginDescription::loadFromPath(const std::string& path) {
    reset();
    std::error_code ec;
    // The error_code overloads return instead of throwing, so a path that cannot be examined is
    // handled as a missing one.
    if (path.empty() || !std::filesystem::exists(std::filesystem::path(path), ec)) {
        std::string absolute = path;
        const auto made = std::filesystem::absolute(std::filesystem::path(path), ec);
        if (!ec)
            absolute = made.string();
        Halvern::messageBox(kAlertTitle, "Folder " + absolute + " is missing", 0, false);
        return false;
    }
    auto fileSystem = FileSystem::open(path);
    // back() needs a non-empty string; the check above has already returned for an empty path.
    if (!fileSystem && path.back() != '/')
        fileSystem = FileSystem::open(path + "/");
    if (!fileSystem) {
        Halvern::messageBox(kAlertTitle, path + ": empty or missing", 0, false);
        return false;
    }
    return loadFromFileSystem(*fileSystem);
}

bool DravikPluginDescription::loadFromFileSystem(FileSystem& fileSystem) {
    const std::string text = fileSystem.readTextFile(kDescriptionFile, true);
    if (text.empty()) {
        Halvern::messageBox(kAlertTitle, std::string(kDescriptionFile) + ": empty or missing", 0, false);
        return false;
    }
    setState(text);
    const std::string overrideText = fileSystem.readTextFile(std::string(kDescriptionFile) + kOverrideSuffix, true);
    if (!overrideText.empty()) {
        Halvern::JsonPluginDescription overrides(overrideText);
        mergeFrom(overrides);
    }
    // Runs after the merge so that sizes set by the override are limited too.
    limitSizes();
    return true;
}

// Works on a JSON copy, which replaces the description only if a value was changed. With
// "numOutputs" 1000000, the copy gets 32 and the alert gains one line for that key. With every
// size in range there is no write and no alert.
void DravikPluginDescription::limitSizes() {
    picojson::value json;
    getJson(json);
    const std::vector<std::string> changes = limitDescriptionSizes(json);
    if (changes.empty())
        return;
    setJson(json);
    std::string text = std::string(kDescriptionFile) + " asks for sizes the engine does not support:";
    for (const std::string& change : changes)
        text += "\n" + change;
    Halvern::messageBox(kAlertTitle, text, 0, false);
}

void DravikPluginDescription::jonParseError(const std::string& message) {
    Halvern::logProblem(kDescriptionFile, message);
}

} // namespace Dvk
