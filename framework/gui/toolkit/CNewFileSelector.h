#pragma once
// A file dialog: open (style 0), save (1) or choose a folder (2), run by the toolkit driver.
// `runModal` returns once the dialog is closed; it answers true when files were chosen, which
// `getNumSelectedFiles`/`getSelectedFile` then give. The request (title, initial folder,
// default save name, default extension, further extensions, multiple selection) is read by the
// driver through the getters.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/toolkit/CBaseObject.h"

namespace zorv::gui {

class CFrame;

class CFileExtension {
public:
    CFileExtension(std::string description, std::string extension, std::string mimeType = {}, int32_t macType = 0,
                   std::string uti = {})
        : description(std::move(description)), extension(std::move(extension)), mimeType(std::move(mimeType)),
          macType(macType), uti(std::move(uti)) {}

    const std::string& getDescription() const { return description; }
    const std::string& getExtension() const { return extension; }
    const std::string& getMimeType() const { return mimeType; }
    int32_t getMacType() const { return macType; }
    const std::string& getUTI() const { return uti; }
    bool operator==(const CFileExtension& o) const {
        return description == o.description && extension == o.extension && mimeType == o.mimeType &&
               macType == o.macType && uti == o.uti;
    }

private:
    std::string description, extension, mimeType;
    int32_t macType;
    std::string uti;
};

class CNewFileSelector : public CBaseObject {
public:
    enum Style : int32_t { kSelectFile = 0, kSelectSaveFile = 1, kSelectDirectory = 2 };

    // A new selector (one reference for the caller); none for a style outside 0..2.
    static CNewFileSelector* create(CFrame* frame, int32_t style);

    void setTitle(const std::string& value) { title = value; }
    void setInitialDirectory(const std::string& value) { initialDirectory = value; }
    void setDefaultSaveName(const std::string& value) { defaultSaveName = value; }
    void setDefaultExtension(const CFileExtension& extension);
    void addFileExtension(const CFileExtension& extension) { extensions.push_back(extension); }
    void setAllowMultiFileSelection(bool state) { multiple = state; }

    bool runModal();
    uint32_t getNumSelectedFiles() const { return static_cast<uint32_t>(selected.size()); }
    // The path of chosen file `index`, or null.
    const char* getSelectedFile(uint32_t index) const;

    CFrame* getFrame() const { return frame; }
    Style getStyle() const { return style; }
    const std::string& getTitle() const { return title; }
    const std::string& getInitialDirectory() const { return initialDirectory; }
    const std::string& getDefaultSaveName() const { return defaultSaveName; }
    const CFileExtension* getDefaultExtension() const { return defaultExtension.get(); }
    const std::vector<CFileExtension>& getExtensions() const { return extensions; }
    bool isMultipleSelection() const { return multiple; }

private:
    CNewFileSelector(CFrame* frame, Style style) : frame(frame), style(style) {}
    CFrame* frame;
    Style style;
    std::string title, initialDirectory, defaultSaveName;
    std::unique_ptr<CFileExtension> defaultExtension;
    std::vector<CFileExtension> extensions;
    bool multiple = false;
    std::vector<std::string> selected;
};

} // namespace zorv::gui
