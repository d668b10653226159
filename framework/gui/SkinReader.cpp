/*
 * Decides which files and pictures a skin may bring in, and keeps running totals of bytes and
 * pixels that only grow. Reading a file runs in a fixed order: place, kind of file, size against
 * the limits, and only then memory and content. Pictures are charged separately through
 * admitImage, which the caller has to invoke before decoding. Refusals all end in one set of
 * names, which silences repeated alerts and also makes readFile turn the same path down early.
 */
#include "framework/gui/SkinReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "framework/core/Alerts.h"
#include "framework/gui/toolkit/PngCodec.h"

namespace fs = std::filesystem;

namespace Halvern {

namespace {

std::string mebibytes(uint64_t count) {
    // The shift rounds down to whole MiB, so 1.5 MiB would read "1 MiB".
    return std::to_string(count >> 20) + " MiB";
}

bool isWithin(const std::string& path, const std::string& folder) {
    // The character after the prefix must be a separator, otherwise "/a/skin2/x" would pass as
    // lying in "/a/skin". The root folder "/" already ends in one. The folder must not be empty,
    // because back() is called on it; addFolder keeps empty ones out.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder.back() == '/' || path[folder.size()] == '/'));
}

// Closes the descriptor when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void reportDamagedSkin(const std::string& file, const std::string& reason) {
    messageBox("Dravik Engine", "The skin is damaged: " + file + " " + reason + "; it is left out.", 0, false);
}

void SkinReader::addFolder(const std::string& folder) {
    if (folder.empty())
        return;
    std::error_code error;
    // Canonical text is what makes the plain prefix comparison in locate valid, and it lets two
    // spellings of one folder count as a duplicate.
    const fs::path canonical = fs::canonical(folder, error);
    if (error || !fs::is_directory(canonical, error))
        return;
    const std::string text = canonical.string();
    if (std::find(folders.begin(), folders.end(), text) == folders.end())
        folders.push_back(text);
}

SkinReader::Place SkinReader::locate(const std::string& path) const {
    std::error_code error;
    // Resolves "..", "." and the links of the part that exists; the rest is taken lexically.
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error)
        return Place::Outside;
    const std::string text = resolved.string();
    const bool inside =
        std::any_of(folders.begin(), folders.end(), [&text](const std::string& folder) { return isWithin(text, folder); });
    if (!inside)
        return Place::Outside;
    return fs::exists(fs::symlink_status(resolved, error)) ? Place::Inside : Place::Missing;
}

bool SkinReader::readFile(const std::string& path, uint64_t maxBytes, std::string& out) {
    out.clear();
    if (refused.count(path) != 0)
        return false;  // refused before: neither read nor reported again
    switch (locate(path)) {
    case Place::Missing:
        return false;
    case Place::Outside:
        refuse(path, "lies outside the skin");
        return false;
    case Place::Inside:
        break;
    }
    std::error_code error;
    const std::string resolved = fs::weakly_canonical(fs::absolute(path, error), error).string();
    // Non-blocking: a FIFO would otherwise wait for a writer before anything could be checked.
    const Descriptor file{::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    // A failed open is quiet: no alert, and the path is not remembered as refused, so a later call
    // tries again.
    if (file.fd < 0)
        return false;
    // Asks the open descriptor rather than the path, so the kind and size belong to the very file
    // that is read below.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        refuse(path, "is not a regular file");
        return false;
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    // Must come before the resize, so that an oversized file never causes an allocation. The whole
    // size is charged here, even if fewer bytes arrive.
    if (!admitBytes(path, size, maxBytes))
        return false;
    // A file that grows meanwhile is read only up to the size admitted.
    out.resize(static_cast<size_t>(size));
    size_t got = 0;
    // One read may deliver less than asked for, hence the loop. An interrupted call is retried;
    // end of file or another error ends it, and the resize afterwards cuts off the unfilled tail.
    while (got < out.size()) {
        const ssize_t count = ::read(file.fd, out.data() + got, out.size() - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        got += static_cast<size_t>(count);
    }
    out.resize(got);
    return true;
}

bool SkinReader::admitBytes(const std::string& name, uint64_t size, uint64_t maxBytes) {
    if (size > maxBytes) {
        refuse(name, "is larger than " + mebibytes(maxBytes));
        return false;
    }
    // Compares with what is left instead of adding, so a huge size cannot overflow the sum, and
    // the min keeps the subtraction from wrapping. With 250 MiB counted, a 6 MiB file still fits
    // and a 7 MiB one is refused.
    if (size > kMaxSkinBytes - std::min(bytes, kMaxSkinBytes)) {
        refuse(name, "would take the skin past its " + mebibytes(kMaxSkinBytes) + " of files");
        return false;
    }
    bytes += size;
    return true;
}

bool SkinReader::admitImage(const std::string& name, const void* data, size_t size) {
    uint32_t width = 0, height = 0;
    if (!zorv::gui::readPngSize(data, size, width, height))
        return true;
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the pixel
    // limit.
    const uint64_t count = uint64_t(width) * height;
    if (width > zorv::gui::kMaxPngSide || height > zorv::gui::kMaxPngSide || count > zorv::gui::kMaxPngPixels) {
        refuse(name, "is a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, more than a bitmap may have (" + std::to_string(zorv::gui::kMaxPngSide) +
                         " a side, " + std::to_string(zorv::gui::kMaxPngPixels >> 20) + " megapixels)");
        return false;
    }
    if (count > kMaxSkinPixels - std::min(pixels, kMaxSkinPixels)) {
        refuse(name, "would take the skin past its " + std::to_string(kMaxSkinPixels >> 20) +
                         " megapixels of bitmaps");
        return false;
    }
    // Counted only after both checks, so a refused picture uses up none of the budget. A 4096 x
    // 4096 picture takes 16 of the 128 megapixels.
    pixels += count;
    return true;
}

void SkinReader::refuse(const std::string& file, const std::string& reason) {
    // insert reports true only for a name not yet in the set, which gives one alert per name.
    // Names are compared as passed in, not resolved.
    if (refused.insert(file).second)
        reportDamagedSkin(file, reason);
}

} // namespace Halvern
