#pragma once
// The panel item that holds other panel items (script class "Panel", base of the root UI): a
// styled overlay container of its own class with a hover style, a grid that places the
// children it receives, children built from a JSON description, adoption of script-made items,
// and the callbacks "whenEnter"/"whenLeave" and the mouse callbacks for presses on its empty
// parts.
//
// Style (`CustomProperties`, one per class and variant, shared through the style registry of
// Named.h under "<class><variant>"): "borderColor" (transparent), "border" (0, times the GUI
// scale, truncated), "borderMask" (all sides), "backgroundBitmap", "backgroundColor"
// (transparent), "overlayBitmap", "overlayOverChilds" (true), "borderOverChilds" (false),
// "stretchBackgroundBitmap" (true); no polygon. `applyStyle` puts the default variant on the
// view and reads the size (the bitmap's, else "size"), "position", "grid" (columns x rows; a 0
// in either switches the grid off) and the paddings (times the GUI scale).
//
// Descriptions: members of the wrong type are skipped, never thrown: "items" that is not an
// array builds nothing, an element that is no object or has no text "type" is skipped, "class"
// that is no text counts as absent, "modal" counts only as the boolean true, and "x"/"y" move
// the child only when both are numbers (read as 64-bit integers). Every "type" other than
// "none" finds no creator (PanelItemFactory.h) and is skipped without taking a cell.
//
// Mouse: children get each event first; when none took it and the item's notification names a
// callback the result is handled (1); an unhandled press is still swallowed (3).
//
// Threading: main (editor) thread only.

#include <string>
#include <string_view>

#include "engine/gui/panels/CustomPanelItemControl.h"
#include "engine/gui/panels/NamedContainer.h"
#include "framework/gui/GridLayoutStrategy.h"
#include "framework/gui/StrategyContainer.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

using CustomContainerView = StrategyContainer<GridLayoutStrategy, NamedContainer<CustomClassName>>;

class CustomContainer : public CustomPanelItemControl<CustomContainerView> {
public:
    struct CustomProperties : OverlayedContainer::IProperties, IBorderDrawer::IBorderProperties, Named::NamedProperties {
        CustomProperties(const Named& style, const std::string& variant);
    };

    CustomContainer();
    explicit CustomContainer(const char* name);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;
    void applyStyle() override;
    // Gives a script-made item its owner (this container's, else the nearest root UI above it,
    // else this container when it is a root) and answers its view; none for no item or an
    // item that is no view.
    zorv::gui::CView* adoptItem(CustomPanelItem* item);

    // Script methods.
    void addItem(CustomPanelItem* item);
    void registerItemOnly(CustomPanelItem* item);
    void removeItem(CustomPanelItem* item);
    void removeAllItems();

    std::string getVariantName() const override { return itemVariantName(isHovered()); }
    const IProperties* getContainerProperties(std::string_view variant) const override;
    const IBorderProperties* getBorderProperties() const override;
    const CustomProperties* getCustomProperties(std::string_view variant) const;
    zorv::gui::CBitmap* getStyleBackgroundBitmap() const;
    zorv::gui::CColor getStyleBackgroundColor() const;
    void hoverChanged() override;
    void setHasHover(bool state) { hasHover = state; }

    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;

    GridLayoutStrategy& getGrid() { return strategy; }

    // Finds the owner for an item adopted by `container` (see adoptItem).
    static CustomPluginUI* findOwnerFor(zorv::gui::CView* container, CustomPluginUI* own);
    // adoptItem for any container item (`own`: the container's owner).
    static zorv::gui::CView* adoptFor(zorv::gui::CView* container, CustomPluginUI* own, CustomPanelItem* item);
    // Removes an item for the containers' "removeView": unbinds and unregisters it from
    // `owner` (when there is one), then removes and releases its view from `parent`.
    static void removeChildItem(CustomPluginUI* owner, zorv::gui::CViewContainer& parent, CustomPanelItem* item);

protected:
    // Background and transparency of a style on the view (the default class style for none);
    // containers whose variant changes for other reasons than hovering (a lit pad) apply it too.
    void applyProperties(const CustomProperties* properties);
};

} // namespace Halvern
