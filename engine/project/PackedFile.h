#pragma once
// The packed data file: the engine's own single-file pack format ("data.dvkz" and expansion
// packs), and the file system over it.
//
// Layout (little-endian): a 48-byte header (magic 0x44564B21 'DVK!', version 1, zeros), then
// entries back to back:
//   key u32 | 0 u32 | key ^ kEntryMarker u32 | name length u16 | name XOR key bytes |
//   flags u8 | size u32 | data (size bytes, encoded by flags)
// Flags bit 0: every data byte XOR kDataXorByte; else bit 1: every byte b stored as T[b], a
// permutation built from the entry's name and size. A record whose key and check do not give
// the marker is passed over in steps of 12 bytes. A later entry of a name supersedes an earlier.
//
// Damaged packs: the directory scan stops at the first record that does not fit in the file
// (a name, flags or size field cut off, a size of 2^31 or more, or data running past the end of
// the file); the entries before it stay readable. So a size field can never make a reader
// allocate or read beyond the file.
//
// Threading: the directory is read at construction; appends (`copyFrom`) change it and must not
// run while another thread looks up or enumerates. Each handle has its own stream.

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>

#include "engine/project/FileSystem.h"

namespace Dvk {

class VirtualFileSystem : public FileSystem {
public:
    static constexpr uint32_t kMagic = 0x44564B21u; // 'DVK!'
    static constexpr uint32_t kVersion = 1;
    static constexpr size_t kHeaderSize = 48;
    // Constants of the format, chosen once; writer and reader must agree on them.
    static constexpr uint32_t kEntryMarker = 0x5A6F7276u;       // key XOR check of every entry
    static constexpr uint8_t kDataXorByte = 0xA7;               // encoding bit 0
    static constexpr uint32_t kPermutationMultiplier1 = 36969u; // multiply-with-carry generators
    static constexpr uint32_t kPermutationMultiplier2 = 18000u; //   of the substitution table
    static constexpr uint32_t kPermutationAddend = 0x2F6B9D13u;
    static constexpr uint8_t kFlagXor = 1;
    static constexpr uint8_t kFlagSubstitution = 2;

    struct Entry {
        uint8_t flags = 0;
        int64_t offset = 0; // of the data, from the start of the file
        uint32_t size = 0;
    };

    explicit VirtualFileSystem(const std::string& packPath);

    // Creates or truncates `path` and writes the header. A new pack starts this way.
    static bool createEmpty(const std::string& path);
    // The substitution table T for an entry (identity for an empty name).
    static std::array<uint8_t, 256> buildPermutation(const std::string& name, uint32_t size);

    std::unique_ptr<Handle> createHandle() override;
    bool remove(const std::string&) override { return false; }
    bool rename(const std::string&, const std::string&) override { return false; }
    // Appends an entry named `path` holding the whole source, encoded by `flags`.
    bool copyFrom(Handle& source, const std::string& path, uint8_t flags, Handle* target) override;
    void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) override;
    bool isFile(const std::string& path) override { return directory.count(path) != 0; }
    bool isHidden(const std::string&) override { return false; }
    bool createFolder(const std::string&) override { return true; }
    std::string getRoot() override { return packPath; }

    const std::map<std::string, Entry>& entries() const { return directory; }
    const Entry* find(const std::string& name) const;

private:
    void readDirectory();

    std::string packPath;
    std::map<std::string, Entry> directory;
};

class VirtualHandle : public FileSystem::Handle {
public:
    explicit VirtualHandle(VirtualFileSystem& owner) : fileSystem(&owner) {}
    ~VirtualHandle() override { close(); }
    VirtualHandle(const VirtualHandle&) = delete;
    VirtualHandle& operator=(const VirtualHandle&) = delete;

    // Entries are only ever read through a handle: write and truncate flags have no effect.
    bool open(const std::string& path, int flags) override;
    void close() override;
    bool seek(int32_t offset, int origin) override;
    size_t read(void* buffer, size_t itemSize, size_t itemCount) override;
    size_t write(const void*, size_t, size_t) override { return 0; }
    int64_t tell() override { return position; }
    bool isEof() override { return position >= static_cast<int64_t>(size); }

private:
    VirtualFileSystem* fileSystem;
    std::FILE* stream = nullptr;
    uint8_t flags = 0;
    int64_t dataOffset = 0;
    uint32_t size = 0;
    int64_t position = 0;
    bool streamPlaced = false;
    std::array<uint8_t, 256> inverse{};
};

} // namespace Dvk
