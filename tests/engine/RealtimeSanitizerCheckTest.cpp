// The RealtimeSanitizer build checks what it claims: a real-time entry point that allocates or
// locks ends the program with a report, and the one allowed pause (the processing mutex) lets a
// lock through. Other builds have no run-time check and skip these.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "framework/core/Realtime.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

#if defined(ZORV_REALTIME_SANITIZER)

int allocatingEntryPoint(int size) noexcept ZORV_NONBLOCKING {
    auto* volatile block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    const int first = block != nullptr ? 1 : 0;
    std::free(block);
    return first;
}

std::mutex lockForTheCheck;

int lockingEntryPoint() noexcept ZORV_NONBLOCKING {
    std::lock_guard<std::mutex> lock(lockForTheCheck);
    return 1;
}

int pausedLockEntryPoint() noexcept ZORV_NONBLOCKING {
    Halvern::RealtimeCheckPause allowed;
    std::lock_guard<std::mutex> lock(lockForTheCheck);
    return 1;
}

TEST(RealtimeSanitizerCheck, AnAllocationOrALockInARealtimeEntryPointIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(allocatingEntryPoint(64), "real-time unsafe function `malloc`");
    EXPECT_DEATH(lockingEntryPoint(), "real-time unsafe function `pthread_mutex_lock`");
}

TEST(RealtimeSanitizerCheck, ThePausedLockPasses) {
    EXPECT_EQ(pausedLockEntryPoint(), 1);
}

#else

TEST(RealtimeSanitizerCheck, AnAllocationOrALockInARealtimeEntryPointIsReported) {
    GTEST_SKIP() << "no RealtimeSanitizer in this build";
}

#endif

} // namespace

} // namespace ZORV_TEST_FILE
