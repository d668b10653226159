/*
 * Finds out whether an output file could be created at a path by looking at the path and its
 * folder, then making and removing a scratch file there. The first obstacle is thrown as an error
 * that names the option and the path.
 */
#include "tools/testhost/OutputPaths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace zorv::testhost {

namespace {

std::runtime_error refused(const std::string& option, const std::string& path, const std::string& why) {
    return std::runtime_error(option + " " + path + ": " + why);
}

} // namespace

void checkOutputPath(const std::string& option, const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty())
        throw std::runtime_error(option + " names no file");
    // Made absolute because a bare name such as out.wav has an empty parent path, which could not
    // be checked as a folder.
    const fs::path file = fs::absolute(fs::path(path));
    std::error_code error;
    if (fs::is_directory(file, error))
        throw refused(option, path, "it is a folder");
    const fs::path folder = file.parent_path();
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status))
        throw refused(option, path, "the folder " + folder.string() + " does not exist");
    if (!fs::is_directory(status))
        throw refused(option, path, folder.string() + " is not a folder");
    // The file is written beside its place and then moved there: a file must be possible in the
    // folder (whether one is there already does not matter).
    std::string probe = (folder / ".zorv-testhost-XXXXXX").string();
    // mkstemp replaces the six X characters in place, so it needs a writable, null-terminated
    // copy; unlink then uses the name it filled in.
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw refused(option, path, "no file can be written in " + folder.string() + " (" + std::strerror(errno) + ")");
    ::close(fd);
    ::unlink(name.data());
}

} // namespace zorv::testhost
