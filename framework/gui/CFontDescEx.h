#pragma once
// The style sheet's fonts: a toolkit font description whose platform font (the JUCE font of a
// registered typeface, JUCE's sans-serif otherwise) is made on first request from the name
// with one leading "@" left out, and kept.
//
// A font can be made for every non-empty name: an unknown name draws in the default face, as
// the toolkit does for any font. An empty name makes none (the style sheet then answers none).
//
// Threading: main (editor) thread only.

#include <optional>
#include <string>

#include "framework/gui/toolkit/CFontDesc.h"

namespace Halvern {

class CFontDescEx : public zorv::gui::CFontDesc {
public:
    CFontDescEx(const std::string& name, double size, int32_t style) : CFontDesc(name, size, style) {}

    // The platform font, or none when no font can be made for the name.
    const juce::Font* getPlatformFont();
    // A plain toolkit font description with the same name, size and style.
    zorv::gui::CFontDesc* newCopy() const;

private:
    std::optional<juce::Font> platformFont;
};

} // namespace Halvern
