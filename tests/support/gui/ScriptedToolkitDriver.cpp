#include "tests/support/gui/ScriptedToolkitDriver.h"

#include "framework/gui/toolkit/CVSTGUITimer.h"

namespace zorv::test {

ScriptedToolkitDriver::ScriptedToolkitDriver() {
    zorv::gui::setToolkitDriver(this);
}

ScriptedToolkitDriver::~ScriptedToolkitDriver() {
    zorv::gui::setToolkitDriver(nullptr);
}

void ScriptedToolkitDriver::startTimer(zorv::gui::CVSTGUITimer* timer, uint32_t intervalMs) {
    timers[timer] = {intervalMs, now + intervalMs};
}

void ScriptedToolkitDriver::stopTimer(zorv::gui::CVSTGUITimer* timer) {
    timers.erase(timer);
}

void ScriptedToolkitDriver::advance(uint64_t milliseconds) {
    const uint64_t target = now + milliseconds;
    for (;;) {
        auto next = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->second.due <= target && (next == timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == timers.end())
            break;
        now = next->second.due;
        next->second.due += next->second.interval;
        next->first->fire();  // may start or stop timers (this one included)
    }
    now = target;
}

} // namespace zorv::test
