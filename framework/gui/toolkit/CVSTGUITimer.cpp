/*
 * Passes starts, stops and new intervals on to the toolkit driver, with `running` guarding against
 * a second start or stop and against late ticks.
 */
#include "framework/gui/toolkit/CVSTGUITimer.h"

#include "framework/gui/toolkit/ToolkitDriver.h"

namespace zorv::gui {

CVSTGUITimer::CVSTGUITimer(Callback callback, uint32_t fireTime, bool doStart)
    : callback(std::move(callback)), fireTime(fireTime > 0 ? fireTime : 1) {
    if (doStart)
        start();
}

CVSTGUITimer::~CVSTGUITimer() {
    stop();
}

bool CVSTGUITimer::start() {
    if (running)
        return false;
    running = true;
    toolkitDriver().startTimer(this, fireTime);
    return true;
}

bool CVSTGUITimer::stop() {
    if (!running)
        return false;
    running = false;
    toolkitDriver().stopTimer(this);
    return true;
}

void CVSTGUITimer::setFireTime(uint32_t milliseconds) {
    fireTime = milliseconds > 0 ? milliseconds : 1;
    if (running)
        toolkitDriver().startTimer(this, fireTime);
}

void CVSTGUITimer::fire() {
    if (!running || !callback)
        return;
    // The callback may drop the last outside reference to this timer, so one is held until it
    // returns.
    SharedPointer<CVSTGUITimer> hold(this);
    callback(this);
}

} // namespace zorv::gui
