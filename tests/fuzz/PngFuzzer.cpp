// PNG bitmaps of a pack, as the skin hands them to the decoder: the declared size read from the
// header, the skin's admission check, the decoder (whose result must keep to the declared size
// and the decoder's limits), the image written again and read back, and the same bytes as a
// bitmap a content pack hands to the style sheet.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/gui/GuiProperties.h"
#include "framework/gui/SkinReader.h"
#include "framework/gui/toolkit/PngCodec.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    uint32_t width = 0;
    uint32_t height = 0;
    const bool declared = zorv::gui::readPngSize(data, size, width, height);
    Halvern::SkinReader reader;
    if (reader.admitImage("fuzzed.png", data, size)) {
        const juce::Image image = zorv::gui::decodePng(data, size);
        if (image.isValid()) {
            const auto w = static_cast<uint64_t>(image.getWidth());
            const auto h = static_cast<uint64_t>(image.getHeight());
            if (!declared || w != width || h != height || w > zorv::gui::kMaxPngSide ||
                h > zorv::gui::kMaxPngSide || w * h > zorv::gui::kMaxPngPixels)
                __builtin_trap();
            const std::vector<uint8_t> again = zorv::gui::encodePng(image);
            const juce::Image reread = zorv::gui::decodePng(again.data(), again.size());
            if (reread.getWidth() != image.getWidth() || reread.getHeight() != image.getHeight())
                __builtin_trap();
        }
    }
    Halvern::GuiProperties sheet;
    sheet.loadBitmapFromMemory("pack/fuzzed.png", data, size);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"png", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
