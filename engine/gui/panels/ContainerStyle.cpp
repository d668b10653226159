/*
 * Copies the entries of one style class and variant into the property structs of a container and
 * its border. Each field read here gets the entry's value or a fixed default, so a struct that was
 * filled before keeps nothing of the earlier class or variant.
 */
#include "engine/gui/panels/ContainerStyle.h"

#include <algorithm>
#include <string>

namespace Halvern {

using zorv::gui::CPoint;
using zorv::gui::kTransparentCColor;

void loadContainerProperties(OverlayedContainer::IProperties& p, const Named& style, std::string_view variant,
                             bool withPolygon) {
    p.backgroundBitmap = style.getBitmapProperty("backgroundBitmap", nullptr, variant);
    p.backgroundColor = style.getColorProperty("backgroundColor", kTransparentCColor, variant);
    p.overlayBitmap = style.getBitmapProperty("overlayBitmap", nullptr, variant);
    p.overlayOverChilds = style.getBoolProperty("overlayOverChilds", true, variant);
    p.borderOverChilds = style.getBoolProperty("borderOverChilds", false, variant);
    p.stretchBackgroundBitmap = style.getBoolProperty("stretchBackgroundBitmap", true, variant);
    // Cleared ahead of the early returns, so a refilled struct does not keep the old points.
    p.solidColorPolygon.clear();
    if (!withPolygon)
        return;
    // A count of 5000 becomes 1024 here. A negative one leaves at the next test, before the cast
    // to size_t could turn it into a huge size.
    const int32_t count = std::min(style.getIntProperty("solidColorPolygon.npoints", 0, variant), kMaxPolygonPoints);
    if (count <= 0)
        return;
    p.solidColorPolygon.reserve(static_cast<size_t>(count));
    for (int32_t i = 1; i <= count; ++i)
        p.solidColorPolygon.push_back(
            style.getPointProperty("solidColorPolygon.point" + std::to_string(i), CPoint(0, 0), variant));
}

void loadBorderProperties(IBorderDrawer::IBorderProperties& p, const Named& style, std::string_view variant) {
    p.color = style.getColorProperty("borderColor", kTransparentCColor, variant);
    p.width = style.getIntProperty("border", 0, variant);
    p.sides = IBorderDrawer::parseBorderMask(style.getStringProperty("borderMask", std::string(), variant));
}

} // namespace Halvern
