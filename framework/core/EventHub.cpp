/*
 * Links an instance's events to its timer, runner and thread queues, which are fetched from the
 * instance at each call. postToMainThread uses the queue whenever there is one; it calls directly
 * only without a queue and when already on the main thread.
 */
#include "framework/core/EventHub.h"

#include "framework/core/MainThread.h"

namespace Halvern {

LocalEvents::LocalEvents(IPluginInstance* instance)
    : instance(instance), undoManager(std::make_unique<UndoManager>()) {}

LocalEvents::~LocalEvents() = default;

MainTimer* LocalEvents::getMainTimer() const {
    return instance ? instance->getMainTimer() : nullptr;
}

UiThreadRunner* LocalEvents::getUiThreadRunner() const {
    return instance ? instance->getUiThreadRunner() : nullptr;
}

void LocalEvents::postToMainThread(Function function, void* a, void* b) noexcept {
    if (IPluginInstance::MainQueue* queue = instance ? instance->getToMainThreadQueue() : nullptr) {
        queue->post(function, a, b);
        return;
    }
    if (isMainThread() && function) {
        // An exception leaving this noexcept method would terminate the process, so it is
        // swallowed.
        try {
            function(a, b);
        } catch (...) {
        }
    }
}

void LocalEvents::postToAudioThread(Function function, void* a, void* b) noexcept {
    if (IPluginInstance::AudioQueue* queue = instance ? instance->getToAudioThreadQueue() : nullptr)
        queue->post(function, a, b);
}

} // namespace Halvern
