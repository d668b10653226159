#pragma once
// Helpers of the GUI toolkit's tests: the DejaVu Sans bytes (Debian's fonts-dejavu-core, read
// into memory and registered like a skin font), the golden images of this folder, and pixel
// reads of renderings.
#include <string>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "framework/gui/toolkit/CBitmap.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/FontRegistry.h"
#include "tests/support/gui/GoldenImage.h"
#include "tests/support/ExecutablePath.h"

namespace zorv::test {

inline const char* const kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline std::vector<char> readFileBytes(const std::string& path) {
    juce::MemoryBlock block;
    if (!juce::File(path).loadFileAsData(block))
        return {};
    const char* bytes = static_cast<const char*>(block.getData());
    return {bytes, bytes + block.getSize()};
}

// Registers DejaVu Sans once (it stands for "arial"); false when the font is not installed.
inline bool registerDejaVuSans() {
    auto& registry = zorv::gui::FontRegistry::instance();
    if (registry.find("DejaVu Sans") != nullptr)
        return true;
    const auto bytes = readFileBytes(kDejaVuSansPath);
    return !bytes.empty() && registry.registerFont("dejavu", bytes.data(), bytes.size()) == "DejaVu Sans";
}

inline const GoldenImages& goldens() {
    static const GoldenImages images(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR);
    return images;
}

inline zorv::gui::CColor pixelAt(const zorv::gui::CBitmap& bitmap, int x, int y) {
    const auto c = bitmap.getImage().getPixelAt(x, y);
    return {c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha()};
}

} // namespace zorv::test

namespace zorv::gui {
inline std::ostream& operator<<(std::ostream& out, const CColor& c) {
    return out << "(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ", " << int(c.alpha) << ")";
}
} // namespace zorv::gui
