#pragma once
// In-memory files for the DSP library's file hook: while a ScopedMemoryQ6Files lives, every
// Q6File::open (and so the path handler, the content readers and the WAV writer) opens the
// files it holds instead of the disk's. Files opened for writing are created or emptied and
// receive what is written at once; those opened for reading read a copy taken at opening.
// A path opens for reading only when a file of that name was added or written.
//
// Threading: the test's thread; one guard at a time (a second one replaces the first until it
// goes).

#include "dsp/parts/util/Q6File.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zorv::test {

class ScopedMemoryQ6Files {
public:
    ScopedMemoryQ6Files();
    ~ScopedMemoryQ6Files();
    ScopedMemoryQ6Files(const ScopedMemoryQ6Files&) = delete;
    ScopedMemoryQ6Files& operator=(const ScopedMemoryQ6Files&) = delete;

    void add(const std::string& path, std::vector<uint8_t> bytes);
    void add(const std::string& path, const std::string& text);
    bool contains(const std::string& path) const;
    // The file's bytes (empty for a file that does not exist).
    std::vector<uint8_t> bytes(const std::string& path) const;
    // Every open call made through the hook, in order ("r:" or "w:" and the path).
    const std::vector<std::string>& opened() const { return openCalls; }

private:
    static Vantor::Q6Z::Q6File* openMemoryFile(const char* path, bool forWriting);

    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> openCalls;
    Vantor::Q6Z::Q6File::OpenFunction previousOpen;
    ScopedMemoryQ6Files* previousActive;
};

} // namespace zorv::test
