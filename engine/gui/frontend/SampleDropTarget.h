#pragma once
// The dispatch of a drop onto the front panel: what was dropped decides which drop operation
// runs, once per item.
//
// - A package without items is refused.
// - A framework drag (Halvern::IDragable) tells its kind: a file list (kFileList) goes through
//   the file dispatch; project samples, project multi-samples and regions call their operation
//   with each item's data as text (up to its first zero byte); any other kind is refused.
// - Any other package (files dragged in from the desktop) is a file list.
// - File list: only file-path items count; a folder calls `dropFolder`, a name ending exactly
//   in ".wav" or ".WAV" `dropWaveFile`, ".flac" or ".FLAC" `dropFlacFile`, anything else (other
//   spellings of those extensions included) `dropFile`.
// A taken drop answers true.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "framework/gui/toolkit/IDataPackage.h"

namespace Dvk {

class SampleDropTarget {
public:
    // Kind codes of framework drags (Halvern::IDragable::getDragKind).
    static constexpr int32_t kFileList = 52;
    static constexpr int32_t kRegion = 53;
    static constexpr int32_t kProjectSample = 55;
    static constexpr int32_t kProjectMultiSample = 56;

    virtual ~SampleDropTarget() = default;

    bool dispatchDrop(zorv::gui::IDataPackage* package);
    void dispatchDroppedFile(const std::string& path);

    virtual void dropFolder(const std::string& text) = 0;
    virtual void dropFile(const std::string& text) = 0;
    virtual void dropWaveFile(const std::string& text) = 0;
    virtual void dropFlacFile(const std::string& text) = 0;
    virtual void dropProjectSample(const std::string& text) = 0;
    virtual void dropProjectMultiSample(const std::string& text) = 0;
    virtual void dropRegion(const std::string& text) = 0;

    // Item `index` as text: its bytes up to the first zero byte.
    static std::string itemText(const zorv::gui::IDataPackage& package, uint32_t index);
};

} // namespace Dvk
