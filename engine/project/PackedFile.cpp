/*
 * Keeps a directory in memory of the entries in a single pack file, serves them through read
 * handles and appends new ones at the end. The constructor scans the records once into a map from
 * name to flags, data offset and size; lookups and enumeration use that map and do not touch the
 * disk. Opening a handle copies the entry's values and opens a separate stream on the pack, and
 * reads decode bytes in place. The appending side writes records the scan can read back, so record
 * layout, key use and the choice of encoding must change on both sides together.
 */
#include "engine/project/PackedFile.h"

#include "framework/core/RegularFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Dvk {

namespace {

// The scan and copyFrom apply the same limit, so an append cannot write a size at which a later
// scan would stop.
constexpr uint64_t kMaxEntrySize = 0x80000000ull; // entries stay below 2^31 bytes

bool readBytes(std::FILE* f, void* out, size_t n) {
    return n == 0 || std::fread(out, 1, n, f) == n;
}

// Assembled byte by byte, so the host's byte order does not matter: 21 4B 56 44 in the file gives
// 0x44564B21.
bool readU32(std::FILE* f, uint32_t& value) {
    uint8_t b[4];
    if (!readBytes(f, b, 4))
        return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putU16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// Name bytes XOR the key's bytes in file (little-endian) order; its own inverse.
void scrambleName(std::string& name, uint32_t key) {
    // With key 0x11223344 the name bytes are XORed with 44, 33, 22, 11, then 44 again.
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char>(static_cast<uint8_t>(name[i]) ^ ((key >> (8 * (i % 4))) & 0xFF));
}

} // namespace

VirtualFileSystem::VirtualFileSystem(const std::string& path) : packPath(path) {
    readDirectory();
}

// The pointer stays valid while other names are added, because std::map does not move its nodes;
// appending the same name overwrites the entry it points to.
const VirtualFileSystem::Entry* VirtualFileSystem::find(const std::string& name) const {
    const auto it = directory.find(name);
    return it == directory.end() ? nullptr : &it->second;
}

// Reports no error: a file that cannot be opened, is too short or has another magic leaves the
// directory empty.
void VirtualFileSystem::readDirectory() {
    std::FILE* f = Halvern::openRegularStream(packPath, "rb");
    if (!f)
        return;
    int64_t fileSize = -1;
    if (fseeko(f, 0, SEEK_END) == 0)
        fileSize = ftello(f);
    if (fileSize < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return;
    }

    uint8_t header[kHeaderSize];
    uint32_t key = 0;
    if (!readBytes(f, header, sizeof header)) {
        std::fclose(f);
        return;
    }
    const uint32_t magic = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                           uint32_t(header[3]) << 24;
    if (magic != kMagic || !readU32(f, key)) {
        std::fclose(f);
        return;
    }
    // On each pass, key already holds the first word of the record and the stream stands just
    // after it. Both ways round the loop must read the next key to keep this so.
    for (;;) {
        uint32_t reserved = 0, check = 0;
        if (!readU32(f, reserved) || !readU32(f, check))
            break;
        // For key 1 the matching check is 0x5A6F7277. Otherwise these 12 bytes are dropped and the
        // next word is tried as a key.
        if ((key ^ check) != kEntryMarker) {
            if (!readU32(f, key))
                break;
            continue;
        }
        uint8_t lengthBytes[2];
        if (!readBytes(f, lengthBytes, 2))
            break;
        const size_t length = size_t(lengthBytes[0]) | size_t(lengthBytes[1]) << 8;
        std::string name(length, '\0');
        uint8_t flags = 0;
        uint32_t size = 0;
        if (!readBytes(f, name.data(), length) || !readBytes(f, &flags, 1) || !readU32(f, size))
            break;
        const int64_t offset = ftello(f);
        // Seeking past the end of a file can succeed, so the size is compared here: in a 1000-byte
        // file, data at offset 900 may have 100 bytes but not 101.
        if (offset < 0 || size >= kMaxEntrySize || offset + int64_t(size) > fileSize)
            break; // the entry does not fit in the file: the pack ends here
        scrambleName(name, key);
        if (!name.empty())
            directory[name] = Entry{flags, offset, size};
        // After the last entry the seek succeeds and reading the key fails, which is the normal
        // end of the scan.
        if (fseeko(f, offset + int64_t(size), SEEK_SET) != 0 || !readU32(f, key))
            break;
    }
    std::fclose(f);
}

bool VirtualFileSystem::createEmpty(const std::string& path) {
    std::FILE* f = Halvern::openRegularStream(path, "wb+");
    if (!f)
        return false;
    std::string header;
    putU32(header, kMagic);
    putU32(header, kVersion);
    putU32(header, 0);
    // Three words and 36 zeros make the 48 bytes of kHeaderSize, where the scan expects the first
    // record.
    header.append(36, '\0');
    const bool written = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    return (std::fclose(f) == 0) && written;
}

// Starts from the identity and only swaps elements, so each byte value stays in the table exactly
// once and the table can be inverted. Equal name and size give an equal table, which is how a
// reader rebuilds it without it being stored.
std::array<uint8_t, 256> VirtualFileSystem::buildPermutation(const std::string& name, uint32_t size) {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    const size_t n = name.size();
    if (n == 0)
        return table;
    uint32_t g1 = size != 0 ? size : static_cast<uint32_t>(n);
    uint32_t g2 = static_cast<uint32_t>(n) + kPermutationAddend;
    for (size_t i = 0; i < 1024; ++i) {
        // The cast keeps name bytes above 0x7F from turning negative and then into huge step
        // counts where char is signed.
        const unsigned steps = static_cast<uint8_t>(name[i % n]);
        for (unsigned k = 0; k < steps; ++k) {
            // The low half is multiplied and the high half added as carry: 100 becomes 3696900.
            // The largest result, 65535 * 36970, still fits in 32 bits.
            g1 = (g1 & 0xFFFFu) * kPermutationMultiplier1 + (g1 >> 16);
            g2 = (g2 & 0xFFFFu) * kPermutationMultiplier2 + (g2 >> 16);
        }
        std::swap(table[g1 & 0xFF], table[g2 & 0xFF]);
    }
    return table;
}

std::unique_ptr<FileSystem::Handle> VirtualFileSystem::createHandle() {
    return std::make_unique<VirtualHandle>(*this);
}

bool VirtualFileSystem::copyFrom(Handle& source, const std::string& path, uint8_t flags, Handle*) {
    if (path.empty() || path.size() > 0xFFFF)
        return false;
    // The size is taken before anything is written, so a source that cannot be measured leaves
    // the pack untouched.
    source.seek(0, 2);
    const int64_t measured = source.tell();
    if (measured < 0 || uint64_t(measured) >= kMaxEntrySize)
        return false;
    const auto size = static_cast<uint32_t>(measured);

    std::FILE* f = Halvern::openRegularStream(packPath, "ab+");
    if (!f)
        return false;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Keeps the low 32 bits of the millisecond count, which wrap after about 49.7 days. The key is
    // stored in the record, so reading does not need it to be unique.
    const auto key = static_cast<uint32_t>(static_cast<uint64_t>(now.count()));

    std::string record;
    putU32(record, key);
    putU32(record, 0);
    putU32(record, key ^ kEntryMarker);
    putU16(record, static_cast<uint16_t>(path.size()));
    std::string scrambled = path;
    scrambleName(scrambled, key);
    record += scrambled;
    record.push_back(static_cast<char>(flags));
    putU32(record, size);
    // Flushing exposes a failed write before the directory changes. The data then starts 19 bytes
    // plus the name length after the record's start, so 24 for a 5-byte name.
    bool ok = std::fwrite(record.data(), 1, record.size(), f) == record.size() && std::fflush(f) == 0;
    const int64_t offset = ftello(f);
    if (!ok || offset < 0) {
        std::fclose(f);
        return false;
    }
    directory[path] = Entry{flags, offset, size};

    // XOR wins when both bits are set: flags 3 encodes like flags 1. VirtualHandle's open and read
    // make the same choice.
    const bool useXor = (flags & kFlagXor) != 0;
    const bool useTable = !useXor && (flags & kFlagSubstitution) != 0;
    std::array<uint8_t, 256> table{};
    if (useTable)
        table = buildPermutation(path, size);
    auto encode = [&](uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i)
            bytes[i] = useXor ? static_cast<uint8_t>(bytes[i] ^ kDataXorByte) : useTable ? table[bytes[i]] : bytes[i];
    };

    source.seek(0, 0);
    uint32_t remaining = size;
    uint8_t chunk[16];
    while (remaining > 0 && ok) {
        const size_t want = std::min<uint32_t>(remaining, sizeof chunk);
        const size_t got = source.read(chunk, 1, want);
        if (got == 0)
            break;
        encode(chunk, got);
        ok = std::fwrite(chunk, 1, got, f) == got;
        remaining -= static_cast<uint32_t>(got);
    }
    if (remaining > 0) {
        // The source gave less than it measured: fill the recorded size so the entries after
        // this one stay where the directory scan expects them, and report the failure.
        ok = false;
        // The filler is encoded too, so it decodes to zeros; under XOR each byte is stored as
        // 0xA7. Encoding ignores position, so one chunk serves for the whole gap.
        std::memset(chunk, 0, sizeof chunk);
        encode(chunk, sizeof chunk);
        while (remaining > 0) {
            const size_t n = std::min<uint32_t>(remaining, sizeof chunk);
            if (std::fwrite(chunk, 1, n, f) != n)
                break;
            remaining -= static_cast<uint32_t>(n);
        }
    }
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

void VirtualFileSystem::enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) {
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    // The added slash keeps folder "a" from matching "ab/x".
    if (!prefix.empty())
        prefix += '/';
    // Copy the names first: the callback may append to this pack.
    std::vector<std::string> taken;
    for (const auto& item : directory) {
        const std::string& name = item.first;
        if (!prefix.empty() && name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string relative = name.substr(prefix.size());
        if (relative.empty())
            continue;
        // Depth 0 gives only files directly in the folder, depth 1 also "sub/x"; a negative depth
        // sets no limit.
        const auto separators = std::count(relative.begin(), relative.end(), '/');
        if (depth < 0 || separators <= depth)
            taken.push_back(std::move(relative));
    }
    for (const std::string& path : taken)
        callback(path);
}

bool VirtualHandle::open(const std::string& path, int) {
    close();
    const VirtualFileSystem::Entry* entry = fileSystem->find(path);
    if (!entry)
        return false;
    // These are copies, so a later append of the same name does not disturb an open handle.
    flags = entry->flags;
    dataOffset = entry->offset;
    size = entry->size;
    position = 0;
    stream = Halvern::openRegularStream(fileSystem->getRoot(), "rb");
    if (!stream)
        return false;
    streamPlaced = fseeko(stream, dataOffset, SEEK_SET) == 0;
    if (!(flags & VirtualFileSystem::kFlagXor) && (flags & VirtualFileSystem::kFlagSubstitution)) {
        // Needs the name and recorded size that copyFrom used. If the table maps 0x41 to 0x07,
        // inverse[0x07] is 0x41.
        const auto table = VirtualFileSystem::buildPermutation(path, size);
        for (int i = 0; i < 256; ++i)
            inverse[table[i]] = static_cast<uint8_t>(i);
    }
    return true;
}

void VirtualHandle::close() {
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
}

bool VirtualHandle::seek(int32_t offset, int origin) {
    const int64_t end = size;
    int64_t target;
    // An offset from the end counts backwards: seek(10, 2) in a 100-byte entry gives position 90.
    // Only the position changes here; read moves the stream later.
    if (origin == 2)
        target = end - offset;
    else if (origin == 1)
        target = position + offset;
    else
        target = offset;
    position = std::clamp<int64_t>(target, 0, end); // negative offsets stop at the start
    streamPlaced = false;
    return stream != nullptr;
}

size_t VirtualHandle::read(void* buffer, size_t itemSize, size_t itemCount) {
    if (!stream || itemSize == 0 || position >= int64_t(size))
        return 0;
    // Only whole items are delivered, and never bytes of the next record: 10 bytes left with
    // 4-byte items allow 2 items.
    const size_t available = static_cast<size_t>(int64_t(size) - position) / itemSize;
    const size_t n = std::min(itemCount, available);
    if (n == 0)
        return 0;
    // Sequential reads go on from where the stream stands; it is placed again only after a seek or
    // a short read.
    if (!streamPlaced) {
        if (fseeko(stream, dataOffset + position, SEEK_SET) != 0)
            return 0;
        streamPlaced = true;
    }
    const size_t got = std::fread(buffer, itemSize, n, stream);
    if (got < n)
        streamPlaced = false; // a partial item may have been consumed
    auto* bytes = static_cast<uint8_t*>(buffer);
    const size_t count = got * itemSize;
    if (flags & VirtualFileSystem::kFlagXor) {
        for (size_t i = 0; i < count; ++i)
            bytes[i] ^= VirtualFileSystem::kDataXorByte;
    } else if (flags & VirtualFileSystem::kFlagSubstitution) {
        for (size_t i = 0; i < count; ++i)
            bytes[i] = inverse[bytes[i]];
    }
    position += static_cast<int64_t>(count);
    return got;
}

} // namespace Dvk
