#pragma once
// Readers of the container styles: the container style (bitmaps, colour, polygon, drawing
// order flags) and the border style of one style class in one variant, with the look-up of
// Named.h (variant form with default: a variant reads only its own entries and the template's).
//
// Keys and defaults, in the order read:
// - container: "backgroundBitmap" (none), "backgroundColor" (transparent), "overlayBitmap"
//   (none), "overlayOverChilds" (true), "borderOverChilds" (false), "stretchBackgroundBitmap"
//   (true), then, when asked for, "solidColorPolygon.npoints" (0) and the points
//   "solidColorPolygon.point1" ... "solidColorPolygon.point<n>" (absent ones read (0, 0)).
//   A count of 0 or less gives no polygon; a count above kMaxPolygonPoints reads only that
//   many points (the count comes from a skin: a typo must not reserve gigabytes).
// - border: "borderColor" (transparent), "border" (0, the width), "borderMask" (a text of the
//   side letters t, r, b, l; empty or absent: all four sides; no letter: none).
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string_view>

#include "engine/gui/panels/Named.h"
#include "framework/gui/IBorderDrawer.h"
#include "framework/gui/OverlayedContainer.h"

namespace Halvern {

inline constexpr int32_t kMaxPolygonPoints = 1024;

void loadContainerProperties(OverlayedContainer::IProperties& properties, const Named& style, std::string_view variant,
                             bool withPolygon);
void loadBorderProperties(IBorderDrawer::IBorderProperties& properties, const Named& style, std::string_view variant);

} // namespace Halvern
