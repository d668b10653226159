#pragma once
// A bitmap box bound to a style class (`Name`): the strip bitmap of the variants "default" and
// "hover" (key "backgroundBitmap", with ".hover" for the hover variant), read once per class,
// variant and editor scale (ScaledStyle.h) and shared; the box shows the bitmap of its current variant.
//
// Two constructors:
// - (rectangle, listener, tag): the creator (a widget) sets the box up: position, "hasHover",
//   `updateFrameCount`.
// - (frame count N, listener, tag): the box sets itself up from the class's style: its size is
//   the default bitmap's width by its height / N (1 by 1 without a bitmap), moved by the point
//   "position"; the frames are counted (`recountFrames`, at least one) and "hasHover" (default
//   true) switches the hover look.
//
// Threading: main (editor) thread only.

#include <string>

#include "framework/gui/ScaledStyle.h"
#include "framework/gui/AbstractBitmapBox.h"
#include "framework/gui/NamedObject.h"
#include "framework/gui/StyleVariants.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

template <const char* Name>
class BitmapBox : public AbstractBitmapBox, public NamedObject<Name> {
public:
    template <const char* V>
    struct Properties {
        Properties() : bitmap(getTemplatedProperty<CBitmapEx*>(Name, variantKey("backgroundBitmap", V), nullptr)) {}
        zorv::gui::CBitmap* bitmap;
    };

    using AbstractBitmapBox::AbstractBitmapBox;

    BitmapBox(int32_t frameCountHint, zorv::gui::CControlListener* listener, int32_t tag)
        : AbstractBitmapBox(styledSize(frameCountHint), listener, tag) {
        const zorv::gui::CPoint position = getTemplatedProperty<zorv::gui::CPoint>(Name, "position", zorv::gui::CPoint(0, 0));
        zorv::gui::CRect rect = getViewSize();
        rect.offset(position.x, position.y);
        setViewSize(rect, false);
        setMouseableArea(rect);
        recountFrames();
        hasHover = getTemplatedProperty<bool>(Name, "hasHover", true);
    }

    // `updateFrameCount`, keeping at least one frame (a bitmap shorter than the box shows its
    // top as frame 0).
    void recountFrames() {
        updateFrameCount();
        if (frameCount < 1)
            frameCount = 1;
    }

    bool isTypeOf(const char* name) const override {
        return name != nullptr && (std::string("BitmapBox<") + Name + ">" == name || CControl::isTypeOf(name));
    }

    virtual Variant getVariantName() const { return hovered ? VARIANT_HOVER : VARIANT_NONE; }
    virtual zorv::gui::CBitmap* getVariantBitmap(Variant variant) const {
        if (variant == VARIANT_HOVER)
            return scaledStyle<Properties<VARIANT_HOVER>>()->bitmap;
        return scaledStyle<Properties<VARIANT_NONE>>()->bitmap;
    }
    zorv::gui::CBitmap* getBitmap() const override { return getVariantBitmap(getVariantName()); }

private:
    static zorv::gui::CRect styledSize(int32_t frameCountHint) {
        const zorv::gui::CBitmap* bitmap = scaledStyle<Properties<VARIANT_NONE>>()->bitmap;
        if (bitmap == nullptr)
            return zorv::gui::CRect(0, 0, 1, 1);
        const int32_t frames = frameCountHint < 1 ? 1 : frameCountHint;
        return zorv::gui::CRect(0, 0, bitmap->getWidth(), bitmap->getHeight() / frames);
    }
};

} // namespace Halvern
