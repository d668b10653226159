/*
 * Keeps one process-wide thread id in an atomic that each setter overwrites; the initial default
 * id equals no running thread, so isMainThread starts out false.
 */
#include "framework/core/MainThread.h"

#include <atomic>

namespace Halvern {

namespace {
std::atomic<std::thread::id> mainThreadId{std::thread::id()};
}

void setMainThreadId(std::thread::id id) noexcept {
    mainThreadId.store(id);
}

void setCurrentThreadAsMainThread() noexcept {
    mainThreadId.store(std::this_thread::get_id());
}

std::thread::id getMainThreadId() noexcept {
    return mainThreadId.load();
}

bool isMainThread() noexcept {
    return mainThreadId.load() == std::this_thread::get_id();
}

} // namespace Halvern
