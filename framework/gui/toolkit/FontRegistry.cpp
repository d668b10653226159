#include "framework/gui/toolkit/FontRegistry.h"

#include <algorithm>
#include <cctype>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace zorv::gui {

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// JUCE hands font bytes to FreeType and then reads the face without checking it: bytes that are
// no font (or a font without character maps) would crash it. They are checked here first.
bool isUsableFont(const void* data, size_t size) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    bool usable = false;
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0, &face) == 0) {
        usable = face->num_charmaps > 0 && face->family_name != nullptr && face->num_glyphs > 0;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return usable;
}

} // namespace

FontRegistry& FontRegistry::instance() {
    static FontRegistry registry;
    return registry;
}

std::string FontRegistry::registerFont(const std::string& name, const void* data, size_t size) {
    if (data == nullptr || size == 0 || !isUsableFont(data, size))
        return {};
    auto typeface = juce::Typeface::createSystemTypefaceFor(data, size);
    if (typeface == nullptr || typeface->getName().isEmpty())
        return {};
    const std::string family = typeface->getName().toStdString();
    // A name registered again (every opening of an editor registers its pack's fonts) replaces
    // its entry, so the list does not grow with each opening.
    const std::string key = lowerCase(name);
    if (!key.empty())
        entries.erase(std::remove_if(entries.begin(), entries.end(), [&key](const Entry& e) { return e.name == key; }),
                      entries.end());
    entries.push_back({key, lowerCase(family), typeface});
    return family;
}

juce::Typeface::Ptr FontRegistry::find(const std::string& name) const {
    std::string key = lowerCase(name);
    if (key.empty())
        return nullptr;
    if (key == "arial")
        key = lowerCase(kArialStandIn);
    // Newest first: a font registered again (a skin merged over another) wins.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->name == key || it->family == key)
            return it->typeface;
    return nullptr;
}

void FontRegistry::clear() {
    entries.clear();
}

} // namespace zorv::gui
