#include "dsp/parts/util/Q6WriteFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Vantor::Q6Z::Q6WriteFolder {

namespace {

std::mutex& writeFolderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& writeFolderPath() {
    static std::string folder;
    return folder;
}

// True when `path` names a symbolic link.
bool writeFolderIsLink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

void set(const char* folder) {
    const std::lock_guard<std::mutex> lock(writeFolderMutex());
    writeFolderPath() = folder != nullptr ? folder : "";
    while (writeFolderPath().size() > 1 && writeFolderPath().back() == '/')
        writeFolderPath().pop_back();
}

std::string get() {
    const std::lock_guard<std::mutex> lock(writeFolderMutex());
    return writeFolderPath();
}

bool isPlainName(const char* name) noexcept {
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20)
            return false;
    return true;
}

bool pathFor(const char* relative, std::string& full, std::string& why) {
    const std::string asked = relative != nullptr ? relative : "";
    const std::string folder = get();
    if (folder.empty()) {
        why = asked + ": no folder is named for writing; it is not written";
        return false;
    }
    if (asked.empty() || asked[0] == '/' || asked[0] == '\\' || asked.find('\\') != std::string::npos) {
        why = asked + " leaves the folder for writing " + folder + "; it is not written";
        return false;
    }
    // Every part is a plain name: no "..", no "." and no empty part.
    full = folder;
    std::size_t start = 0;
    while (start <= asked.size()) {
        const std::size_t end = std::min(asked.find('/', start), asked.size());
        const std::string part = asked.substr(start, end - start);
        if (!isPlainName(part.c_str())) {
            why = asked + " leaves the folder for writing " + folder + "; it is not written";
            return false;
        }
        full += "/" + part;
        if (writeFolderIsLink(full)) {
            why = asked + " passes through a link in the folder for writing " + folder + "; it is not written";
            return false;
        }
        // The folders on the way are made; the last part is the file. A folder that cannot be
        // made is left to the open, which fails (or which a host's file hook answers).
        if (end < asked.size())
            ::mkdir(full.c_str(), 0755);
        start = end + 1;
    }
    return true;
}

} // namespace Vantor::Q6Z::Q6WriteFolder
