#pragma once
// The process-wide list of fonts the toolkit draws with. Fonts come from TrueType bytes in
// memory (the skin's "fonts/" files as read from the data pack); nothing is ever written to or
// read from disk for them.
//
// Look-up (`find`): by the name a font was registered under or by the family name inside the
// font, both without regard to case; "arial" in any case means the family "DejaVu Sans" (the
// product's stand-in, registered from its bytes like any other font). A name that matches
// nothing answers null, and CFontDesc then draws with JUCE's default sans-serif font.
//
// Threading: main (editor) thread only.

#include <cstddef>
#include <string>
#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace zorv::gui {

class FontRegistry {
public:
    static FontRegistry& instance();

    // Registers a TrueType or OpenType font from bytes (copied); `name` may be empty; a name
    // registered before is replaced. Answers
    // the font's family name, or "" when the bytes are no usable font (nothing is registered).
    std::string registerFont(const std::string& name, const void* data, size_t size);
    // The typeface for `name` (registered name, family, or the "arial" stand-in), or null.
    juce::Typeface::Ptr find(const std::string& name) const;
    // Forgets every registered font.
    void clear();

    // The family that "arial" stands for.
    static constexpr const char* kArialStandIn = "DejaVu Sans";

private:
    struct Entry {
        std::string name;    // lower case
        std::string family;  // lower case
        juce::Typeface::Ptr typeface;
    };
    std::vector<Entry> entries;
};

} // namespace zorv::gui
