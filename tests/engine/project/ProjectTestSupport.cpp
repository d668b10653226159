/*
 * Builds packed files and ZIP archives byte by byte in memory, writes bytes to disk and reads a
 * file system back as pairs of path and text. The binary layouts are put together from u16 and
 * u32, which append the low byte first whatever the host's byte order.
 */
#include "tests/engine/project/ProjectTestSupport.h"

#include <cstdio>
#include <zlib.h>

#include "engine/project/PackedFile.h"

namespace zorv::test {

namespace {
// Bits above the low 16 are dropped, so lengths and counts written here must stay below 65536.
void u16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}
// 0x04034b50 becomes the bytes 50 4b 03 04.
void u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}
} // namespace

// Three 32-bit fields and 36 zero bytes, 48 bytes in all.
std::string packedHeader() {
    std::string h;
    u32(h, Dvk::VirtualFileSystem::kMagic);
    u32(h, 1);
    u32(h, 0);
    h.append(36, '\0');
    return h;
}

std::string packedEntry(const std::string& name, const std::string& data, uint8_t flags, uint32_t key) {
    std::string e;
    u32(e, key);
    u32(e, 0);
    // The key is stored a second time, combined with the marker, so the two fields must agree.
    u32(e, key ^ Dvk::VirtualFileSystem::kEntryMarker);
    u16(e, uint32_t(name.size()));
    for (size_t i = 0; i < name.size(); ++i)
        e.push_back(char(uint8_t(name[i]) ^ ((key >> (8 * (i % 4))) & 0xFF)));
    e.push_back(char(flags));
    u32(e, uint32_t(data.size()));
    // The table depends on the name and the size, so neither can change without encoding the data
    // again.
    const auto table = Dvk::VirtualFileSystem::buildPermutation(name, uint32_t(data.size()));
    for (char c : data) {
        const auto b = uint8_t(c);
        // Bit 1 goes before bit 2: flags of 3 give the XOR form.
        if (flags & 1)
            e.push_back(char(b ^ Dvk::VirtualFileSystem::kDataXorByte));
        else if (flags & 2)
            e.push_back(char(table[b]));
        else
            e.push_back(c);
    }
    return e;
}

std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out, central;
    for (const auto& [name, data] : entries) {
        // Taken before the local header is appended, because the central directory has to point at
        // that header.
        const uint32_t offset = uint32_t(out.size());
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        u32(out, 0x04034b50);
        u16(out, 10); u16(out, 0); u16(out, 0); u16(out, 0); u16(out, 0);
        // The data is stored uncompressed, so both size fields are equal.
        u32(out, crc); u32(out, uint32_t(data.size())); u32(out, uint32_t(data.size()));
        u16(out, uint32_t(name.size())); u16(out, 0);
        out += name;
        out += data;
        u32(central, 0x02014b50);
        u16(central, 20); u16(central, 10); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
        u32(central, crc); u32(central, uint32_t(data.size())); u32(central, uint32_t(data.size()));
        u16(central, uint32_t(name.size())); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
        // A trailing slash marks a folder. Names must not be empty, since back() needs a
        // character.
        u32(central, name.back() == '/' ? 0x10 : 0);
        u32(central, offset);
        central += name;
    }
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0); u16(out, 0);
    u16(out, uint32_t(entries.size())); u16(out, uint32_t(entries.size()));
    u32(out, uint32_t(central.size())); u32(out, centralOffset);
    u16(out, 0);
    return out;
}

std::vector<std::pair<std::string, std::string>> readEverything(Dvk::FileSystem& fs) {
    std::vector<std::pair<std::string, std::string>> all;
    fs.enumerateFiles([&](const std::string& path) { all.emplace_back(path, fs.readTextFile(path, false)); }, "", -1);
    return all;
}

std::string writeBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The path comes back even if the file could not be opened.
    return path;
}

} // namespace zorv::test
