#pragma once
// The bytes a WAV reader parses: a small seekable source.
//
// `Dvk::WavReader` reads through this interface so that the same parser serves plain files
// (`WavFileSource`), bytes already in memory (`WavMemorySource`) and the file handles of the
// engine's file systems (`WavHandleSource`).
//
// Threading: a source is used by one thread at a time (the reader that owns it).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/project/FileSystem.h"

namespace Dvk {

class WavReaderSource {
public:
    virtual ~WavReaderSource();

    // Copies up to `bytes` bytes from the current position into `buffer` and advances the
    // position by what was copied; returns the number copied (fewer at the end).
    virtual size_t read(void* buffer, size_t bytes) = 0;
    // Moves to an absolute position. Positions past the end are allowed (reads there return
    // 0); false only when the position cannot be set at all.
    virtual bool seek(uint64_t position) = 0;
    virtual uint64_t tell() const = 0;
    // Total number of bytes the source holds.
    virtual uint64_t size() const = 0;
};

// A file of the host file system, opened for reading ("rb").
class WavFileSource : public WavReaderSource {
public:
    // Opens the file; isOpen() tells whether that worked.
    explicit WavFileSource(const std::string& path);
    ~WavFileSource() override;
    WavFileSource(const WavFileSource&) = delete;
    WavFileSource& operator=(const WavFileSource&) = delete;

    bool isOpen() const { return file != nullptr; }

    size_t read(void* buffer, size_t bytes) override;
    bool seek(uint64_t position) override;
    uint64_t tell() const override;
    uint64_t size() const override { return fileSize; }

private:
    std::FILE* file = nullptr;
    uint64_t fileSize = 0;
};

// Bytes held in memory (the source keeps its own copy).
class WavMemorySource : public WavReaderSource {
public:
    explicit WavMemorySource(std::vector<uint8_t> bytes);
    WavMemorySource(const void* bytes, size_t size);

    size_t read(void* buffer, size_t bytes) override;
    bool seek(uint64_t position) override;
    uint64_t tell() const override { return position; }
    uint64_t size() const override { return data.size(); }

private:
    std::vector<uint8_t> data;
    uint64_t position = 0;
};

// A file of one of the engine's file systems (folder, packed data file or zip archive), read
// through its handle, so that WAV files are parsed wherever the engine keeps them. The size is
// measured once, when the source is made. Positions beyond 2^31 - 1 bytes are reached in
// steps, because handles seek by 32-bit offsets.
class WavHandleSource : public WavReaderSource {
public:
    // Takes an open handle (null gives an empty source).
    explicit WavHandleSource(std::unique_ptr<FileSystem::Handle> handle);
    // Opens `path` of the file system for reading; none when it does not open.
    static std::unique_ptr<WavHandleSource> open(FileSystem& fileSystem, const std::string& path);

    size_t read(void* buffer, size_t bytes) override;
    bool seek(uint64_t position) override;
    uint64_t tell() const override;
    uint64_t size() const override { return total; }

private:
    std::unique_ptr<FileSystem::Handle> handle;
    uint64_t total = 0;
};

} // namespace Dvk
