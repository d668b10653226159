/*
 * Fills one style record of a vector knob from the style sheet. Each value is looked up under the
 * given class with a key built for the requested variant, and a default stands in for an entry
 * that is not there. The lambdas fix sheet, class and variant, which leaves a flat list of key
 * names and defaults. The record holds the font as a plain pointer, while the reference stays with
 * the caller's `font`.
 */
#include "engine/gui/panels/VectorKnob.h"

namespace Halvern {

using zorv::gui::CColor;
using zorv::gui::CPoint;

void loadVectorKnobStyle(VectorKnobBase::IProperties& r, zorv::gui::SharedPointer<zorv::gui::CFontDesc>& font,
                         const char* cls, Variant variant) {
    GuiProperties& sheet = *GuiProperties::instance();
    const auto key = [variant](const char* name) { return variantKey(name, variant); };
    const auto colour = [&](const char* name) {
        return getTemplatedProperty<CColor>(sheet, cls, key(name), CColor(255, 255, 255, 0));
    };
    const auto integer = [&](const char* name, int32_t def) {
        return getTemplatedProperty<int32_t>(sheet, cls, key(name), def);
    };
    const auto real = [&](const char* name, float def) { return getTemplatedProperty<float>(sheet, cls, key(name), def); };
    // A bitmap without an entry is null in the record, so code that uses the record must expect
    // null.
    const auto bitmap = [&](const char* name) {
        return getTemplatedProperty<CBitmapEx*>(sheet, cls, key(name), nullptr);
    };
    const std::string spec = getTemplatedProperty<std::string>(sheet, cls, key("font"), "");
    CFontDescEx* made = spec.empty() ? nullptr : sheet.fontFromSpec(spec);
    // An empty spec and a spec that yields no font both land here and get the default font.
    if (made == nullptr)
        made = sheet.defaultFont();
    // The owner is filled first and the record's pointer is then read from it; replacing `font`
    // afterwards could leave `r.font` pointing at a released font.
    font = zorv::gui::SharedPointer<zorv::gui::CFontDesc>(made, true);
    r.font = font.get();
    r.textColor = colour("textColor");
    r.arcColor = colour("arcColor");
    r.discFrameColor = colour("discFrameColor");
    r.discBackgroundColor = colour("discBackgroundColor");
    r.markColor = colour("markColor");
    r.backgroundBitmap = bitmap("backgroundBitmap");
    r.textureBitmap = bitmap("textureBitmap");
    r.lightingBitmap = bitmap("lightingBitmap");
    r.textureAlpha = real("textureAlpha", 0.5f);
    r.lightingAlpha = real("lightingAlpha", 0.5f);
    r.arcLineWidth = integer("arcLineWidth", 1);
    r.arcInsetX = integer("arcInsetX", 0);
    r.arcInsetY = integer("arcInsetY", 0);
    r.mouseableAreaInset = getTemplatedProperty<CPoint>(sheet, cls, key("mouseableAreaInset"), CPoint(0, 0));
    r.secondaryArcColor = colour("secondaryArcColor");
    r.secondaryArcHandleStartColor = colour("secondaryArcHandleStartColor");
    r.secondaryArcHandleEndColor = colour("secondaryArcHandleEndColor");
    r.secondaryArcLineWidth = integer("secondaryArcLineWidth", 0);
    r.secondaryArcHandleStartLength = integer("secondaryArcHandleStartLength", 0);
    r.secondaryArcHandleEndLength = integer("secondaryArcHandleEndLength", 0);
    r.secondaryArcInsetX = integer("secondaryArcInsetX", 0);
    r.secondaryArcInsetY = integer("secondaryArcInsetY", 0);
    r.discInsetX = integer("discInsetX", 0);
    r.discInsetY = integer("discInsetY", 0);
    r.discLineWidth = integer("discLineWidth", 0);
    r.markLength = integer("markLength", 0);
    r.markLengthCoeff = real("markLengthCoeff", 1.0f);
    r.markWidth = integer("markWidth", 0);
    r.dragDirection = integer("dragDirection", 2);
    r.dragScale = real("dragScale", 1.0f);
}

} // namespace Halvern
