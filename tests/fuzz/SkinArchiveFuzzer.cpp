// Zipped skins: the input as a ".zip" skin, unpacked as the editor unpacks one, checked for
// confinement (nothing below the unpacked folder but folders and regular files, within the
// skin's limits) and then read as a skin (colour table, fonts, style files). Each input gets an
// archive name of its own (an archive is unpacked once per process and name), and its archive
// and folder are removed afterwards.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "framework/gui/GuiProperties.h"
#include "framework/gui/SkinArchive.h"
#include "framework/gui/SkinReader.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

// Traps unless everything below `folder` is a folder or a regular file inside it, within a
// skin's size budget.
void checkConfined(const fs::path& folder) {
    std::error_code error;
    const std::string prefix = fs::canonical(folder, error).string() + "/";
    if (error)
        __builtin_trap();
    uint64_t total = 0;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error || fs::is_symlink(status))
            __builtin_trap();
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status))
            __builtin_trap();
        const std::string target = fs::canonical(it->path(), error).string();
        if (error || target.compare(0, prefix.size(), prefix) != 0)
            __builtin_trap();
        const uint64_t bytes = fs::file_size(it->path(), error);
        if (error || bytes > Halvern::kMaxSkinFileBytes)
            __builtin_trap();
        total += bytes;
    }
    if (total > Halvern::kMaxSkinBytes)
        __builtin_trap();
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    Halvern::GuiProperties::setScaling("", 1.0f);
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    static uint64_t inputs = 0;
    const std::string archive =
        zorv::fuzz::writeScratchFile("skin-" + std::to_string(++inputs) + ".zip", data, size);
    const std::string folder = Halvern::SkinArchive::resolveFolder(archive);
    std::error_code error;
    if (!folder.empty()) {
        checkConfined(folder);
        Halvern::GuiProperties::setSkinFolder(folder);
        {
            Halvern::GuiProperties sheet;
            for (const auto& entry : sheet.properties)
                sheet.getBitmap(entry.first, nullptr);
        }
        fs::remove_all(folder, error);
    }
    fs::remove(archive, error);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"skin-archive", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
