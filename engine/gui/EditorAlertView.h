#pragma once
// Dvk::EditorAlertView: the alerts of the engine shown on the open editor. It lies over the
// whole frame, invisible while there is nothing to show; with an alert it dims the panel and
// shows a box with the alert's title, its message (wrapped to the box) and its buttons ("OK" for
// a note). The panel behind it takes no press, release or wheel while an alert is shown.
// It stands in for the system's modal alert, which this platform does not have
// (framework/core/Alerts.h): without it the user would see the engine's alerts nowhere but in
// the log.
//
// Notes queue up and are shown one after the other: a click on a button (or Return, which
// chooses the first, or Escape) dismisses the one shown. A question (an alert with a choice,
// `ask`) goes in front of the notes and stays until answered: Return chooses its first
// button, a click the button under it, Escape dismisses it (no button chosen); the editor
// waits for the answer through the toolkit driver (EngineEditor::askOnPanel).
//
// Threading: main (editor) thread only.

#include <deque>
#include <string>
#include <vector>

#include "framework/core/Alerts.h"
#include "framework/gui/toolkit/CFontDesc.h"
#include "framework/gui/toolkit/CView.h"
#include "framework/gui/toolkit/IKeyboardHook.h"
#include "framework/gui/toolkit/ToolkitDriver.h"

namespace Dvk {

// A question waiting for its answer on the panel.
class PanelQuestion final : public zorv::gui::ModalDialog {
public:
    PanelQuestion(std::string title, std::string message, std::vector<std::string> buttons);

    const std::string& getTitle() const override { return title; }
    const std::string& getMessage() const override { return message; }
    const std::vector<std::string>& getButtons() const override { return buttons; }
    int32_t getAnswer() const override { return answer; }
    bool isShown() const override { return shown; }
    void choose(int32_t index) override;
    // No longer on screen without an answer (dismissed, or the view went with its frame).
    void hide() { shown = false; }

private:
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    int32_t answer = -1;
    bool shown = true;
};

class EditorAlertView : public zorv::gui::CView, public zorv::gui::IKeyboardHook {
public:
    explicit EditorAlertView(const zorv::gui::CRect& size);
    ~EditorAlertView() override;

    // The buttons an alert shows: a note "OK", a message box with Cancel "OK" and "Cancel", an
    // alert with buttons its own.
    static std::vector<std::string> buttonsOf(const Halvern::AlertRequest& request);

    // Queues a note behind the others.
    void show(const Halvern::AlertRequest& request);
    // Shows `question` before any note (not owned; `forget` it before it goes).
    void ask(PanelQuestion* question);
    void forget(PanelQuestion* question);
    // The notes not dismissed yet (taken away), oldest first.
    std::vector<Halvern::AlertRequest> takeNotes();

    bool isShowing() const { return !entries.empty(); }
    // The title and message of the alert shown (empty when none).
    std::string shownTitle() const;
    std::string shownMessage() const;
    // The rectangle of button `index` of the shown alert as last drawn (empty before the first
    // draw): where a click chooses it.
    zorv::gui::CRect buttonRect(size_t index) const;

    // Chooses button `index` of the shown alert (-1 dismisses it).
    void chooseShown(int32_t index);

    void draw(zorv::gui::CDrawContext* context) override;
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where,
                                              const zorv::gui::CButtonState& buttons) override;
    bool onWheel(const zorv::gui::CPoint& where, const zorv::gui::CMouseWheelAxis& axis, const float& distance,
                 const zorv::gui::CButtonState& buttons) override;
    // The frame's keyboard hook (the view's own key handlers stay as the view has them).
    using zorv::gui::CView::onKeyDown;
    using zorv::gui::CView::onKeyUp;
    int32_t onKeyDown(const VstKeyCode& code, zorv::gui::CFrame* frame) override;
    int32_t onKeyUp(const VstKeyCode& code, zorv::gui::CFrame* frame) override;

private:
    struct Entry {
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
        PanelQuestion* question = nullptr; // null for a note
    };
    // The message's lines within `width` pixels, as `context` measures them.
    std::vector<std::string> wrap(zorv::gui::CDrawContext* context, const std::string& text, double width) const;
    void changed();

    std::deque<Entry> entries;
    std::vector<zorv::gui::CRect> buttonRects;
    zorv::gui::SharedPointer<zorv::gui::CFontDesc> titleFont;
    zorv::gui::SharedPointer<zorv::gui::CFontDesc> textFont;
};

} // namespace Dvk
