#include "framework/core/ThrottledAction.h"

namespace Halvern {

ThrottledAction::ThrottledAction(MainTimer* mainTimer) : timer(mainTimer) {}

ThrottledAction::~ThrottledAction() {
    pending = false;
    if (timer)
        timer->cancelCall(callId, false);
    callId.cancel();
}

void ThrottledAction::trigger(uint32_t delayMs) {
    pending = false;
    if (!timer)
        return;
    timer->cancelCall(callId, false);
    pending = true;
    ++armCount;
    // Moving the new handle in ends whatever call the old one still held.
    callId = timer->scheduleCall<ThrottledAction>(this, &ThrottledAction::onTimer, delayMs);
}

bool ThrottledAction::triggerIfIdle(uint32_t delayMs) {
    if (pending)
        return false;
    trigger(delayMs);
    return pending;
}

void ThrottledAction::cancel(bool runNow) {
    const bool wasPending = pending;
    pending = false;
    if (timer)
        timer->cancelCall(callId, false);
    callId.cancel();
    if (runNow && wasPending)
        runOnce();
}

bool ThrottledAction::onTimer(void*& /*userData*/) {
    if (!pending)
        return false;
    runOnce();
    return false;
}

void ThrottledAction::runOnce() {
    const uint64_t armedBefore = armCount;
    try {
        run();
    } catch (...) {
        // The work is dropped; the timer never sees the exception.
    }
    // A run that armed the action again keeps its new request pending: cleared, the new call
    // would find the action idle when it fires and the request would be lost.
    if (armCount == armedBefore)
        pending = false;
}

} // namespace Halvern
