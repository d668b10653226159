#pragma once
// A toolkit driver for tests: its clock moves only when the test calls `advance`, which fires
// the running timers that fall due on the way, in time order; the clipboard is a string; the
// cursors asked for are recorded per frame; menus and file dialogs are recorded as shown and
// answered from queues the test fills (an empty queue dismisses or cancels); the screen is the one
// the test sets (none at first). Constructing one installs it, destroying it puts
// the JUCE driver back.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "framework/gui/toolkit/ToolkitDriver.h"

namespace zorv::test {

class ScriptedToolkitDriver final : public zorv::gui::ToolkitDriver {
public:
    ScriptedToolkitDriver();
    ~ScriptedToolkitDriver() override;
    ScriptedToolkitDriver(const ScriptedToolkitDriver&) = delete;
    ScriptedToolkitDriver& operator=(const ScriptedToolkitDriver&) = delete;

    // Moves the clock on by `milliseconds`, firing due timers.
    void advance(uint64_t milliseconds);

    uint64_t getMilliseconds() override { return now; }
    void startTimer(zorv::gui::CVSTGUITimer* timer, uint32_t intervalMs) override;
    void stopTimer(zorv::gui::CVSTGUITimer* timer) override;
    std::string getClipboardText() override { return clipboard; }
    void setClipboardText(const std::string& text) override { clipboard = text; }
    void setCursor(zorv::gui::CFrame* frame, zorv::gui::CCursorType cursor) override { cursors[frame] = cursor; }
    std::vector<int32_t> popupMenu(zorv::gui::COptionMenu& menu, zorv::gui::CFrame* frame,
                                   const zorv::gui::CPoint& where) override;
    std::vector<std::string> runFileSelector(const zorv::gui::CNewFileSelector& selector) override;
    zorv::gui::CRect getScreenArea(zorv::gui::CFrame* /*frame*/) override { return screen; }

    // The screen the test's frames are on (empty: none known).
    zorv::gui::CRect screen;
    // Records the dialog and chooses the next of `dialogAnswers` (an empty queue, or -1,
    // leaves it unanswered: dismissed).
    void runModalDialog(zorv::gui::CFrame* frame, zorv::gui::ModalDialog& dialog) override;

    // Answers of the next menus (index paths; empty: dismiss) and dialogs (paths; empty: cancel).
    std::deque<std::vector<int32_t>> menuAnswers;
    std::deque<std::vector<std::string>> fileAnswers;
    // What was shown: each menu with the entry titles of its first level, the point, and an
    // outline of the whole menu as it stood when shown (see `outline`).
    struct ShownMenu {
        zorv::gui::COptionMenu* menu;
        std::vector<std::string> titles;
        zorv::gui::CPoint where;
        std::string outline;
    };
    // A menu as text: entries separated by " | ", each its title, then "#" and its tag when
    // the tag is not -1, then its flags as "!" disabled, "T" title, "*" checked; a separator is
    // "---"; a sub-menu entry is its title followed by its sub-menu in braces:
    // "Group{a#0 | b#1*} | ---".
    static std::string outline(const zorv::gui::COptionMenu& menu);
    std::vector<ShownMenu> shownMenus;
    struct ShownDialog {
        int32_t style;
        std::string title, initialDirectory, defaultSaveName, defaultExtension;
        std::vector<std::string> extensions;
        bool multiple;
    };
    std::vector<ShownDialog> shownDialogs;
    // The modal questions asked (title, message, buttons) and the answers to give them.
    struct AskedQuestion {
        std::string title, message;
        std::vector<std::string> buttons;
    };
    std::vector<AskedQuestion> askedQuestions;
    std::deque<int32_t> dialogAnswers;

    std::string clipboard;
    std::map<zorv::gui::CFrame*, zorv::gui::CCursorType> cursors;
    size_t runningTimers() const { return timers.size(); }

private:
    struct Schedule {
        uint64_t interval;
        uint64_t due;
    };
    uint64_t now = 0;
    std::map<zorv::gui::CVSTGUITimer*, Schedule> timers;
};

} // namespace zorv::test
