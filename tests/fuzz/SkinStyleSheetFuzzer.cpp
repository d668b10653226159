// A skin's style sheet as the editor reads it: the input is the skin folder's colour table
// ("colors.properties") and one of its style files at once, so colour names of the values
// resolve through fuzzed names too. The sheet is built from the folder, merged again with its
// bitmap names rewritten, and every key is read as each kind of value (text, flag, numbers,
// colour, point, rectangle, alignment, bitmap; a font under font keys); the skin also holds one
// small bitmap that values may name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/gui/CFontDescEx.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/PngCodec.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

const std::string& skinFolder() {
    static const std::string folder = zorv::fuzz::scratchFolder() + "/skin/";
    return folder;
}

void readEveryKind(Halvern::GuiProperties& sheet, const std::string& key) {
    sheet.getString(key);
    sheet.getBool(key, true);
    sheet.getInt(key, 7);
    sheet.getFloat(key, 0.5f);
    sheet.getColor(key, Halvern::GuiProperties::defaultColor());
    sheet.getPoint(key, Halvern::GuiProperties::defaultPoint());
    sheet.getRect(key);
    sheet.getAlign(key, 0);
    sheet.getBitmap(key, nullptr);
    // Fonts only under font keys, as widgets ask for them: each new name makes the toolkit look
    // for a typeface among the system's fonts, which took nearly all of the time when every key
    // was read as a font.
    if (key.find("font") != std::string::npos || key.find("Font") != std::string::npos)
        if (Halvern::CFontDescEx* font = sheet.getFont(key, nullptr))
            font->forget();
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    // A 2 x 2 bitmap the style values may name ("dot.png").
    juce::Image dot(juce::Image::ARGB, 2, 2, true);
    dot.setPixelAt(0, 0, juce::Colours::red);
    const std::vector<uint8_t> png = zorv::gui::encodePng(dot);
    zorv::fuzz::writeScratchFile("skin/dot.png", png.data(), png.size());
    Halvern::GuiProperties::setScaling("", 1.0f);
    Halvern::GuiProperties::setSkinFolder(skinFolder());
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    zorv::fuzz::writeScratchFile("skin/colors.properties", data, size);
    const std::string style = zorv::fuzz::writeScratchFile("skin/style.properties", data, size);
    Halvern::GuiProperties sheet;
    sheet.mergeProperties(style, true, [](const std::string&) { return true; });
    std::vector<std::string> keys;
    keys.reserve(sheet.properties.size());
    for (const auto& entry : sheet.properties)
        keys.push_back(entry.first);
    for (const std::string& key : keys) {
        readEveryKind(sheet, key);
        // Class forms: the part before the first dot as the class.
        const size_t dot = key.find('.');
        if (dot != std::string::npos)
            sheet.getColor(key.substr(0, dot), key.substr(dot + 1), Halvern::GuiProperties::defaultColor());
    }
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"skin-style-sheet", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
