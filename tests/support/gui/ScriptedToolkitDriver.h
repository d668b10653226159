#pragma once
// A toolkit driver for tests: its clock moves only when the test calls `advance`, which fires
// the running timers that fall due on the way, in time order; the clipboard is a string; the
// cursors asked for are recorded per frame. Constructing one installs it, destroying it puts
// the JUCE driver back.
#include <cstdint>
#include <map>
#include <string>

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
