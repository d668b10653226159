/*
 * Builds the shared file operations on the few virtual ones each kind of file system supplies.
 * Reads by path normalise the path, open a handle and end in readAll; writes and copies make a
 * handle on the destination. The listing functions are filters over enumerateFiles. Handles are
 * owned by unique_ptr, so early returns release them.
 */
#include "engine/project/FileSystem.h"

#include <algorithm>
#include <sys/stat.h>

#include "engine/project/FolderFileSystem.h"
#include "engine/project/PackedFile.h"
#include "engine/project/ZipFileSystem.h"
#include "framework/core/JsonStateText.h"

namespace Dvk {

// kOpenReadToo counts only beside kOpenCreate and kOpenWriteToo only without it, so flags 12 (4 +
// 8) give plain "w".
std::string fileOpenModeString(int flags) {
    std::string mode;
    if (flags & kOpenCreate) {
        mode = "w";
        if (flags & kOpenReadToo)
            mode += "+";
    } else {
        mode = "r";
        if (flags & kOpenWriteToo)
            mode += "+";
    }
    if (flags & kOpenBinary)
        mode += "b";
    return mode;
}

std::string pathExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "kits.v2/readme" has no extension, while
    // "kits/a.b.wav" gives ".wav" and a bare ".cfg" gives ".cfg".
    if (dot == std::string::npos || dot < start)
        return {};
    return path.substr(dot);
}

std::unique_ptr<FileSystem> FileSystem::open(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) // follows symbolic links
        return nullptr;
    if (S_ISDIR(info.st_mode))
        return std::make_unique<PhysicalFileSystem>(path);
    if (!S_ISREG(info.st_mode))
        return nullptr;
    // The comparison is case-sensitive, so a file ending in ".ZIP" is opened as a packed file.
    if (pathExtension(path) == ".zip")
        return std::make_unique<ZipFileSystem>(path, false);
    return std::make_unique<VirtualFileSystem>(path);
}

std::unique_ptr<FileSystem::Handle> FileSystem::openHandle(const std::string& path, int flags) {
    auto handle = createHandle();
    if (!handle || !handle->open(path, flags))
        return nullptr;
    return handle;
}

void FileSystem::normalizePath(std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            c = '/';
        // The backslash is converted before this test, so a mixed run such as "a\/b" also
        // collapses to "a/b". The empty check must come first because back() needs a character; a
        // leading slash is kept.
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    path.swap(out);
}

// Finds the size by seeking to the end, then rewinds and reads, so the handle's earlier position
// does not matter and is not restored.
std::string FileSystem::readAll(Handle& handle, bool inflate) {
    handle.seek(0, 2);
    const int64_t size = handle.tell();
    std::string bytes;
    // A folder opened as a file reports a size no string can hold: it reads as nothing.
    if (size <= 0 || static_cast<uint64_t>(size) >= bytes.max_size())
        return {};
    bytes.resize(static_cast<size_t>(size));
    handle.seek(0, 0);
    const size_t got = handle.read(bytes.data(), 1, bytes.size());
    // Cuts the string to what was really read, so a short read leaves no trailing zero bytes.
    bytes.resize(got);
    // 0x78 is the usual first byte of a zlib stream but also the letter "x", so plain text can get
    // here too; when inflating fails it is returned unchanged.
    if (inflate && !bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0x78) {
        std::string inflated;
        // One zlib stream, bounded like state text (a damaged or hostile stream gives the
        // bytes as read).
        if (Halvern::inflateStateText(bytes, inflated))
            return inflated;
    }
    return bytes;
}

std::string FileSystem::readTextFile(const std::string& path, bool inflate) {
    std::string normalized = path;
    normalizePath(normalized);
    auto handle = openHandle(normalized, kOpenBinary | kOpenReadToo | kOpenWholeFile);
    if (!handle)
        return {};
    return readAll(*handle, inflate);
}

std::string FileSystem::readTextFileIn(const std::string& folder, const std::string& name, bool inflate) {
    return readTextFile(folder + "/" + name, inflate);
}

// False means only that the file did not open; an empty file gives true with no bytes. The vector
// is cleared first, so old content never survives a failure. The data is never inflated.
bool FileSystem::readBinaryFile(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::string normalized = path;
    normalizePath(normalized);
    auto handle = openHandle(normalized, kOpenBinary | kOpenReadToo | kOpenWholeFile);
    if (!handle)
        return false;
    const std::string data = readAll(*handle, false);
    bytes.assign(data.begin(), data.end());
    return true;
}

bool FileSystem::readBinaryFileIn(const std::string& folder, const std::string& name, std::vector<uint8_t>& bytes) {
    return readBinaryFile(folder + "/" + name, bytes);
}

std::string FileSystem::readText(const std::string& path) {
    return readTextFile(path, true);
}

bool FileSystem::writeFile(const std::string& path, const std::string& data, bool replace) {
    auto handle = createHandle();
    if (!handle)
        return false;
    const int flags = replace ? (kOpenBinary | kOpenCreate) : (kOpenBinary | kOpenWriteToo);
    if (!handle->open(path, flags))
        return false;
    // With an item size of 1 the result counts bytes, so it compares directly with the data size.
    // Empty data skips the write and succeeds, which with replace still creates or truncates the
    // file.
    const size_t written = data.empty() ? 0 : handle->write(data.data(), 1, data.size());
    return written >= data.size();
}

void FileSystem::writeText(const std::string& path, const std::string& text) {
    auto handle = createHandle();
    if (!handle || !handle->open(path, kOpenBinary | kOpenCreate))
        return;
    if (!text.empty())
        handle->write(text.data(), 1, text.size());
}

// Works in blocks of 1024 bytes, so the content never has to fit in memory at once. A caller's
// target stays the caller's object; a handle made here is destroyed on return.
bool FileSystem::copyFrom(Handle& source, const std::string& path, uint8_t flags, Handle* target) {
    std::unique_ptr<Handle> made;
    if (!target) {
        made = createHandle();
        if (!made)
            return false;
        target = made.get();
    }
    if (!target->open(path, kOpenBinary | kOpenReadToo | kOpenCreate))
        return false;
    // The copy starts at the beginning wherever the source handle stood before.
    source.seek(0, 0);
    char buffer[1024];
    bool ok = true;
    for (;;) {
        const size_t got = source.read(buffer, 1, sizeof buffer);
        // A short write (disk full, I/O error) is a failure, not a silently truncated copy.
        if (got > 0 && target->write(buffer, 1, got) != got)
            ok = false;
        // A block that is not full marks the end: 2500 bytes come as 1024, 1024 and 452. For
        // exactly 2048 bytes a third read returns 0, nothing is written and the loop ends.
        if (got < sizeof buffer || !ok)
            break;
    }
    if (!made)
        target->close();
    return ok;
}

bool FileSystem::copyFile(FileSystem& source, const std::string& sourcePath, const std::string& destinationPath,
                          uint8_t flags) {
    auto handle = source.openHandle(sourcePath, kOpenBinary | kOpenReadToo | kOpenWholeFile);
    if (!handle)
        return false;
    return copyFrom(*handle, destinationPath, flags, nullptr);
}

void FileSystem::copyAllFilesFrom(FileSystem& source, const CopyFilter& filter) {
    std::vector<std::string> paths;
    // The list is complete before the first copy, so no file is opened or created from inside the
    // source's enumeration.
    source.enumerateFiles([&](const std::string& path) { paths.push_back(path); }, "", -1);
    for (const std::string& path : paths) {
        // Reset for each path, so flags set by the filter for one file do not carry over to the
        // next.
        uint8_t flags = 0;
        if (filter && !filter(path, flags))
            continue;
        // Whatever the source does not call a file is made as a folder. A path that fails to open
        // or copy does not stop the rest, and the caller is not told.
        if (!source.isFile(path)) {
            createFolder(path);
            continue;
        }
        auto handle = source.openHandle(path, kOpenBinary | kOpenReadToo);
        if (handle)
            copyFrom(*handle, path, flags, nullptr);
    }
}

// An empty filter counts every path that enumerateFiles reports.
int FileSystem::countFiles(const PathFilter& filter, const std::string& folder, int depth) {
    int count = 0;
    enumerateFiles([&](const std::string& path) {
        if (!filter || filter(path))
            ++count;
    }, folder, depth);
    return count;
}

std::vector<std::string> FileSystem::listFilesOfType(const std::string& extension, const std::string& folder,
                                                     int depth) {
    // Pass the extension without its dot: "wav" becomes ".wav", whereas ".wav" would become
    // "..wav" and match nothing, since pathExtension starts at the last dot.
    const std::string wanted = "." + extension;
    std::vector<std::string> found;
    enumerateFiles([&](const std::string& path) {
        if (pathExtension(path) == wanted)
            found.push_back(path);
    }, folder, depth);
    return found;
}

std::vector<std::string> FileSystem::collectFilesOfType(const std::string& extension, const std::string& folder,
                                                        int depth) {
    std::vector<std::string> found = listFilesOfType(extension, folder, depth);
    // Sorting makes the result independent of the enumeration order, which may differ between
    // disks and archives.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> FileSystem::scriptEnumerate(const std::string& filter) {
    const bool all = filter == "*";
    const std::string wanted = "." + filter;
    std::vector<std::string> found;
    enumerateFiles([&](const std::string& path) {
        // With "*" the extension is not looked at, so paths without one are listed as well.
        if (!all && pathExtension(path) != wanted)
            return;
        std::string p = path;
        std::replace(p.begin(), p.end(), '\\', '/');
        found.push_back(std::move(p));
    }, "", -1);
    return found;
}

} // namespace Dvk

