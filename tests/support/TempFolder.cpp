/*
 * Ties a directory on disk and an environment variable to object lifetimes: constructors make the
 * change, destructors undo it.
 */
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorv::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
    // mkdtemp replaces the six X's in place, so afterwards the pattern holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    root = pattern;
}

TempFolder::~TempFolder() {
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::string TempFolder::file(const std::string& relative) const { return root + "/" + relative; }

std::string TempFolder::write(const std::string& relative, const std::string& contents) const {
    const fs::path p = fs::path(root) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << contents;
    // The stream closes on return, so the caller finds the contents flushed.
    return p.string();
}

std::string TempFolder::read(const std::string& fullPath) {
    std::ifstream in(fullPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ScopedEnv::ScopedEnv(const char* n, const std::string& value) : name(n) {
    const char* o = std::getenv(n);
    // Tells an unset variable from an empty one, which the destructor restores differently.
    hadOld = o != nullptr;
    if (o)
        old = o;
    setenv(n, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (hadOld)
        setenv(name.c_str(), old.c_str(), 1);
    else
        unsetenv(name.c_str());
}

} // namespace zorv::test
