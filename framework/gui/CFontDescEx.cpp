/*
 * Makes the platform font on demand and keeps it, so the returned pointer is valid only while this
 * object lives.
 */
#include "framework/gui/CFontDescEx.h"

namespace Halvern {

const juce::Font* CFontDescEx::getPlatformFont() {
    if (!platformFont) {
        std::string name = getName();
        if (!name.empty() && name.front() == '@')
            name.erase(0, 1);
        // A name of just "@" is empty by now too.
        if (name.empty())
            return nullptr;
        platformFont = zorv::gui::CFontDesc(name, getSize(), getStyle()).toJuceFont();
    }
    return &*platformFont;
}

zorv::gui::CFontDesc* CFontDescEx::newCopy() const {
    return new zorv::gui::CFontDesc(getName(), getSize(), getStyle());
}

} // namespace Halvern
