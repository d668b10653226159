/*
 * Builds per-user data paths as plain strings from the environment, falling back to the account's
 * home folder and then to /tmp; no folder is created or checked for existence.
 */
#include "framework/core/Platform.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace Halvern {

std::string applicationSupportFolder() {
    // The XDG rules ignore relative values of XDG_DATA_HOME.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        std::string base(xdg);
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        return base;
    }
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        // getpwuid returns storage that a later call may overwrite, so the path is copied at once.
        home = pw->pw_dir;
    } else {
        home = "/tmp";
    }
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + "/.local/share";
}

std::string productDataFolder(const std::string& vendor, const std::string& product) {
    return applicationSupportFolder() + "/" + vendor + "/" + product;
}

} // namespace Halvern
