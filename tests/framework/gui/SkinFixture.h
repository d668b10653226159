#pragma once
// A skin folder written by the test: a colour file, style files in sub-folders, PNG bitmaps
// and DejaVu Sans in "fonts/". The process-wide style settings are set for the fixture's
// life (skin folder, scale 2 with no scaling folder) and restored after it; the style sheet
// singleton is cleaned up on both sides.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "framework/core/Cleanup.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CBitmap.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"
#include "tests/support/TempFolder.h"

namespace zorv::test {

// Writes a w x h PNG filled with one colour.
inline void writePng(const std::string& path, int w, int h, const zorv::gui::CColor& color = zorv::gui::kRedCColor) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    zorv::gui::CBitmap bitmap(w, h);
    bitmap.getImage().clear(bitmap.getImage().getBounds(), juce::Colour(color.red, color.green, color.blue, color.alpha));
    ASSERT_TRUE(bitmap.writePng(path));
}

// The first bytes of a PNG that declares width x height (signature, then the "IHDR" chunk):
// enough for a reader that checks the size before decoding, which is all it gets to read.
inline std::string pngHeader(uint32_t width, uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    return bytes + std::string("\x08\x06\0\0\0", 5);
}

inline void cleanupStyleSheet() {
    if (auto* sheet = Halvern::existingSingleton<Halvern::GuiProperties>())
        Halvern::IExecutionner::cleanup(sheet);
}

class SkinFixture : public ::testing::Test {
protected:
    void SetUp() override {
        cleanupStyleSheet();
        skin = temp.path() + "/skin/";
        temp.write("skin/colors.properties", "RED=#FF0000\nHALF=#FF000080\nBAD=red\n");
        temp.write("skin/styles/knob.properties", "Knob.color=red\nKnob.bitmap=images/knob.png\nKnob.none=none\n");
        temp.write("skin/styles/deeper/more.properties", "Deep.key=found\n");
        temp.write("skin/styles/notes.txt", "Ignored.key=1\n");
        writePng(skin + "images/knob.png", 4, 3);
        const auto font = readFileBytes(kDejaVuSansPath);
        std::filesystem::create_directories(skin + "fonts");
        temp.write("skin/fonts/DejaVuSans.ttf", std::string(font.begin(), font.end()));
        Halvern::GuiProperties::setScaling("", 2.0f);
        Halvern::GuiProperties::setSkinFolder(skin);
    }
    void TearDown() override {
        cleanupStyleSheet();
        Halvern::GuiProperties::setScaling("", 1.0f);
    }

    TempFolder temp{"zorv-skin-test"};
    std::string skin;
};

} // namespace zorv::test

namespace zorv::gui {
inline std::ostream& operator<<(std::ostream& out, const CPoint& p) {
    return out << "(" << p.x << ", " << p.y << ")";
}
inline std::ostream& operator<<(std::ostream& out, const CRect& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
} // namespace zorv::gui
