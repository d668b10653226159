#pragma once
// What a frame asks of the editor that owns it: edits of parameters (begin and end, so the
// host can group automation), a size change before it happens, and the knob mode.
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "framework/gui/toolkit/CRect.h"

namespace zorv::gui {

class CFrame;

class VSTGUIEditorInterface {
public:
    virtual ~VSTGUIEditorInterface() = default;
    virtual void beginEdit(int32_t index) {}
    virtual void endEdit(int32_t index) {}
    // The frame is about to take `newSize`; false keeps the old size.
    virtual bool beforeSizeChange(const CRect& newSize, const CRect& oldSize) { return true; }
    virtual int32_t getKnobMode() const { return 0; }
    virtual CFrame* getFrame() const { return nullptr; }
};

} // namespace zorv::gui
