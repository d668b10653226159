#include "framework/core/UiThreadRunner.h"

namespace Halvern {

UiThreadRunner::UiThreadRunner(MainTimer* mainTimer) : mainTimer(mainTimer) {
    start();
}

UiThreadRunner::~UiThreadRunner() {
    drainCall.cancel();
}

void UiThreadRunner::start() {
    if (!mainTimer)
        return;
    drainCall = mainTimer->scheduleCall(
        [this](void*&) {
            queue.drain();
            return true;
        },
        0, "UiThreadRunner");
}

void UiThreadRunner::stop() {
    drainCall.cancel();
}

void UiThreadRunner::runAllNow() {
    stop();
    queue.drain();
    start();
}

} // namespace Halvern
