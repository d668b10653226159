/*
 * Runs a JUCE timer for the object's lifetime and passes each tick to the framework's timers.
 */
#include "shell/MainTimerPump.h"

#include "framework/core/MainTimer.h"

namespace zorv::juce_host {

MainTimerPump::MainTimerPump() {
    startTimer(kIntervalMs);
}

MainTimerPump::~MainTimerPump() {
    stopTimer();
}

void MainTimerPump::timerCallback() {
    Halvern::MainTimer::fireDueTimers();
}

} // namespace zorv::juce_host
