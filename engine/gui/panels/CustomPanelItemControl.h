#pragma once
// A panel item over a view type T (a control, a container, ...): the view's idle, attach,
// detach and drag events become the item's script callbacks.
//
// - idle: "whenIdle"; attached: T's attachment, then "whenAttached"; removed: "whenRemoved",
//   then T's detachment.
// - drops: "whenItemDropped", "whenDragEnter", "whenDragLeave" with the dragged item (or null);
//   a drop is reported as taken; drag moves do nothing.
// - the shown style variant: the forced `variant` when set, else "hover" while hovered, else
//   "default" (`itemVariantName`; container items answer it as their view's variant).
// - destruction: the item part's clean-up (CustomPanelItem.h) runs from the view's last release
//   while the object is whole, or from this destructor when the item is deleted directly.
//
// Threading: main (editor) thread only.

#include <string>
#include <utility>

#include "engine/gui/panels/CustomPanelItem.h"
#include "framework/gui/StyleVariants.h"
#include "framework/gui/toolkit/CView.h"

namespace Halvern {

template <typename T>
class CustomPanelItemControl : public CustomPanelItem, public T {
public:
    template <typename... Args>
    explicit CustomPanelItemControl(Args&&... arguments) : CustomPanelItem(), T(std::forward<Args>(arguments)...) {}
    ~CustomPanelItemControl() override { prepareDestruction(); }

    std::string itemVariantName(bool hovered) const {
        if (!variant.empty())
            return variant;
        return hovered ? VARIANT_HOVER : VARIANT_NONE;
    }

    void onIdle() override { notifyIdle(); }
    bool attached(zorv::gui::CView* parent) override {
        const bool result = T::attached(parent);
        callback("whenAttached");
        return result;
    }
    bool removed(zorv::gui::CView* parent) override {
        callback("whenRemoved");
        return T::removed(parent);
    }
    bool onDrop(zorv::gui::IDataPackage*, const zorv::gui::CPoint&) override {
        callback("whenItemDropped", getDraggedItem());
        return true;
    }
    void onDragEnter(zorv::gui::IDataPackage*, const zorv::gui::CPoint&) override {
        callback("whenDragEnter", getDraggedItem());
    }
    void onDragLeave(zorv::gui::IDataPackage*, const zorv::gui::CPoint&) override {
        callback("whenDragLeave", getDraggedItem());
    }
    void onDragMove(zorv::gui::IDataPackage*, const zorv::gui::CPoint&) override {}

protected:
    void beforeDelete() override {
        prepareDestruction();
        T::beforeDelete();
    }
};

} // namespace Halvern
