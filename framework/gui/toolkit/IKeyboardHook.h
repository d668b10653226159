#pragma once
// A keyboard hook sees every key of a frame before the focus view does; answering 1 swallows
// the key, -1 lets it go on.
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "framework/core/vst/Vst24.h"

namespace zorv::gui {

class CFrame;

class IKeyboardHook {
public:
    virtual ~IKeyboardHook() = default;
    virtual int32_t onKeyDown(const VstKeyCode& code, CFrame* frame) = 0;
    virtual int32_t onKeyUp(const VstKeyCode& code, CFrame* frame) = 0;
};

} // namespace zorv::gui
