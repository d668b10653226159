#include "framework/core/ProcessingLock.h"

namespace Halvern {

namespace {

__attribute__((tls_model("initial-exec"))) thread_local int processingLockDepth = 0;

} // namespace

ProcessingLock::ProcessingLock(std::mutex& mutex) : guard(mutex) {
    ++processingLockDepth;
}

ProcessingLock::~ProcessingLock() {
    --processingLockDepth;
}

bool ProcessingLock::isHeldByCurrentThread() noexcept {
    return processingLockDepth > 0;
}

} // namespace Halvern
