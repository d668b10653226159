#pragma once
// A drawing context on a bitmap of its own (initially transparent), for renderings that are
// kept and drawn later (a canvas's cache) or read back (tests).
//
// Threading: main (editor) thread only.

#include "framework/gui/toolkit/CBitmap.h"
#include "framework/gui/toolkit/CDrawContext.h"

namespace zorv::gui {

class CFrame;

class COffscreenContext : public CDrawContext {
public:
    // A context of width x height units at `scale` pixels per unit; none when a side is below 1.
    // `frame` (may be null) is the frame the rendering is for; the pixels do not depend on it.
    static SharedPointer<COffscreenContext> create(CFrame* frame, CCoord width, CCoord height, double scale = 1.0);

    // Draws on the bitmap's current pixels (a filter may have replaced them since endDraw).
    void beginDraw() override;
    // The bitmap drawn on (shared with the context).
    CBitmap* getBitmap() const { return bitmap.get(); }

private:
    COffscreenContext(SharedPointer<CBitmap> bitmap, double scale);
    SharedPointer<CBitmap> bitmap;
};

} // namespace zorv::gui
