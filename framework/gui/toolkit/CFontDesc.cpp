/*
 * Builds the JUCE font for a description, asking the FontRegistry by name on each call and keeping
 * no result, so setName and setSize show in the next font made.
 */
#include "framework/gui/toolkit/CFontDesc.h"

#include "framework/gui/toolkit/FontRegistry.h"

namespace zorv::gui {

juce::Font CFontDesc::toJuceFont(double sizeOverride, int32_t styleOverride) const {
    const double em = sizeOverride > 0.0 ? sizeOverride : size;
    const int32_t bits = styleOverride >= 0 ? styleOverride : style;
    juce::Font font;
    if (auto typeface = FontRegistry::instance().find(name))
        font = juce::Font(typeface);
    else
        font = juce::Font(juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain);
    // An em of zero or less becomes 1.
    font = font.withPointHeight(static_cast<float>(em > 0.0 ? em : 1.0));
    font.setUnderline((bits & kUnderlineFace) != 0);
    return font;
}

bool CFontDesc::isRegistered() const {
    return FontRegistry::instance().find(name) != nullptr;
}

} // namespace zorv::gui
