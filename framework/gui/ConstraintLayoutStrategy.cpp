/*
 * Places views from one list of edge constraints. Adding or removing a view first updates the list
 * or the set of removed views, then calls layout, which applies the constraints that refer to the
 * given view and recurses into the targets that moved. The active flags are shared along that
 * recursion: a constraint stays off until the call that switched it off has finished, which is
 * what ends a cycle. Destroyed views must be reported, because the list holds plain pointers.
 */
#include "framework/gui/ConstraintLayoutStrategy.h"

#include <algorithm>

namespace Halvern {

using namespace zorv::gui;

ConstraintLayoutStrategy::~ConstraintLayoutStrategy() {
    for (CView* view : removedViews)
        view->forget();
}

void ConstraintLayoutStrategy::addConstraint(CView* target, CView* reference, int32_t type, double value) {
    constraints.push_back({type, target, reference, value, true});
}

bool ConstraintLayoutStrategy::apply(const Constraint& constraint) const {
    CRect t = constraint.target->getViewSize();
    CRect r = constraint.reference->getViewSize();
    // A removed reference gives up its space: with left 10, right 50 and horizontal spacing 4, a
    // type 0 target starts at 14 instead of 54.
    if (removedViews.count(constraint.reference) != 0) {
        r.right = r.left;
        r.bottom = r.top;
    }
    const double v = constraint.value;
    const double w = t.getWidth();
    const double h = t.getHeight();
    switch (constraint.type) {
    case 0: t.left = r.right + horizontalSpacing + v; t.right = t.left + w; break;
    case 1: t.top = r.bottom + verticalSpacing + v; t.bottom = t.top + h; break;
    case 2: t.right = r.left - horizontalSpacing + v; t.left = t.right - w; break;
    case 3: t.bottom = r.top - verticalSpacing + v; t.top = t.bottom - h; break;
    case 4: t.left = r.left + v; t.right = t.left + w; break;
    case 5: t.right = r.right - v; t.left = t.right - w; break;
    case 6: t.top = r.top + v; t.bottom = t.top + h; break;
    case 7: t.bottom = r.bottom - v; t.top = t.bottom - h; break;
    case 8: t = centredIn(t, r); break;
    case 9: t.right = r.left + v; break;
    case 10: t.left = r.right + v; break;
    case 11: t.bottom = r.top - v; break;
    case 12: t.top = r.bottom + v; break;
    // The limit against the target's own opposite edge keeps its size from going negative before
    // the value is added: R.right 20, T.left 30 and V 5 give a right edge of 35.
    case 13: t.right = std::max(r.right, t.left) + v; break;
    case 14: t.bottom = std::max(r.bottom, t.top) + v; break;
    case 15: t.left = std::min(r.left, t.right) + v; break;
    case 16: t.top = std::min(r.top, t.bottom) + v; break;
    default: break;
    }
    return place(constraint.target, t);
}

bool ConstraintLayoutStrategy::layout(CView* view) {
    if (!enabled)
        return true;
    std::vector<size_t> applied;
    std::set<CView*> changed;
    for (size_t i = 0; i < constraints.size(); ++i) {
        if (!constraints[i].active || constraints[i].reference != view)
            continue;
        constraints[i].active = false;
        applied.push_back(i);
        // A copy, so that the entry in use does not depend on the list staying put while the
        // target is being placed.
        const Constraint constraint = constraints[i];
        if (apply(constraint))
            changed.insert(constraint.target);
    }
    // Recursion waits until every constraint on this reference has been applied, and the set lays
    // out a target once even if several of them moved it.
    for (CView* target : changed)
        layout(target);
    for (size_t i : applied)
        if (i < constraints.size())
            constraints[i].active = true;
    container->setDirty(true);
    return true;
}

void ConstraintLayoutStrategy::viewAdded(CView* view) {
    if (!enabled)
        return;
    forgetRemoved(view);
    if (chaining) {
        // The first view has no reference and gets no constraint. Adding A, B and C then ties B to
        // A and C to B, while a view added after startNewRow is tied to the row start, if there is
        // one.
        CView* reference = newRowPending && rowStart != nullptr ? rowStart : lastView;
        lastReference = reference;
        lastView = view;
        if (chainType == rowStartType)
            rowStart = view;
        newRowPending = false;
        if (reference != nullptr) {
            addConstraint(view, reference, chainType, chainValue);
            layout(reference);
        }
    }
    // Constraints may already name this view, for example when it comes back after a removal, so
    // its dependants are placed again from its real rectangle.
    layout(view);
    layout(container);
}

void ConstraintLayoutStrategy::viewRemoved(CView* view) {
    const bool named = std::any_of(constraints.begin(), constraints.end(), [view](const Constraint& c) {
        return c.target == view || c.reference == view;
    });
    if (!named)
        return;
    // Only the first removal takes a reference, matching the single one forgetRemoved drops.
    if (removedViews.insert(view).second)
        view->remember();  // the view may leave the container's hands; keep it readable
    layout(view);
}

void ConstraintLayoutStrategy::viewDestroyed(CView* view) {
    constraints.erase(std::remove_if(constraints.begin(), constraints.end(),
                                     [view](const Constraint& c) { return c.target == view || c.reference == view; }),
                      constraints.end());
    if (lastView == view)
        lastView = nullptr;
    if (lastReference == view)
        lastReference = nullptr;
    if (rowStart == view)
        rowStart = nullptr;
    forgetRemoved(view);
}

void ConstraintLayoutStrategy::allViewsRemoved() {
    constraints.clear();
    rowStart = nullptr;
    lastView = nullptr;
    lastReference = nullptr;
    newRowPending = false;
}

void ConstraintLayoutStrategy::forgetRemoved(CView* view) {
    if (removedViews.erase(view) != 0)
        view->forget();
}

} // namespace Halvern
