#include "dsp/parts/util/Q6File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace Vantor::Q6Z {

namespace {

std::atomic<Q6File::OpenFunction> q6FileOpenFunction{&Q6File_stdio::open};

// A stream on the regular file at `path`, or null: opened with O_NONBLOCK (a named pipe then opens
// at once instead of waiting for a writer), checked with fstat (a pipe, device, folder or socket
// is refused), then set back to blocking reads and writes. The library keeps to its own layer, so
// this is its own small form of the product's regular-file open; the library's callers report a
// file that does not open.
std::FILE* openRegularStream(const char* path, bool forWriting) {
    const int flags = (forWriting ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = -1;
    do
        fd = ::open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    const int status = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, forWriting ? "wb" : "rb");
    if (stream == nullptr)
        ::close(fd);
    return stream;
}

} // namespace

Q6File::~Q6File() = default;

Q6File* Q6File::open(const char* path, bool forWriting) {
    if (path == nullptr)
        return nullptr;
    return q6FileOpenFunction.load(std::memory_order_acquire)(path, forWriting);
}

Q6File::OpenFunction Q6File::setOpenFunction(OpenFunction function) noexcept {
    return q6FileOpenFunction.exchange(function != nullptr ? function : &Q6File_stdio::open, std::memory_order_acq_rel);
}

Q6File* Q6File_stdio::open(const char* path, bool forWriting) {
    // Regular files only, opened without waiting: a named pipe would block the open until a
    // writer came, a folder opens as a stream on Linux, and a device has no size to measure.
    std::FILE* stream = path != nullptr ? openRegularStream(path, forWriting) : nullptr;
    if (stream == nullptr)
        return nullptr;
    auto* file = new Q6File_stdio(stream);
    if (!forWriting) {
        if (fseeko(stream, 0, SEEK_END) != 0) {
            delete file;
            return nullptr;
        }
        file->size = std::max<int64_t>(ftello(stream), 0);
        if (fseeko(stream, 0, SEEK_SET) != 0) {
            delete file;
            return nullptr;
        }
    }
    return file;
}

Q6File_stdio::~Q6File_stdio() {
    std::fclose(file);
}

bool Q6File_stdio::seek(int64_t offset) {
    if (offset < 0)
        return false;
    position = offset;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t Q6File_stdio::read(void* buffer, int64_t count) {
    count = std::min(count, size - position);
    if (buffer == nullptr || count <= 0)
        return 0;
    const auto delivered = static_cast<int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), file));
    // Advanced by what the stream delivered, so the counter stays on the stream's position
    // when a read fails part way.
    position += delivered;
    return delivered;
}

bool Q6File_stdio::write(const void* data, int64_t count) {
    if (count <= 0)
        return count == 0;
    if (data == nullptr)
        return false;
    position += count;
    return std::fwrite(data, 1, static_cast<std::size_t>(count), file) == static_cast<std::size_t>(count);
}

} // namespace Vantor::Q6Z
