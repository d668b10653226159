/*
 * Attaching the view builds a scripted panel from the engine's project, and removing the view
 * destroys that panel again. The static builder publishes the panel to the script heap, loads its
 * skin and runs its scripts, in that order, and attached() then adopts the size they produced. On
 * removal one time limit spans the panel's callbacks and the garbage collections, and the script
 * global is cleared last.
 */
#include "engine/gui/frontend/FrontEndEditor.h"

#include <picojson.h>

#include <optional>
#include <utility>

#include "engine/gui/frontend/DvkFrontEndPluginUI.h"
#include "engine/gui/settings/IoPopupButton.h"
#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "engine/script/ScriptHeap.h"
#include "engine/script/ScriptNative.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "framework/core/PluginDescription.h"
#include "framework/core/vst/Vst24.h"

namespace Dvk {

// Members initialise in declaration order and `listener` comes before `engine`, so the listener
// takes the parameter, not the still unset member.
FrontEndEditor::FrontEndEditor(EngineVst* engineOfEditor) : listener(engineOfEditor), engine(engineOfEditor) {
    setScrollbarWidth(0);
}

// Drops the script registry's link to this view. The engine is dereferenced here, so it must
// outlive the editor.
FrontEndEditor::~FrontEndEditor() {
    if (duk_context* ctx = engine != nullptr ? engine->getContext() : nullptr)
        ScriptObjectRegistry::invalidateNativeObject(ctx, this);
}

DvkFrontEndPluginUI* FrontEndEditor::buildFrontEndUI(EngineVst* engine, FrontEndEditor* editor,
                                                     zorv::gui::CControlListener* listener,
                                                     const std::string& entryScript) {
    DvkProject* project = engine != nullptr ? engine->getProject() : nullptr;
    if (project == nullptr)
        return nullptr;
    auto* panel = new DvkFrontEndPluginUI(listener, engine, entryScript);
    const Halvern::PluginDescription* description = engine->getPluginDescription();
    // Publishing comes before initFromJson() below, which runs the scripts that use "window".
    if (description != nullptr && description->hasJavascriptSupport() && engine->getContext() != nullptr)
        publishWindowObject(engine->getContext(), panel);
    // A null file system needs no check here, because loadFromFileSystem() returns early on one.
    if (DvkExpansion* contentFolder = project->getUserContent())
        panel->loadFromFileSystem(contentFolder->getFileSystem(), "ui");
    for (int i = 0; i < project->numExpansions(); ++i)
        if (DvkExpansion* pack = project->getExpansion(i); pack != nullptr && pack->getFileSystem() != nullptr)
            panel->loadFromFileSystem(pack->getFileSystem(), "ui");
    panel->initFromJson("ui", picojson::value());
    if (editor != nullptr)
        editor->addView(panel);
    return panel;
}

void FrontEndEditor::publishWindowObject(duk_context* ctx, DvkFrontEndPluginUI* panel) {
    if (ctx == nullptr)
        return;
    // Duktape may need a second pass to free objects whose finalizers ran in the first.
    duk_gc(ctx, 0);
    duk_gc(ctx, 0);
    if (panel != nullptr)
        pushScriptObject<Halvern::CustomPluginUI>(ctx, panel);
    else
        duk_push_null(ctx);
    duk_put_global_string(ctx, "window");
}

bool FrontEndEditor::attached(zorv::gui::CView* parent) {
    const bool result = ScrollingContainer::attached(parent);
    rootPanel = buildFrontEndUI(engine, this, &listener, kEntryScript);
    // A null engine also ends here, since the builder answers null for it, so canHostDo() below
    // needs no check.
    if (rootPanel == nullptr)
        return result;
    const zorv::gui::CRect area = rootPanel->getViewSize();
    setViewSize(area, true);
    setMouseableArea(area);
    // The container starts at zero whatever the panel's position: a panel at (10, 20, 410, 320)
    // gives (0, 0, 400, 300).
    setContainerSize(zorv::gui::CRect(0, 0, area.getWidth(), area.getHeight()));
    // A stand-alone host that answers the device requests gets the settings button, on top of
    // the scripted interface.
    if (engine->canHostDo(kVstHostCanDoIsDvkHost) != 0) {
        settingsButton = new IoPopupButton(engine);
        addView(settingsButton);
    }
    return result;
}

bool FrontEndEditor::removed(zorv::gui::CView* parent) {
    // One deadline for every script of the closing: the outermost entry sets it, the callbacks'
    // own entries are nested in it. A heap broken by a fatal error runs no script any more.
    duk_context* heap = engine != nullptr ? engine->getContext() : nullptr;
    std::optional<ScopedScriptTimeLimit> limit;
    std::optional<ScriptEntryGuard> closing;
    if (heap != nullptr && !isScriptHeapBroken(heap)) {
        // The limit must exist before the guard enters the heap; destruction runs in reverse, so
        // the guard leaves first.
        limit.emplace(heap, DvkFrontEndPluginUI::kScriptTimeLimitMs);
        closing.emplace(heap);
    }
    if (settingsButton != nullptr)
        removeView(std::exchange(settingsButton, nullptr), true);
    if (rootPanel != nullptr) {
        DvkFrontEndPluginUI* panel = rootPanel;
        // Cleared before the removal, so getRootPanel() answers null while the panel's closing
        // scripts run.
        rootPanel = nullptr;
        removeView(panel, true);
    }
    const bool result = ScrollingContainer::removed(parent);
    if (duk_context* ctx = engine != nullptr ? engine->getContext() : nullptr) {
        duk_gc(ctx, 0);
        duk_gc(ctx, 0);
        duk_push_null(ctx);
        duk_put_global_string(ctx, "window");
    }
    // Tested while the guard is still alive, so the deadline asked about is this closing's.
    if (closing.has_value() && isScriptTimeUp(heap))
        showScriptError(DvkFrontEndPluginUI::kClosingCutShort);
    return result;
}

} // namespace Dvk
