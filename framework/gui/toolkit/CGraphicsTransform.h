#pragma once
// An affine transform (m11, m12, m21, m22, dx, dy): the point (x, y) maps to
// (m11·x + m21·y + dx, m12·x + m22·y + dy).
//
// Threading: plain values.

#include <cmath>

#include "framework/gui/toolkit/CRect.h"

namespace zorv::gui {

struct CGraphicsTransform {
    double m11 = 1.0;
    double m12 = 0.0;
    double m21 = 0.0;
    double m22 = 1.0;
    double dx = 0.0;
    double dy = 0.0;

    constexpr CGraphicsTransform() = default;
    constexpr CGraphicsTransform(double m11, double m12, double m21, double m22, double dx, double dy)
        : m11(m11), m12(m12), m21(m21), m22(m22), dx(dx), dy(dy) {}

    static CGraphicsTransform translation(double x, double y) { return {1.0, 0.0, 0.0, 1.0, x, y}; }
    static CGraphicsTransform scaling(double x, double y) { return {x, 0.0, 0.0, y, 0.0, 0.0}; }
    // A rotation by `degrees` (clockwise on the screen, y pointing down) about `centre`.
    static CGraphicsTransform rotation(double degrees, const CPoint& centre = {}) {
        const double t = degrees * M_PI / 180.0;
        const double c = std::cos(t), s = std::sin(t);
        return {c, s, -s, c, centre.x - centre.x * c + centre.y * s, centre.y - centre.y * c - centre.x * s};
    }

    CPoint transform(const CPoint& p) const { return {m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy}; }
    // The bounding box of the transformed corners.
    CRect transform(const CRect& r) const;
    // `inner` applied first, then this transform.
    CGraphicsTransform operator*(const CGraphicsTransform& inner) const {
        return {m11 * inner.m11 + m21 * inner.m12,
                m12 * inner.m11 + m22 * inner.m12,
                m11 * inner.m21 + m21 * inner.m22,
                m12 * inner.m21 + m22 * inner.m22,
                m11 * inner.dx + m21 * inner.dy + dx,
                m12 * inner.dx + m22 * inner.dy + dy};
    }
    bool isInvertible() const { return m11 * m22 - m12 * m21 != 0.0; }
    // The inverse (the identity when there is none).
    CGraphicsTransform inverted() const;
    bool isIdentity() const { return *this == CGraphicsTransform(); }
    bool operator==(const CGraphicsTransform& o) const {
        return m11 == o.m11 && m12 == o.m12 && m21 == o.m21 && m22 == o.m22 && dx == o.dx && dy == o.dy;
    }
};

inline CRect CGraphicsTransform::transform(const CRect& r) const {
    const CPoint a = transform(CPoint{r.left, r.top}), b = transform(CPoint{r.right, r.top});
    const CPoint c = transform(CPoint{r.left, r.bottom}), d = transform(CPoint{r.right, r.bottom});
    return {std::fmin(std::fmin(a.x, b.x), std::fmin(c.x, d.x)), std::fmin(std::fmin(a.y, b.y), std::fmin(c.y, d.y)),
            std::fmax(std::fmax(a.x, b.x), std::fmax(c.x, d.x)), std::fmax(std::fmax(a.y, b.y), std::fmax(c.y, d.y))};
}

inline CGraphicsTransform CGraphicsTransform::inverted() const {
    const double det = m11 * m22 - m12 * m21;
    if (det == 0.0)
        return {};
    const double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
    return {i11, i12, i21, i22, -(i11 * dx + i21 * dy), -(i12 * dx + i22 * dy)};
}

} // namespace zorv::gui
