/*
 * Draws a styled text box that can be edited in place and reports clicks, key presses and finished
 * input to scripts. Colours, frame strip and right trim are read per variant, while alignment and
 * padding are shared by all variants of a class. During editing, each change passes through
 * filterText, where a script may rewrite the text, and the finished text arrives in onTextEdited.
 * Both store the text before calling the script, so the callback works on the current text.
 */
#include "engine/gui/panels/CustomEditableVectorBox.h"

#include <algorithm>
#include <cmath>

#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CTextEdit.h"

namespace Halvern {

using zorv::gui::CButtonState;
using zorv::gui::CColor;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::kWhiteCColor;

namespace {

// UTF-8 continuation bytes have the top bits 10: 0xA9 masks to 0x80 and matches, while the lead
// byte 0xC3 masks to 0xC0 and does not.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

} // namespace

CustomEditableVectorBox::CustomProperties::CustomProperties(const Named& style, const std::string& variant) {
    backgroundBitmap = style.getBitmapProperty("backgroundBitmap", nullptr, variant);
    borderColor = style.getColorProperty("borderColor", kWhiteCColor, variant);
    backgroundColor = style.getColorProperty("backgroundColor", kWhiteCColor, variant);
    borderWidth = style.getIntProperty("borderWidth", 1, variant);
    radius = style.getIntProperty("radius", 0, variant);
    // Falls back to the border colour, so borderColor has to be read before this line.
    foregroundColor = style.getColorProperty("foregroundColor", borderColor, variant);
    font = style.getFontProperty("font", variant);
    rightTrim = style.getIntProperty("rightTrim", 0, variant);
    numFrames = style.getIntProperty("numFrames", 1, variant);
}

// The variant argument is ignored, so hovering or selecting cannot change alignment, text position
// or padding.
CustomEditableVectorBox::CustomTextProperties::CustomTextProperties(const Named& style, const std::string&) {
    align = style.getAlignProperty("align", 1);
    textPosition = style.getPointProperty("textPosition", CPoint(0, 0));
    horizontalPadding = style.getIntProperty("horizontalPadding", 0);
    useSelectedVariant = style.getBoolProperty("useSelectedVariant", false);
}

// Only the name and the parameter index are stored here; the final rectangle, the tag and the
// hover flag are set in init.
CustomEditableVectorBox::CustomEditableVectorBox(const char* name, int32_t parameter)
    : CustomPanelItemControl<CustomTextEditBox>(getTemplatedViewRect(), nullptr, 0) {
    setName(name != nullptr ? name : "");
    parameterIndex = parameter;
}

zorv::gui::CView* CustomEditableVectorBox::init(const picojson::value& json, const std::string& basePath,
                                                const std::string& className, CustomPluginUI* ui) {
    CustomPanelItem::init(json, basePath, className, ui);
    const CRect rect = getTemplatedRect(*GuiProperties::instance(), getName());
    setViewSize(rect, true);
    setMouseableArea(rect);
    setHasHover(getBoolProperty("hasHover", true));
    setTag(parameterIndex);
    // A text set before init is kept, and the style's "text" only fills an empty box. setText is
    // virtual, so a derived box receives this default through its own version.
    if (text.empty())
        setText(getStringProperty("text", std::string()));
    return this;
}

// ---- style ---------------------------------------------------------------------------------------

const CustomEditableVectorBox::CustomProperties* CustomEditableVectorBox::getCustomProperties(
    std::string_view variantName) const {
    return Halvern::getCustomProperties<CustomProperties>(*this, variantName);
}

const CustomEditableVectorBox::CustomTextProperties* CustomEditableVectorBox::getCustomTextProperties() const {
    return Halvern::getClassCustomProperties<CustomTextProperties>(*this, "t");
}

const AbstractVectorBox::IProperties* CustomEditableVectorBox::getProperties(Variant variantName) const {
    // The null test is needed because a string_view must not be built from a null pointer.
    return getCustomProperties(variantName != nullptr ? variantName : VARIANT_NONE);
}

const CustomTextEditBox::PropertiesBase* CustomEditableVectorBox::getTextProperties(Variant) const {
    return getCustomTextProperties();
}

// A variant set explicitly overrides the one the base class derives. The returned pointer refers
// to the member's own buffer, so it must not be kept across a change of variant.
Variant CustomEditableVectorBox::getVariantName() const {
    if (!variant.empty())
        return variant.c_str();
    return CustomTextEditBox::getVariantName();
}

bool CustomEditableVectorBox::useSelectedVariant() const { return getCustomTextProperties()->useSelectedVariant; }

// Picks a frame from a vertical strip, each as high as the view. With 5 frames, a value of 0.5 and
// a height of 20, 0.5 * 4 + 0.5 = 2.5 is cut to frame 2, giving an offset of 40. A value of 1
// gives frame 4, the last.
CPoint CustomEditableVectorBox::getBitmapOffset() const {
    const CustomProperties* p = getCustomProperties(getVariantName());
    if (p->numFrames <= 1 || p->backgroundBitmap == nullptr)
        return CPoint(0, 0);
    // A value outside 0..1 (or no number) would pick a frame outside the strip.
    const float v = std::isnan(getValue()) ? 0.0f : std::clamp(getValue(), 0.0f, 1.0f);
    const auto frame = static_cast<int32_t>(v * static_cast<float>(p->numFrames - 1) + 0.5f);
    return CPoint(0, static_cast<double>(frame) * getViewSize().getHeight());
}

// Drops count characters from the end, counted as UTF-8 code points rather than bytes: "12.5 dB"
// with 3 gives "12.5".
std::string CustomEditableVectorBox::trimCharacters(const std::string& value, int32_t count) {
    if (count <= 0)
        return value;
    const auto characters = std::count_if(value.begin(), value.end(), [](char c) { return !isContinuationByte(c); });
    // A text no longer than the trim is returned whole instead of emptied: "dB" with a count of 2
    // stays "dB". This also guarantees that the loop below never runs past the start.
    if (characters <= count)
        return value;
    size_t end = value.size();
    for (int32_t dropped = 0; dropped < count; ++dropped) {
        --end;
        // Steps back over continuation bytes to the lead byte, so a character is removed whole.
        // Trimming one character from "5é", three bytes long, moves end from 3 to 2 and then to 1,
        // leaving "5".
        while (end > 0 && isContinuationByte(value[end]))
            --end;
    }
    return value.substr(0, end);
}

void CustomEditableVectorBox::adjustText(std::string& shown) {
    // The trim comes from the current variant, so a hover style may cut a different number of
    // characters.
    shown = trimCharacters(shown, getCustomProperties(getVariantName())->rightTrim);
}

// ---- editing ---------------------------------------------------------------------------------------

void CustomEditableVectorBox::configureEditor(zorv::gui::CTextEdit* field) {
    // The editor's look is read from the default variant, so it does not depend on whether the box
    // is hovered when editing starts.
    field->setBackColor(getColorProperty("editorBackgroundColor", kWhiteCColor, VARIANT_NONE));
    field->setFontColor(getColorProperty("editorForegroundColor", kWhiteCColor, VARIANT_NONE));
    // The local shared pointer keeps the font alive while the raw pointer is passed to the field.
    const zorv::gui::SharedPointer<zorv::gui::CFontDesc> font = getFontProperty("editorFont", VARIANT_NONE);
    field->setFont(font.get());
}

void CustomEditableVectorBox::onTextEdited(const std::string& edited, bool final) {
    // Interim edits are ignored here; only the final text is stored and reported.
    if (!final)
        return;
    setText(edited);
    callback("whenTextEntered");
}

// The typed text is stored first so that the script can read and replace it. If the callback turns
// "ab" into "AB", edited becomes "AB" and true tells the caller that the text was changed; false
// means it stands as typed.
bool CustomEditableVectorBox::filterText(std::string& edited) {
    setText(edited);
    callback("whenKeyPressed");
    if (text == edited)
        return false;
    edited = text;
    return true;
}

// ---- mouse -------------------------------------------------------------------------------------------

CMouseEventResult CustomEditableVectorBox::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // Holds a reference because the click callbacks may remove this box, and the members read
    // after them must still exist.
    zorv::gui::SharedPointer<zorv::gui::CView> hold(this);
    notifyMouseDown(buttons, where);
    // Checked after the notification, so a callback that switches editOnClick takes effect on the
    // same click.
    if (editOnClick && !isBeingDestroyed())
        beginEdit(this, text);
    return zorv::gui::kMouseEventHandled;
}

// The notification's answer does not influence the result, which comes from CView's handler
// directly, past any override in the classes between. Releases work the same way.
CMouseEventResult CustomEditableVectorBox::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    notifyMouseMoved(buttons, where);
    return zorv::gui::CView::onMouseMoved(where, buttons);
}

CMouseEventResult CustomEditableVectorBox::onMouseUp(CPoint& where, const CButtonState& buttons) {
    notifyMouseUp(buttons, where);
    return zorv::gui::CView::onMouseUp(where, buttons);
}

// ---- script members ----------------------------------------------------------------------------------

int32_t CustomEditableVectorBox::getStringWidth(const std::string& value) const {
    // Measures with the font of the current variant and takes the text exactly as passed, without
    // applying adjustText.
    const zorv::gui::CFontDesc* font = getFont(getVariantName());
    if (font == nullptr)
        return 0;
    const float width = font->toJuceFont().getStringWidthFloat(juce::String::fromUTF8(value.c_str()));
    // Adding 0.5 before the cast rounds to the nearest pixel: 41.6 gives 42 and 41.3 gives 41.
    return static_cast<int32_t>(width + 0.5f);
}

} // namespace Halvern
