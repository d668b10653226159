#include "framework/gui/SkinArchive.h"

#include "framework/core/RegularFile.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "framework/core/Cleanup.h"
#include "framework/gui/SkinReader.h"

namespace fs = std::filesystem;

namespace Halvern {

namespace {

// A fresh private folder in the system's temporary folder, or empty text.
std::string makePrivateFolder() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error)
        return {};
    std::string name = (base / "zorv-skin-XXXXXX").string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        return {};
    return buffer.data();
}

bool isSymbolicLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The target of an entry name inside `root` (canonical), or empty when it would leave it.
fs::path confinedTarget(const fs::path& root, const std::string& name) {
    const fs::path relative(name);
    if (name.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return {};
    for (const auto& part : relative)
        if (part == "..")
            return {};
    std::error_code error;
    const fs::path target = fs::weakly_canonical(root / relative, error);
    if (error)
        return {};
    const std::string prefix = root.string() + "/";
    return target.string().compare(0, prefix.size(), prefix) == 0 ? target : fs::path();
}

// Writes the entry to `target`, at most `limit` bytes: false (and nothing left at `target`)
// when the entry holds more or cannot be read; `written` counts what was written.
bool extractEntry(zip_t* archive, zip_uint64_t index, const fs::path& target, uint64_t limit, uint64_t& written) {
    written = 0;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error || fs::is_symlink(target, error))
        return true;
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (entry == nullptr)
        return true;
    bool withinLimit = true;
    // A regular file only: a named pipe already at the target would hold the write for ever.
    if (std::FILE* out = Halvern::openRegularStream(target.string(), "wb")) {
        char buffer[16384];
        zip_int64_t count = 0;
        while ((count = zip_fread(entry, buffer, sizeof buffer)) > 0) {
            if (uint64_t(count) > limit - written) {
                withinLimit = false;
                break;
            }
            if (std::fwrite(buffer, 1, static_cast<size_t>(count), out) != static_cast<size_t>(count))
                break;
            written += uint64_t(count);
        }
        std::fclose(out);
    }
    zip_fclose(entry);
    if (!withinLimit)
        fs::remove(target, error);
    return withinLimit;
}

} // namespace

SkinArchive::~SkinArchive() {
    for (const auto& entry : unpacked) {
        std::error_code error;
        fs::remove_all(entry.second, error);
    }
}

std::string SkinArchive::resolveFolder(const std::string& path) {
    std::error_code error;
    if (path.empty() || !fs::exists(path, error))
        return {};
    if (fs::is_directory(path, error))
        return path;
    if (fs::path(path).extension() != ".zip")
        return {};
    return singleton<SkinArchive>()->unpack(path);
}

std::string SkinArchive::unpack(const std::string& archivePath) {
    std::error_code error;
    const std::string key = fs::canonical(archivePath, error).string();
    if (error)
        return {};
    if (auto found = unpacked.find(key); found != unpacked.end())
        return found->second;

    int openError = 0;
    zip_t* archive = zip_open(key.c_str(), ZIP_RDONLY, &openError);
    if (archive == nullptr)
        return {};
    const std::string folder = makePrivateFolder();
    if (folder.empty()) {
        zip_discard(archive);
        return {};
    }
    const fs::path root = fs::canonical(folder, error);
    const zip_int64_t count = error ? 0 : zip_get_num_entries(archive, 0);
    // The unpacked skin keeps to a skin's limits: no entry beyond the largest file a skin may
    // hold, nothing at all beyond the skin's budget (a small archive may inflate to gigabytes).
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count && total < kMaxSkinBytes; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(archive, index, 0);
        const std::string entryName = name != nullptr ? name : "";
        if (entryName.empty() || entryName.back() == '/' || isSymbolicLink(archive, index))
            continue;
        const fs::path target = confinedTarget(root, entryName);
        if (target.empty())
            continue;
        const uint64_t limit = std::min(kMaxSkinFileBytes, kMaxSkinBytes - total);
        uint64_t written = 0;
        if (!extractEntry(archive, index, target, limit, written)) {
            reportDamagedSkin(archivePath + ": " + entryName,
                              limit < kMaxSkinFileBytes ? "would take the skin past its limit"
                                                        : "is larger than a skin file may be");
            if (limit < kMaxSkinFileBytes)
                break;
        }
        total += written;
    }
    zip_discard(archive);
    unpacked.emplace(key, folder);
    return folder;
}

} // namespace Halvern
