#pragma once
// Vantor::Q6Z::ChunkParser: walks the chunks of the audio containers the library reads (RIFF
// WAVE, RF64, AIFF, AIFF-C, Core Audio Format and Wave64) and hands each chunk to the virtual
// handleChunk, which a reader overrides to interpret them. A file below the caller's memory
// limit is read whole and walked in memory; a larger one is read header by header (streaming).
//
// Four-character codes are 32-bit integers whose most significant byte is the first character
// ("RIFF" is 0x52494646), whatever the container's byte order.
//
// Every read is checked against the file: readBlock answers null for a range that is not wholly
// inside it, so a handler never sees bytes past the end. LIST chunks nest at most
// kMaxListDepth deep (a file of nested lists would otherwise recurse once per 12 bytes).
//
// Threading: one parse at a time, on a non-real-time thread (it allocates and reads files).

#include "dsp/core/base/Q6Processor.h" // fourCharCode
#include "dsp/parts/util/Q6File.h"

#include <cstdint>

namespace Vantor::Q6Z {

class ChunkParser {
public:
    static constexpr int kMaxListDepth = 8;

    ChunkParser() = default;
    virtual ~ChunkParser();
    ChunkParser(const ChunkParser&) = delete;
    ChunkParser& operator=(const ChunkParser&) = delete;

    // Walks the whole file; true when the walk completed. `size` 0 takes the file's own size.
    // A file of fewer than memoryLimitMegabytes × 2^20 bytes is read whole.
    virtual bool parse(Q6File* file, int memoryLimitMegabytes, int size);
    // One chunk: the container code, the chunk's code, its data size and the absolute position of
    // its data. False stops the walk. The base walks "LIST" chunks (outside "caff" and "wave") as
    // containers of their list type and skips everything else.
    virtual bool handleChunk(int container, int id, int size, int position);

    // `length` bytes at `position` (negative: the current position), after which the current
    // position is just past them. Without `copy` the block is valid until the next read; with it
    // the caller owns a new[] array. Null when the range is not wholly inside the file (or
    // `length` is negative), when the read fails or when memory runs out.
    uint8_t* readBlock(int length, bool copy, int64_t position);

    // Reverse `n` bytes in place when the data's order differs from the host's; return `data`.
    uint8_t* fromBigEndian(uint8_t* data, int n) const noexcept;
    uint8_t* fromLittleEndian(uint8_t* data, int n) const noexcept;
    static void reverseBytes(uint8_t* data, int n) noexcept;

    // Read a value of the container's byte order (or the given one) from `data`.
    uint32_t containerU32(const uint8_t* data) const noexcept;
    uint16_t containerU16(const uint8_t* data) const noexcept;

    char errorText[32] = {};
    bool containerBigEndian = false;
    bool hostBigEndian = false;
    Q6File* file = nullptr; // streaming mode only; not owned
    // Set by a handler to continue the walk at this absolute position (forward only; 0 = unset).
    int64_t nextChunkPosition = 0;
    uint8_t* buffer = nullptr; // the file image (memory mode) or the latest block (streaming)
    int64_t position = 0;
    int64_t totalSize = 0;

protected:
    // Writes `text` into errorText (cut to fit).
    void setError(const char* text) noexcept;
    // Walks `n` bytes of chunks of `container` from the current position.
    bool walk(int container, int64_t n);

private:
    void freeBuffer() noexcept;
    bool memoryMode() const noexcept { return file == nullptr; }

    int listDepth = 0;
};

uint32_t readBigU32(const uint8_t* data) noexcept;
uint16_t readBigU16(const uint8_t* data) noexcept;
uint32_t readLittleU32(const uint8_t* data) noexcept;
uint16_t readLittleU16(const uint8_t* data) noexcept;
uint64_t readBigU64(const uint8_t* data) noexcept;
uint64_t readLittleU64(const uint8_t* data) noexcept;

} // namespace Vantor::Q6Z
