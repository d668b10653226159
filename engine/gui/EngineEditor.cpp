#include "engine/gui/EngineEditor.h"

#include <algorithm>
#include <cmath>

#include "engine/gui/EditorAlertView.h"
#include "engine/gui/EngineNoticeView.h"
#include "engine/gui/frontend/FrontEndEditor.h"
#include "engine/gui/panels/PanelScriptBindings.h"
#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "framework/core/PluginDescription.h"
#include "framework/gui/EditorScale.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/ToolkitDriver.h"

namespace Dvk {

namespace {

// A scale at which the editor would be wider or taller than the screen gives way to the largest
// offered one that fits (EditorScale.h). True when the scale changed.
bool fitScaleToScreen(const EngineVst* engine) {
    return engine != nullptr && Halvern::fitEditorScaleToScreen(engine->getPluginDescription(),
                                                                zorv::gui::toolkitDriver().getScreenArea(nullptr));
}

// The engine's editor scale reaches the style sheet before the shell reads any style. The
// panel classes are handed to the engine here too: the product makes its editor before the
// host's first open creates the script context, which then knows them. The screen is not asked
// yet (see getRect).
EngineVst* withEditorScale(EngineVst* engine) {
    Halvern::installPanelScriptBindings();
    if (engine != nullptr)
        Halvern::applyEditorScale(*engine);
    return engine;
}

} // namespace

EngineEditor::EngineEditor(EngineVst* engineToEdit) : VstEditor(withEditorScale(engineToEdit)), engine(engineToEdit) {
    EditorAlerts::enlist();
}

EngineEditor::~EngineEditor() {
    EditorAlerts::detach(this);
    EditorAlerts::delist();
}

bool EngineEditor::getRect(ERect** rect) {
    // The scale is first fitted to the screen when the host asks for the editor's size, which it
    // does to show the editor, and not when the product makes the editor with the engine:
    // asking the screen opens the display connection, and a plug-in that only renders, or is
    // only scanned, must open none (a render died with the X server it never used).
    if (!screenAsked && !isOpen()) {
        screenAsked = true;
        if (fitScaleToScreen(engine))
            resetRectFromDescription();
    }
    return VstEditor::getRect(rect);
}

bool EngineEditor::open(void* window) {
    // The screen may have changed since the last open (another screen): the editor opens at the
    // plug-in's scale, or the largest offered one that fits the screen.
    openedAtNewScale = fitScaleToScreen(engine);
    screenAsked = true;
    if (openedAtNewScale)
        resetRectFromDescription();
    if (!VstEditor::open(window))
        return false;
    zorv::gui::CFrame* shown = getFrame();
    if (shown == nullptr)
        return true;
    openPanel(shown);
    addAlertView();
    return true;
}

void EngineEditor::openPanel(zorv::gui::CFrame* shown) {
    // The frame always gets the front-end editor; it builds the scripted front panel when the
    // engine has its content. An engine without (inert, or not yet opened by the host) leaves the
    // front-end editor empty; the notice over it, when there is one, says why the engine makes
    // no sound (an empty window alone would hide the alert that made the engine inert).
    auto* front = new FrontEndEditor(engine);
    shown->addView(front);
    if (engine != nullptr && engine->getProject() != nullptr) {
        // The front end takes its panel's size when it is attached: a panel larger than the
        // described editor grows the editor (the host is asked at the next idle) instead of
        // being cut at the frame's edge. A smaller panel leaves the described size.
        const zorv::gui::CRect area = front->getViewSize();
        if (area.getWidth() > shown->getWidth() || area.getHeight() > shown->getHeight())
            requestSize(static_cast<int32_t>(std::ceil(std::max(area.getWidth(), shown->getWidth()))),
                        static_cast<int32_t>(std::ceil(std::max(area.getHeight(), shown->getHeight()))));
        // A notice of a running engine (its data pack's parameter list is missing or damaged)
        // lies over the bottom of the front panel, so it is seen whatever the panel shows.
        if (!notice.empty()) {
            const double height = std::min(EngineNoticeView::stripHeight(notice), shown->getHeight());
            auto* strip = new EngineNoticeView(
                zorv::gui::CRect(0, shown->getHeight() - height, shown->getWidth(), shown->getHeight()), notice);
            strip->setAutosizeFlags(zorv::gui::kAutosizeLeft | zorv::gui::kAutosizeRight | zorv::gui::kAutosizeBottom);
            shown->addView(strip);
        }
        return;
    }
    if (notice.empty())
        return;
    const zorv::gui::CRect area(0, 0, shown->getWidth(), shown->getHeight());
    shown->addView(new EngineNoticeView(area, notice));
}

void EngineEditor::addAlertView() {
    zorv::gui::CFrame* shown = getFrame();
    alertView = new EditorAlertView(zorv::gui::CRect(0, 0, shown->getWidth(), shown->getHeight()));
    shown->addView(alertView); // the last view: over the panel
    shown->registerKeyboardHook(alertView);
    EditorAlerts::attach(this);
    for (const Halvern::AlertRequest& request : unshownAlerts)
        alertView->show(request);
    unshownAlerts.clear();
    showPendingAlerts();
}

void EngineEditor::removeAlertView() {
    if (alertView != nullptr) {
        // Notes not dismissed yet (and those raised since the last idle) show again when this
        // editor opens next.
        showPendingAlerts();
        unshownAlerts = alertView->takeNotes();
        if (zorv::gui::CFrame* shown = getFrame())
            shown->unregisterKeyboardHook(alertView);
        alertView = nullptr;
    }
    EditorAlerts::detach(this);
}

void EngineEditor::showPendingAlerts() {
    if (alertView == nullptr)
        return;
    for (const Halvern::AlertRequest& request : EditorAlerts::takePending())
        alertView->show(request);
}

int32_t EngineEditor::askOnPanel(const Halvern::AlertRequest& request) {
    zorv::gui::CFrame* shown = getFrame();
    if (alertView == nullptr || shown == nullptr)
        return -1;
    PanelQuestion question(request.title, request.message, EditorAlertView::buttonsOf(request));
    EditorAlertView* view = alertView;
    view->ask(&question);
    // Like a menu, the question takes the rest of the press that raised it (its release goes to
    // the question's loop): the frame must not wait for that release afterwards.
    zorv::gui::countNestedSession();
    zorv::gui::toolkitDriver().runModalDialog(shown, question);
    // The editor may have closed meanwhile (the view went with its frame).
    if (alertView == view)
        view->forget(&question);
    return question.getAnswer();
}

void EngineEditor::close() {
    removeAlertView();
    VstEditor::close();
}

void EngineEditor::readState(const picojson::value& state) {
    if (!openedAtNewScale || !state.is<picojson::object>()) {
        VstEditor::readState(state);
        return;
    }
    openedAtNewScale = false;
    picojson::value unsized = state;
    unsized.get<picojson::object>().erase("editorWidth");
    unsized.get<picojson::object>().erase("editorHeight");
    VstEditor::readState(unsized);
}

void EngineEditor::idle() {
    openedAtNewScale = false;
    VstEditor::idle();
    showPendingAlerts();
}

FrontEndEditor* EngineEditor::getFrontEndEditor() const {
    zorv::gui::CFrame* shown = getFrame();
    if (shown == nullptr)
        return nullptr;
    for (int32_t i = 0; i < shown->getNbViews(); ++i)
        if (auto* view = dynamic_cast<FrontEndEditor*>(shown->getView(i)))
            return view;
    return nullptr;
}

EngineNoticeView* EngineEditor::getNoticeView() const {
    zorv::gui::CFrame* shown = getFrame();
    if (shown == nullptr)
        return nullptr;
    for (int32_t i = 0; i < shown->getNbViews(); ++i)
        if (auto* view = dynamic_cast<EngineNoticeView*>(shown->getView(i)))
            return view;
    return nullptr;
}

} // namespace Dvk
