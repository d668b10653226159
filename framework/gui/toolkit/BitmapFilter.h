#pragma once
// Bitmap filters by name, with named properties. The one filter is "Box Blur": properties
// "InputBitmap" (bitmap) and "Radius" (integer); every pixel becomes the mean of the
// (2r + 1) x (2r + 1) box around it, edges repeating the border pixels, so radius 0 changes
// nothing and a flat image stays flat. `run`(true) puts the result into the input bitmap,
// `run`(false) into `getOutputBitmap`.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "framework/gui/toolkit/CBitmap.h"

namespace zorv::gui {

class BitmapFilter : public CBaseObject {
public:
    // None for an unknown name.
    static SharedPointer<BitmapFilter> create(const std::string& name);

    bool setProperty(const std::string& name, int32_t value);
    bool setProperty(const std::string& name, CBitmap* bitmap);
    bool run(bool replaceInput);
    CBitmap* getOutputBitmap() const { return output.get(); }

private:
    BitmapFilter() = default;
    SharedPointer<CBitmap> input;
    SharedPointer<CBitmap> output;
    int32_t radius = 0;
};

} // namespace zorv::gui
