#pragma once
// MainTimerPump: the platform's main-thread periodic timer under the framework's main-thread
// timers. Every 10 ms on JUCE's message thread (which is the engine's main thread) it fires the
// framework's due timers (`Halvern::MainTimer::fireDueTimers`): scheduled calls, script
// timers, throttled refreshes and the engine's parked-state application run from it.
//
// One pump serves the whole process; hold it through `juce::SharedResourcePointer<MainTimerPump>`
// so that it runs while at least one engine lives.
//
// Threading: create and destroy on the message thread (a JUCE timer must not be destroyed
// elsewhere while it runs).

#include <juce_events/juce_events.h>

namespace zorv::juce_host {

class MainTimerPump final : private juce::Timer {
public:
    static constexpr int kIntervalMs = 10;

    MainTimerPump();
    ~MainTimerPump() override;
    MainTimerPump(const MainTimerPump&) = delete;
    MainTimerPump& operator=(const MainTimerPump&) = delete;

private:
    void timerCallback() override;
};

} // namespace zorv::juce_host
