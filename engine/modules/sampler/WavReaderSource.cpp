/*
 * Two byte sources with the same way of reading: one wraps a stdio file that it opens and closes,
 * the other holds its own vector of bytes. A file that fails to open is not reported by the
 * constructor; its reads then return 0 and its seeks false.
 */
#include "engine/modules/sampler/WavReaderSource.h"

#include <algorithm>
#include <cstring>

namespace Dvk {

WavReaderSource::~WavReaderSource() = default;

WavFileSource::WavFileSource(const std::string& path) {
    file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    if (fseeko(file, 0, SEEK_END) == 0) {
        const off_t end = ftello(file);
        fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    // Measuring the size left the position at the end. If the rewind fails, the source behaves as
    // if unopened.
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
    // A larger position would not fit a signed 64-bit offset.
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
    if (position >= data.size())
        return 0;
    // With 10 bytes and position 8, a request for 4 copies 2.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, data.size() - position));
    if (n > 0)
        std::memcpy(buffer, data.data() + position, n);
    position += n;
    return n;
}

// Positions past the end are accepted; the next read there returns 0.
bool WavMemorySource::seek(uint64_t to) {
    position = to;
    return true;
}

} // namespace Dvk
