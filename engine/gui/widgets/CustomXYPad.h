#pragma once
// The XY pad ("XYPad"): a panel that drives two engine parameters at once. A left-button drag
// (modifier keys ignored) inside the pad moves the point within `activeRectangle` (pad
// coordinates): x grows rightwards from its left edge, y downwards from its top (upwards with
// "flipY"), both limited to 0..1. Each step sets both parameters through the root UI, reads the
// engine's values back, moves the handle (the "hotspot" item, centred on the point) and calls
// "whenChanged"(x, y) on the pad's script object (errors ignored). A press without a hotspot or
// with any other button is not handled; the pad sends begin- and end-edit for each bound index
// around a drag and never passes the mouse to its children.
//
// The parameters are held by two invisible controls (`FakeControl`) bound like any other
// control, so host automation, preset loads and panel refreshes move the hotspot too. A negative
// index leaves that axis unbound: dragging moves the handle but reaches no parameter. Writing
// "valueX"/"valueY" moves only the handle.
//
// Background: four corner images (index 0 at (0, 0), 1 at (0, 1), 2 at (1, 0), 3 at (1, 1)) over
// the whole pad, each with the opacity 1 − min(1, squared distance of the point to its corner),
// and the "hotSpotMask" image centred on the hotspot with "hotSpotMaskAlpha". "setBitmap" takes
// the indices 0 to 3; any other index is ignored (there are four slots).
//
// Style (class = the item's name, after the container's own): "activeRectangle" (0, 0, 1, 1),
// "flipY" (false), "hotSpotMask" (none), "hotSpotMaskAlpha" (1).
//
// Threading: main (editor) thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/panels/CustomContainer.h"
#include "engine/gui/widgets/CustomDvkItem.h"
#include "framework/gui/toolkit/CControl.h"

namespace Dvk {

class CustomXYPad : public CustomDvkItem<Halvern::CustomContainer> {
public:
    // One axis's parameter: never placed in a view tree; a value from outside the drag (the
    // panel's refresh, automation) moves the hotspot.
    class FakeControl : public zorv::gui::CControl {
    public:
        FakeControl(CustomXYPad* owner, int32_t tag);
        void setValue(float value) override;
        void draw(zorv::gui::CDrawContext*) override {}

    private:
        CustomXYPad* pad;
    };

    CustomXYPad(const char* name, int32_t xIndex, int32_t yIndex);
    ~CustomXYPad() override;

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           Halvern::CustomPluginUI* ui) override;
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    void drawBackgroundRect(zorv::gui::CDrawContext* context, const zorv::gui::CRect& updateRect) override;

    void updateHotspot(const zorv::gui::CControl* control, float value);

    // Script members.
    Halvern::CustomPanelItem* getHotspot() { return liveHotspot() != nullptr ? hotspotItem : nullptr; }
    void setHotspot(Halvern::CustomPanelItem* item);
    float getValueX() const { return controlX->getValue(); }
    void setValueX(float value);
    float getValueY() const { return controlY->getValue(); }
    void setValueY(float value);
    void addVertex(Halvern::CustomPanelItem* item);
    void removeVertex(Halvern::CustomPanelItem* item);
    void setBitmap(int32_t index, const std::string& key);

    // The opacity of corner image `index` at the point (x, y).
    static float cornerOpacity(int32_t index, double x, double y);
    const zorv::gui::CRect& getActiveRectangle() const { return activeRectangle; }

private:
    zorv::gui::CView* liveHotspot();
    static bool leftAlone(const zorv::gui::CButtonState& buttons);
    void edit(bool begin) const;
    // One drag step's value into an axis control, told to the listener (the panel sets the
    // parameter); then, for a bound axis, the engine's value read back into it and the hotspot.
    static void drive(FakeControl* control, double value);
    void readBack(FakeControl* control);

    std::vector<zorv::gui::CView*> vertices;
    zorv::gui::CView* hotspotView = nullptr;
    Halvern::CustomPanelItem* hotspotItem = nullptr;
    zorv::gui::CRect activeRectangle{0, 0, 0, 0};  // "activeRectangle" of the style, read in init
    bool flipY = false;
    FakeControl* controlX;
    FakeControl* controlY;
    std::array<zorv::gui::CBitmap*, 4> cornerBitmaps{};
    zorv::gui::CBitmap* hotSpotMask = nullptr;
    float hotSpotMaskAlpha = 1.0f;
};

} // namespace Dvk
