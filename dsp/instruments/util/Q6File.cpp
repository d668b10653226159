#include "dsp/instruments/util/Q6File.h"

#include "framework/core/RegularFile.h"

#include <algorithm>
#include <atomic>
#include <sys/types.h>

namespace Vantor::Q6Z {

namespace {

std::atomic<Q6File::OpenFunction> q6FileOpenFunction{&Q6File_stdio::open};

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
    std::FILE* stream = path != nullptr ? Halvern::openRegularStream(path, forWriting ? "wb" : "rb") : nullptr;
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
