/*
 * Ties the pack list, the settings, the parameter list and the tempo divisions into one project
 * and answers the engine's questions from them. Loading fills the packs, wraps each in a sample
 * content and reads the settings last, since these need the main pack's file system. Calls that
 * concern the plug-in instance go to the environment, with a plain default when there is none. The
 * module services sit in one process-wide pointer shared by all projects.
 */
#include "engine/project/DvkProject.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "engine/project/FileSystem.h"
#include "framework/core/Configuration.h"
#include "framework/core/PluginDescription.h"
#include "framework/core/VuMetersRefresh.h"

namespace Dvk {

namespace {

// Clamps instead of cutting off bits: 5000000000 becomes 2147483647, where a bare cast would give
// an unrelated number.
int32_t toInt32(int64_t value) noexcept {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::atomic<ProjectModuleServices*> installedModuleServices{nullptr};

// The installed services' check; without them only an empty requirement is met (no type id is
// known to be registered).
bool modulesAvailableToProjects(const picojson::object& required) {
    const ProjectModuleServices* services = installedModuleServices.load(std::memory_order_acquire);
    return services != nullptr ? services->areModulesAvailable(required) : required.empty();
}

} // namespace

void installProjectModuleServices(ProjectModuleServices& services) noexcept {
    // The release store pairs with the acquire loads above and below, so a thread that sees the
    // pointer also sees the services fully constructed. Only the address is kept; the caller
    // remains the owner.
    installedModuleServices.store(&services, std::memory_order_release);
}

// ---- ProjectEnvironment defaults ----------------------------------------------------------

std::string ProjectEnvironment::getDataFolder() const {
    const Halvern::PluginDescription* description = getPluginDescription();
    return description ? description->getDataFolder() : std::string();
}

bool ProjectEnvironment::areModulesAvailable(const picojson::object& required) const {
    return modulesAvailableToProjects(required);
}

void ProjectEnvironment::setVuMetersInterval(int32_t milliseconds) {
    Halvern::VuMetersRefresh::request(milliseconds);
}

void ProjectEnvironment::startBackgroundSampleLoader(int64_t queueSize) {
    // Without installed services the request is dropped, not kept for later.
    if (ProjectModuleServices* services = installedModuleServices.load(std::memory_order_acquire))
        services->startSharedSampleLoader(queueSize);
}

// ---- DvkProject -----------------------------------------------------------------------------

DvkProject::DvkProject(ProjectEnvironment* environment)
    : environment(environment), content(*this), parametersDefinition(this) {}

// Members go in reverse order of declaration, so the sample contents are destroyed before the
// expansions they refer to.
DvkProject::~DvkProject() = default;

void DvkProject::loadProject(const std::string& path) {
    // Both lists must be emptied before `loadContent`, which deletes the expansions the sample
    // contents refer to. The plain pointers go first, then their owners.
    sampleContentList.clear();
    sampleContents.clear();
    const bool complete = content.loadContent(path);
    // Runs after a partial load too, because the main pack and the user content are in place by
    // then.
    rebuildSampleContents();
    if (complete)
        readSettings();
}

void DvkProject::rebuildSampleContents() {
    auto add = [this](DvkExpansion* expansion) {
        if (expansion == nullptr)
            return;
        sampleContents.push_back(std::make_unique<DvkProjectSampleContent>(*expansion, getPluginDescription()));
        // Points at the object owned by `sampleContents`; it does not move when that vector grows.
        sampleContentList.push_back(sampleContents.back().get());
    };
    for (int i = 0; i < content.numExpansions(); ++i)
        add(content.getExpansion(i));
    // Has to come last, as `getDataFolderContent` takes the back of the list for the user content.
    add(content.getUserContent());
}

SampleFileContent* DvkProject::getSampleContentOf(const DvkExpansion* expansion) const noexcept {
    if (expansion == nullptr)
        return nullptr;
    // Matched by address, not by id, so two packs with the same id keep separate sample contents.
    for (const std::unique_ptr<DvkProjectSampleContent>& each : sampleContents)
        if (&each->getExpansion() == expansion)
            return each.get();
    return nullptr;
}

bool DvkProject::saveUserPreset(const std::string& name, const std::string& text, bool askBeforeOverwrite) {
    DvkExpansion* user = content.getUserContent();
    return user != nullptr && user->savePreset(name, text, askBeforeOverwrite);
}

void DvkProject::readSettings() {
    const Halvern::PluginDescription* description = getPluginDescription();
    if (!description)
        return;
    // The project passes itself as the services object, so settings that start the sample loader
    // or set the meter interval come back through its private overrides. The divisions are handed
    // over to be filled.
    settings.read(*description, this, getMainPackFileSystem(), &tempoDivisions);
    midiNoteDisplayOffset = description->getMidiNoteDisplayOffset();
}

void DvkProject::publishParametersToScript(ParameterScriptGlobals& script) {
    parametersDefinition.publishToScript(script);
}

void DvkProject::runPackScripts(ProjectScriptContext& script) {
    for (int i = 0; i < content.numExpansions(); ++i) {
        DvkExpansion* expansion = content.getExpansion(i);
        FileSystem* fs = expansion ? expansion->getFileSystem() : nullptr;
        // A pack that did not open stays in the list without a file system, which can be true of
        // the main pack as well.
        if (!fs)
            continue;
        const std::string prefix = content.getPathPrefix(expansion);
        // The ".js" files directly in "scripts/" (no sub-folders), in the order the pack lists them.
        for (const std::string& file : fs->listFilesOfType("js", kScriptsFolder, 0)) {
            const std::string path = std::string(kScriptsFolder) + "/" + file;
            // The main pack has an empty prefix, so its script is named "scripts/a.js", while that
            // of a pack with id ABCD is named "<ABCD>:scripts/a.js".
            script.runScript(prefix + path, fs->readTextFile(path, true));
        }
    }
}

FileSystem* DvkProject::getUserFileSystem() const {
    const DvkExpansion* user = content.getUserContent();
    return user ? user->getFileSystem() : nullptr;
}

void DvkProject::reloadUserInstruments() {
    // The rescan comes before the event, so observers that read the presets in their callback get
    // the new list.
    content.rescanUserContent();
    userContentChanged.raise();
}

void DvkProject::rescanAllContent() {
    content.rescanAllContent();
    // Raised once after all packs are done, not once per pack.
    userContentChanged.raise();
}

Halvern::Configuration* DvkProject::getConfiguration() const {
    return environment ? environment->getConfiguration() : nullptr;
}

std::string DvkProject::getUpdateServer() const {
    const Halvern::Configuration* configuration = getConfiguration();
    return configuration ? configuration->getString("updateServer", kDefaultUpdateServer)
                         : std::string(kDefaultUpdateServer);
}

const Halvern::PluginDescription* DvkProject::getPluginDescription() const {
    return environment ? environment->getPluginDescription() : nullptr;
}

std::string DvkProject::getDataFolder() const {
    return environment ? environment->getDataFolder() : std::string();
}

Halvern::UiThreadRunner* DvkProject::getMainThreadRunner() const {
    return environment ? environment->getMainThreadRunner() : nullptr;
}

void DvkProject::requestExpansionPreset(const DvkExpansion& expansion, const std::string& presetPath) {
    if (environment)
        environment->requestExpansionPreset(expansion, presetPath);
}

void DvkProject::requestPresetLoad(const std::string& text) {
    if (environment)
        environment->requestPresetLoad(text);
}

bool DvkProject::areModulesAvailable(const picojson::object& required) const {
    // A project without an environment still gets a real answer, from the same check that the
    // environment uses by default.
    return environment ? environment->areModulesAvailable(required) : modulesAvailableToProjects(required);
}

int32_t DvkProject::getMaxPolyphony() const noexcept { return toInt32(settings.maxPolyphony); }
int32_t DvkProject::getMaxLinuxPolyphony() const noexcept { return toInt32(settings.maxLinuxPolyphony); }
int32_t DvkProject::getVoiceManagerPolyphonyScaling() const noexcept {
    return toInt32(settings.voiceManagerPolyphonyScaling);
}

const picojson::value* DvkProject::getOverrideSettings(const std::string& typeId) const {
    const Halvern::PluginDescription* description = getPluginDescription();
    if (!description)
        return nullptr;
    const picojson::value& overrides = description->getValue("overrideSettings");
    if (!overrides.is<picojson::object>())
        return nullptr;
    const picojson::object& members = overrides.get<picojson::object>();
    const auto found = members.find(typeId);
    // The result points into the object looked up above, so it must not be kept beyond the life of
    // the description's data.
    return found == members.end() ? nullptr : &found->second;
}

FileSystem* DvkProject::getMainPackFileSystem() {
    // Gives null before the first load, when the list is still empty, and also when the main pack
    // did not open.
    DvkExpansion* main = content.getExpansion(0);
    return main ? main->getFileSystem() : nullptr;
}

void DvkProject::startBackgroundSampleLoader(int64_t queueSize) {
    if (environment)
        environment->startBackgroundSampleLoader(queueSize);
}

void DvkProject::setVuMetersInterval(int32_t milliseconds) {
    if (environment)
        environment->setVuMetersInterval(milliseconds);
}

} // namespace Dvk
