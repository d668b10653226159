#pragma once
// A bitmap: a software ARGB image (juce::Image, premultiplied inside), reference counted.
//
// Bitmaps come from PNG bytes or files (PngCodec.h), or are made empty (transparent) at a size;
// bytes that are no readable PNG give none. `draw` copies the part of the
// bitmap that starts at `offset` into a rectangle of a context, clipped to that rectangle: a
// film strip of frames of height h shows frame k with the offset (0, k·h).
//
// Threading: main (editor) thread only.

#include <cstddef>
#include <string>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "framework/gui/toolkit/CBaseObject.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CRect.h"

namespace zorv::gui {

class CDrawContext;

class CBitmap : public CBaseObject {
public:
    // An empty (transparent) bitmap of width x height pixels (at least 1 x 1).
    CBitmap(int width, int height);
    explicit CBitmap(juce::Image image);

    // A bitmap decoded from PNG bytes or a PNG file; none when they hold no readable PNG.
    static SharedPointer<CBitmap> fromBytes(const void* data, size_t size);
    static SharedPointer<CBitmap> fromFile(const std::string& path);

    CCoord getWidth() const { return image.getWidth(); }
    CCoord getHeight() const { return image.getHeight(); }
    CPoint getSize() const { return {getWidth(), getHeight()}; }

    // Draws the bitmap into `destination` of the context, starting at `offset` inside the
    // bitmap, with opacity `alpha` (0..1).
    virtual void draw(CDrawContext* context, const CRect& destination, const CPoint& offset = {},
                      float alpha = 1.0f);

    // PNG bytes of the bitmap (empty on failure) and the same written to a file.
    std::vector<uint8_t> toPngBytes() const;
    bool writePng(const std::string& path) const;

    juce::Image& getImage() { return image; }
    const juce::Image& getImage() const { return image; }
    // Replaces the pixels (a filter's result, an off-screen rendering).
    void setImage(juce::Image replacement) { image = std::move(replacement); }

private:
    juce::Image image;
};

// Reads and writes single pixels of a bitmap (unpremultiplied colours).
class CBitmapPixelAccess : public CBaseObject {
public:
    // None for a missing bitmap.
    static SharedPointer<CBitmapPixelAccess> create(CBitmap* bitmap);

    // Moves to pixel (x, y); false (and no move) outside the bitmap.
    bool setPosition(int x, int y);
    int getX() const { return x; }
    int getY() const { return y; }
    void getColor(CColor& color) const;
    CColor getColor() const {
        CColor c;
        getColor(c);
        return c;
    }
    void setColor(const CColor& color);
    int getBitmapWidth() const;
    int getBitmapHeight() const;

private:
    explicit CBitmapPixelAccess(CBitmap* bitmap);
    SharedPointer<CBitmap> bitmap;
    int x = 0;
    int y = 0;
};

} // namespace zorv::gui
