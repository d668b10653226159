#pragma once
// Halvern::CurveDisplayerWithActiveArea: a sample display with an active area, a span of the
// x range (fractions start .. end of 0 .. 1) drawn as a filled rectangle over the curves,
// outside the buffered image (so moving it only needs a redraw). While the area is visible and
// editable the left mouse button drags its nearer edge (the end on a tie) or, when moving is
// allowed and the press lies nearer the middle than either edge, moves the whole area. Edges
// never cross: the start stops at the end and the end at the start.
//
// Threading: main (editor) thread only.

#include <algorithm>
#include <cmath>

#include "engine/gui/display/ContextCurvePainter.h"
#include "framework/gui/toolkit/CButtonState.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CRect.h"

namespace Halvern {

template <typename Base>
class CurveDisplayerWithActiveArea : public Base {
public:
    using Base::Base;

    enum DragMode : int32_t { kNone = 0, kStart = 1, kMove = 2, kEnd = 3 };

    virtual bool isDragButton(const zorv::gui::CButtonState& buttons) {
        return buttons.getButtonState() == zorv::gui::kLButton;
    }
    virtual void onActiveAreaStartChanged(float /*start*/) {}
    virtual void onActiveAreaEndChanged(float /*end*/) {}
    virtual void onActiveAreaDragged() {}
    virtual bool isActiveAreaEditable() { return visible; }
    virtual bool canDragEdges() { return true; }
    virtual bool canMoveArea() { return true; }
    virtual double getMinimumAreaWidth() { return 0.0; }

    void draw(zorv::gui::CDrawContext* context) override {
        Base::draw(context);
        if (visible && end - start > 0.0f) {
            ContextCurvePainter painter(*context);
            this->drawValueRect(painter, start, this->getMaxY(), end, this->getMinY(), getMinimumAreaWidth(),
                                toCurveColour(activeAreaColour));
        }
    }

    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        if (!isActiveAreaEditable() || !isDragButton(buttons)) {
            dragMode = kNone;
            return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        const float x = this->pixelToValueX(true, where.x - this->getViewSize().left);
        const float a = std::fabs(x - start), b = std::fabs(x - end);
        if (canDragEdges()) {
            dragMode = b > a ? kStart : kEnd;
            const float middle = std::fabs(x - (start + end) / 2.0f);
            if (canMoveArea() && end - start > 0.01f && a > middle && b > middle)
                dragMode = kMove;
        } else if (canMoveArea()) {
            dragMode = kMove;
        }
        return onMouseMoved(where, buttons);
    }

    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        if (!isDragButton(buttons))
            return zorv::gui::kMouseEventHandled;
        const float x = this->pixelToValueX(true, where.x - this->getViewSize().left);
        switch (dragMode) {
        case kStart:
            start = std::min(x, end);
            onActiveAreaStartChanged(start);
            onActiveAreaDragged();
            this->invalid();
            break;
        case kEnd:
            end = std::max(x, start);
            onActiveAreaEndChanged(end);
            onActiveAreaDragged();
            this->invalid();
            break;
        case kMove: {
            const float w = end - start;
            const float s = std::clamp(x - w / 2.0f, 0.0f, std::max(0.0f, 1.0f - w));
            start = std::min(end, s);
            end = std::max(start, s + w);
            this->invalid();
            onActiveAreaStartChanged(start);
            onActiveAreaEndChanged(end);
            break;
        }
        default:
            break;
        }
        return zorv::gui::kMouseEventHandled;
    }

    zorv::gui::CColor activeAreaColour{255, 255, 255, 0};
    float start = 0.0f;
    float end = 1.0f;
    bool visible = true;
    int32_t dragMode = kNone;
};

} // namespace Halvern
