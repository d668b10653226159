#pragma once
// A repeating timer on the toolkit driver's clock (JUCE's message-thread timers, or a test's
// scripted clock): the callback runs every `fireTime` milliseconds while the timer runs, never
// after `stop` or the timer's destruction.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <functional>

#include "framework/gui/toolkit/CBaseObject.h"

namespace zorv::gui {

class CVSTGUITimer : public CBaseObject {
public:
    using Callback = std::function<void(CVSTGUITimer*)>;

    CVSTGUITimer(Callback callback, uint32_t fireTime = 100, bool doStart = false);
    ~CVSTGUITimer() override;

    bool start();
    bool stop();
    bool isRunning() const { return running; }
    // A new interval; a running timer restarts with it.
    void setFireTime(uint32_t milliseconds);
    uint32_t getFireTime() const { return fireTime; }

    // The driver calls this at each tick.
    void fire();

private:
    Callback callback;
    uint32_t fireTime;
    bool running = false;
};

} // namespace zorv::gui
