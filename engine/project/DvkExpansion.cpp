/*
 * Opens one content pack and keeps the lists of its presets, multisamples and samples, its
 * identity and the calls scripts make on it. Everything goes through fileSystem, which scanContent
 * reopens or keeps before it refills the lists asked for; while it is null, the lists being
 * scanned stay empty and saving fails. Construction scans first, because the description files are
 * read through the file system that scan opens. Requests to load a preset are passed to the host,
 * and new sample or multisample counts go out through the host's main-thread runner.
 */
#include "engine/project/DvkExpansion.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include "engine/project/DvkExpansionDataSources.h"
#include "engine/project/FileSystem.h"
#include "engine/project/FolderFileSystem.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/LogLines.h"
#include "framework/core/PluginDescription.h"
#include "framework/core/Alerts.h"
#include "framework/core/UiThreadRunner.h"

namespace Dvk {

namespace {

bool isFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The pointer refers to the string inside the list, so it is valid only until that list is
// refilled or cleared.
const char* entryOrNone(const std::vector<std::string>& list, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return nullptr;
    return list[static_cast<size_t>(index)].c_str();
}

int32_t expansionCountOf(const std::vector<std::string>& list) {
    return list.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(list.size());
}

} // namespace

DvkExpansion::DvkExpansion(ExpansionHost& host, const std::string& path)
    : description(&host), path(path), host(&host) {
    samplesSource = std::make_unique<SamplesDataSource>(*this);
    multiSamplesSource = std::make_unique<MultiSamplesDataSource>(*this);
    scanContent(true, false, false);

    // User content takes its identity from the plug-in description, or empty strings without one.
    // Neither description file is read, so masterKey, isPlayable and isHidden keep their defaults
    // of 0, true and false.
    if (path == host.getDataFolder()) {
        const Halvern::PluginDescription* plugin = host.getPluginDescription();
        description.vendor = plugin != nullptr ? plugin->getVendorName() : std::string();
        description.name = kUserContentName;
        description.vstid = plugin != nullptr ? plugin->getVstId() : std::string();
        description.id = kUserContentId;
        return;
    }

    std::string text = fileSystem ? fileSystem->readTextFile("contentDescription.json", true) : std::string();
    if (text.empty())
        text = "{}";
    // A description that does not read leaves the defaults; the log says which pack and why.
    if (!description.setState(text))
        Halvern::logProblem(path + ": contentDescription.json", Halvern::stateTextProblem(text));

    if (fileSystem) {
        text = fileSystem->readTextFile("panelVersions.json", true);
        if (!text.empty() && !description.setState(text))
            Halvern::logProblem(path + ": panelVersions.json", Halvern::stateTextProblem(text));
    }
}

// The token goes first, so an announcement still queued finds it expired and does not touch a
// destroyed source.
DvkExpansion::~DvkExpansion() {
    aliveToken.reset();
    // The sources end their subscriptions before the lists they read go.
    multiSamplesSource.reset();
    samplesSource.reset();
}

void DvkExpansion::openFileSystem() {
    // A folder file system reads the disk live: keep it while the path is still a folder.
    if (fileSystem && dynamic_cast<PhysicalFileSystem*>(fileSystem.get()) != nullptr && isFolder(path))
        return;
    std::unique_ptr<FileSystem> opened = FileSystem::open(path);
    if (!opened && !path.empty() && path.back() != '/')
        opened = FileSystem::open(path + "/");
    fileSystem = std::move(opened);
}

// The lists asked for are cleared before the pack is opened, so a pack that no longer opens leaves
// them empty instead of stale. The listed flags are set even then, but no count is announced.
void DvkExpansion::scanContent(bool listPresets, bool listMultisamples, bool listSamples) {
    if (listPresets)
        presets.clear();
    if (listMultisamples) {
        multisamples.clear();
        multisamplesListed = true;
    }
    if (listSamples) {
        samples.clear();
        samplesListed = true;
    }

    openFileSystem();
    if (!fileSystem)
        return;

    if (listMultisamples)
        multisamples = fileSystem->collectFilesOfType(kMultisampleExtension, kMultisamplesFolder, -1);
    if (listPresets)
        presets = fileSystem->collectFilesOfType(kPresetExtension, kPresetsFolder, -1);
    if (listSamples)
        samples = fileSystem->collectFilesOfType(kSampleExtension, kSamplesFolder, -1);

    // Announced only after all requested lists are filled, since on the main thread the listeners
    // run at once and may read any of them.
    if (listSamples)
        announceCount(*samplesSource, expansionCountOf(samples));
    if (listMultisamples)
        announceCount(*multiSamplesSource, expansionCountOf(multisamples));
}

// The queued call holds a raw pointer to the source and a weak reference to the token. The source
// belongs to the expansion, so a live token shows that the pointer is still usable. The count is
// the one taken at the scan.
void DvkExpansion::announceCount(IProjectDataSource& source, int32_t count) {
    Halvern::UiThreadRunner* runner = host->getMainThreadRunner();
    if (runner == nullptr)
        return;
    // Runs at once on the main thread; from elsewhere it is queued and finds out there
    // whether the expansion (and so the source) still exists.
    std::weak_ptr<bool> alive = aliveToken;
    IProjectDataSource* target = &source;
    runner->postLambda(
        [alive, target, count] {
            if (alive.lock())
                target->countChanged.raise(count);
        },
        false);
}

// Filters byte by byte, then trims, cuts and trims again. "../a..b/c?" filters to ".a.bc", because
// a dot is dropped whenever the last kept character is a dot, and trimming leaves "a.bc".
std::string DvkExpansion::sanitizePresetName(const std::string& name) {
    static const std::string removed = "/\\:*?\"<>";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative
        // and be removed as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || removed.find(c) != std::string::npos)
            continue;
        if (c == '.' && !out.empty() && out.back() == '.')
            continue; // runs of dots become one: no ".." survives
        out += c;
    }
    const auto trim = [&out] {
        size_t start = 0;
        while (start < out.size() && (out[start] == '.' || out[start] == ' '))
            ++start;
        out.erase(0, start);
        while (!out.empty() && (out.back() == '.' || out.back() == ' '))
            out.pop_back();
    };
    // Trimming before the length check keeps leading dots and spaces from using up the 200 bytes.
    trim();
    if (out.size() > kMaxPresetNameBytes) {
        // out[cut] is the first byte to be dropped. If a three-byte character fills bytes 199 to
        // 201, out[200] is a continuation byte, so cut steps back to 199 and the whole character
        // goes.
        size_t cut = kMaxPresetNameBytes;
        // Do not split a UTF-8 sequence: step back over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
        // The cut can leave a dot or space at the end that was inside the name before.
        trim();
    }
    if (out.empty())
        out = "Untitled";
    return out;
}

bool DvkExpansion::savePreset(const std::string& name, const std::string& content, bool askBeforeOverwrite) {
    if (!fileSystem)
        return false;
    // The folder and extension are added after the name is sanitized, so the separator here is the
    // only one in the path.
    const std::string file =
        std::string(kPresetsFolder) + "/" + sanitizePresetName(name) + "." + kPresetExtension;

    if (askBeforeOverwrite && fileSystem->isFile(file)) {
        if (Halvern::messageBox("Warning", file + " already exists. Overwrite it ?", 0, true))
            return false;
    }

    // A fresh data folder has no "presets" folder yet.
    fileSystem->createFolder(kPresetsFolder);
    if (fileSystem->writeFile(file, content, true)) {
        // Rescanning before the notification lets listeners find the new preset in the list.
        scanContent(true, false, false);
        host->notifyUserContentChanged();
        return true;
    }

    std::string message = fmt::format("Unable to write {}!\n", file);
    if (message.size() > 255)
        message.resize(255);
    Halvern::messageBox("Dravik Engine", message);
    return false;
}

std::string DvkExpansion::resolvePath(const std::string& filePath) const {
    if (!fileSystem || fileSystem->isFile(filePath))
        return filePath;
    // The fallback path is not checked, so a file found in neither place still gives "samples/"
    // plus the name.
    return std::string(kSamplesFolder) + "/" + filePath;
}

// Reads the list as it stands, so it gives 0 until some scan has asked for multisamples;
// numSamples goes through its source instead.
int32_t DvkExpansion::numMultisamples() const {
    return expansionCountOf(multisamples);
}

const char* DvkExpansion::getMultisample(int32_t index) const {
    return entryOrNone(multisamples, index);
}

int32_t DvkExpansion::numSamples() const {
    return samplesSource->getCount();
}

const char* DvkExpansion::getSample(int32_t index) const {
    if (index < 0 || index >= samplesSource->getCount())
        return nullptr;
    return samplesSource->getText(static_cast<uint64_t>(index)).c_str();
}

int32_t DvkExpansion::numPresets() const {
    return expansionCountOf(presets);
}

const char* DvkExpansion::getPreset(int32_t index) const {
    return entryOrNone(presets, index);
}

void DvkExpansion::loadPreset(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= presets.size())
        return;
    // A copy: the request may rescan the presets.
    const std::string preset = presets[static_cast<size_t>(index)];
    host->requestExpansionPreset(*this, preset);
}

std::string DvkExpansion::readFile(const std::string& filePath) const {
    return fileSystem ? fileSystem->readTextFile(filePath, true) : std::string();
}

// An unreadable file and an empty one both read as empty text, and neither sends a request to the
// host.
void DvkExpansion::importFile(const std::string& filePath) {
    const std::string text = readFile(filePath);
    if (!text.empty())
        host->requestPresetLoad(text);
}

} // namespace Dvk
