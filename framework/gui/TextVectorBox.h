#pragma once
// A vector box with one line of text (style class `Name`).
//
// Text style per variant ("align" words left/center/right, default centre; "textPosition", a
// point added to the text rectangle's top-left corner; "horizontalPadding" taken from both
// sides), read once per class, variant and editor scale like the box style. The text starts from the style
// key "text" and the value at 0.
//
// Selected: while the value is exactly 1.0 (and the box can be selected) the box uses the
// variants "selected" / "selected.hover"; 0.999 or 2.0 do not select it.
//
// Text colour: the variant's foreground colour with the box's `textAlpha`, except that exactly
// transparent (255, 255, 255, 0) stays invisible.
//
// The text is drawn whole; only a box that `clipsText` clips it to the text rectangle.
//
// Threading: main (editor) thread only.

#include <string>

#include "framework/gui/ScaledStyle.h"
#include "framework/gui/TextBoxDrawing.h"
#include "framework/gui/VectorBox.h"

namespace Halvern {

template <const char* Name>
class TextVectorBox : public VectorBox<Name> {
public:
    using Base = VectorBox<Name>;
    using IProperties = AbstractVectorBox::IProperties;

    struct PropertiesBase {
        virtual ~PropertiesBase() = default;
        int32_t align = 1;
        zorv::gui::CPoint textPosition{0, 0};
        int32_t horizontalPadding = 0;
    };
    template <const char* V>
    struct Properties : PropertiesBase {
        Properties() { loadTextStyle(Name, V, this->align, this->textPosition, this->horizontalPadding); }
    };

    TextVectorBox(const zorv::gui::CRect& size, zorv::gui::CControlListener* listener, int32_t tag)
        : Base(size, listener, tag) {
        zorv::gui::CControl::setValue(0.0f);
        text = getTemplatedProperty<std::string>(Name, "text", "");
    }

    bool isTypeOf(const char* name) const override {
        return name != nullptr && (typeName() == name || Base::isTypeOf(name));
    }

    const IProperties* getProperties(Variant variant) const override {
        if (variant == VARIANT_SELECTED)
            return Base::template record<VARIANT_SELECTED>();
        if (variant == VARIANT_SELECTED_HOVER)
            return Base::template record<VARIANT_SELECTED_HOVER>();
        return Base::getProperties(variant);
    }
    Variant getVariantName() const override {
        if (canBeSelected() && this->getValue() == 1.0f)
            return this->hovered ? VARIANT_SELECTED_HOVER : VARIANT_SELECTED;
        return Base::getVariantName();
    }

    virtual void setText(const char* newText) { setText(std::string(newText != nullptr ? newText : "")); }
    virtual void setText(const std::string& newText) {
        text = newText;
        this->setDirty(true);
    }
    const std::string& getText() const { return text; }
    void setTextAlpha(uint8_t alpha) { textAlpha = alpha; }

    virtual bool drawsBoxBelowText() const { return true; }
    virtual bool drawsStrikeThrough() const { return false; }
    virtual bool clipsText() const { return false; }
    virtual void adjustTextColor(zorv::gui::CColor& /*colour*/) {}
    virtual void adjustText(std::string& /*text*/) {}
    virtual void getTextRect(zorv::gui::CRect& rect) {
        const PropertiesBase* t = getTextProperties(getVariantName());
        rect.left += t->textPosition.x + t->horizontalPadding;
        rect.top += t->textPosition.y;
        rect.right -= t->horizontalPadding;
    }
    virtual void afterTextDrawn(zorv::gui::CDrawContext* /*context*/, const zorv::gui::CRect& /*rect*/) {}
    virtual bool canBeSelected() const { return true; }
    virtual const PropertiesBase* getTextProperties(Variant variant) const {
        if (variant == VARIANT_SELECTED)
            return scaledStyle<Properties<VARIANT_SELECTED>>();
        if (variant == VARIANT_SELECTED_HOVER)
            return scaledStyle<Properties<VARIANT_SELECTED_HOVER>>();
        if (variant == VARIANT_HOVER)
            return scaledStyle<Properties<VARIANT_HOVER>>();
        return scaledStyle<Properties<VARIANT_NONE>>();
    }
    virtual zorv::gui::CFontDesc* getFont(Variant variant) const {
        const IProperties* p = getProperties(variant);
        return p != nullptr ? p->font.get() : nullptr;
    }
    virtual int32_t getAlign(Variant variant) const { return getTextProperties(variant)->align; }

    void draw(zorv::gui::CDrawContext* context) override {
        const IProperties* p = this->getCurrentProperties();
        if (drawsBoxBelowText() && p != nullptr)
            this->drawBox(context, *p);
        if (!text.empty() && p != nullptr) {
            const Variant v = getVariantName();
            context->setFont(getFont(v));
            zorv::gui::CColor colour = textColour(p->foregroundColor, textAlpha);
            adjustTextColor(colour);
            context->setFontColor(colour);
            std::string shown = text;
            adjustText(shown);
            zorv::gui::CRect rect = this->getViewSize();
            getTextRect(rect);
            zorv::gui::CRect clip;
            if (clipsText()) {
                context->getClipRect(clip);
                context->setClipRect(rect);
            }
            context->drawString(shown, rect, static_cast<zorv::gui::CHoriTxtAlign>(getAlign(v)), true);
            afterTextDrawn(context, rect);
            if (drawsStrikeThrough())
                drawStrikeThrough(context, text, this->getViewSize(), rect);
            if (clipsText())
                context->setClipRect(clip);
        }
        if (!drawsBoxBelowText() && p != nullptr)
            this->drawBox(context, *p);
        this->setDirty(false);
    }

protected:
    static std::string typeName() { return std::string("TextVectorBox<") + Name + ">"; }

    std::string text;
    uint8_t textAlpha = 255;
};

} // namespace Halvern
