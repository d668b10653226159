#include "framework/core/RegularFile.h"

#include "framework/core/LogLines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace Halvern {

namespace {

// What lies at a path that is not a regular file, in the words of the log line.
const char* regularFileKindText(mode_t mode) noexcept {
    if (S_ISDIR(mode))
        return "is a folder";
    if (S_ISFIFO(mode))
        return "is a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    if (S_ISSOCK(mode))
        return "is a socket";
    return "is not a regular file";
}

int regularFileRefuse(const std::string& path, mode_t mode, std::string* why) {
    const std::string reason = std::string(regularFileKindText(mode)) + ", not a regular file";
    logProblem(path, reason + "; it is not opened");
    if (why != nullptr)
        *why = reason;
    return -1;
}

int regularFileFail(int error, std::string* why) {
    if (why != nullptr)
        *why = std::error_code(error, std::generic_category()).message();
    return -1;
}

void regularFileClose(int fd) noexcept {
    // No retry on EINTR: on Linux the descriptor is gone either way.
    ::close(fd);
}

} // namespace

int openRegularFile(const std::string& path, int flags, std::string* why, unsigned mode) {
    if (path.empty())
        return regularFileFail(ENOENT, why);
    int fd = -1;
    do
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // A named pipe without a reader refuses a writer (ENXIO) and a folder refuses one too
        // (EISDIR): say what is there rather than the system's words for it.
        struct stat info {};
        if ((error == ENXIO || error == EISDIR || error == ENODEV) && ::stat(path.c_str(), &info) == 0 &&
            !S_ISREG(info.st_mode))
            return regularFileRefuse(path, info.st_mode, why);
        return regularFileFail(error, why);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        regularFileClose(fd);
        return regularFileFail(error, why);
    }
    if (!S_ISREG(info.st_mode)) {
        regularFileClose(fd);
        return regularFileRefuse(path, info.st_mode, why);
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        regularFileClose(fd);
        return regularFileFail(error, why);
    }
    return fd;
}

std::FILE* openRegularStream(const std::string& path, const char* mode, std::string* why) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
        regularFileFail(EINVAL, why);
        return nullptr;
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    default: flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    }
    const int fd = openRegularFile(path, flags, why);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) {
        const int error = errno;
        regularFileClose(fd);
        regularFileFail(error, why);
    }
    return stream;
}

bool readRegularFile(const std::string& path, std::string& bytes, uint64_t maxBytes, std::string* why) {
    bytes.clear();
    const int fd = openRegularFile(path, O_RDONLY, why);
    if (fd < 0)
        return false;
    // Sized from the file where it tells its size (files under /proc say 0 and are read to
    // their end all the same); never more than the limit, nor a huge guess at once.
    constexpr uint64_t kFirstReserve = uint64_t{64} << 20;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(std::min({static_cast<uint64_t>(info.st_size), maxBytes, kFirstReserve})));
    char chunk[16384];
    bool good = true;
    while (bytes.size() < maxBytes) {
        const auto wanted = static_cast<std::size_t>(std::min<uint64_t>(sizeof chunk, maxBytes - bytes.size()));
        const ssize_t got = ::read(fd, chunk, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            good = false;
            regularFileFail(errno, why);
            break;
        }
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    regularFileClose(fd);
    if (!good)
        bytes.clear();
    return good;
}

} // namespace Halvern
