#pragma once
// Keeps a list of constraints between the edges of views and re-applies them, transitively,
// when a view changes: `layout`(view) applies every active constraint whose reference is the
// view, then lays out after each target that changed. A constraint is inactive while it is being
// applied, so a cycle (A to B and B to A) ends. With `chaining`, each added view is constrained
// to the view added before it (or to the row start).
//
// Constraint types (T the target's rectangle, R the reference's, V the value, sx/sy the
// spacings): 0 left = R.right + sx + V, 1 top = R.bottom + sy + V, 2 right = R.left - sx + V,
// 3 bottom = R.top - sy + V (these four keep T's size); 4 left = R.left + V, 5 right = R.right - V,
// 6 top = R.top + V, 7 bottom = R.bottom - V (size kept); 8 centred on R, rounded; 9 right =
// R.left + V, 10 left = R.right + V, 11 bottom = R.top - V, 12 top = R.bottom + V; 13 right =
// max(R.right, T.left) + V, 14 bottom = max(R.bottom, T.top) + V, 15 left = min(R.left,
// T.right) + V, 16 top = min(R.top, T.bottom) + V; other types leave T unchanged. Rectangles
// are taken as stored (a constraint to the container reads the container's rectangle in its
// parent).
//
// Views that leave the container alive while a constraint names them are kept in
// `removedViews` and read as collapsed to their top-left corner; the strategy holds one
// reference on each (taken when recorded, dropped when the view comes back, is destroyed or the
// strategy goes). A destroyed view also leaves the chaining state (last view, last reference,
// row start).
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <set>
#include <vector>

#include "framework/gui/ILayoutStrategy.h"

namespace Halvern {

class ConstraintLayoutStrategy : public ILayoutStrategy {
public:
    struct Constraint {
        int32_t type;
        zorv::gui::CView* target;
        zorv::gui::CView* reference;
        double value;
        bool active;
    };

    explicit ConstraintLayoutStrategy(zorv::gui::CViewContainer* container) : ILayoutStrategy(container) {}
    ~ConstraintLayoutStrategy() override;

    bool layout(zorv::gui::CView* view) override;
    void viewAdded(zorv::gui::CView* view) override;
    void viewRemoved(zorv::gui::CView* view) override;
    void viewDestroyed(zorv::gui::CView* view) override;
    void allViewsRemoved() override;
    bool placesChildren() const override { return true; }

    // Appends an active constraint; applied at the next `layout`(reference).
    void addConstraint(zorv::gui::CView* target, zorv::gui::CView* reference, int32_t type, double value);

    void setChaining(bool state, int32_t type = 0, double value = 0) {
        chaining = state;
        chainType = type;
        chainValue = value;
    }
    void setRowStartType(int32_t type) { rowStartType = type; }
    void startNewRow() { newRowPending = true; }
    void setSpacing(int32_t horizontal, int32_t vertical) {
        horizontalSpacing = horizontal;
        verticalSpacing = vertical;
    }

    const std::vector<Constraint>& getConstraints() const { return constraints; }
    bool isRemoved(zorv::gui::CView* view) const { return removedViews.count(view) != 0; }
    zorv::gui::CView* getLastView() const { return lastView; }
    zorv::gui::CView* getLastReference() const { return lastReference; }
    zorv::gui::CView* getRowStart() const { return rowStart; }

private:
    // Applies one constraint; true when the target's rectangle changed.
    bool apply(const Constraint& constraint) const;
    void forgetRemoved(zorv::gui::CView* view);

    std::vector<Constraint> constraints;
    bool chaining = false;
    std::set<zorv::gui::CView*> removedViews;
    bool newRowPending = false;
    zorv::gui::CView* rowStart = nullptr;
    int32_t rowStartType = 1;
    int32_t chainType = 0;
    zorv::gui::CView* lastView = nullptr;
    zorv::gui::CView* lastReference = nullptr;
    double chainValue = 0;
    int32_t horizontalSpacing = 0;
    int32_t verticalSpacing = 0;
};

} // namespace Halvern
