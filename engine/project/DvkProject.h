#pragma once
// The loaded product content of one engine instance: the main data pack, the expansion packs
// found beside it, the user content of the data folder (all held by a `DvkExpansionList`, to
// which the content operations are forwarded), the engine parameter list, the tempo-sync
// divisions and the project settings.
//
// `loadProject` runs the content loading of DvkExpansionList (main pack first, user content,
// the ".dvkz" packs of the data folder whose "vstid" matches, the extra expansion folders,
// the user content's presets) and then, when that ran to the end, reads the settings from the
// plug-in description (which also loads "tempoDivisions.json" of the main pack). The engine
// then publishes the parameter ids to its script context (`publishParametersToScript`) and
// runs the ".js" files directly in "scripts/" of every expansion (`runPackScripts`).
//
// The project reaches its plug-in instance only through `ProjectEnvironment` and the script
// context only through `ProjectScriptContext`, both narrow interfaces.
//
// Threading: construction, loading, the rescans and the script operations run on the main
// thread. After loading the settings and the parameter list's structure are only read, by any
// thread (ProjectServices values are read on the audio thread); nothing here is locked.

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkExpansionList.h"
#include "engine/project/DvkProjectSampleContent.h"
#include "engine/project/ParametersDefinition.h"
#include "engine/project/ProjectServices.h"
#include "engine/project/ProjectSettings.h"
#include "engine/project/TempoSyncDivisions.h"
#include "framework/core/Event.h"

namespace Halvern {
class Configuration;
class PluginDescription;
class UiThreadRunner;
} // namespace Halvern

namespace Dvk {

// The module side of the engine as projects reach it: the registry's panel-version check and
// the shared background sample loader. Both live in layers above the project (engine/model,
// engine/modules), so the engine installs them here (Dvk::installEngineModules,
// engine/instrument/EngineModules.h, which DvkInstrument's constructor and the engine's plug-in
// face call); ProjectEnvironment's defaults and a project without an environment go through
// them. Until they are installed only an empty requirement counts as met and no loader starts.
// Threading: installed from any thread (one atomic pointer); used on the thread that loads the
// project (the main thread).
class ProjectModuleServices {
public:
    virtual ~ProjectModuleServices() = default;
    // True when every member (type id -> required panel version) of `required` names a
    // registered module type whose panel version is at least the required one.
    virtual bool areModulesAvailable(const picojson::object& required) const = 0;
    // Starts the shared background sample loader with a ring of `queueSize` entries (a size
    // below the loader's smallest ring is raised to it, one beyond 32 bits capped).
    virtual void startSharedSampleLoader(int64_t queueSize) = 0;
};

// Makes `services` the ones projects reach. They must live as long as projects use them;
// installing the installed ones again changes nothing.
void installProjectModuleServices(ProjectModuleServices& services) noexcept;

// What the project needs of its plug-in instance.
class ProjectEnvironment {
public:
    virtual ~ProjectEnvironment() = default;
    // The instance's plug-in description / configuration, or none.
    virtual const Halvern::PluginDescription* getPluginDescription() const = 0;
    virtual Halvern::Configuration* getConfiguration() const = 0;
    // The main-thread runner of the instance (none: expansion counts are not announced).
    virtual Halvern::UiThreadRunner* getMainThreadRunner() const { return nullptr; }
    // The folder of the user content; by default the description's data folder ("" without
    // a description).
    virtual std::string getDataFolder() const;
    // The module registry's panel-version check; by default the installed module services'
    // (the process-wide PluginFactory's).
    virtual bool areModulesAvailable(const picojson::object& required) const;
    // The engine's expansion-preset and load-preset requests (nothing by default).
    virtual void requestExpansionPreset(const DvkExpansion& /*expansion*/, const std::string& /*presetPath*/) {}
    virtual void requestPresetLoad(const std::string& /*text*/) {}
    // Services the settings switch on. By default the shared background sample loader is
    // started with the queue size (through the installed module services), and the VU meter
    // interval goes to the process's meter refresher (Halvern::VuMetersRefresh: the editor's
    // updater takes it now or when it is made).
    virtual void startBackgroundSampleLoader(int64_t queueSize);
    virtual void setVuMetersInterval(int32_t milliseconds);
};

// The engine's script context as the project uses it: globals for the parameter ids, and the
// pack scripts to run. Script text is always run in the engine's one confined script world.
class ProjectScriptContext : public ParameterScriptGlobals {
public:
    // Runs the script `text`; `name` (the content path of its file) names it in error messages.
    virtual void runScript(const std::string& name, const std::string& text) = 0;
};

class DvkProject : public Halvern::ScopedCallbacksHolder,
                   public ExpansionHost,
                   public ProjectServices,
                   public ParametersOwner,
                   private ProjectSettingsServices {
public:
    using ParametersDefinition = Dvk::ParametersDefinition;
    static constexpr const char* kScriptsFolder = "scripts";
    // Answered by getUpdateServer when the configuration names no "updateServer".
    static constexpr const char* kDefaultUpdateServer = "https://updates.brannoway.com/zorv/";

    // `environment` may be null (a project outside a plug-in instance: no description, so
    // loading stops after the main pack and the user content alert).
    explicit DvkProject(ProjectEnvironment* environment);
    ~DvkProject() override;
    DvkProject(const DvkProject&) = delete;
    DvkProject& operator=(const DvkProject&) = delete;

    // Fired when the user content was rescanned or a script stored a preset.
    Halvern::Event<> userContentChanged;

    // Loads the content and, when loading ran to the end, the settings. Called once.
    void loadProject(const std::string& path);
    void readSettings();
    // Reads "parameters.json" of the main pack and publishes every parameter id as a global
    // holding its index.
    void publishParametersToScript(ParameterScriptGlobals& script);
    // Runs every ".js" file directly in "scripts/" of every expansion (list order; the files
    // in the order each pack lists them, no sub-folders), each named by its content path.
    void runPackScripts(ProjectScriptContext& script);

    // --- content (forwarded to the expansion list) ---
    DvkExpansionList& getContent() { return content; }
    const DvkExpansionList& getContent() const { return content; }
    int numExpansions() const { return content.numExpansions(); }
    DvkExpansion* getExpansion(int index) const { return content.getExpansion(index); }
    DvkExpansion* getExpansionById(const std::string& id) const { return content.getExpansionById(id); }
    DvkExpansion* findExpansion(const std::string& id) const { return content.findExpansion(id); }
    DvkExpansion* findExpansionWithFile(const std::string& path) const { return content.findExpansionWithFile(path); }
    DvkExpansion* getExpansionForPath(std::string& path) const { return content.getExpansionForPath(path); }
    DvkExpansion* getExpansionForPathStrict(std::string& path) const { return content.getExpansionForPathStrict(path); }
    std::string getPathPrefix(const DvkExpansion* expansion) const { return content.getPathPrefix(expansion); }
    DvkExpansion* getUserContent() const { return content.getUserContent(); }
    FileSystem* getUserFileSystem() const;
    int numUserInstruments() const { return content.numUserInstruments(); }
    std::string getUserInstrument(int index) const { return content.getUserInstrument(index); }
    // Rescans the user content, then fires userContentChanged.
    void reloadUserInstruments();
    void rescanUserContent() { content.rescanUserContent(); }
    // Rescans the user content and every expansion, then fires userContentChanged.
    void rescanAllContent();

    // Stores a preset into the user content (the name is made a safe file name first, see
    // DvkExpansion::savePreset). False without user content or when nothing was written.
    bool saveUserPreset(const std::string& name, const std::string& text, bool askBeforeOverwrite);

    // Every pack as a sample content: the expansions in list order, then the user content.
    // Rebuilt by `loadProject`; valid until the next load or the project's end.
    const std::vector<SampleFileContent*>& getSampleContents() const override { return sampleContentList; }
    // The user content's sample content (the last of the list), or null without user content.
    const SampleFileContent* getDataFolderContent() const override {
        return getUserContent() != nullptr && !sampleContentList.empty() ? sampleContentList.back() : nullptr;
    }
    // The sample content made for `expansion`, or null when it is none of the project's packs.
    SampleFileContent* getSampleContentOf(const DvkExpansion* expansion) const noexcept;

    // --- plug-in instance ---
    Halvern::Configuration* getConfiguration() const;
    std::string getUpdateServer() const;

    ParametersDefinition& getParametersDefinition() { return parametersDefinition; }
    const ProjectSettings& getSettings() const { return settings; }
    bool getLoadSamplesInBackground() const override { return settings.loadSamplesInBackground; }
    int32_t getSamplerStreamingBufferBits() const override {
        return static_cast<int32_t>(settings.samplerVoiceStreamingBufferBits);
    }

    // ExpansionHost
    const Halvern::PluginDescription* getPluginDescription() const override;
    std::string getDataFolder() const override;
    Halvern::UiThreadRunner* getMainThreadRunner() const override;
    void notifyUserContentChanged() override { userContentChanged.raise(); }
    void requestExpansionPreset(const DvkExpansion& expansion, const std::string& presetPath) override;
    void requestPresetLoad(const std::string& text) override;
    bool areModulesAvailable(const picojson::object& required) const override;

    // ProjectServices
    int32_t getControlBlockSize() const noexcept override { return settings.controlBlockSize; }
    float getInverseControlBlockSize() const noexcept override { return settings.inverseControlBlockSize; }
    int32_t getMaxPolyphony() const noexcept override;
    int32_t getMaxLinuxPolyphony() const noexcept override;
    int32_t getVoiceManagerPolyphonyScaling() const noexcept override;
    float getPanCenterGainCompensation() const noexcept override { return settings.panCenterGainCompensation; }
    int32_t getMidiNoteDisplayOffset() const noexcept override { return midiNoteDisplayOffset; }
    const TempoSyncDivisionsManager& getDefaultTimeDivisions() const noexcept override {
        return tempoDivisions.shortList;
    }
    // The member `typeId` of the description's "overrideSettings" object; none otherwise.
    const picojson::value* getOverrideSettings(const std::string& typeId) const override;
    bool flipTempoSyncTimes() const override { return settings.flipTempoSyncTimes; }
    bool flipTempoSyncDelays() const override { return settings.flipTempoSyncDelays; }
    const ProjectTempoSyncDivisionsManagers& tempoSyncDivisions() const override { return tempoDivisions; }

    // ParametersOwner
    FileSystem* getMainPackFileSystem() override;

private:
    void startBackgroundSampleLoader(int64_t queueSize) override;
    void setVuMetersInterval(int32_t milliseconds) override;

    void rebuildSampleContents();

    ProjectEnvironment* environment;
    DvkExpansionList content;
    std::vector<std::unique_ptr<DvkProjectSampleContent>> sampleContents;
    std::vector<SampleFileContent*> sampleContentList;
    ParametersDefinition parametersDefinition;
    ProjectTempoSyncDivisionsManagers tempoDivisions;
    ProjectSettings settings;
    int32_t midiNoteDisplayOffset = 0;
};

} // namespace Dvk
