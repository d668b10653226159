#pragma once
// Whether a thread of this process carries a name (its "comm", at most 15 characters), for
// tests that check a component starts, or never starts, a thread of its own.

#include <filesystem>
#include <fstream>
#include <string>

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

} // namespace zorv::test
