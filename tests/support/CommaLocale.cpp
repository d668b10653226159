#include "tests/support/CommaLocale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include "tests/support/ExecutablePath.h"

extern char** environ;

namespace zorv::test {
namespace {

bool trySet(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

bool tryInstalled() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"})
        if (trySet(name))
            return true;
    return false;
}

// Runs localedef into `target`; true when it wrote a usable locale (exit status 0, or 1 for
// warnings only).
bool compileInto(const std::string& target) {
    std::vector<std::string> args{"localedef", "-i", "de_DE", "-f", "UTF-8", target};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) == 0 &&
           waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

// The compiled locale's folder, beside the test programs ("test-locale" in their build folder),
// compiled by the first test process that needs it and kept for the others: localedef takes about
// three seconds, and each ctest entry is a process of its own. A process compiles into a private
// folder and renames it into place, so one running at the same time sees either no folder or a
// whole one; the loser of that race removes its copy and takes the winner's. Empty when the
// locale cannot be compiled.
const std::string& compiledLocaleFolder() {
    static bool looked = false;
    static std::string path;
    if (looked)
        return path;
    looked = true;
    namespace fs = std::filesystem;
    const std::string shared = besideExecutable("test-locale");
    std::error_code error;
    if (fs::exists(shared + "/de_DE.UTF-8", error)) {
        path = shared;
        return path;
    }
    std::string pattern = shared + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return path;
    if (compileInto(pattern + "/de_DE.UTF-8") && std::rename(pattern.c_str(), shared.c_str()) == 0) {
        path = shared;
        return path;
    }
    fs::remove_all(pattern, error);
    if (fs::exists(shared + "/de_DE.UTF-8", error))
        path = shared;
    return path;
}

} // namespace

ScopedCommaLocale::ScopedCommaLocale() {
    if (const char* current = std::setlocale(LC_ALL, nullptr))
        previous = current;
    if (tryInstalled()) {
        isActive = true;
        return;
    }
    const std::string& folder = compiledLocaleFolder();
    if (folder.empty())
        return;
    setenv("LOCPATH", folder.c_str(), 1);
    isActive = trySet("de_DE.UTF-8");
}

ScopedCommaLocale::~ScopedCommaLocale() { std::setlocale(LC_ALL, previous.empty() ? "C" : previous.c_str()); }

} // namespace zorv::test
