#pragma once
// One content pack: the main data pack, an expansion pack found beside it, or the user content
// of the data folder. A pack is a file system (a packed ".dvkz" file, a folder, or a ".zip"
// archive) holding presets (".dvkp" under "presets"), multisamples (".dvkm" under
// "multisamples") and samples (".dvks" under "samples").
//
// Identity: read from "contentDescription.json" (see ContentDescription.h); whether the engine
// can play the pack: from "panelVersions.json", checked against the module registry. The user
// content (the expansion whose path is the host's data folder) reads neither file: it is
// "User Content" with the id "HOME", the description's "vendorName" and "vstid".
//
// Lists: entries are paths relative to their folder ("A/x.dvkp" for "presets/A/x.dvkp"),
// sorted in byte order. Presets are listed at construction and at every `scanContent` that
// asks for them; samples and multisamples only when first asked for through their data source
// (see DvkExpansionDataSources.h) and at every scan that asks for them. After listing samples
// or multisamples the expansion announces the new count on the source's `countChanged`, on
// the main thread (at once when already there, else through the host's main-thread runner),
// provided the host has a runner (a project with an event hub).
//
// Which paths are trusted: `path` (chosen by the engine) is opened as given. Every name handed
// to the pack afterwards (preset names, script paths, sample paths) goes through the pack's
// file system, which keeps it inside the pack (a folder pack is opened confined). Preset names
// from hosts, states and scripts are made safe file names by `sanitizePresetName` before
// `savePreset` builds the file name.
//
// Threading: main thread only (project loading, content refresh, preset saving, script
// calls). A count change announced from another thread is queued to the main thread and
// dropped there when the expansion is gone by then.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/project/ContentDescription.h"

namespace Halvern {
class PluginDescription;
class UiThreadRunner;
} // namespace Halvern

namespace Dvk {

class DvkExpansion;
class FileSystem;

// What an expansion needs of the project that owns it. The project implements it; tests use
// doubles. Also answers the module registry's panel-version check (ModuleAvailability).
class ExpansionHost : public ModuleAvailability {
public:
    // The plug-in description of the instance, or none.
    virtual const Halvern::PluginDescription* getPluginDescription() const = 0;
    // The folder of the user content (the description's data folder).
    virtual std::string getDataFolder() const = 0;
    // Where count changes are delivered on the main thread; none when the project has no event
    // hub (count changes are then not announced).
    virtual Halvern::UiThreadRunner* getMainThreadRunner() const = 0;
    // A preset was stored into a pack (the project tells its listeners).
    virtual void notifyUserContentChanged() = 0;
    // A script asked to load the preset `presetPath` of `expansion` (the engine's
    // expansion-preset request).
    virtual void requestExpansionPreset(const DvkExpansion& expansion, const std::string& presetPath) = 0;
    // A script asked to load a preset from its text (the engine's load-preset request).
    virtual void requestPresetLoad(const std::string& text) = 0;
};

class DvkExpansion {
public:
    using ContentDescription = Dvk::ContentDescription;
    class IProjectDataSource;
    class SamplesDataSource;
    class MultiSamplesDataSource;

    static constexpr const char* kUserContentId = "HOME";
    static constexpr const char* kUserContentName = "User Content";
    static constexpr const char* kPresetsFolder = "presets";
    static constexpr const char* kMultisamplesFolder = "multisamples";
    static constexpr const char* kSamplesFolder = "samples";
    static constexpr const char* kPresetExtension = "dvkp";
    static constexpr const char* kMultisampleExtension = "dvkm";
    static constexpr const char* kSampleExtension = "dvks";
    // Longest preset file name stem, in bytes (the name plus ".dvkp" fits a file name).
    static constexpr size_t kMaxPresetNameBytes = 200;

    // Opens the pack at `path` and lists its presets; reads its description files unless
    // `path` is the host's data folder (the user content).
    DvkExpansion(ExpansionHost& host, const std::string& path);
    ~DvkExpansion();
    DvkExpansion(const DvkExpansion&) = delete;
    DvkExpansion& operator=(const DvkExpansion&) = delete;

    // Reopens the pack and rebuilds the lists asked for. A folder pack that still opens as a
    // folder keeps its file system object (it reads the disk live), so a pointer handed out
    // earlier (to scripts, say) stays valid; a packed file or archive is reopened to see
    // what was appended. When the pack no longer opens, the file system becomes none.
    void scanContent(bool presets, bool multisamples, bool samples);

    // Stores `content` as "presets/" + sanitizePresetName(name) + ".dvkp", creating the
    // "presets" folder when needed. With `askBeforeOverwrite` and an existing file, asks
    // ("Warning", "<file> already exists. Overwrite it ?", with Cancel); Cancel answers false
    // and writes nothing. A failed write shows "Unable to write <file>!" under "Dravik Engine"
    // and answers false. Written: presets are listed again and the host is told. Without a
    // file system: false, nothing shown.
    bool savePreset(const std::string& name, const std::string& content, bool askBeforeOverwrite);

    // `path` when the pack has that file, else "samples/" + path (unchanged without a file
    // system).
    std::string resolvePath(const std::string& path) const;

    // A preset name made into one safe file name stem: control characters (below 0x20 and
    // 0x7F) and the characters / \ : * ? " < > are removed (as the instrument removes them
    // from the names it saves under, so its names pass unchanged), runs of "." become one ".",
    // leading and trailing dots and spaces are dropped, and the result is cut to
    // kMaxPresetNameBytes at a UTF-8 character boundary; an empty result becomes "Untitled".
    // So no name can climb out of the presets folder, name a subfolder or a hidden file.
    static std::string sanitizePresetName(const std::string& name);

    // --- identity and content ---
    const ContentDescription& getDescription() const { return description; }
    const std::string& getId() const { return description.id; }
    const std::string& getName() const { return description.name; }
    const std::string& getVendor() const { return description.vendor; }
    const std::string& getVstId() const { return description.vstid; }
    bool isPlayable() const { return description.isPlayable; }
    bool isHidden() const { return description.isHidden; }
    const std::string& getPath() const { return path; }
    ExpansionHost& getHost() const { return *host; }
    // None when the pack did not open.
    FileSystem* getFileSystem() const { return fileSystem.get(); }
    const std::vector<std::string>& getPresets() const { return presets; }
    const std::vector<std::string>& getMultisamples() const { return multisamples; }
    const std::vector<std::string>& getSamples() const { return samples; }
    bool areMultisamplesListed() const { return multisamplesListed; }
    bool areSamplesListed() const { return samplesListed; }
    SamplesDataSource& getSamplesSource() const { return *samplesSource; }
    MultiSamplesDataSource& getMultiSamplesSource() const { return *multiSamplesSource; }

    // --- what scripts see (registerExpansionScriptApi binds these) ---
    // The entry getters answer none outside 0..count-1 (null to scripts), else the entry's
    // text, valid until the next scan of that list.
    // Entries of `multisamples` at this moment (no listing is started).
    int32_t numMultisamples() const;
    const char* getMultisample(int32_t index) const;
    // Through the samples source (lists the samples on first use).
    int32_t numSamples() const;
    const char* getSample(int32_t index) const;
    int32_t numPresets() const;
    const char* getPreset(int32_t index) const;
    // For an index inside the presets: the host's expansion-preset request.
    void loadPreset(int32_t index);
    // The text of a file of the pack (inflated when stored compressed); empty when it cannot
    // be read or there is no file system.
    std::string readFile(const std::string& filePath) const;
    // readFile, then, for a non-empty text, the host's load-preset request with it.
    void importFile(const std::string& filePath);

private:
    void openFileSystem();
    void announceCount(IProjectDataSource& source, int32_t count);

    ContentDescription description;
    std::string path;
    ExpansionHost* host;
    std::unique_ptr<FileSystem> fileSystem;
    std::unique_ptr<SamplesDataSource> samplesSource;
    std::unique_ptr<MultiSamplesDataSource> multiSamplesSource;
    std::vector<std::string> presets;
    std::vector<std::string> multisamples;
    std::vector<std::string> samples;
    bool multisamplesListed = false;
    bool samplesListed = false;
    // Announcements queued to the main thread check it; it goes with the expansion.
    std::shared_ptr<bool> aliveToken = std::make_shared<bool>(true);
};

} // namespace Dvk
