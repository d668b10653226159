#include "engine/project/FolderFileSystem.h"

#include <filesystem>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "framework/core/FrameworkHelpers.h"
#include "framework/core/RegularFile.h"

namespace Dvk {

namespace stdfs = std::filesystem;

namespace {

bool isRegularFileAt(const std::string& full) {
    struct stat info {};
    return ::stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isSymlinkAt(const std::string& full) {
    struct stat info {};
    return ::lstat(full.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// True when the path is unreadable for owner, group and others (a link's own bits).
bool grantsNoReadAt(const std::string& full) {
    struct stat info {};
    if (::lstat(full.c_str(), &info) != 0)
        return false;
    return (info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0;
}

// An absolute path whose elements are all names: no ".", "..", "//" or trailing "/".
bool isPlainAbsolutePath(const std::string& path) {
    if (path.size() < 2 || path[0] != '/' || path.back() == '/')
        return false;
    for (size_t start = 1; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view element(path.data() + start, end - start);
        if (element.empty() || element == "." || element == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string canonicalOf(const std::string& path) {
    // An existing path in one system call (every confined access resolves its path twice);
    // a missing one, weakly: its existing part resolved, the rest taken as it is written.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    // Missing (the usual case: a name tried before another, a file about to be created): the
    // longest existing leading part is found by dropping trailing elements until it resolves,
    // and the dropped ones are appended as written. For an absolute path with no ".", ".." or
    // empty elements (what `resolve` passes) that is what weakly_canonical gives, at a fraction
    // of its cost; any other path, or another failure, takes weakly_canonical itself.
    if ((errno == ENOENT || errno == ENOTDIR) && isPlainAbsolutePath(path)) {
        for (size_t cut = path.rfind('/'); cut != std::string::npos && cut > 0; cut = path.rfind('/', cut - 1)) {
            if (::realpath(path.substr(0, cut).c_str(), resolved) != nullptr) {
                std::string result = resolved;
                if (result.back() != '/')
                    result += '/';
                result.append(path, cut + 1);
                return result;
            }
            if (errno != ENOENT && errno != ENOTDIR)
                break;
        }
    }
    std::error_code ec;
    stdfs::path p = stdfs::weakly_canonical(stdfs::path(path), ec);
    if (ec)
        return {};
    return p.lexically_normal().string();
}

// `inner` is `outer` or lies below it (both canonical, no trailing "/").
bool isWithin(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty())
        return false;
    if (inner == outer)
        return true;
    const std::string base = outer.back() == '/' ? outer : outer + "/";
    return inner.compare(0, base.size(), base) == 0;
}

} // namespace

PhysicalFileSystem::PhysicalFileSystem(const std::string& rootPath, PathAccess access)
    : root(rootPath), pathAccess(access) {
    if (root.empty() || root[0] != '/') {
        std::error_code ec;
        const stdfs::path absolute = stdfs::absolute(stdfs::path(root.empty() ? "." : root), ec);
        if (!ec)
            root = absolute.lexically_normal().string();
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
}

std::optional<std::string> PhysicalFileSystem::resolve(const std::string& path) const {
    if (pathAccess == PathAccess::TrustedAbsolute) {
        std::string joined = root;
        Halvern::joinPath(joined, path);
        return joined;
    }
    if (!path.empty() && path[0] == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                return std::nullopt; // would climb above the root
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full = root;
    for (const std::string& part : parts) {
        if (full.empty() || full.back() != '/')
            full += '/';
        full += part;
    }
    if (parts.empty())
        return full;
    // Symbolic links on the way must not lead out of the root. The resolved path holds no
    // links, ".", ".." or empty elements, so when the root as written is a leading part of it
    // the root is itself resolved and equal to what resolving it would give: the root is then
    // resolved only when that textual test fails (a root under a link or written with ".."),
    // which halves the system's work per path without changing which paths are refused.
    const std::string canonicalFull = canonicalOf(full);
    if (!isWithin(canonicalFull, root)) {
        const std::string canonicalRoot = canonicalOf(root);
        if (canonicalRoot.empty() || !isWithin(canonicalFull, canonicalRoot))
            return std::nullopt;
    }
    // A resolved path holds no links, except a missing name that is a link to nowhere: writing
    // or making a folder there would create the link's target, wherever it points.
    if (isSymlinkAt(canonicalFull))
        return std::nullopt;
    return full;
}

bool PhysicalFileSystem::rootExists() const {
    struct stat info {};
    return ::stat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::unique_ptr<FileSystem::Handle> PhysicalFileSystem::createHandle() {
    if (!rootExists())
        return nullptr;
    return std::make_unique<PhysicalFileHandle>(*this);
}

bool PhysicalFileSystem::remove(const std::string& path) {
    const auto full = resolve(path);
    if (!full)
        return false;
    std::error_code ec;
    stdfs::remove(stdfs::path(*full), ec);
    return !ec;
}

bool PhysicalFileSystem::rename(const std::string& from, const std::string& to) {
    const auto fullFrom = resolve(from);
    const auto fullTo = resolve(to);
    if (!fullFrom || !fullTo)
        return false;
    std::error_code ec;
    stdfs::rename(stdfs::path(*fullFrom), stdfs::path(*fullTo), ec);
    return !ec;
}

bool PhysicalFileSystem::copyFrom(Handle& source, const std::string& path, uint8_t flags, Handle* target) {
    const auto full = resolve(path);
    if (!full)
        return false;
    const stdfs::path parent = stdfs::path(*full).parent_path();
    if (!parent.empty() && stdfs::path(path).has_parent_path())
        stdfs::create_directories(parent); // throws filesystem_error on failure
    return FileSystem::copyFrom(source, path, flags, target);
}

void PhysicalFileSystem::enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) {
    const auto base = resolve(folder.empty() ? "." : folder);
    if (!base)
        return;
    const bool confined = pathAccess == PathAccess::Confined;
    const std::string canonicalRoot = confined ? canonicalOf(root) : std::string();
    std::vector<std::string> open; // canonical folders being listed, to stop link loops

    std::function<void(const std::string&, const std::string&, int)> visit =
        [&](const std::string& dir, const std::string& prefix, int level) {
            std::error_code ec;
            if (!stdfs::exists(stdfs::path(dir), ec))
                stdfs::create_directory(stdfs::path(dir), ec);
            if (!stdfs::is_directory(stdfs::path(dir), ec))
                return;
            const std::string canonicalDir = canonicalOf(dir);
            if (canonicalDir.empty())
                return;
            if (confined && !isWithin(canonicalDir, canonicalRoot))
                return;
            for (const std::string& seen : open)
                if (seen == canonicalDir)
                    return;
            open.push_back(canonicalDir);

            stdfs::directory_iterator it(stdfs::path(dir), ec);
            const stdfs::directory_iterator end;
            for (; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                const std::string full = dir.back() == '/' ? dir + name : dir + "/" + name;
                const std::string relative = prefix.empty() ? name : prefix + "/" + name;
                if (isRegularFileAt(full)) {
                    if (confined && isSymlinkAt(full) && !isWithin(canonicalOf(full), canonicalRoot))
                        continue;
                    if (!isHidden(full))
                        callback(relative);
                } else if (depth < 0 || level < depth) {
                    visit(full, relative, level + 1);
                }
            }
            open.pop_back();
        };
    visit(*base, "", 0);
}

bool PhysicalFileSystem::isFile(const std::string& path) {
    const auto full = resolve(path);
    return full && isRegularFileAt(*full);
}

bool PhysicalFileSystem::isHidden(const std::string& path) {
    if (path.empty() || path[0] == '.')
        return true;
    if (pathAccess == PathAccess::TrustedAbsolute || path[0] == '/') {
        // Enumeration passes full paths below the root; a trusted file system takes any path.
        if (pathAccess == PathAccess::Confined && !isWithin(canonicalOf(path), canonicalOf(root)))
            return false;
        return grantsNoReadAt(path);
    }
    const auto full = resolve(path);
    return full && grantsNoReadAt(*full);
}

bool PhysicalFileSystem::createFolder(const std::string& path) {
    const auto full = resolve(path);
    if (!full)
        return false;
    std::error_code ec;
    stdfs::create_directories(stdfs::path(*full), ec);
    return true;
}

bool PhysicalFileHandle::open(const std::string& path, int flags) {
    close();
    const auto full = fileSystem->resolve(path);
    if (!full)
        return false;
    // Only regular files (or new ones): opening a FIFO would wait for a writer, and a device
    // such as /dev/urandom never ends.
    stream = Halvern::openRegularStream(*full, fileOpenModeString(flags).c_str());
    return stream != nullptr;
}

void PhysicalFileHandle::close() {
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
}

bool PhysicalFileHandle::seek(int32_t offset, int origin) {
    if (!stream)
        return false;
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    fseeko(stream, offset, whence);
    return true;
}

size_t PhysicalFileHandle::read(void* buffer, size_t itemSize, size_t itemCount) {
    if (!stream || itemSize == 0)
        return 0;
    return std::fread(buffer, itemSize, itemCount, stream);
}

size_t PhysicalFileHandle::write(const void* data, size_t itemSize, size_t itemCount) {
    if (!stream || itemSize == 0)
        return 0;
    return std::fwrite(data, itemSize, itemCount, stream);
}

int64_t PhysicalFileHandle::tell() {
    if (!stream)
        return 0;
    return static_cast<int64_t>(ftello(stream));
}

bool PhysicalFileHandle::isEof() {
    return !stream || std::feof(stream) != 0;
}

} // namespace Dvk
