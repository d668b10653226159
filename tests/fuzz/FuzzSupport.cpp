/*
 * Gives a fuzz process its environment and its handling of files. One temporary folder, made at
 * first use, holds both the data home that initProcess() sets and the scratch files loaders read
 * by path. Since that folder is made once, initProcess() has to come before the other calls for
 * its TMPDIR to count. The size check measures a compressed text layer by layer before unpacking
 * it, and the walk reads a file system's entries whole and in pieces.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/project/FileSystem.h"
#include "framework/core/Alerts.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/MainThread.h"
#include "framework/core/Uid.h"
#include "tests/support/TempFolder.h"

namespace zorv::fuzz {

namespace {

zorv::test::TempFolder& processFolder() {
    static zorv::test::TempFolder folder("zorv-fuzz");
    return folder;
}

// Bytes the zlib stream at the start of `compressed` inflates to, counted until it ends, fails
// or passes `cap` (then cap + something). Nothing is kept.
size_t inflatedSizeUpTo(const std::string& compressed, size_t cap) {
    // Zeroed allocator fields make zlib use its default allocator; inflateInit also reads next_in
    // and avail_in.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return 0;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::array<unsigned char, 1 << 14> scratch{};
    size_t produced = 0;
    int status = Z_OK;
    // Each round overwrites the same 16 KiB, so the count passes the cap by at most 16,384. A
    // truncated stream ends the loop with Z_BUF_ERROR once inflate can make no progress.
    while (status == Z_OK && produced <= cap) {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        status = inflate(&stream, Z_NO_FLUSH);
        produced += scratch.size() - stream.avail_out;
    }
    inflateEnd(&stream);
    return produced;
}

} // namespace

bool inflatesBeyond(const std::string& text, size_t cap) {
    if (!Halvern::isCompressedStateText(text))
        return false;  // plain text: nothing to inflate (and no copy of it)
    std::string current = text;
    // A layer is counted before it is unpacked, so inflateStateText gets only streams whose count
    // stayed within the cap.
    for (int level = 0; level <= Halvern::kMaxStateTextNesting && Halvern::isCompressedStateText(current); ++level) {
        if (inflatedSizeUpTo(current, cap) > cap)
            return true;
        std::string next;
        if (!Halvern::inflateStateText(current, next, cap))
            return false;  // damaged
        current.swap(next);
    }
    return false;
}

void initProcess() {
    static const bool done = [] {
        // Scratch files are written at every input: in memory (tmpfs) where the system has it,
        // not through a disk's journal (which took most of the time of the file readers' runs).
        if (::access("/dev/shm", W_OK | X_OK) == 0)
            setenv("TMPDIR", "/dev/shm", 1);
        // First use of the folder here: TMPDIR is already set.
        const std::string home = processFolder().path() + "/xdg";
        std::filesystem::create_directories(home);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        Halvern::setCurrentThreadAsMainThread();
        Halvern::setAlertHook([](const Halvern::AlertRequest&) { return 0; });
        // Static, because both lambdas below use it after this initialiser has returned.
        static std::atomic<std::time_t> uidClockOffset{0};
        Halvern::UidGenerator::Sources uidSources;
        uidSources.stamp = [] {
            return Halvern::UidGenerator::localTimeStamp(std::time(nullptr) + uidClockOffset.load());
        };
        // Whatever wait is asked for, the clock moves one second: an offset of 0 becomes 1 and the
        // next stamp is a second later.
        uidSources.wait = [](std::chrono::milliseconds) {
            uidClockOffset.fetch_add(1);
            return true;
        };
        Halvern::processUidGenerator().setSources(std::move(uidSources));
        return true;
    }();
    (void)done;
}

const std::string& scratchFolder() {
    static const std::string folder = [] {
        const std::string path = processFolder().path() + "/scratch";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

std::string writeScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = scratchFolder() + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Folders are made only when the open finds one missing, which spares the usual call that
    // work.
    if (fd < 0 && errno == ENOENT) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    // The path comes back even if nothing was written; callers get no error.
    if (fd < 0)
        return path;
    // write may take fewer bytes than asked, so the rest is offered again. With size 0 the data
    // pointer is not touched.
    for (size_t done = 0; done < size;) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    ::close(fd);
    return path;
}

void readAllEntries(Dvk::FileSystem& fs) {
    std::vector<std::string> names;
    // Names are gathered first, so no file is read during the enumeration.
    fs.enumerateFiles([&](const std::string& path) { names.push_back(path); }, "", -1);
    for (const std::string& name : names) {
        fs.readText(name);
        std::unique_ptr<Dvk::FileSystem::Handle> handle = fs.openHandle(name, 3);
        if (!handle)
            continue;
        char buffer[37];
        // For 100 bytes: the size is taken at the end, then the position goes to 95, then to 50,
        // and reads of up to 36 bytes follow.
        handle->seek(0, 2);
        const int64_t size = handle->tell();
        handle->seek(-5, 1);
        handle->seek(static_cast<int32_t>(size / 2), 0);
        while (handle->read(buffer, 3, sizeof buffer / 3) > 0) {
        }
        handle->seek(7, 2);
        handle->read(buffer, 1, sizeof buffer);
        handle->isEof();
    }
}

} // namespace zorv::fuzz
