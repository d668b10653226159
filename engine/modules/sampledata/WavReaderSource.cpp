/*
 * Gives the WAV parser three interchangeable byte sources: a stdio stream, a vector the source
 * owns, and an engine file-system handle. The stream and the handle are measured once, in the
 * constructor, by seeking to the end and back, so asking for the size later leaves the read
 * position alone. Without an open stream or handle, reads and positions answer 0 and seeks answer
 * false.
 */
#include "engine/modules/sampledata/WavReaderSource.h"

#include "framework/core/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Dvk {

WavReaderSource::~WavReaderSource() = default;

WavFileSource::WavFileSource(const std::string& path) {
    file = Halvern::openRegularStream(path, "rb");
    if (!file)
        return;
    if (fseeko(file, 0, SEEK_END) == 0) {
        const off_t end = ftello(file);
        fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    // The measurement left the stream at its end, where reads return nothing. If it cannot be
    // rewound it is closed and the size zeroed, so isOpen() reports the failure.
    if (fseeko(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        file = nullptr;
        fileSize = 0;
    }
}

WavFileSource::~WavFileSource() {
    if (file)
        std::fclose(file);
}

size_t WavFileSource::read(void* buffer, size_t bytes) {
    if (!file || bytes == 0)
        return 0;
    return std::fread(buffer, 1, bytes, file);
}

bool WavFileSource::seek(uint64_t position) {
    // off_t is signed, so a larger position would turn negative in the cast below.
    if (!file || position > static_cast<uint64_t>(INT64_MAX))
        return false;
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

uint64_t WavFileSource::tell() const {
    if (!file)
        return 0;
    const off_t at = ftello(file);
    return at > 0 ? static_cast<uint64_t>(at) : 0;
}

WavMemorySource::WavMemorySource(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

WavMemorySource::WavMemorySource(const void* bytes, size_t size)
    : data(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size) {}

size_t WavMemorySource::read(void* buffer, size_t bytes) {
    // seek() accepts positions past the end, so this test must come before the subtraction: with
    // 10 bytes and position 12, the unsigned difference would wrap to a huge count.
    if (position >= data.size())
        return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, data.size() - position));
    if (n > 0)
        std::memcpy(buffer, data.data() + position, n);
    position += n;
    return n;
}

bool WavMemorySource::seek(uint64_t to) {
    position = to;
    return true;
}

// --- file-system handle ---

WavHandleSource::WavHandleSource(std::unique_ptr<FileSystem::Handle> fileHandle) : handle(std::move(fileHandle)) {
    if (!handle)
        return;
    if (handle->seek(0, 2)) {
        const int64_t end = handle->tell();
        total = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    handle->seek(0, 0);
}

std::unique_ptr<WavHandleSource> WavHandleSource::open(FileSystem& fileSystem, const std::string& path) {
    // 19: binary, whole-file read ("rb"), as the sample files open their frames.
    std::unique_ptr<FileSystem::Handle> fileHandle =
        fileSystem.openHandle(path, kOpenBinary | kOpenReadToo | kOpenWholeFile);
    if (!fileHandle)
        return nullptr;
    return std::make_unique<WavHandleSource>(std::move(fileHandle));
}

size_t WavHandleSource::read(void* buffer, size_t bytes) {
    if (!handle || bytes == 0)
        return 0;
    return handle->read(buffer, 1, bytes);
}

bool WavHandleSource::seek(uint64_t position) {
    if (!handle)
        return false;
    // The first step is absolute and the rest are relative to it. Position 5,000,000,000 is
    // reached as 2,147,483,647, then 2,147,483,647 more, then 705,032,706.
    constexpr uint64_t kStep = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (!handle->seek(static_cast<int32_t>(std::min(position, kStep)), 0))
        return false;
    for (uint64_t done = std::min(position, kStep); done < position;) {
        const uint64_t step = std::min(position - done, kStep);
        if (!handle->seek(static_cast<int32_t>(step), 1))
            return false;
        done += step;
    }
    return true;
}

uint64_t WavHandleSource::tell() const {
    if (!handle)
        return 0;
    const int64_t position = handle->tell();
    return position > 0 ? static_cast<uint64_t>(position) : 0;
}

} // namespace Dvk
