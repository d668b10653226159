#include "engine/gui/frontend/DvkFrontEndPluginUI.h"

#include <picojson.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "engine/model/PluginEvents.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/script/EngineVst.h"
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
    std::vector<std::string> names;
    fileSystem->enumerateFiles([&names](const std::string& name) { names.push_back(name); }, folder + "/", 0);
    for (const std::string& name : names) {
        if (!endsWith(name, ".properties") || !acceptStyleSheet(stemOf(name)))
            continue;
        Halvern::PropertiesLoader loader;
        std::istringstream text(fileSystem->readTextFile(folder + "/" + name, false));
        loader.loadStream(text);
        for (auto& [key, value] : loader.properties) {
            if (!endsWith(value, ".png"))
                continue;
            if (!isConfinedName(value)) {
                value = "none";  // nothing outside the pack, neither here nor later from disk
                continue;
            }
            std::vector<uint8_t> bytes;
            if (fileSystem->readBinaryFile(folder + "/" + Halvern::GuiProperties::getScalingFolder() + value, bytes))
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
        std::vector<uint8_t> bytes;
        if (fileSystem->readBinaryFile(fonts + name, bytes) && !bytes.empty())
            sheet->registerFontData(stemOf(name), bytes.data(), bytes.size());
    }
}

bool DvkFrontEndPluginUI::acceptStyleSheet(const std::string& stem) const { return stem != "pc"; }

// ---- scripts and size ----------------------------------------------------------------------------

void DvkFrontEndPluginUI::initFromJson(const std::string& basePath, const picojson::value& json) {
    DvkProject* project = engine != nullptr ? engine->getProject() : nullptr;
    const bool scripted = hasScriptSupport(engine) && engine->getContext() != nullptr;
    if (scripted && project != nullptr) {
        for (int i = 0; i < project->numExpansions(); ++i)
            if (DvkExpansion* pack = project->getExpansion(i); pack != nullptr && pack->getFileSystem() != nullptr)
                engine->runAllScriptsInFolder(*pack->getFileSystem(), "ui/scripts/", -1);
    }
    getGrid().setEnabled(false);
    if (scripted) {
        scriptsRan = true;
        engine->evaluate(initScript);
    }
    fitToChildren();
    CustomPluginUI::initFromJson(basePath, json);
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
    if (scriptsRan && engine != nullptr)
        engine->evaluate("whenClosed()");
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
