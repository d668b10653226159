#include "tests/support/CommaLocale.h"

#include <clocale>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include "tests/support/TempFolder.h"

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

// Compiles the locale once; the folder lives as long as the process and is removed when it
// exits, so no test program leaves one behind in the temporary directory.
const std::string& compiledLocaleFolder() {
    static bool compiled = false;
    static std::string path;
    if (compiled)
        return path;
    compiled = true;
    static TempFolder folder("zorv-locale");
    const std::string target = folder.path() + "/de_DE.UTF-8";
    std::vector<std::string> args{"localedef", "-i", "de_DE", "-f", "UTF-8", target};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) == 0 &&
        waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) <= 1)
        path = folder.path();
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
