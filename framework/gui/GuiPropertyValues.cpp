// The style sheet's typed getters and value parsers.
#include <algorithm>
#include <cctype>

#include "framework/gui/GuiProperties.h"
#include "framework/gui/StyleNumbers.h"

namespace Halvern {

namespace {

// Joins without checks: "Button" and "color" give "Button.color", and an empty class gives
// ".color", not the bare key.
std::string classKey(const std::string& cls, const std::string& key) {
    return cls + "." + key;
}

// The unsigned char parameter matters: std::toupper is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// "#" and hexadecimal digits; magenta when no digit can be read.
CColor parseHexColor(const std::string& text) {
    // The caller has checked that the text starts with "#", so reading from the second character
    // is in bounds, if only at the terminator.
    uint32_t v = 0;
    if (!StyleNumbers::scanHex(text.c_str() + 1, v))
        return kMagentaColor;
    // The length of the text, not the value read, decides whether there is an alpha byte.
    // "#FF8000" has six characters and gives (255, 128, 0, 255); "#FF800080" has eight and gives
    // (255, 128, 0, 128). Short forms are not widened: "#FF" is the number 255, so pure blue.
    if (text.size() - 1 > 6)
        return CColor(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
    return CColor(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255);
}

} // namespace

// The result points at the text inside the table, so use it at once and don't keep it across a
// merge that may replace the entry.
const std::string* GuiProperties::present(const std::string& key) const {
    const auto found = properties.find(key);
    return found != properties.end() && !found->second.empty() ? &found->second : nullptr;
}

// ---- Key forms ------------------------------------------------------------------------------

std::string GuiProperties::getString(const std::string& key, const std::string& def) const {
    const auto found = properties.find(key);
    return found != properties.end() ? found->second : def;
}

bool GuiProperties::getBool(const std::string& key, bool def) const {
    const std::string* value = present(key);
    if (value == nullptr)
        return def;
    // The match is exact, so "True" or "true " with a trailing space ends at the default below.
    if (*value == "true" || *value == "TRUE")
        return true;
    if (*value == "false" || *value == "FALSE")
        return false;
    return def;
}

int32_t GuiProperties::getInt(const std::string& key, int32_t def) const {
    const std::string* value = present(key);
    // The default stands in for a missing key only: with a default of 5, the text "abc" still
    // gives 0.
    return value != nullptr ? parseInt(*value) : def;
}

float GuiProperties::getFloat(const std::string& key, float def) const {
    const std::string* value = present(key);
    return value != nullptr ? parseFloat(*value) : def;
}

CColor GuiProperties::getColor(const std::string& key, const CColor& def) const {
    const std::string* value = present(key);
    return value != nullptr ? parseColor(*value) : def;
}

// The default is returned unscaled, while a parsed point may be scaled. At scale 2, "10x20" gives
// (20, 40), but a default of (10, 20) stays (10, 20).
CPoint GuiProperties::getPoint(const std::string& key, const CPoint& def) const {
    const std::string* value = present(key);
    return value != nullptr ? parsePoint(*value) : def;
}

// The two halves fall back separately. With position "10x20", no size key and the default (0, 0,
// 1, 1), scale 1 gives (10, 20, 11, 21). The size is added to the position, so the right and
// bottom edges move with it.
CRect GuiProperties::getRect(const std::string& key, const CRect& def) const {
    const CPoint position = getPoint(key + ".position", def.getTopLeft());
    const CPoint size = getPoint(key + ".size", CPoint(def.getWidth(), def.getHeight()));
    return CRect(position.x, position.y, position.x + size.x, position.y + size.y);
}

int32_t GuiProperties::getAlign(const std::string& key, int32_t def) const {
    const std::string* value = present(key);
    return value != nullptr ? parseAlign(*value) : def;
}

// A key that is present but whose bitmap can't be loaded gives none, not `def`.
CBitmapEx* GuiProperties::getBitmap(const std::string& key, CBitmapEx* def) {
    const std::string* value = present(key);
    return value != nullptr ? loadBitmap(*value) : def;
}

// A parsed font carries a new reference for the caller, but `def` comes back exactly as passed,
// with no reference added here. `defaultFont()` already comes with one, so its result can be
// passed and released like a parsed font.
CFontDescEx* GuiProperties::getFont(const std::string& key, CFontDescEx* def) {
    const std::string* value = present(key);
    return value != nullptr ? fontFromSpec(*value) : def;
}

// ---- Class forms ----------------------------------------------------------------------------

std::string GuiProperties::getString(const std::string& cls, const std::string& key, const std::string& def) const {
    // The class form needs all three arguments. A call with two strings picks the key form, so
    // getString("Button", "text") reads the key "Button" and falls back to "text".
    return getString(classKey(cls, key), def);
}
// Pass the default here too: in a two-argument call with literals, the second literal converts to
// bool and becomes the key form's default.
bool GuiProperties::getBool(const std::string& cls, const std::string& key, bool def) const {
    return getBool(classKey(cls, key), def);
}
int32_t GuiProperties::getInt(const std::string& cls, const std::string& key, int32_t def) const {
    return getInt(classKey(cls, key), def);
}
float GuiProperties::getFloat(const std::string& cls, const std::string& key, float def) const {
    return getFloat(classKey(cls, key), def);
}
CColor GuiProperties::getColor(const std::string& cls, const std::string& key, const CColor& def) const {
    return getColor(classKey(cls, key), def);
}
CPoint GuiProperties::getPoint(const std::string& cls, const std::string& key, const CPoint& def) const {
    return getPoint(classKey(cls, key), def);
}
// The suffixes go after the joined key, so "Button" and "area" read "Button.area.position" and
// "Button.area.size".
CRect GuiProperties::getRect(const std::string& cls, const std::string& key, const CRect& def) const {
    return getRect(classKey(cls, key), def);
}
int32_t GuiProperties::getAlign(const std::string& cls, const std::string& key, int32_t def) const {
    return getAlign(classKey(cls, key), def);
}
CBitmapEx* GuiProperties::getBitmap(const std::string& cls, const std::string& key, CBitmapEx* def) {
    return getBitmap(classKey(cls, key), def);
}
CFontDescEx* GuiProperties::getFont(const std::string& cls, const std::string& key, CFontDescEx* def) {
    return getFont(classKey(cls, key), def);
}

// ---- Parsers --------------------------------------------------------------------------------

CColor GuiProperties::parseColor(const std::string& text) const {
    // The emptiness test comes first because front() on an empty string is undefined.
    if (!text.empty() && text.front() == '#')
        return parseHexColor(text);
    const std::string name = upperCase(text);
    if (name == "NONE")
        return zorv::gui::kTransparentCColor;
    if (colors == nullptr)
        return kMagentaColor;
    const auto found = colors->properties.find(name);
    // Only one step is followed: an entry whose value is another colour name gives magenta, so
    // entries that name each other can't loop.
    if (found == colors->properties.end() || found->second.empty() || found->second.front() != '#')
        return kMagentaColor;
    return parseHexColor(found->second);
}

int32_t GuiProperties::parseInt(const std::string& text) {
    // Only a lower-case "x" with something after it counts as hexadecimal; "0x" alone falls
    // through to the decimal scan.
    if (text.size() > 2 && text[0] == '0' && text[1] == 'x') {
        uint32_t value = 0;
        // The bits are kept as they are, so "0xFFFFFFFF" becomes -1.
        return StyleNumbers::scanHex(text.c_str() + 2, value) ? static_cast<int32_t>(value) : 0;
    }
    int32_t value = 0;
    return StyleNumbers::scan(text.c_str(), "%d", &value, 1) == 1 ? value : 0;
}

// The GUI scale is applied neither here nor in `parseInt`, so a width stored as a plain number
// stays as written while a point grows with the scale.
float GuiProperties::parseFloat(const std::string& text) {
    float value = 0.0f;
    return StyleNumbers::scanFloat(text.c_str(), value) ? value : 0.0f;
}

CPoint GuiProperties::parsePoint(const std::string& text) {
    int32_t n[2] = {0, 0};
    const float scale = getScale();
    // A pattern counts only when both numbers are read. A failed try may leave its first number in
    // `n`, which does no harm because the next match writes both. Results are not rounded here:
    // "5x5" at scale 1.5 is computed as 7.5 by 7.5.
    for (const char* pattern : {"%dx%d", "(%d, %d)", "%d*%d"})
        if (StyleNumbers::scan(text.c_str(), pattern, n, 2) == 2)
            return CPoint(static_cast<float>(n[0]) * scale, static_cast<float>(n[1]) * scale);
    // Brackets are tried apart from the other forms because they skip the scale: at scale 2, "[10,
    // 20]" stays (10, 20).
    if (StyleNumbers::scan(text.c_str(), "[%d, %d]", n, 2) == 2)
        return CPoint(n[0], n[1]);
    return defaultPoint();
}

// Case counts here: "Center" gives 0, as does any unknown text, even if the getter's caller passed
// another default.
int32_t GuiProperties::parseAlign(const std::string& text) {
    if (text == "center")
        return 1;
    if (text == "right")
        return 2;
    return 0;
}

} // namespace Halvern
