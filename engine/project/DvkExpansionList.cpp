/*
 * Builds the list of packs a project uses and turns content paths into the expansion that holds
 * the file. Loading fills the list with the main pack first, then the matching packs of the data
 * folder, then the extra folders, and the user content is kept apart from it. Path lookups depend
 * on that order, because element 0 stands for every path without a prefix. The list owns its
 * expansions and hands out plain pointers, which die with the next load.
 */
#include "engine/project/DvkExpansionList.h"

#include "engine/project/FileSystem.h"
#include "framework/core/PluginDescription.h"
#include "framework/core/Alerts.h"

namespace Dvk {

namespace {

constexpr size_t kPrefixLength = 7; // "<" + 4 characters + ">:"

} // namespace

bool DvkExpansionList::loadContent(const std::string& path) {
    expansions.clear();
    dataPackPath = path;
    // The empty id skips the check in `addExpansion`, so the main pack takes index 0 even when it
    // cannot be opened.
    addExpansion(path, "");

    if (!openUserContent())
        return false;

    const Halvern::PluginDescription* description = host->getPluginDescription();
    const std::string vstid = description != nullptr ? description->getVstId() : std::string();
    if (vstid.empty())
        return false;

    std::vector<std::string> names;
    // The names are collected first, so packs are opened only after the enumeration has ended.
    userContent->getFileSystem()->enumerateFiles(
        [&names](const std::string& name) { names.push_back(name); }, "", 0);
    for (const std::string& name : names) {
        if (pathExtension(name) != kPackExtension || name == kDataPackName)
            continue;
        // Both "/data" and "/data/" give "/data/a.dvkz" for the file "a.dvkz"; an empty folder
        // leaves the bare name.
        std::string packPath = dataFolder;
        if (!packPath.empty() && packPath.back() != '/')
            packPath += '/';
        addExpansion(packPath + name, vstid);
    }

    loadExtraExpansionFolders();
    rescanUserContent();
    return true;
}

DvkExpansion* DvkExpansionList::addExpansion(const std::string& path, const std::string& expectedVstId) {
    auto expansion = std::make_unique<DvkExpansion>(*host, path);
    // The file system is tested before the id, so a pack that did not open is dropped without
    // being asked for one. The rejected expansion is destroyed on return.
    if (!expectedVstId.empty() && (expansion->getFileSystem() == nullptr || expansion->getVstId() != expectedVstId))
        return nullptr;
    expansions.push_back(std::move(expansion));
    // The vector holds unique_ptrs, so this pointer stays valid when later packs make the vector
    // grow.
    return expansions.back().get();
}

bool DvkExpansionList::openUserContent() {
    dataFolder = host->getDataFolder();
    // Replaced before the test, so after a failure the user content exists but has no file system;
    // callers have to check for that.
    userContent = std::make_unique<DvkExpansion>(*host, dataFolder);
    if (userContent->getFileSystem() == nullptr) {
        Halvern::messageBox("Error", dataFolder + " is missing");
        return false;
    }
    return true;
}

void DvkExpansionList::loadExtraExpansionFolders() {
    const Halvern::PluginDescription* description = host->getPluginDescription();
    if (description == nullptr)
        return;
    const picojson::value& folders = description->getValue("extraExpansionFolders");
    if (!folders.is<picojson::array>())
        return;
    const std::string vstid = description->getVstId();
    for (const picojson::value& folder : folders.get<picojson::array>()) {
        // These are joined to the data pack path, not the data folder: "/p" and "extra" give
        // "/p/extra".
        if (folder.is<std::string>())
            addExpansion(dataPackPath + "/" + folder.get<std::string>(), vstid);
    }
}

DvkExpansion* DvkExpansionList::getExpansion(int index) const {
    if (index < 0 || index >= numExpansions())
        return nullptr;
    return expansions[static_cast<size_t>(index)].get();
}

DvkExpansion* DvkExpansionList::getExpansionById(const std::string& id) const {
    if (id == DvkExpansion::kUserContentId)
        return userContent.get();
    return findExpansion(id);
}

DvkExpansion* DvkExpansionList::findExpansion(const std::string& id) const {
    // With duplicate ids the earliest entry wins, so the main pack goes before any added pack.
    for (const auto& expansion : expansions)
        if (expansion->getId() == id)
            return expansion.get();
    return nullptr;
}

DvkExpansion* DvkExpansionList::findExpansionWithFile(const std::string& path) const {
    for (const auto& expansion : expansions)
        if (expansion->getFileSystem() != nullptr && expansion->getFileSystem()->isFile(path))
            return expansion.get();
    return nullptr;
}

DvkExpansion* DvkExpansionList::getExpansionForPath(std::string& path) const {
    if (path.empty())
        return nullptr;
    if (path.front() == '<') {
        // "<ABCD>:samples/a.dvks" gives the id "ABCD" and leaves "samples/a.dvks" in the caller's
        // string. Text shorter than the prefix ends up empty, as erase stops at the end.
        const std::string id = path.substr(1, 4);
        path.erase(0, kPrefixLength);
        if (DvkExpansion* found = getExpansionById(id))
            return found;
    }
    return getExpansion(0);
}

DvkExpansion* DvkExpansionList::getExpansionForPathStrict(std::string& path) const {
    if (path.empty())
        return nullptr;
    if (path.front() == '<') {
        const std::string id = path.substr(1, 4);
        path.erase(0, kPrefixLength);
        // The prefix is already gone from the caller's path even when no expansion is found.
        return findExpansion(id);
    }
    return getExpansion(0);
}

DvkExpansion* DvkExpansionList::findExpansionForPath(const std::string& path) const {
    std::string copy = path;
    return getExpansionForPathStrict(copy);
}

std::string DvkExpansionList::getPathPrefix(const DvkExpansion* expansion) const {
    // An empty list has no front element to compare with, so only a null expansion matches there.
    if (expansions.empty() ? expansion == nullptr : expansion == expansions.front().get())
        return std::string();
    if (expansion == nullptr)
        return std::string();
    return "<" + expansion->getId() + ">:";
}

int DvkExpansionList::numUserInstruments() const {
    return userContent ? static_cast<int>(userContent->getPresets().size()) : 0;
}

std::string DvkExpansionList::getUserInstrument(int index) const {
    if (!userContent || index < 0 || static_cast<size_t>(index) >= userContent->getPresets().size())
        return std::string();
    return userContent->getPresets()[static_cast<size_t>(index)];
}

void DvkExpansionList::rescanUserContent() {
    // The first flag selects the presets; sample and multisample lists are left as they are.
    if (userContent)
        userContent->scanContent(true, false, false);
}

void DvkExpansionList::rescanAllContent() {
    rescanUserContent();
    for (const auto& expansion : expansions)
        expansion->scanContent(true, false, false);
}

} // namespace Dvk
