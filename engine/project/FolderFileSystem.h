#pragma once
// The file system over a folder of the disk.
//
// Paths are taken relative to the root. How names from outside (presets, scripts, archives,
// the pack tool's extract) are treated depends on the access mode:
// - `PathAccess::Confined` (the default, used for the data pack, expansion packs, folders that
//   scripts open and the pack tool): a path is resolved lexically ("." dropped, ".." taken
//   back) and refused when it is absolute, when ".." would climb above the root, or when the
//   location it reaches through symbolic links lies outside the root. A refused path behaves as
//   a missing file (open, isFile, copyFrom, remove, rename and createFolder fail; enumeration
//   reports nothing). Enumeration does not descend into linked folders outside the root, nor
//   into a folder it is already inside (link loops).
// - `PathAccess::TrustedAbsolute`: paths are joined with `Halvern::joinPath`, so an absolute
//   path replaces the root, and nothing is checked. Only for paths the engine builds itself or
//   the user picked; nothing in the engine needs it at present.
// Confinement is checked when an operation starts; a link swapped in between by another
// process is not guarded against. A handle opens only regular files (or creates new ones):
// a folder, device, FIFO or socket behaves as a missing file (a device such as /dev/urandom
// never ends, a FIFO waits for a writer).
//
// Threading: as `FileSystem`; each handle owns its own stdio stream.

#include <cstdio>
#include <optional>

#include "engine/project/FileSystem.h"

namespace Dvk {

enum class PathAccess { Confined, TrustedAbsolute };

class PhysicalFileSystem : public FileSystem {
public:
    // A relative root is made absolute against the current folder.
    explicit PhysicalFileSystem(const std::string& root, PathAccess access = PathAccess::Confined);

    std::unique_ptr<Handle> createHandle() override;
    bool remove(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
    // Creates the parent folders of `path` first. A failure to create them is thrown to the
    // caller as std::filesystem::filesystem_error.
    bool copyFrom(Handle& source, const std::string& path, uint8_t flags, Handle* target) override;
    void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) override;
    bool isFile(const std::string& path) override;
    // True for an empty path, a path whose first character is ".", or a file that grants read
    // permission to nobody (a link's own permissions). Confined: the permission test is made on
    // the root-joined path; trusted: on the path as passed.
    bool isHidden(const std::string& path) override;
    bool createFolder(const std::string& path) override;
    std::string getRoot() override { return root; }

    PathAccess access() const { return pathAccess; }
    // The disk path that `path` names, or none when it is refused.
    std::optional<std::string> resolve(const std::string& path) const;

private:
    bool rootExists() const;

    std::string root;
    PathAccess pathAccess;
};

class PhysicalFileHandle : public FileSystem::Handle {
public:
    explicit PhysicalFileHandle(PhysicalFileSystem& owner) : fileSystem(&owner) {}
    ~PhysicalFileHandle() override { close(); }
    PhysicalFileHandle(const PhysicalFileHandle&) = delete;
    PhysicalFileHandle& operator=(const PhysicalFileHandle&) = delete;

    bool open(const std::string& path, int flags) override;
    void close() override;
    bool seek(int32_t offset, int origin) override;
    size_t read(void* buffer, size_t itemSize, size_t itemCount) override;
    size_t write(const void* data, size_t itemSize, size_t itemCount) override;
    int64_t tell() override;
    bool isEof() override;

private:
    PhysicalFileSystem* fileSystem;
    std::FILE* stream = nullptr;
};

} // namespace Dvk
