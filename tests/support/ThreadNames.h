#pragma once
// Whether a thread of this process carries a name (its "comm", at most 15 characters), for
// tests that check a component starts, or never starts, a thread of its own.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zorv::test {

inline bool hasThreadNamed(const std::string& name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return true;
    }
    return false;
}

// Whether no thread carries the name once the kernel has let go of the ones that ended. A joined
// thread's task can stay listed for a moment after the join returns (the join wakes when the
// thread clears its id, before the kernel removes its entry), so a thread that was just joined
// is waited for, at most `limit`; one that is still running keeps the answer false.
inline bool noThreadNamedAfterJoin(const std::string& name,
                                   std::chrono::steady_clock::duration limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (hasThreadNamed(name)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace zorv::test
