/*
 * Reads entries of a zip archive into memory, or builds a new archive, depending on the mode fixed
 * at construction. When reading, a handle's open goes through extract, which finds the entry with
 * locate and inflates it; seek and read then work on the handle's own copy. When writing, copyFrom
 * and createFolder queue entries that reach the disk when the destructor closes the archive. A
 * failed open leaves archive null, which is tested before libzip is called on it.
 */
#include "engine/project/ZipFileSystem.h"

#include "framework/core/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <zip.h>

namespace Dvk {

namespace {
constexpr zip_flags_t kLookupFlags = ZIP_FL_NOCASE | ZIP_FL_ENC_RAW;
} // namespace

ZipFileSystem::ZipFileSystem(const std::string& path, bool writingMode) : archivePath(path), writing(writingMode) {
    int error = 0;
    if (writing) {
        archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        return;
    }
    // Read from a descriptor on a regular file: the archive's own open would wait on a named
    // pipe. The archive owns the descriptor once it is open.
    const int fd = Halvern::openRegularFile(path, O_RDONLY);
    if (fd < 0)
        return;
    archive = zip_fdopen(fd, 0, &error);
    if (archive == nullptr)
        ::close(fd);
}

ZipFileSystem::~ZipFileSystem() {
    if (!archive)
        return;
    if (writing) {
        // Closing is what writes the queued entries. When it fails the archive stays allocated, so
        // it has to be discarded to free it.
        if (zip_close(archive) != 0)
            zip_discard(archive);
    } else {
        zip_discard(archive);
    }
}

std::unique_ptr<FileSystem::Handle> ZipFileSystem::createHandle() {
    if (writing)
        return nullptr;
    return std::make_unique<ZipHandle>(*this);
}

int64_t ZipFileSystem::locate(const std::string& path) const {
    // An embedded NUL would cut the name at c_str(), so "a\0b" would find the entry "a".
    if (!archive || writing || path.empty() || path.find('\0') != std::string::npos)
        return -1;
    const zip_int64_t index = zip_name_locate(archive, path.c_str(), kLookupFlags);
    if (index < 0)
        return -1;
    // A directory entry ("skin/") is not a file.
    const char* stored = zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
    if (!stored || !*stored || stored[std::strlen(stored) - 1] == '/')
        return -1;
    return index;
}

bool ZipFileSystem::isFile(const std::string& path) {
    return locate(path) >= 0;
}

bool ZipFileSystem::extract(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    const int64_t index = locate(path);
    if (index < 0)
        return false;
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &info) != 0)
        return false;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        return false;
    // The buffer grows with what really inflates: a size field in a damaged archive cannot
    // make this allocate more than the entry's data (the first reservation trusts it up to
    // 1 MiB only).
    bool ok = true;
    // Growing the buffer can throw; catching it here lets zip_fclose below still run and turns the
    // failure into a false result.
    try {
        if (info.valid & ZIP_STAT_SIZE)
            out.reserve(static_cast<size_t>(std::min<zip_uint64_t>(info.size, 1u << 20)));
        uint8_t chunk[16384];
        for (;;) {
            const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            out.insert(out.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    zip_fclose(file);
    // A clean end of data is not enough: an entry that states 1000 bytes but yields 600 counts as
    // damaged and leaves out empty.
    if (ok && (info.valid & ZIP_STAT_SIZE) && info.size != out.size())
        ok = false;
    if (!ok)
        out.clear();
    return ok;
}

bool ZipFileSystem::copyFrom(Handle& source, const std::string& path, uint8_t, Handle*) {
    const std::string bytes = FileSystem::readAll(source, true);
    if (bytes.empty() || !writing || !archive)
        return false;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        createFolder(path.substr(0, slash));
    // libzip reads the buffer only when the archive is closed, long after bytes is gone, and
    // releases it with free, hence a malloc copy.
    void* copy = std::malloc(bytes.size());
    if (!copy)
        return false;
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* src = zip_source_buffer(archive, copy, bytes.size(), 1); // frees `copy`
    if (!src) {
        std::free(copy);
        return false;
    }
    // On success the archive owns src. On failure it is still ours, and freeing it frees the copy
    // too.
    if (zip_file_add(archive, path.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(src);
        return false;
    }
    return true;
}

bool ZipFileSystem::createFolder(const std::string& path) {
    if (!writing || !archive)
        return true;
    std::string soFar;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Skips empty elements, so "a//b" adds "a/" and "a/b/".
        if (end > start) {
            soFar += path.substr(start, end - start) + "/";
            zip_dir_add(archive, soFar.c_str(), ZIP_FL_ENC_UTF_8); // fails harmlessly when present
        }
        start = end + 1;
    }
    return true;
}

void ZipFileSystem::enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) {
    if (writing || !archive)
        return;
    // The closing slash keeps the folder "skin" from matching "skins/a.png".
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!raw)
            continue;
        const std::string name(raw);
        if (name.empty() || name.back() == '/')
            continue; // directory entry
        if (!prefix.empty() && name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string relative = name.substr(prefix.size());
        if (relative.empty())
            continue;
        // Depth counts the folders below the start: in "skin", the entry "skin/img/a.png" has one
        // separator left, so depth 0 skips it and depth 1 reports it. A negative depth sets no
        // limit.
        const auto separators = std::count(relative.begin(), relative.end(), '/');
        if (depth < 0 || separators <= depth)
            callback(relative);
    }
}

bool ZipHandle::open(const std::string& path, int) {
    // Dropping the old data first means a failed open leaves an empty handle at position 0.
    close();
    if (!fileSystem->extract(path, data))
        return false;
    position = 0;
    return true;
}

void ZipHandle::close() {
    // Swapping with a temporary releases the memory, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(data);
    position = 0;
}

bool ZipHandle::seek(int32_t offset, int origin) {
    const int64_t size = static_cast<int64_t>(data.size());
    // With origin 2 the offset counts back from the end: size 100 and offset 10 give 90.
    int64_t target = origin == 2 ? size - offset : origin == 1 ? position + offset : offset;
    if (target < 0) {
        position = 0;
        return false;
    }
    position = std::min(target, size);
    // Landing on the end is a valid position but returns false, as nothing is left to read there.
    return position < size;
}

size_t ZipHandle::read(void* buffer, size_t itemSize, size_t itemCount) {
    const int64_t size = static_cast<int64_t>(data.size());
    if (itemSize == 0 || position >= size)
        return 0;
    // Only whole items are copied: with 10 bytes left and items of 4, two are read and the
    // position stops 2 bytes before the end. Dividing the remainder avoids an overflow in itemSize
    // * itemCount.
    const size_t n = std::min(itemCount, static_cast<size_t>(size - position) / itemSize);
    if (n > 0)
        std::memcpy(buffer, data.data() + position, n * itemSize);
    position += static_cast<int64_t>(n * itemSize);
    return n;
}

} // namespace Dvk
