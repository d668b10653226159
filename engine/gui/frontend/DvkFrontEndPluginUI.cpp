#include "engine/gui/frontend/DvkFrontEndPluginUI.h"

#include <picojson.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/PluginEvents.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/script/DukException.h"
#include "engine/script/EngineVst.h"
#include "engine/script/ScriptHeap.h"
#include "framework/core/PluginDescription.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/PropertiesLoader.h"

namespace Dvk {

using zorv::gui::CRect;
using zorv::gui::CView;

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string stemOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = last.rfind('.');
    return dot == std::string::npos ? last : last.substr(0, dot);
}

// A bitmap name that stays inside the folder it is read from: relative, no "." or ".." part,
// no backslash (a separator on other systems).
bool isConfinedName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos)
        return false;
    std::istringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');)
        if (part == ".." || part == ".")
            return false;
    return true;
}

// Reads a skin file of a pack within `maxBytes` and the skin's budget (the sheet's reader
// refuses it with the alert of a damaged skin otherwise). The size is asked of the pack before
// anything is read.
bool readSkinFile(FileSystem& fileSystem, const std::string& path, uint64_t maxBytes, Halvern::SkinReader& reader,
                  std::string& bytes) {
    bytes.clear();
    std::unique_ptr<FileSystem::Handle> handle = fileSystem.openHandle(path, kOpenBinary | kOpenReadToo | kOpenWholeFile);
    if (!handle || !handle->seek(0, 2))
        return false;
    const int64_t size = handle->tell();
    if (size <= 0 || !reader.admitBytes(path, static_cast<uint64_t>(size), maxBytes) || !handle->seek(0, 0))
        return false;
    bytes.resize(static_cast<size_t>(size));
    bytes.resize(handle->read(bytes.data(), 1, bytes.size()));
    return true;
}

bool hasScriptSupport(const EngineVst* engine) {
    const Halvern::PluginDescription* description = engine != nullptr ? engine->getPluginDescription() : nullptr;
    return description != nullptr && description->hasJavascriptSupport();
}

} // namespace

DvkFrontEndPluginUI::DvkFrontEndPluginUI(zorv::gui::CControlListener* listener, EngineVst* engineOfPanel,
                                         const std::string& entryScript)
    : CustomPluginUI(listener, engineOfPanel, engineOfPanel != nullptr ? engineOfPanel->getMainTimer() : nullptr),
      engine(engineOfPanel), initScript(entryScript) {
    if (engine == nullptr)
        return;
    setScriptContext(engine->getContext());
    if (PluginEvents* events = engine->getPluginEvents()) {
        parameterSubscription =
            events->parameterChanged.subscribe([this](int32_t index, float value) { parameterChanged(index, value); });
        presetSubscription = events->presetLoaded.subscribe([this] { onPresetChanged(); });
    }
}

DvkFrontEndPluginUI::~DvkFrontEndPluginUI() {
    presetSubscription.reset();
    parameterSubscription.reset();
}

void DvkFrontEndPluginUI::collectGarbage() {
    if (duk_context* ctx = engine != nullptr ? engine->getContext() : nullptr) {
        duk_gc(ctx, 0);
        duk_gc(ctx, 0);
    }
}

void DvkFrontEndPluginUI::onPresetChanged() {
    if (engine == nullptr)
        return;
    collectGarbage();
    // Only a panel whose scripts ran tells them: without script support "window" was never set,
    // and the notice would fail with a ReferenceError, a "Script Error" alert at every preset.
    if (scriptsRan)
        engine->evaluate(kPresetChangedNotice);
    refreshControls();
}

// ---- skin ----------------------------------------------------------------------------------------

void DvkFrontEndPluginUI::loadFromFileSystem(FileSystem* fileSystem, const std::string& folder) {
    owner = this;
    if (fileSystem == nullptr)
        return;
    Halvern::GuiProperties* sheet = Halvern::GuiProperties::instance();
    Halvern::SkinReader& reader = sheet->getSkinReader();
    std::vector<std::string> names;
    fileSystem->enumerateFiles([&names](const std::string& name) { names.push_back(name); }, folder + "/", 0);
    for (const std::string& name : names) {
        // Only ".properties" files are style sheets: the bitmaps, fonts and anything else a "ui"
        // folder holds are not parsed into the style sheet (their bytes would add stray entries).
        if (!endsWith(name, ".properties") || !acceptStyleSheet(stemOf(name)))
            continue;
        std::string text;
        if (!readSkinFile(*fileSystem, folder + "/" + name, Halvern::kMaxSkinStyleSheetBytes, reader, text))
            continue;
        Halvern::PropertiesLoader loader;
        loader.loadString(text);
        for (auto& [key, value] : loader.properties) {
            if (!endsWith(value, ".png"))
                continue;
            if (!isConfinedName(value)) {
                reader.refuse(value, "lies outside the pack");
                value = "none";  // nothing outside the pack, neither here nor later from disk
                continue;
            }
            std::string bytes;
            const std::string path = folder + "/" + Halvern::GuiProperties::getScalingFolder() + value;
            if (readSkinFile(*fileSystem, path, Halvern::kMaxSkinFileBytes, reader, bytes))
                sheet->loadBitmapFromMemory(value, bytes.data(), bytes.size());
        }
        sheet->addProperties(loader);
    }
    const std::string fonts = folder + "/fonts/";
    std::vector<std::string> fontNames;
    fileSystem->enumerateFiles([&fontNames](const std::string& name) { fontNames.push_back(name); }, fonts, 0);
    for (const std::string& name : fontNames) {
        if (!endsWith(name, ".ttf"))
            continue;
        std::string bytes;
        if (readSkinFile(*fileSystem, fonts + name, Halvern::kMaxSkinFileBytes, reader, bytes) && !bytes.empty())
            sheet->registerFontData(stemOf(name), bytes.data(), bytes.size());
    }
}

bool DvkFrontEndPluginUI::acceptStyleSheet(const std::string& stem) const { return stem != "pc"; }

// ---- scripts and size ----------------------------------------------------------------------------

void DvkFrontEndPluginUI::initFromJson(const std::string& basePath, const picojson::value& json) {
    // The grid places what the panel scripts add; it stops before the entry script runs
    // (runScripts), so the items main() makes keep the positions it gives them.
    if (hasScriptSupport(engine) && engine->getContext() != nullptr)
        runScripts();
    getGrid().setEnabled(false);
    fitToChildren();
    CustomPluginUI::initFromJson(basePath, json);
}

void DvkFrontEndPluginUI::runScripts() {
    duk_context* ctx = engine->getContext();
    DvkProject* project = engine->getProject();
    scriptsRan = true;
    try {
        // One deadline for the panel scripts and the entry script together (the outermost entry
        // sets it; theirs are nested in it).
        const ScopedScriptTimeLimit limit(ctx, kScriptTimeLimitMs);
        const ScriptEntryGuard opening(ctx);
        bool complete = true;
        for (int i = 0; project != nullptr && complete && i < project->numExpansions(); ++i)
            if (DvkExpansion* pack = project->getExpansion(i); pack != nullptr && pack->getFileSystem() != nullptr)
                complete = engine->runAllScriptsInFolder(*pack->getFileSystem(), "ui/scripts/", -1);
        getGrid().setEnabled(false);
        // Once the time is up every script would fail at once: the rest are left out, once said.
        if (complete && !isScriptTimeUp(ctx))
            engine->evaluate(initScript);
        else
            showScriptError(kScriptsCutShort);
    } catch (const DukException&) {
        // A heap broken by a fatal error: the editor opens with what was built.
    }
}

void DvkFrontEndPluginUI::fitToChildren() {
    bool any = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (int32_t i = 0; i < getNbViews(); ++i) {
        const CView* child = zorv::gui::CViewContainer::getView(i);
        if (child == nullptr || !child->isVisible() || child->getAlphaValue() <= 0.0f)
            continue;
        const CRect& r = child->getViewSize();
        left = any ? std::min(left, r.left) : r.left;
        top = any ? std::min(top, r.top) : r.top;
        right = any ? std::max(right, r.right) : r.right;
        bottom = any ? std::max(bottom, r.bottom) : r.bottom;
        any = true;
    }
    CRect fitted = getViewSize();
    fitted.right = fitted.left + (any ? right + left : 0.0);
    fitted.bottom = fitted.top + (any ? bottom + top : 0.0);
    setViewSize(fitted);
    setMouseableArea(fitted);
}

// ---- parameters ----------------------------------------------------------------------------------

int32_t DvkFrontEndPluginUI::getParameterIndex(const picojson::value& json) {
    if (json.is<picojson::object>()) {
        const auto& members = json.get<picojson::object>();
        const auto found = members.find("parameter");
        if (found != members.end() && found->second.is<std::string>()) {
            DvkProject* project = engine != nullptr ? engine->getProject() : nullptr;
            if (project == nullptr)
                return -1;
            return project->getParametersDefinition().getParameterIndex(found->second.get<std::string>());
        }
    }
    return CustomPluginUI::getParameterIndex(json);
}

float DvkFrontEndPluginUI::getParameterDefault(int32_t index) {
    return engine != nullptr ? engine->getEngineParameterDefault(index) : 0.0f;
}

int32_t DvkFrontEndPluginUI::getNumParameters() const {
    return engine != nullptr ? engine->getNumEngineParameters() : 0;
}

void DvkFrontEndPluginUI::refreshControls() { CustomPluginUI::refreshControls(); }

// ---- life ----------------------------------------------------------------------------------------

bool DvkFrontEndPluginUI::attached(CView* parent) {
    dropTarget = nullptr;
    refreshControls();
    return CustomPluginUI::attached(parent);
}

bool DvkFrontEndPluginUI::removed(CView* parent) {
    if (getScriptContextOfUI() != nullptr)
        callback("whenClosed");
    // "whenClosed()" is defined by the panel scripts: a panel whose scripts never ran (no script
    // support) does not call it, which would only fail with a "Script Error" alert at every
    // closing. Inside the closing's deadline a script started once the time is up would only
    // fail too.
    if (scriptsRan && engine != nullptr && !isScriptTimeUp(engine->getContext())) {
        try {
            engine->evaluate("whenClosed()");
        } catch (const DukException&) {
            // A fatal error, passed on because the closing's entry encloses this one: the heap
            // is broken and runs nothing more, the panel goes all the same.
        }
    }
    collectGarbage();
    dropTarget = nullptr;
    return CustomPluginUI::removed(parent);
}

// ---- drops ---------------------------------------------------------------------------------------

bool DvkFrontEndPluginUI::onDrop(zorv::gui::IDataPackage* drag, const zorv::gui::CPoint& where) {
    const zorv::gui::CPoint inside = where - getContentOrigin();
    dropTarget = dynamic_cast<Halvern::CustomPanelItem*>(getViewAt(inside, true, true));
    return dispatchDrop(drag);
}

void DvkFrontEndPluginUI::callDropTarget(const char* callbackName, const std::string& text) {
    if (dropTarget != nullptr && dropTarget->getScriptContext() != nullptr)
        dropTarget->callback(callbackName, text);
}

void DvkFrontEndPluginUI::dropFolder(const std::string& text) { callDropTarget("whenDropFolder", text); }
void DvkFrontEndPluginUI::dropFile(const std::string& text) { callDropTarget("whenDropFile", text); }
void DvkFrontEndPluginUI::dropWaveFile(const std::string& text) { callDropTarget("whenDropSampleFile", text); }
void DvkFrontEndPluginUI::dropFlacFile(const std::string& text) { callDropTarget("whenDropSampleFile", text); }
void DvkFrontEndPluginUI::dropProjectSample(const std::string& text) { callDropTarget("whenDropProjectSample", text); }
void DvkFrontEndPluginUI::dropProjectMultiSample(const std::string& text) {
    callDropTarget("whenDropProjectMultiSample", text);
}
void DvkFrontEndPluginUI::dropRegion(const std::string& text) { callDropTarget("whenDropRegion", text); }

} // namespace Dvk
