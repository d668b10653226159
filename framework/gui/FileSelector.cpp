/*
 * Runs a platform file dialog and turns its answer into a list of paths that suit the given file
 * types. Construction gathers the types and settles the frame's mouse state; each run then creates
 * a fresh platform selector, declares the types on it, sets the start folder and name, blocks in
 * the dialog and sorts the results. The path list is cleared at the start of each run, so a caller
 * must read it before running again. The platform selector is kept after a run and released by the
 * next one or by the destructor.
 */
#include "framework/gui/FileSelector.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>

#include "framework/core/Alerts.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

using zorv::gui::CFileExtension;

namespace {

// Copies at most `width` − 1 characters and terminates within the field.
template <size_t N>
void copyField(char (&field)[N], const std::string& text) {
    // Zeroing the whole field first supplies the terminator: with N = 8, a longer text is cut to 7
    // characters and the last byte stays 0.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::string lower(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

FileSelector::FileSelector(zorv::gui::CFrame* frame, int32_t style, const std::vector<VstFileType*>& types,
                           bool allowMultiple)
    : fileTypes(types), allowMultiple(allowMultiple), frame(frame), style(style) {
    // The body runs after the frame member is set, which the release depends on.
    releaseMouse();
}

FileSelector::FileSelector(zorv::gui::CFrame* frame, int32_t style, const std::string& extension,
                           const std::string& description, bool allowMultiple)
    : allowMultiple(allowMultiple), frame(frame), style(style) {
    addFileType(extension, description);
    releaseMouse();
}

FileSelector::~FileSelector() {
    if (selector != nullptr)
        selector->forget();
}

VstFileType FileSelector::makeType(const std::string& extension, const std::string& description) {
    VstFileType type{};
    // The first character is dropped without a look at it, so a non-empty extension must begin
    // with its dot: ".wav" gives "wav". The macType field keeps the dot.
    const std::string bare = extension.empty() ? std::string() : extension.substr(1);
    copyField(type.name, description);
    copyField(type.macType, extension);
    copyField(type.dosType, bare);
    copyField(type.unixType, bare);
    copyField(type.mimeType1, bare);
    copyField(type.mimeType2, bare);
    return type;
}

void FileSelector::addFileType(const std::string& extension, const std::string& description) {
    ownedTypes.push_back(makeType(extension, description));
    // The pointer stays valid as more types are added because a list does not move its elements; a
    // vector could.
    fileTypes.push_back(&ownedTypes.back());
}

void FileSelector::releaseMouse() {
    if (frame == nullptr)
        return;
    zorv::gui::CPoint where;
    frame->getCurrentMouseLocation(where);
    const zorv::gui::CButtonState buttons = frame->getCurrentMouseButtons();
    // The frame gets a mouse-up only when one of the tested button bits is set, so an idle mouse
    // causes no event.
    if ((int32_t(buttons) & 0x30e) != 0)
        frame->onMouseUp(where, buttons);
}

bool FileSelector::hasKnownExtension(const std::string& path) const {
    // The search covers the whole path: "/my.set/take1" yields "set/take1", which matches no
    // ordinary extension.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = lower(path.substr(dot + 1));
    for (const VstFileType* type : fileTypes)
        if (lower(type->dosType) == extension)
            return true;
    return false;
}

void FileSelector::declareFileTypes(zorv::gui::CNewFileSelector& platform) {
    bool first = true;
    for (const VstFileType* type : fileTypes) {
        CFileExtension extension(type->name, type->dosType, type->mimeType1, 0, type->unixType);
        // The first type becomes the default, so the order of the list matters to the user. A
        // retry starts again from this first entry.
        if (first)
            platform.setDefaultExtension(extension);
        else
            platform.addFileExtension(extension);
        first = false;
    }
}

bool FileSelector::run(const char* title, const char* initialPath) {
    selectedPaths.clear();
    if (selector != nullptr) {
        selector->forget();
        selector = nullptr;
    }
    selector = zorv::gui::CNewFileSelector::create(frame, style);
    if (selector == nullptr)
        return false;
    selector->setAllowMultiFileSelection(allowMultiple);
    for (int tries = 1;; ++tries) {
        try {
            declareFileTypes(*selector);
            break;
        } catch (const std::exception&) {
            // A true answer means Cancel. The try count is tested after the alert, so the third
            // failure is still shown. Returning here leaves the selector in its member, to be
            // released later.
            const bool cancelled =
                messageBox("Error opening file selector", "An error occured while opening a file selector. Retry ?", 1, true);
            if (cancelled || tries >= kMaximumTries)
                return false;
        }
    }
    if (initialPath != nullptr) {
        // The last path component is the proposed name; its parent ("/" for a name at the root)
        // the start folder, or the whole path when it ends with a separator.
        const std::filesystem::path path(initialPath);
        // "/songs/take1.wav" gives the name "take1.wav" and the folder "/songs", while "/songs/"
        // gives an empty name and the folder "/songs/".
        const std::string name = path.filename().string();
        const std::string folder = name.empty() ? path.string() : path.parent_path().string();
        selector->setInitialDirectory(folder);
        selector->setDefaultSaveName(name);
    }
    selector->setTitle(title != nullptr ? title : "");
    selector->runModal();
    const uint32_t count = selector->getNumSelectedFiles();
    for (uint32_t i = 0; i < count; ++i) {
        const char* chosen = selector->getSelectedFile(i);
        if (chosen == nullptr)
            continue;
        const std::string path(chosen);
        // A path without a known extension falls through to the save case; when opening, neither
        // branch takes it and it is dropped.
        if (style == zorv::gui::CNewFileSelector::kSelectDirectory || hasKnownExtension(path))
            selectedPaths.push_back(path);
        else if (style == zorv::gui::CNewFileSelector::kSelectSaveFile && !fileTypes.empty() &&
                 fileTypes.front()->unixType[0] != '\0')
            selectedPaths.push_back(path + "." + fileTypes.front()->unixType);
    }
    // This counts what the dialog reported, not what was kept, so true can come with an empty path
    // list.
    return count > 0;
}

} // namespace Halvern
