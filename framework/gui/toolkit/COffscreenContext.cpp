/*
 * Pairs a drawing context with a bitmap sized in whole pixels.
 */
#include "framework/gui/toolkit/COffscreenContext.h"

#include <cmath>

namespace zorv::gui {

SharedPointer<COffscreenContext> COffscreenContext::create(CFrame* frame, CCoord width, CCoord height, double scale) {
    // The negated comparisons also reject NaN.
    if (!(width >= 1.0) || !(height >= 1.0) || !(scale > 0.0))
        return nullptr;
    // Rounding up keeps a partly covered last pixel: 10.5 units at scale 1 need 11 pixels.
    const int w = static_cast<int>(std::ceil(width * scale)), h = static_cast<int>(std::ceil(height * scale));
    auto bitmap = makeOwned<CBitmap>(w, h);
    return SharedPointer<COffscreenContext>(new COffscreenContext(bitmap, scale), true);
}

COffscreenContext::COffscreenContext(SharedPointer<CBitmap> bitmap, double scale)
    : CDrawContext(bitmap->getImage(), scale), bitmap(std::move(bitmap)) {}

void COffscreenContext::beginDraw() {
    endDraw();
    // Fetched again because the bitmap's image may have been replaced.
    image = bitmap->getImage();
}

} // namespace zorv::gui
