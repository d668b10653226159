/*
 * Plain value arithmetic behind the toolkit's layout, drawing and hit testing. A rectangle stores
 * its four edges rather than an origin and a size, so width and height are derived on demand and
 * can come out negative; such a rectangle counts as empty. The changing methods work in place and
 * return the object, so calls can be chained, and a caller that still needs the old value must
 * copy it first.
 */
#pragma once
// Points and rectangles of the GUI toolkit, in pixels as doubles. y grows downwards. A view's
// rectangle and the points of its mouse events are in its parent's coordinates; a container's
// children use the container's own coordinates, whose origin is the container's top-left corner.
//
// Threading: plain values.

#include <algorithm>
#include <cmath>

namespace zorv::gui {

using CCoord = double;

struct CPoint {
    CCoord x = 0.0;
    CCoord y = 0.0;

    constexpr CPoint() = default;
    constexpr CPoint(CCoord x, CCoord y) : x(x), y(y) {}

    CPoint& offset(CCoord dx, CCoord dy) {
        x += dx;
        y += dy;
        return *this;
    }
    CPoint& offset(const CPoint& by) { return offset(by.x, by.y); }
    CPoint& offsetInverse(const CPoint& by) { return offset(-by.x, -by.y); }
    CPoint operator+(const CPoint& o) const { return {x + o.x, y + o.y}; }
    CPoint operator-(const CPoint& o) const { return {x - o.x, y - o.y}; }
    // Exact comparison of doubles, with no tolerance: it is dependable for whole-pixel values,
    // while coordinates computed in two ways may differ in the last bit.
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
};

struct CRect {
    CCoord left = 0.0;
    CCoord top = 0.0;
    CCoord right = 0.0;
    CCoord bottom = 0.0;

    constexpr CRect() = default;
    constexpr CRect(CCoord left, CCoord top, CCoord right, CCoord bottom)
        : left(left), top(top), right(right), bottom(bottom) {}
    // The second point is a size, not the opposite corner: origin (10, 20) with size (30, 40)
    // gives right 40 and bottom 60.
    CRect(const CPoint& origin, const CPoint& size)
        : left(origin.x), top(origin.y), right(origin.x + size.x), bottom(origin.y + size.y) {}

    CCoord getWidth() const { return right - left; }
    CCoord getHeight() const { return bottom - top; }
    CCoord width() const { return getWidth(); }
    CCoord height() const { return getHeight(); }
    CPoint getTopLeft() const { return {left, top}; }
    CPoint getBottomRight() const { return {right, bottom}; }
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    CPoint getCenter() const { return {left + getWidth() * 0.5, top + getHeight() * 0.5}; }
    bool isEmpty() const { return right <= left || bottom <= top; }

    CRect& setWidth(CCoord w) {
        right = left + w;
        return *this;
    }
    CRect& setHeight(CCoord h) {
        bottom = top + h;
        return *this;
    }
    CRect& setTopLeft(const CPoint& p) {
        // The size must be read before the edges move, because it is derived from them: for 10..30
        // moved to 50 the saved width 20 gives right 70, while a width taken after the move would
        // be -20.
        const CPoint size = getSize();
        left = p.x;
        top = p.y;
        return setWidth(size.x).setHeight(size.y);
    }
    CRect& moveTo(CCoord x, CCoord y) { return setTopLeft({x, y}); }
    CRect& offset(CCoord dx, CCoord dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    CRect& offset(const CPoint& by) { return offset(by.x, by.y); }
    CRect& offsetInverse(const CPoint& by) { return offset(-by.x, -by.y); }
    // Both sides move, so the width shrinks by twice dx. Nothing is limited: a rectangle 4 wide
    // inset by 3 ends up with width -2, which isEmpty reports.
    CRect& inset(CCoord dx, CCoord dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    CRect& extend(CCoord dx, CCoord dy) { return inset(-dx, -dy); }
    // Limits this rectangle to `other` (an empty rectangle when they do not meet).
    CRect& bound(const CRect& other) {
        // Left and top come first because the far edges are kept from falling below them: 0..10
        // limited to 20..30 gets left 20 and then right max(20, min(10, 30)) = 20.
        left = std::max(left, other.left);
        top = std::max(top, other.top);
        right = std::max(left, std::min(right, other.right));
        bottom = std::max(top, std::min(bottom, other.bottom));
        return *this;
    }
    CRect& unite(const CRect& other) {
        // Empty rectangles add nothing, so a default rectangle can start an accumulation without
        // pulling the origin into the result.
        if (other.isEmpty())
            return *this;
        if (isEmpty())
            return *this = other;
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
        return *this;
    }
    // The whole-pixel rectangle: every edge x becomes floor(x + 0.5).
    CRect& makeIntegral() {
        left = std::floor(left + 0.5);
        top = std::floor(top + 0.5);
        right = std::floor(right + 0.5);
        bottom = std::floor(bottom + 0.5);
        return *this;
    }
    // Left and top edges inside, right and bottom edges outside.
    bool pointInside(const CPoint& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    // Strict comparisons: rectangles that only share an edge, such as 0..10 and 10..20, do not
    // overlap.
    bool rectOverlap(const CRect& o) const { return right > o.left && left < o.right && bottom > o.top && top < o.bottom; }

    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }
};

} // namespace zorv::gui
