/*
 * Resolves style values for a class from the style sheet and owns the cache of built style
 * objects. A getter turns key and variant into one sheet key, then reads the class's entry with
 * the template's entry as its default. Getters without a default argument chain a second lookup,
 * so that a missing variant entry falls back to the plain one. The registry stores objects under a
 * finished key and leaves building them and checking their type to the templates in the header.
 */
#include "engine/gui/panels/Named.h"

#include "framework/core/Cleanup.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

using zorv::gui::CColor;
using zorv::gui::CPoint;
using zorv::gui::CRect;

namespace {

constexpr const char* kDefaultFontSpec = "arial-12";

GuiProperties& sheet() {
    return *GuiProperties::instance();
}

// Empty when the class names no template, which the helpers below take as "use the default
// directly". The template's name is never passed back in here, so the chain ends after one level.
std::string templateOf(const std::string& cls) {
    return sheet().getString(cls, "template", std::string());
}

// The plain form for one key: <class>.<key>, then <template>.<key>, then `def`.
template <typename T>
T lookUp(const std::string& cls, const std::string& key, const T& def) {
    return getTemplatedProperty<T>(sheet(), cls, key, def);
}

// Alignments share the type int32_t with plain numbers, so `lookUp`, which picks its reader by
// type, could not tell them apart; hence the separate path through `getAlign`.
int32_t lookUpAlign(const std::string& cls, const std::string& key, int32_t def) {
    const std::string base = templateOf(cls);
    // The template is read first because its result serves as the default for the class's own
    // read: the class's entry wins, then the template's, then `def`.
    const int32_t fallback = base.empty() ? def : sheet().getAlign(base, key, def);
    return sheet().getAlign(cls, key, fallback);
}

// Same order as `lookUpAlign`, through the sheet's rectangle reader.
CRect lookUpRect(const std::string& cls, const std::string& key, const CRect& def) {
    const std::string base = templateOf(cls);
    const CRect fallback = base.empty() ? def : sheet().getRect(base, key, def);
    return sheet().getRect(cls, key, fallback);
}

// The variant form without default: the variant's entries, then the plain ones, then `builtIn`.
template <typename T>
T lookUpWithFallback(const std::string& cls, const std::string& key, std::string_view variant, const T& builtIn) {
    // Read first so that it can be the default of the variant read. For key "color" and variant
    // "hover", the result of "color" is passed as default to the lookup of "color.hover".
    const T plain = lookUp<T>(cls, key, builtIn);
    // The default variant leaves the key unchanged, so a second lookup would only repeat the
    // first.
    if (styleKey(key, variant) == key)
        return plain;
    return lookUp<T>(cls, styleKey(key, variant), plain);
}

} // namespace

// An empty variant is not the default one: "font" with "" gives "font.", so callers without a
// variant must pass VARIANT_NONE. "font" with "hover" gives "font.hover".
std::string styleKey(std::string_view key, std::string_view variant) {
    std::string result(key);
    if (variant != VARIANT_NONE)
        result.append(".").append(variant);
    return result;
}

// The forced name is returned unchecked and hides both selection and hover.
std::string chooseVariant(const std::string& forced, bool selectable, float value, bool hovered) {
    if (!forced.empty())
        return forced;
    // An exact comparison: a selectable box at 0.99 counts as not selected. A getter given
    // "selected.hover" does not try the "selected" entries in between; it goes on to the plain key
    // or the default.
    if (selectable && value == 1.0f)
        return hovered ? VARIANT_SELECTED_HOVER : VARIANT_SELECTED;
    return hovered ? VARIANT_HOVER : VARIANT_NONE;
}

// ---- Registry ----------------------------------------------------------------------------------

std::string scaleSuffix() {
    // Asked anew on each cached style request, so a change of scale leads to other registry keys
    // from the next request on.
    return GuiProperties::scaleTag();
}

Named::Registry& Named::Registry::instance() {
    return *singleton<Registry>();
}

// Does not look at the object's type; `getCustomPropertiesUnder` compares it before casting. The
// registry keeps ownership of the object returned.
Named::NamedProperties* Named::Registry::find(const std::string& key) const {
    const auto found = objects.find(key);
    return found != objects.end() ? found->second.get() : nullptr;
}

Named::NamedProperties* Named::Registry::insert(const std::string& key, std::unique_ptr<NamedProperties> object) {
    // Creates an empty slot for a new key, so adding and replacing take the same path.
    auto& slot = objects[key];
    // Assigning deletes the object held before, which leaves earlier pointers to it dangling.
    slot = std::move(object);
    return slot.get();
}

// ---- Getters -------------------------------------------------------------------------------------

CBitmapEx* Named::getBitmapProperty(const std::string& key, CBitmapEx* def) const {
    return lookUp<CBitmapEx*>(name, key, def);
}
// With variant "hover", "backgroundBitmap" is read as "backgroundBitmap.hover" and nothing else. A
// button without that entry therefore gets the null default its `CustomProperties` passes.
CBitmapEx* Named::getBitmapProperty(const std::string& key, CBitmapEx* def, std::string_view variant) const {
    return lookUp<CBitmapEx*>(name, styleKey(key, variant), def);
}
CColor Named::getColorProperty(const std::string& key, const CColor& def) const {
    return lookUp<CColor>(name, key, def);
}
CColor Named::getColorProperty(const std::string& key, const CColor& def, std::string_view variant) const {
    return lookUp<CColor>(name, styleKey(key, variant), def);
}
int32_t Named::getIntProperty(const std::string& key, int32_t def) const {
    return lookUp<int32_t>(name, key, def);
}
int32_t Named::getIntProperty(const std::string& key, int32_t def, std::string_view variant) const {
    return lookUp<int32_t>(name, styleKey(key, variant), def);
}
bool Named::getBoolProperty(const std::string& key, bool def) const {
    return lookUp<bool>(name, key, def);
}
bool Named::getBoolProperty(const std::string& key, bool def, std::string_view variant) const {
    return lookUp<bool>(name, styleKey(key, variant), def);
}
float Named::getFloatProperty(const std::string& key, float def) const {
    return lookUp<float>(name, key, def);
}
float Named::getFloatProperty(const std::string& key, float def, std::string_view variant) const {
    return lookUp<float>(name, styleKey(key, variant), def);
}
CPoint Named::getPointProperty(const std::string& key, const CPoint& def) const {
    return lookUp<CPoint>(name, key, def);
}
CPoint Named::getPointProperty(const std::string& key, const CPoint& def, std::string_view variant) const {
    return lookUp<CPoint>(name, styleKey(key, variant), def);
}
int32_t Named::getAlignProperty(const std::string& key, int32_t def) const {
    return lookUpAlign(name, key, def);
}
// The variant is folded into the key before the helper runs, so class and template are both asked
// for the same variant key.
int32_t Named::getAlignProperty(const std::string& key, int32_t def, std::string_view variant) const {
    return lookUpAlign(name, styleKey(key, variant), def);
}
CRect Named::getRectProperty(const std::string& key, const CRect& def) const {
    return lookUpRect(name, key, def);
}
CRect Named::getRectProperty(const std::string& key, const CRect& def, std::string_view variant) const {
    return lookUpRect(name, styleKey(key, variant), def);
}
std::string Named::getStringProperty(const std::string& key, const std::string& def) const {
    return lookUp<std::string>(name, key, def);
}
std::string Named::getStringProperty(const std::string& key, const std::string& def, std::string_view variant) const {
    return lookUp<std::string>(name, styleKey(key, variant), def);
}

// Here a missing variant entry does reach the plain key, unlike in the overload that takes a
// default and a variant.
CBitmapEx* Named::getBitmapProperty(const std::string& key, std::string_view variant) const {
    return lookUpWithFallback<CBitmapEx*>(name, key, variant, GuiProperties::defaultBitmap());
}
CColor Named::getColorProperty(const std::string& key, std::string_view variant) const {
    return lookUpWithFallback<CColor>(name, key, variant, GuiProperties::defaultColor());
}
CPoint Named::getPointProperty(const std::string& key, std::string_view variant) const {
    return lookUpWithFallback<CPoint>(name, key, variant, GuiProperties::defaultPoint());
}
std::string Named::getStringProperty(const std::string& key, std::string_view variant) const {
    return lookUpWithFallback<std::string>(name, key, variant, GuiProperties::defaultString());
}

// The lookup uses an empty text as its built-in default, so "no entry" can be told from a real
// font text without a second query.
zorv::gui::SharedPointer<zorv::gui::CFontDesc> Named::getFontProperty(const std::string& key, std::string_view variant) const {
    // The font's text is looked up like any other value (an empty text counts as missing), then
    // made into a font; a text that names no usable font gives "arial-12".
    std::string spec = lookUpWithFallback<std::string>(name, key, variant, std::string());
    // An empty text skips the parser and goes straight to the fallback font.
    CFontDescEx* font = spec.empty() ? nullptr : sheet().fontFromSpec(spec);
    // Covers both a missing text and one the sheet could not turn into a font.
    if (font == nullptr)
        font = sheet().fontFromSpec(kDefaultFontSpec);
    // The smart pointer carries the caller's reference and gives it up when destroyed. It is null
    // if the fallback failed as well, so callers must allow for that.
    return zorv::gui::SharedPointer<zorv::gui::CFontDesc>(font, true);
}

} // namespace Halvern
