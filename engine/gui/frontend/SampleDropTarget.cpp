/*
 * Sorts a dropped package into the drop callbacks of the implementing class. A package that is
 * also an IDragable is routed by its drag kind, one callback per item; file lists and other
 * packages are routed item by item, by what each path names on disk and by its extension. Item
 * text is copied out of the package before a callback sees it.
 */
#include "engine/gui/frontend/SampleDropTarget.h"

#include <cstring>
#include <filesystem>

#include "framework/gui/IDragable.h"

namespace Dvk {

// Cuts the data at its first zero byte, or takes the full size if there is none: the six bytes of
// "a.wav" plus a terminator give "a.wav".
std::string SampleDropTarget::itemText(const zorv::gui::IDataPackage& package, uint32_t index) {
    const void* buffer = nullptr;
    zorv::gui::IDataPackage::Type type = zorv::gui::IDataPackage::kError;
    const uint32_t size = package.getData(index, buffer, type);
    if (buffer == nullptr || size == 0)
        return {};
    const auto* bytes = static_cast<const char*>(buffer);
    const void* zero = std::memchr(bytes, 0, size);
    return std::string(bytes, zero != nullptr ? static_cast<const char*>(zero) : bytes + size);
}

bool SampleDropTarget::dispatchDrop(zorv::gui::IDataPackage* package) {
    if (package == nullptr || package->getCount() == 0)
        return false;
    const uint32_t count = package->getCount();
    if (const auto* dragable = dynamic_cast<const Halvern::IDragable*>(package)) {
        // Staying null means a file list, which falls through to the path loop below.
        void (SampleDropTarget::*perItem)(const std::string&) = nullptr;
        switch (dragable->getDragKind()) {
        case kFileList: break;
        case kProjectSample: perItem = &SampleDropTarget::dropProjectSample; break;
        case kProjectMultiSample: perItem = &SampleDropTarget::dropProjectMultiSample; break;
        case kRegion: perItem = &SampleDropTarget::dropRegion; break;
        default: return false;
        }
        if (perItem != nullptr) {
            for (uint32_t i = 0; i < count; ++i)
                (this->*perItem)(itemText(*package, i));
            return true;
        }
    }
    // Items that are not file paths are skipped, yet the drop still counts as handled.
    for (uint32_t i = 0; i < count; ++i)
        if (package->getDataType(i) == zorv::gui::IDataPackage::kFilePath)
            dispatchDroppedFile(itemText(*package, i));
    return true;
}

void SampleDropTarget::dispatchDroppedFile(const std::string& path) {
    // With an error code the directory test does not throw; a path that cannot be examined goes on
    // to the extension test.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        dropFolder(path);
        return;
    }
    // Stopping at a slash too keeps a dot in a folder name from counting: "/a.b/kick" has no
    // extension, "/a/kick.wav" has ".wav".
    const size_t dot = path.find_last_of("./");
    const std::string extension = dot != std::string::npos && path[dot] == '.' ? path.substr(dot) : std::string();
    if (extension == ".wav" || extension == ".WAV")
        dropWaveFile(path);
    else if (extension == ".flac" || extension == ".FLAC")
        dropFlacFile(path);
    else
        dropFile(path);
}

} // namespace Dvk
