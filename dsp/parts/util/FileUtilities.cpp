/*
 * Loads a byte range of an open file into a new array, and finds an unused numbered name by trying
 * to open each candidate. The loader settles position and length before it allocates, and the name
 * search edits the path in place.
 */
#include "dsp/parts/util/FileUtilities.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Vantor::Q6Z {

namespace {

bool fileUtilitiesFileExists(const char* path) {
    Q6File* file = Q6File::open(path, false);
    delete file;
    return file != nullptr;
}

} // namespace

char* loadFileData(Q6File* file, int64_t& size, int64_t offset) {
    // `size` is both request and answer: it is zeroed at once, so every failing return reports 0.
    const int64_t requested = size;
    size = 0;
    if (file == nullptr || (offset < 0 && requested < 1))
        return nullptr;
    if (offset >= 0 && offset != file->getPosition() && !file->seek(offset))
        return nullptr;
    const int64_t start = offset >= 0 ? offset : file->getPosition();
    const int64_t available = file->getSize() - start;
    const int64_t wanted = requested < 1 ? available : requested;
    // A range past the end could never be read whole: refused before allocating for it.
    if (wanted <= 0 || wanted > available)
        return nullptr;
    // The nothrow form turns a failed allocation into the null answer.
    auto* data = new (std::nothrow) char[static_cast<std::size_t>(wanted)];
    if (data == nullptr)
        return nullptr;
    if (file->read(data, wanted) != wanted) {
        delete[] data;
        return nullptr;
    }
    size = wanted;
    return data;
}

bool makeUniqueFileName(char* path, std::size_t capacity) {
    if (path == nullptr || !fileUtilitiesFileExists(path))
        return true;
    const std::size_t pathLength = strnlen(path, capacity);
    // Room for the longest suffix (".999") and the terminator, or the path stays as it is.
    if (pathLength + 5 > capacity)
        return false;
    // take.wav splits at 4, while .wav, whose only point comes first, has no extension and becomes
    // .wav.1.
    const char* lastPoint = std::strrchr(path, '.');
    const std::size_t stemLength =
        lastPoint != nullptr && lastPoint != path ? static_cast<std::size_t>(lastPoint - path) : pathLength;
    char extension[64];
    const std::size_t extensionLength = pathLength - stemLength;
    if (extensionLength >= sizeof extension)
        return false;
    // The loop prints over these characters, so the extension and its terminator are kept aside.
    std::memcpy(extension, path + stemLength, extensionLength + 1);
    for (int n = 1; n <= 999; ++n) {
        std::snprintf(path + stemLength, capacity - stemLength, ".%d%s", n, extension);
        if (!fileUtilitiesFileExists(path))
            return true;
    }
    return false;
}

} // namespace Vantor::Q6Z
