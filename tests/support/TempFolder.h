#pragma once
// A temporary folder that is removed with everything in it when the object goes.
#include <string>

namespace zorv::test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "zorv-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return root; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    // Writes a file (creating parent folders) and returns its full path.
    std::string write(const std::string& relative, const std::string& contents) const;
    // Reads a whole file; empty when it cannot be read.
    static std::string read(const std::string& fullPath);

private:
    std::string root;
};

// Sets an environment variable for its lifetime and restores the previous value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::string old;
    bool hadOld;
};

} // namespace zorv::test
