/*
 * Lists, loads and saves a module's presets as JSON files under one folder per module type. Folder
 * and preset names from callers are split into components and rebuilt before they are joined to
 * that folder. Loading reads the text, suspends the host's processing while the module takes it,
 * and can bracket the whole with two script callbacks. Saving goes the other way, from the
 * module's program state to the text of a file.
 */
#include "engine/model/PanelPresets.h"

#include <algorithm>

#include "engine/model/DvkPlugin.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/FileSystem.h"
#include "framework/core/JsonSerializable.h"

namespace Dvk {

namespace {

// Both separators split, and empty parts are kept: "a//b" gives "a", "" and "b", and an empty path
// gives one empty part. The callers drop them.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::string kindFolderPath(const DvkPlugin& module, const std::string& sub) {
    return std::string(PanelPresets::kFolder) + "/" + module.getTypeId() + "/" + sub;
}

// The preset name of a listed file, or empty when the file is no preset.
std::string presetName(std::string path) {
    if (pathExtension(path) != PanelPresets::kExtension)
        return std::string();
    path.resize(path.size() - std::char_traits<char>::length(PanelPresets::kExtension));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Suspends on construction and resumes on destruction, so processing also resumes when applying
// the state throws. A copy would resume a second time, hence none can be made.
class ProcessingSuspension {
public:
    explicit ProcessingSuspension(PanelPresetHost& host) : host(host) { host.suspendProcessing(); }
    ~ProcessingSuspension() { host.resumeProcessing(); }
    ProcessingSuspension(const ProcessingSuspension&) = delete;
    ProcessingSuspension& operator=(const ProcessingSuspension&) = delete;

private:
    PanelPresetHost& host;
};

} // namespace

// Parent components are dropped, not resolved: "../a/../b" gives "a/b". An absolute path loses its
// leading slash the same way, through its empty first component.
std::string PanelPresets::confinedPath(const std::string& path) {
    std::string out;
    for (const std::string& part : splitPath(path)) {
        if (part.empty() || part == "." || part == "..")
            continue;
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

std::string PanelPresets::sanitizedFolder(const std::string& path) {
    std::string out;
    for (const std::string& part : splitPath(path)) {
        if (part.empty())
            continue;
        if (!out.empty())
            out += '/';
        out += DvkExpansion::sanitizePresetName(part);
    }
    return out;
}

std::vector<std::string> PanelPresets::getPanelPresetsFromFilesystem(const DvkPlugin& module, const std::string& sub,
                                                                     FileSystem* fs) {
    std::vector<std::string> names;
    if (fs == nullptr)
        return names;
    fs->enumerateFiles([&](const std::string& path) {
        std::string name = presetName(path);
        if (!name.empty())
            names.push_back(std::move(name));
    }, kindFolderPath(module, confinedPath(sub)), -1);
    // Sorted here so that the list does not depend on the order in which the file system
    // enumerates.
    std::sort(names.begin(), names.end());
    return names;
}

void PanelPresets::enumeratePanelPresets(const DvkPlugin& module, const std::string& kindFolder,
                                         PanelPresetHost& host,
                                         const std::function<void(const std::string&)>& callback) {
    FileSystem* fs = host.getMainPackFileSystem();
    if (fs == nullptr)
        return;
    fs->enumerateFiles([&](const std::string& path) {
        const std::string name = presetName(path);
        if (!name.empty())
            callback(name);
    }, kindFolderPath(module, confinedPath(kindFolder)), -1);
}

void PanelPresets::setPanelPreset(DvkPlugin& module, const std::string& kindFolder, PanelPresetHost& host,
                                  const std::string& name, FileSystem* fs) {
    // Read once, so that the before and after callbacks come as a pair even if the first one
    // changes what the host would answer.
    const bool notify = host.wantsPanelPresetNotifications() && host.hasScriptListeners();
    const std::string uid = module.getUid();
    if (notify)
        host.callScriptFunction(kBeforeChange, {uid});

    // The name stays inside the kind's folder: an absolute name or ".." components are not
    // followed (the file system would otherwise be asked for a path outside the folder).
    std::string path = std::string(kFolder) + "/" + module.getTypeId();
    const std::string sub = confinedPath(kindFolder);
    if (!sub.empty())
        path += "/" + sub;
    path += "/" + confinedPath(name);
    const std::string extension = pathExtension(path);
    // The extension is cut off and added again, so "Soft" and "Soft.json" name the same file.
    path.resize(path.size() - extension.size());
    path += kExtension;

    // The file is read before processing is suspended, which keeps the pause to applying the
    // state. Without a file system or any text the module stays as it is, yet the callbacks still
    // run.
    const std::string text = fs != nullptr ? fs->readTextFile(path, true) : std::string();
    {
        ProcessingSuspension suspended(host);
        if (!text.empty()) {
            // The kind's folder belongs to the module, not to the preset loaded into it.
            const std::string folder = module.getPanelPresetFolder();
            module.setProgramStateText(text);
            module.setPanelPresetFolder(folder);
        }
    }
    if (notify)
        host.callScriptFunction(kAfterChange, {uid});
}

bool PanelPresets::savePanelPreset(DvkPlugin& module, const std::string& folderName, FileSystem* fs) {
    if (fs == nullptr)
        return false;
    picojson::value state{picojson::object()};
    module.getProgramState(state, false);
    std::string folder = std::string(kFolder) + "/" + DvkExpansion::sanitizePresetName(module.getTypeId());
    const std::string sub = sanitizedFolder(folderName);
    if (!sub.empty())
        folder += "/" + sub;
    // The folder is created before the write, and only the write decides the result.
    fs->createFolder(folder);
    const std::string file = folder + "/" + DvkExpansion::sanitizePresetName(module.getPresetName()) + kExtension;
    return fs->writeFile(file, Halvern::Serializable::toText(state, false), true);
}

} // namespace Dvk
