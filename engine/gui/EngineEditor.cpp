#include "engine/gui/EngineEditor.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/gui/EditorAlertView.h"
#include "engine/gui/EngineNoticeView.h"
#include "engine/gui/frontend/FrontEndEditor.h"
#include "engine/gui/panels/PanelScriptBindings.h"
#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Configuration.h"
#include "framework/core/PluginDescription.h"
#include "framework/core/VstInstancesTracker.h"
#include "framework/gui/EditorScale.h"
#include "framework/gui/GuiProperties.h"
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

std::string EngineEditor::titleText() const {
    std::string name;
    if (engine != nullptr && engine->getPluginDescription() != nullptr)
        name = engine->getPluginDescription()->getName();
    const std::string version = engine != nullptr ? engine->getVersionText() : std::string();
    if (name.empty() || version.empty())
        return name + version;
    return name + " " + version;
}

bool EngineEditor::open(void* window) {
    // The scale kept in "config.json" may have changed since (by hand while the host runs), and
    // the screen too (another screen, a scale chosen on the panel): the editor opens at the kept
    // scale, or the largest that fits the screen.
    const bool kept = takeKeptScale();
    openedAtNewScale = fitScaleToScreen(engine) || kept;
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
    // front-end editor empty, and the plain view over it says why the engine makes no sound (an
    // empty window alone would hide the alert that made the engine inert).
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
        fittedFrame = zorv::gui::CRect();
        fitPanelToFrame();
        // A notice of a running engine (its data pack's parameter list is missing or damaged)
        // lies over the bottom of the front panel, so it is seen whatever the panel shows.
        if (!notice.empty()) {
            const double height = std::min(EngineNoticeView::stripHeight(notice), shown->getHeight());
            auto* strip = new EngineNoticeView(
                zorv::gui::CRect(0, shown->getHeight() - height, shown->getWidth(), shown->getHeight()), "", notice);
            strip->setAutosizeFlags(zorv::gui::kAutosizeLeft | zorv::gui::kAutosizeRight | zorv::gui::kAutosizeBottom);
            shown->addView(strip);
        }
        return;
    }
    const zorv::gui::CRect area(0, 0, shown->getWidth(), shown->getHeight());
    shown->addView(new EngineNoticeView(area, titleText(), notice));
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
    if (nextScale) {
        Halvern::GuiProperties::setScaling(nextScale->second, nextScale->first);
        nextScale.reset();
        resetRectFromDescription();
    }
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
    if (nextScale && isOpen() && getFrame() != nullptr) {
        // Here, not from inside the chooser's own event (the frame that holds the chooser goes
        // with the close). The host's idle never comes from inside the frame's event handling:
        // the one modal loop the panel runs (a menu) has returned before the choice is made.
        void* window = systemWindow;
        close();  // takes the chosen scale
        if (open(window) && getFrame() != nullptr)
            requestSize(static_cast<int32_t>(getFrame()->getWidth()), static_cast<int32_t>(getFrame()->getHeight()));
        return;
    }
    fitPanelToFrame();
    showPendingAlerts();
}

bool EngineEditor::takeKeptScale() {
    Halvern::Configuration* config = engine != nullptr ? engine->getConfiguration() : nullptr;
    if (config == nullptr || nextScale)
        return false;
    {
        // Plug-in objects made on other threads read and write the configuration under this lock.
        const auto lock = Halvern::VstInstancesTracker::lockInstances();
        config->reload(config->getPath());
    }
    const std::string text = config->getString("scaling", "");
    float scale = 0.0f;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), scale);
    // "0.0" (or no number) asks for the automatic choice, which the plug-in makes when it starts;
    // a scale beyond any offered one is not a scale.
    if (parsed.ec != std::errc() || !(scale > 0.0f) || scale > 8.0f)
        return false;
    const std::string folder = config->getString("scalingFolder", "");
    if (scale == Halvern::GuiProperties::getScale() && folder == Halvern::GuiProperties::getScalingFolder())
        return false;
    Halvern::GuiProperties::setScaling(folder, scale);
    return true;
}

void EngineEditor::chooseScale(float scale, std::string folder) {
    nextScale = std::make_pair(scale, std::move(folder));
}

void EngineEditor::fitPanelToFrame() {
    zorv::gui::CFrame* shown = getFrame();
    FrontEndEditor* front = getFrontEndEditor();
    if (shown == nullptr || front == nullptr)
        return;
    const zorv::gui::CRect frameSize(0, 0, shown->getWidth(), shown->getHeight());
    if (frameSize == fittedFrame)
        return;
    fittedFrame = frameSize;
    if (auto* sheet = Halvern::GuiProperties::instance())
        shown->setBackgroundColor(sheet->getColor("editorFrame.backgroundColor", zorv::gui::kBlackCColor));
    // Whole pixels, so the panel's edges stay sharp; a frame smaller than the panel shows its
    // top left corner, as before. An empty panel (no script made one) stays where it is.
    const zorv::gui::CRect panel = front->getViewSize();
    if (panel.getWidth() <= 0 || panel.getHeight() <= 0)
        return;
    const double left = std::max(0.0, std::floor((frameSize.getWidth() - panel.getWidth()) / 2));
    const double top = std::max(0.0, std::floor((frameSize.getHeight() - panel.getHeight()) / 2));
    const zorv::gui::CRect placed(left, top, left + panel.getWidth(), top + panel.getHeight());
    if (placed != panel) {
        front->setViewSize(placed, true);
        front->setMouseableArea(placed);
    }
    shown->invalid();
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
