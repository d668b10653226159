/*
 * Recognises an audio container by its first bytes, works out its byte order and payload length,
 * then walks the chunks and passes each one to handleChunk. The reads go through readBlock, which
 * serves them from a memory image or from the file and moves `position` along. A walk starts at
 * `position`, so whatever is read just before it decides where it begins. The base handleChunk
 * calls walk again for a nested list.
 */
#include "dsp/parts/content/ChunkParser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Vantor::Q6Z {

namespace {

constexpr int32_t kChunkRiff = fourCharCode("RIFF");
constexpr int32_t kChunkRf64 = fourCharCode("RF64");
constexpr int32_t kChunkForm = fourCharCode("FORM");
constexpr int32_t kChunkCaff = fourCharCode("caff");
constexpr int32_t kChunkW64 = fourCharCode("riff");
constexpr int32_t kChunkWave = fourCharCode("WAVE");
constexpr int32_t kChunkAiff = fourCharCode("AIFF");
constexpr int32_t kChunkAifc = fourCharCode("AIFC");
constexpr int32_t kChunkW64Form = fourCharCode("wave");
constexpr int32_t kChunkList = fourCharCode("LIST");

int32_t chunkParserCode(const uint8_t* bytes) noexcept {
    return static_cast<int32_t>(readBigU32(bytes));
}

} // namespace

uint32_t readBigU32(const uint8_t* d) noexcept {
    // Each byte is widened to unsigned first, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    return uint32_t{d[0]} << 24 | uint32_t{d[1]} << 16 | uint32_t{d[2]} << 8 | uint32_t{d[3]};
}
uint16_t readBigU16(const uint8_t* d) noexcept {
    return static_cast<uint16_t>(d[0] << 8 | d[1]);
}
uint32_t readLittleU32(const uint8_t* d) noexcept {
    return uint32_t{d[3]} << 24 | uint32_t{d[2]} << 16 | uint32_t{d[1]} << 8 | uint32_t{d[0]};
}
uint16_t readLittleU16(const uint8_t* d) noexcept {
    return static_cast<uint16_t>(d[1] << 8 | d[0]);
}
uint64_t readBigU64(const uint8_t* d) noexcept {
    return uint64_t{readBigU32(d)} << 32 | readBigU32(d + 4);
}
uint64_t readLittleU64(const uint8_t* d) noexcept {
    return uint64_t{readLittleU32(d + 4)} << 32 | readLittleU32(d);
}

ChunkParser::~ChunkParser() {
    freeBuffer();
}

void ChunkParser::freeBuffer() noexcept {
    delete[] buffer;
    buffer = nullptr;
}

void ChunkParser::setError(const char* text) noexcept {
    std::strncpy(errorText, text, sizeof(errorText) - 1);
    // strncpy writes no terminator when it cuts the text, so the last byte is set here.
    errorText[sizeof(errorText) - 1] = 0;
}

uint32_t ChunkParser::containerU32(const uint8_t* data) const noexcept {
    return containerBigEndian ? readBigU32(data) : readLittleU32(data);
}

uint16_t ChunkParser::containerU16(const uint8_t* data) const noexcept {
    return containerBigEndian ? readBigU16(data) : readLittleU16(data);
}

uint8_t* ChunkParser::readBlock(int length, bool copy, int64_t at) {
    if (at < 0)
        at = position;
    // Subtracting from totalSize, once `at` is known to be within it, avoids the overflow that at
    // + length could meet. A length of 0 exactly at the end passes.
    if (length < 0 || at > totalSize || length > totalSize - at)
        return nullptr;
    if (memoryMode()) {
        if (buffer == nullptr)
            return nullptr;
        position = at + length;
        // This points into the image itself, so reversing bytes in place through it changes what
        // later reads of that range return.
        if (!copy)
            return buffer + at;
        auto* block = new (std::nothrow) uint8_t[static_cast<std::size_t>(length) + 1];
        if (block != nullptr)
            std::memcpy(block, buffer + at, static_cast<std::size_t>(length));
        return block;
    }
    auto* block = new (std::nothrow) uint8_t[static_cast<std::size_t>(length) + 1];
    if (block == nullptr)
        return nullptr;
    // A failed read leaves `position` and the previous block as they were.
    if (!file->seek(at) || file->read(block, length) != length) {
        delete[] block;
        return nullptr;
    }
    position = at + length;
    if (copy)
        return block;
    // The former block goes only now, which ends the life of pointers from earlier reads without
    // `copy`.
    freeBuffer();
    buffer = block;
    return block;
}

uint8_t* ChunkParser::fromBigEndian(uint8_t* data, int n) const noexcept {
    if (!hostBigEndian)
        reverseBytes(data, n);
    return data;
}

uint8_t* ChunkParser::fromLittleEndian(uint8_t* data, int n) const noexcept {
    if (hostBigEndian)
        reverseBytes(data, n);
    return data;
}

void ChunkParser::reverseBytes(uint8_t* data, int n) noexcept {
    if (data != nullptr && n > 1)
        std::reverse(data, data + n);
}

bool ChunkParser::parse(Q6File* file_, int memoryLimitMegabytes, int size) {
    errorText[0] = 0;
    // With false here, fromBigEndian reverses its bytes and fromLittleEndian leaves them alone.
    hostBigEndian = false;
    file = file_;
    nextChunkPosition = 0;
    position = 0;
    listDepth = 0;
    freeBuffer();

    int64_t fileSize = size;
    if (fileSize == 0 && file != nullptr)
        fileSize = file->getSize();
    // Sizes and positions of chunks are 32-bit fields: a file of 2 GB or more is not read.
    if (fileSize < 1 || fileSize > std::numeric_limits<int32_t>::max()) {
        setError("Invalid file length");
        file = nullptr;
        return false;
    }
    totalSize = fileSize;

    if (file == nullptr)
        return false;
    // Widened to 64 bits before the shift so that a large limit does not overflow. A limit of 0 or
    // less makes every file stream.
    if (fileSize < static_cast<int64_t>(std::max(memoryLimitMegabytes, 0)) << 20) {
        auto* image = new (std::nothrow) uint8_t[static_cast<std::size_t>(fileSize)];
        if (image == nullptr || !file->seek(0) || file->read(image, fileSize) != fileSize) {
            delete[] image;
            setError("Invalid file length");
            file = nullptr;
            return false;
        }
        buffer = image;
        // A null `file` is what switches readBlock to memory mode.
        file = nullptr;
    }

    bool result = false;
    int container = 0;
    int64_t declared = 0;
    int64_t available = 0;
    const uint8_t* head = readBlock(8, false, 0);
    const int32_t code = head != nullptr ? chunkParserCode(head) : 0;
    if (code == kChunkRiff || code == kChunkRf64 || code == kChunkForm) {
        containerBigEndian = code == kChunkForm;
        // Must be taken before the next readBlock, which in streaming mode frees the block `head`
        // points to.
        const int64_t containerSize = containerU32(head + 4);
        const uint8_t* form = readBlock(4, false, -1);
        container = form != nullptr ? chunkParserCode(form) : 0;
        if (container == kChunkWave || container == kChunkAiff || container == kChunkAifc) {
            // An RF64 file carries 0xFFFFFFFF here; as a 32-bit size that is not positive.
            declared = static_cast<int32_t>(containerSize) - int64_t{4};
            available = totalSize - 12;
        } else {
            container = 0;
        }
    } else if (code == kChunkCaff) {
        containerBigEndian = true;
        container = kChunkCaff;
        // No overall size is read for this container, so everything after its 8-byte header
        // counts.
        declared = available = totalSize - 8;
    } else if (code == kChunkW64) {
        containerBigEndian = false;
        const uint8_t* header = readBlock(32, false, 8);
        if (header != nullptr && std::memcmp(header + 16, "wave", 4) == 0) {
            container = kChunkW64Form;
            // The block starts at byte 8, so this field lies at byte 16 of the file. It counts the
            // whole file, the 40 header bytes included.
            declared = static_cast<int32_t>(readLittleU32(header + 8)) - int64_t{40};
            available = totalSize - 40;
        }
    }

    if (container != 0 && declared > 0) {
        // A size field exactly 4 short is stretched to the end of the file: with 44 bytes and 32
        // in the field, 28 becomes 32. Otherwise the smaller length wins.
        const int64_t length = declared == available - 4 ? available : std::min(declared, available);
        result = walk(container, length);
    }
    freeBuffer();
    file = nullptr;
    return result;
}

bool ChunkParser::walk(int container, int64_t n) {
    if (n < 9)
        return true;
    const bool wave64 = container == kChunkW64Form;
    const bool caf = container == kChunkCaff;
    // Wave64 has a 16-byte identifier and an 8-byte size, CAF a 4-byte code and an 8-byte size,
    // the others 4 bytes of each.
    const int headerLength = wave64 ? 24 : caf ? 12 : 8;
    int64_t chunkPosition = position;
    for (;;) {
        const uint8_t* header = readBlock(headerLength, false, chunkPosition);
        // This can fall below zero when less than a header was left; the size test below then
        // rejects the chunk.
        n -= headerLength;
        if (header == nullptr) {
            setError("File is corrupt");
            return false;
        }
        const int32_t id = chunkParserCode(header);
        int64_t dataSize = 0;
        if (wave64)
            dataSize = static_cast<int32_t>(readLittleU32(header + 16)) - int64_t{24};
        else if (caf)
            dataSize = static_cast<int32_t>(readBigU32(header + 8));
        else
            dataSize = static_cast<int32_t>(containerU32(header + 4));
        // Sizes of 2^31 or more became negative in the casts above and stop the walk here too.
        if (dataSize < 0 || dataSize > n) {
            setError("File is corrupt");
            return false;
        }
        const int64_t dataPosition = chunkPosition + headerLength;
        position = dataPosition;
        // The casts to int lose nothing, because parse refuses files longer than an int can count.
        if (!handleChunk(container, id, static_cast<int>(dataSize), static_cast<int>(dataPosition)))
            return false;
        // Data of 13 bytes takes 16 in Wave64, 13 in CAF and 14 elsewhere.
        const int64_t padded = wave64 ? (dataSize + 7) & ~int64_t{7} : caf ? dataSize : (dataSize + 1) & ~int64_t{1};
        // A handler may only move the walk forward, so every pass makes progress.
        if (nextChunkPosition > dataPosition) {
            n -= nextChunkPosition - dataPosition;
            chunkPosition = nextChunkPosition;
        } else {
            n -= padded;
            chunkPosition = dataPosition + padded;
        }
        // Cleared so that one handler's jump is not applied again after the next chunk. A nested
        // walk clears it as well, so the outer walk goes on by the list's own size.
        nextChunkPosition = 0;
        if (n <= 8)
            return true;
    }
}

bool ChunkParser::handleChunk(int container, int id, int size, int at) {
    if (id != kChunkList || container == kChunkCaff || container == kChunkW64Form)
        return true;
    if (size < 4)
        return true;
    // Leaves `position` just past the list type, where the nested walk starts; hence size - 4
    // below.
    const uint8_t* type = readBlock(4, false, at);
    if (type == nullptr)
        return true;
    if (listDepth >= kMaxListDepth)
        return true; // deeper lists are skipped whole
    ++listDepth;
    // The list type becomes the container code, which lets an overriding handler tell nested
    // chunks from top-level ones.
    const bool result = walk(chunkParserCode(type), int64_t{size} - 4);
    --listDepth;
    return result;
}

} // namespace Vantor::Q6Z
