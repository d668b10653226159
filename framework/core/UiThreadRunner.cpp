/*
 * Ties the runner's queue to a main-timer call that drains it, and prints the notice of the first
 * dropped post.
 */
#include "framework/core/UiThreadRunner.h"

#include <cstdio>

namespace Halvern {

void reportDroppedPostOnce() noexcept {
    static std::atomic<bool> reported{false};
    // exchange shows false to one thread only, so simultaneous drops print one line.
    if (!reported.exchange(true))
        std::fprintf(stderr, "[main-thread runner] the ring is full and the poster holds a processing "
                             "lock: work dropped (further drops are only counted)\n");
}

UiThreadRunner::UiThreadRunner(MainTimer* mainTimer) : mainTimer(mainTimer) {
    start();
}

UiThreadRunner::~UiThreadRunner() {
    // queue is destroyed before drainCall (reverse member order), so the call using it must end
    // first.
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
