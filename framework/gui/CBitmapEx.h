#pragma once
// The style sheet's bitmaps: a toolkit bitmap made from an image file or from image bytes in
// memory (PNG). `fromFile`/`fromBytes` answer none when no image could be decoded.
//
// Threading: main (editor) thread only.

#include <cstddef>
#include <string>

#include "framework/gui/toolkit/CBitmap.h"

namespace Halvern {

class CBitmapEx : public zorv::gui::CBitmap {
public:
    explicit CBitmapEx(juce::Image image) : CBitmap(std::move(image)) {}

    // A new bitmap with its creation reference, or none.
    static CBitmapEx* fromFile(const std::string& path);
    static CBitmapEx* fromBytes(const void* data, size_t size);
};

} // namespace Halvern
