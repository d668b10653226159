#pragma once
// A control whose value selects one frame of a vertical strip of equally tall pictures.
//
// Frames: `updateFrameCount` (run by every creator once the bitmap is known, and after a change
// of bitmap or size) sets the frame count to bitmap height ÷ view height, truncated (so 0 when
// the bitmap is shorter than the view: its top is shown and `setFrame` always selects 0; 1
// without a bitmap), re-selects the frame from the value and sets the mouseable area. Value v
// selects frame (int)((count − 1) × v + 0.5); frame f stands for value f ÷ (count − 1).
// Before the first `updateFrameCount` the box has one frame, frame 0. Below two frames every
// value selects frame 0 and every frame stands for the value 0 (no division by 0 or -1), and
// the drawing shows frame 0, interpolating or not.
//
// Hit test: with `usesPixelHitTest`, a point hits when the bitmap's pixel under it (counted
// from the bitmap's top-left corner, whatever the frame; a position beyond the edges reads the
// top-left pixel) is not fully transparent.
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "framework/gui/IHoverable.h"
#include "framework/gui/toolkit/CBitmap.h"
#include "framework/gui/toolkit/CControl.h"

namespace Halvern {

class AbstractBitmapBox : public zorv::gui::CControl, public IHoverable {
public:
    AbstractBitmapBox(const zorv::gui::CRect& size, zorv::gui::CControlListener* listener, int32_t tag);

    void draw(zorv::gui::CDrawContext* context) override;
    zorv::gui::CMouseEventResult onMouseEntered(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseExited(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    bool hitTest(const zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons = -1) override;
    void setValue(float value) override;

    virtual void setFrame(int32_t frame);
    virtual bool usesPixelHitTest() const { return false; }
    virtual bool hasFrames() const { return frameCount > 1; }
    virtual int32_t valueToFrame(float v) const {
        if (frameCount < 2)
            return 0;
        return static_cast<int32_t>(static_cast<float>(frameCount - 1) * v + 0.5f);
    }
    virtual float frameToValue(int32_t frame) const {
        if (frameCount < 2)
            return 0.0f;
        return static_cast<float>(frame) / static_cast<float>(frameCount - 1);
    }
    virtual zorv::gui::CBitmap* getBitmap() const = 0;
    virtual int32_t getFrame() const { return currentFrame; }
    virtual bool interpolatesFrames() const { return false; }
    virtual float getAlpha() const { return 1.0f; }
    virtual float getDisplayValue() const { return getValue(); }
    void hoverChanged() override { invalid(); }

    void updateFrameCount();
    void refreshFrame();
    void drawFrame(zorv::gui::CDrawContext* context, int32_t frame, float alpha);

    int32_t getFrameCount() const { return frameCount; }
    bool isHovered() const { return hovered; }

protected:
    bool hovered = false;
    bool hasHover = true;
    int32_t frameCount = 1;
    int32_t currentFrame = 0;

private:
    void selectFrameFromValue();
};

} // namespace Halvern
