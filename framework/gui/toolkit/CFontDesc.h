#pragma once
// A font: a name (looked up in the FontRegistry), a size and style bits. The size is the em
// size in pixels, as font sizes are given in style sheets. Style bits (the values a style
// sheet's font parts add up): kBoldFace 2, kItalicFace 4, kUnderlineFace 8,
// kStrikethroughFace 16. Bold and italic are kept for whoever asks; the registered face is
// drawn as it is (a skin registers its bold face as a font of its own), nothing is
// synthesised. Underline is drawn.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include <juce_graphics/juce_graphics.h>

#include "framework/gui/toolkit/CBaseObject.h"

namespace zorv::gui {

enum CTxtFace : int32_t {
    kNormalFace = 0,
    kBoldFace = 1 << 1,
    kItalicFace = 1 << 2,
    kUnderlineFace = 1 << 3,
    kStrikethroughFace = 1 << 4,
};

class CFontDesc : public CBaseObject {
public:
    CFontDesc(std::string name = {}, double size = 12.0, int32_t style = kNormalFace)
        : name(std::move(name)), size(size), style(style) {}

    const std::string& getName() const { return name; }
    double getSize() const { return size; }
    int32_t getStyle() const { return style; }
    void setName(const std::string& value) { name = value; }
    void setSize(double value) { size = value; }
    void setStyle(int32_t value) { style = value; }

    // The JUCE font: the registered typeface of the name, else JUCE's sans-serif; `sizeOverride`
    // above 0 and `styleOverride` of 0 or more replace the font's own.
    juce::Font toJuceFont(double sizeOverride = 0.0, int32_t styleOverride = -1) const;
    // True when the name finds a registered typeface.
    bool isRegistered() const;

private:
    std::string name;
    double size;
    int32_t style;
};

using CFontRef = CFontDesc*;

} // namespace zorv::gui
