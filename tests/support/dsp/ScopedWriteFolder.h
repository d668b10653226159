#pragma once
// Names the library's folder for writing while it lives; none again afterwards.
#include "dsp/parts/util/Q6WriteFolder.h"

#include <string>

namespace zorv::test {

class ScopedWriteFolder {
public:
    explicit ScopedWriteFolder(const std::string& folder) { Vantor::Q6Z::Q6WriteFolder::set(folder.c_str()); }
    ~ScopedWriteFolder() { Vantor::Q6Z::Q6WriteFolder::set(nullptr); }
    ScopedWriteFolder(const ScopedWriteFolder&) = delete;
    ScopedWriteFolder& operator=(const ScopedWriteFolder&) = delete;
};

} // namespace zorv::test
