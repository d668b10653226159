/*
 * Resolves a style value in the order class, template of the class, caller's default. The lookups
 * ask templateOf for the template's name, read the template's value first and hand it on as the
 * default for the class's own entry, so the sheet's plain getters make the choice.
 */
#include "framework/gui/TemplatedProperty.h"

#include <type_traits>

namespace Halvern {

namespace {

// An absent entry yields an empty name, which the callers take as having no template.
std::string templateOf(const GuiProperties& sheet, const std::string& cls) {
    return sheet.getString(cls, "template", std::string());
}

// The getter is chosen at compile time. A type not listed falls through to getBitmap, so a new
// value type needs its own branch here as well as an instance below.
template <typename T>
T classValue(GuiProperties& sheet, const std::string& cls, const std::string& key, const T& def) {
    if constexpr (std::is_same_v<T, std::string>)
        return sheet.getString(cls, key, def);
    else if constexpr (std::is_same_v<T, bool>)
        return sheet.getBool(cls, key, def);
    else if constexpr (std::is_same_v<T, int32_t>)
        return sheet.getInt(cls, key, def);
    else if constexpr (std::is_same_v<T, float>)
        return sheet.getFloat(cls, key, def);
    else if constexpr (std::is_same_v<T, CColor>)
        return sheet.getColor(cls, key, def);
    else if constexpr (std::is_same_v<T, CPoint>)
        return sheet.getPoint(cls, key, def);
    else
        return sheet.getBitmap(cls, key, def);
}

} // namespace

template <typename T>
T getTemplatedProperty(GuiProperties& sheet, const std::string& cls, const std::string& key, const T& def) {
    const std::string base = templateOf(sheet, cls);
    // With def 0, a template value of 4 and no class entry, fallback is 4 and so is the result; a
    // class entry of 7 gives 7.
    const T fallback = base.empty() ? def : classValue<T>(sheet, base, key, def);
    return classValue<T>(sheet, cls, key, fallback);
}

// The template's body is visible only in this source file, so a type used elsewhere must be
// instantiated here or the program will not link.
template std::string getTemplatedProperty(GuiProperties&, const std::string&, const std::string&, const std::string&);
template bool getTemplatedProperty(GuiProperties&, const std::string&, const std::string&, const bool&);
template int32_t getTemplatedProperty(GuiProperties&, const std::string&, const std::string&, const int32_t&);
template float getTemplatedProperty(GuiProperties&, const std::string&, const std::string&, const float&);
template CColor getTemplatedProperty(GuiProperties&, const std::string&, const std::string&, const CColor&);
template CPoint getTemplatedProperty(GuiProperties&, const std::string&, const std::string&, const CPoint&);
template CBitmapEx* getTemplatedProperty(GuiProperties&, const std::string&, const std::string&, CBitmapEx* const&);

CRect getTemplatedRect(GuiProperties& sheet, const std::string& cls, const CRect& def) {
    const std::string base = templateOf(sheet, cls);
    const CRect fallback = base.empty() ? def : sheet.getRect(base, def);
    return sheet.getRect(cls, fallback);
}

CRect getTemplatedViewRect() {
    // Read at every call: its points are scaled by the scale current now.
    return getTemplatedRect(*GuiProperties::instance(), CustomClassName);
}

} // namespace Halvern
