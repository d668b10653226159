#pragma once
// One run of the platform's open, save or choose-folder dialog, with the chosen paths filtered
// by the file types given (VST 2.4 `VstFileType` records: `name` the description, `dosType` the
// extension without its dot, `mimeType1` the MIME type, `unixType` the platform type and the
// extension a saved name gets).
//
// - Open: a path is kept when its extension (after the last full stop, any case) is the
//   `dosType` of one of the types; others are dropped (without types every path is dropped,
//   yet `run` answers true: the dialog did report a choice).
// - Save: a path without a known extension gets "." and the first type's `unixType` ("take1"
//   → "take1.wav", "take1.txt" → "take1.txt.wav").
// - Folder: paths are kept unchanged.
// - Initial path: its parent folder (or the whole path when it ends with a separator) starts
//   the dialog, its last component is the proposed name.
//
// A held mouse button is released on the frame when the selector is made: the modal dialog
// would swallow the release and leave the frame believing the button is still down.
//
// When the file types cannot be declared, a caution alert asks whether to retry; Cancel ends the
// run with false. An answer of OK retries, at most three tries in all: an alert answered at once
// (the headless default) must not retry a lasting failure for ever, so the third failure gives
// up as Cancel would.
//
// Records passed in stay the caller's and must outlive the selector; records made from
// (extension, description) pairs are owned.
//
// Threading: main (editor) thread only; `run` blocks in the dialog's modal loop.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "framework/core/vst/Vst24.h"
#include "framework/gui/toolkit/CNewFileSelector.h"

namespace zorv::gui {
class CFrame;
}

namespace Halvern {

class FileSelector {
public:
    static constexpr int kMaximumTries = 3;

    FileSelector(zorv::gui::CFrame* frame, int32_t style, const std::vector<VstFileType*>& types, bool allowMultiple);
    FileSelector(zorv::gui::CFrame* frame, int32_t style, const std::string& extension, const std::string& description,
                 bool allowMultiple);
    virtual ~FileSelector();
    FileSelector(const FileSelector&) = delete;
    FileSelector& operator=(const FileSelector&) = delete;

    // A type from a pair such as (".wav", "Wave").
    void addFileType(const std::string& extension, const std::string& description);

    bool run(const char* title, const char* initialPath);
    bool run(const std::string& title, const std::string& initialPath) { return run(title.c_str(), initialPath.c_str()); }

    bool hasKnownExtension(const std::string& path) const;

    std::vector<std::string> selectedPaths;

protected:
    // Declares the file types on the platform selector (may throw).
    virtual void declareFileTypes(zorv::gui::CNewFileSelector& platform);

private:
    static VstFileType makeType(const std::string& extension, const std::string& description);
    void releaseMouse();

    std::vector<VstFileType*> fileTypes;
    std::list<VstFileType> ownedTypes;
    bool allowMultiple;
    zorv::gui::CFrame* frame;
    int32_t style;
    zorv::gui::CNewFileSelector* selector = nullptr;
};

} // namespace Halvern
