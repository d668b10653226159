#pragma once
// The file system over a zip archive (libzip).
//
// Reading mode (how the engine opens every ".zip" file): names are looked up with their stored
// bytes, ignoring ASCII case; a handle inflates its whole entry into memory when it opens, so
// handles are independent of each other afterwards. Directory entries (names ending in "/") are
// never reported as files. Writing mode creates an archive that is finished when the file system
// is deleted; nothing in the product writes archives, tools may.
//
// Where libzip differs from the archive reader this code was first written against:
// - Duplicate names: when the central directory holds one name twice, a look-up finds the
//   first stored entry (the earlier reader's sorted search left the choice open); enumeration
//   reports both. In writing mode adding a name that is already there fails, so
//   `createFolder`'s repeated directory entries are simply not added again.
// - Empty archives: an archive written with no entries is not created on disk at all (libzip
//   removes the file when it is closed with nothing in it); an existing empty archive (only the
//   end record) opens with no entries.
//
// Threading: no locking; the archive state is shared by all handles while they open entries,
// so entries of one zip file system must not be opened from several threads at once.

#include <vector>

#include "engine/project/FileSystem.h"

struct zip;

namespace Dvk {

class ZipFileSystem : public FileSystem {
public:
    ZipFileSystem(const std::string& path, bool writing);
    ~ZipFileSystem() override;
    ZipFileSystem(const ZipFileSystem&) = delete;
    ZipFileSystem& operator=(const ZipFileSystem&) = delete;

    std::unique_ptr<Handle> createHandle() override;
    bool remove(const std::string&) override { return false; }
    bool rename(const std::string&, const std::string&) override { return false; }
    // Stores the whole (inflated) source as a new entry; false for an empty source or when the
    // archive was opened for reading.
    bool copyFrom(Handle& source, const std::string& path, uint8_t flags, Handle* target) override;
    void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) override;
    bool isFile(const std::string& path) override;
    bool isHidden(const std::string&) override { return false; }
    // Adds a directory entry for each element of `path` ("a/", "a/b/"); true.
    bool createFolder(const std::string& path) override;
    std::string getRoot() override { return archivePath; }

    bool isWriting() const { return writing; }
    bool isOpen() const { return archive != nullptr; }
    // Inflates the entry `path` names into `out`; false when it is missing or damaged.
    bool extract(const std::string& path, std::vector<uint8_t>& out);

private:
    int64_t locate(const std::string& path) const;

    std::string archivePath;
    bool writing;
    struct zip* archive = nullptr;
};

class ZipHandle : public FileSystem::Handle {
public:
    explicit ZipHandle(ZipFileSystem& owner) : fileSystem(&owner) {}

    bool open(const std::string& path, int flags) override;
    void close() override;
    bool seek(int32_t offset, int origin) override;
    size_t read(void* buffer, size_t itemSize, size_t itemCount) override;
    size_t write(const void*, size_t, size_t) override { return 0; }
    int64_t tell() override { return position; }
    bool isEof() override { return position == static_cast<int64_t>(data.size()); }

private:
    ZipFileSystem* fileSystem;
    std::vector<uint8_t> data;
    int64_t position = 0;
};

} // namespace Dvk
