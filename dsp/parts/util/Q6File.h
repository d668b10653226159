#pragma once
// Vantor::Q6Z::Q6File: the library's file, opened through one replaceable open function so a
// host can redirect every file access of the library (a virtual file system, a sandbox).
// Q6File_stdio is the default, on the standard I/O streams. Files are deleted by whoever
// opened them.
//
// Threading: a Q6File is used by one thread at a time. The open function is set before any
// content is loaded; setting and reading it is atomic, so a late replacement is seen whole.

#include <cstdint>
#include <cstdio>

namespace Vantor::Q6Z {

class Q6File {
public:
    using OpenFunction = Q6File* (*)(const char* path, bool forWriting);

    virtual ~Q6File();
    virtual int64_t getSize() = 0;
    virtual int64_t getPosition() = 0;
    virtual bool seek(int64_t offset) = 0;
    // The bytes read, fewer than `count` at the end of the file.
    virtual int64_t read(void* buffer, int64_t count) = 0;
    virtual bool write(const void* data, int64_t count) = 0;

    // Calls the current open function; null when the file cannot be opened.
    static Q6File* open(const char* path, bool forWriting);
    // Null restores the default (Q6File_stdio::open). Returns the previous function.
    static OpenFunction setOpenFunction(OpenFunction function) noexcept;
};

class Q6File_stdio : public Q6File {
public:
    // "wb" for writing, "rb" for reading (whose size is measured here); null on failure.
    static Q6File* open(const char* path, bool forWriting);
    ~Q6File_stdio() override;

    int64_t getSize() override { return size; }
    int64_t getPosition() override { return position; }
    bool seek(int64_t offset) override;
    int64_t read(void* buffer, int64_t count) override;
    bool write(const void* data, int64_t count) override;

private:
    explicit Q6File_stdio(std::FILE* stream) noexcept : file(stream) {}

    std::FILE* file;
    int64_t position = 0; // our own counter, not the stream's
    int64_t size = 0;     // measured at opening for reading; 0 for writing
};

} // namespace Vantor::Q6Z
