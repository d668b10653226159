#pragma once
// The level bar: a bitmap of two frames (frame 0 the empty meter, frame 1 the full one) of which
// the part up to the level is drawn over the empty frame, plus a held-peak line.
//
// `GenericVuMeter`: the bar is vertical (fills from the bottom) when the bitmap is taller than
// wide, or when there is none, and horizontal (fills from the left) otherwise. The value is
// limited to 1 above; a value above the held peak raises it. The peak line is drawn while the
// held peak is not 0, from `peakBitmap` when there is one, else stroked in `peakColor`; with
// neither (the colour (255, 255, 255, 0) counts as none) there is no line. Any other frame count
// than two draws as a plain bitmap box.
//
// `ChannelVuMeter` takes its level from the meter updater (ChannelVuMeterBase.h), smoothed like
// the lamp (instant rise, 0.75 × shown + 0.25 × level on a fall), and redraws at every refresh.
// Peak hold: a new maximum above the held peak restarts the hold; once more whole milliseconds
// than `peakHoldTime` (1000) have passed since, the held peak follows the bar. Time comes from
// `clock` (the steady clock; tests put in their own).
//
// Threading: main (editor) thread only.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "framework/gui/BitmapBox.h"
#include "framework/gui/ChannelVuMeterBase.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/toolkit/CDrawContext.h"

namespace Halvern {

template <const char* Name>
class GenericVuMeter : public BitmapBox<Name> {
public:
    using Clock = std::chrono::steady_clock;

    GenericVuMeter() : BitmapBox<Name>(zorv::gui::CRect(0, 0, 1, 1), nullptr, 0) {
        peakHoldStart = clock();
        this->setFrame(0);
        peakColor = getTemplatedProperty<zorv::gui::CColor>(Name, "peakColor", noColor());
        peakBitmap = getTemplatedProperty<CBitmapEx*>(Name, "peakBitmap", nullptr);
    }

    static constexpr zorv::gui::CColor noColor() { return zorv::gui::CColor(255, 255, 255, 0); }

    // The bitmap of the shown variant; the derived item answers its own style.
    bool isVertical() const {
        const zorv::gui::CBitmap* bitmap = this->getBitmap();
        return bitmap == nullptr || bitmap->getHeight() > bitmap->getWidth();
    }

    // The bar's value is held to 1 above; the control also holds it to 0 below (a bar of a
    // negative value would be drawn below its own bottom edge).
    void setValue(float v) override {
        const float shown = std::min(v, 1.0f);
        BitmapBox<Name>::setValue(shown);
        if (shown > peakHold)
            peakHold = shown;
        this->invalid();
    }

    void draw(zorv::gui::CDrawContext* context) override {
        if (this->getFrameCount() != 2) {
            BitmapBox<Name>::draw(context);
            return;
        }
        zorv::gui::CBitmap* bitmap = this->getBitmap();
        if (bitmap == nullptr)
            return;
        this->drawFrame(context, 0, 1.0f);
        const zorv::gui::CRect view = this->getViewSize();
        const double h = view.getHeight();
        const double w = view.getWidth();
        const double v = this->getValue();
        zorv::gui::CRect destination;
        zorv::gui::CPoint offset;
        if (isVertical()) {
            destination = zorv::gui::CRect(view.left, view.bottom - v * h, view.right, view.bottom);
            offset = zorv::gui::CPoint(0, 2 * h - v * h);
        } else {
            destination = zorv::gui::CRect(view.left, view.top, view.left + v * w, view.bottom);
            offset = zorv::gui::CPoint(0, h);
        }
        bitmap->draw(context, rounded(destination), rounded(offset), 1.0f);
        if (peakHold != 0.0f)
            drawPeakHold(context);
        this->setDirty(false);
    }

    void drawPeakHold(zorv::gui::CDrawContext* context) {
        if (peakColor == noColor() && peakBitmap == nullptr)
            return;
        const zorv::gui::CRect view = this->getViewSize();
        const double h = view.getHeight();
        const double w = view.getWidth();
        zorv::gui::CRect line;
        zorv::gui::CPoint offset;
        if (isVertical()) {
            const double y = view.bottom - peakHold * h;
            line = zorv::gui::CRect(view.left, y, view.right, y + 1);
            offset = zorv::gui::CPoint(0, h - peakHold * h);
        } else {
            const double x = view.left + peakHold * w;
            line = zorv::gui::CRect(x - 1, view.top, x, view.bottom);
            offset = zorv::gui::CPoint(0, h);
        }
        if (peakBitmap != nullptr) {
            peakBitmap->draw(context, line, rounded(offset), 1.0f);
        } else {
            context->setFrameColor(peakColor);
            context->drawRect(line);
        }
    }

    float getPeakHold() const { return peakHold; }
    int32_t getPeakHoldTime() const { return peakHoldTime; }
    void setPeakHoldTime(int32_t milliseconds) { peakHoldTime = milliseconds; }
    void setPeakColor(const zorv::gui::CColor& color) { peakColor = color; }
    void setPeakBitmap(zorv::gui::CBitmap* bitmap) { peakBitmap = bitmap; }
    // Replaces the time source of the peak hold.
    void setClock(std::function<Clock::time_point()> source) {
        clock = std::move(source);
        peakHoldStart = clock();
    }

protected:
    static double round(double x) { return std::floor(x + 0.5); }
    static zorv::gui::CPoint rounded(const zorv::gui::CPoint& p) { return zorv::gui::CPoint(round(p.x), round(p.y)); }
    static zorv::gui::CRect rounded(const zorv::gui::CRect& r) {
        return zorv::gui::CRect(round(r.left), round(r.top), round(r.right), round(r.bottom));
    }

    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    float peakHold = 0.0f;
    zorv::gui::CColor peakColor = noColor();
    zorv::gui::CBitmap* peakBitmap = nullptr;
    Clock::time_point peakHoldStart;
    int32_t peakHoldTime = 1000;
};

template <const char* Name>
class ChannelVuMeter : public GenericVuMeter<Name>, public ChannelVuMeterBase {
public:
    ChannelVuMeter() : ChannelVuMeterBase(0) {}

    void refresh() override {
        ChannelVuMeterBase::refresh();
        this->invalid();
    }
    float getMeterValue() override { return this->getValue(); }
    void setMeterValue(float value) override { this->setValue(value); }
    // The display value times the meter's scale (at most 1), smoothed, with the peak hold.
    void showLevel(float displayValue) override {
        const float level = scaledLevel(displayValue);
        const float current = this->getValue();
        const float heldBefore = this->peakHold;
        this->setValue(level < current ? 0.75f * current + 0.25f * level : level);
        const float shown = this->getValue();
        const auto now = this->clock();
        if (shown > heldBefore) {
            this->peakHold = shown;
            this->peakHoldStart = now;
        } else if (std::chrono::duration_cast<std::chrono::milliseconds>(now - this->peakHoldStart).count() >
                   this->peakHoldTime) {
            this->peakHold = shown;
            this->peakHoldStart = now;
        }
    }
    void peakHeld(float value) override {
        this->peakHold = value;
        this->peakHoldStart = this->clock();
    }
};

} // namespace Halvern
