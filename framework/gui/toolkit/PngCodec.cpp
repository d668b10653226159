#include "framework/gui/toolkit/PngCodec.h"

#include <png.h>

#include <cstring>

namespace zorv::gui {

juce::Image decodePng(const void* data, size_t size) {
    if (data == nullptr || size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0)
        return {};
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    // The size a file declares in its leading header chunk is what the skin's admission check
    // measured: a file without one, or whose decoder reads another size, is refused.
    uint32_t declaredWidth = 0, declaredHeight = 0;
    if (!readPngSize(data, size, declaredWidth, declaredHeight))
        return {};
    if (png_image_begin_read_from_memory(&png, data, size) == 0)
        return {};
    if (png.width != declaredWidth || png.height != declaredHeight || png.width == 0 || png.height == 0 ||
        png.width > kMaxPngSide || png.height > kMaxPngSide || uint64_t(png.width) * png.height > kMaxPngPixels) {
        png_image_free(&png);
        return {};
    }
    png.format = PNG_FORMAT_BGRA;  // the byte order of JUCE's ARGB pixels on little-endian machines
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return {};
    }
    const int width = static_cast<int>(png.width), height = static_cast<int>(png.height);
    juce::Image image(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + size_t(x) * 4;
            auto* target = reinterpret_cast<juce::PixelARGB*>(out.getPixelPointer(x, y));
            target->setARGB(p[3], p[2], p[1], p[0]);
            target->premultiply();
        }
    }
    return image;
}

bool readPngSize(const void* data, size_t size, uint32_t& width, uint32_t& height) {
    // Signature (8 bytes), then the first chunk: length (4), type "IHDR" (4), width, height
    // (4 bytes each, most significant first).
    constexpr size_t kHeaderEnd = 24;
    if (data == nullptr || size < kHeaderEnd || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    auto bigEndian = [bytes](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
               uint32_t(bytes[at + 3]);
    };
    width = bigEndian(16);
    height = bigEndian(20);
    return true;
}

std::vector<uint8_t> encodePng(const juce::Image& image) {
    if (!image.isValid())
        return {};
    juce::MemoryOutputStream out;
    juce::PNGImageFormat format;
    if (!format.writeImageToStream(image, out))
        return {};
    const auto* bytes = static_cast<const uint8_t*>(out.getData());
    return {bytes, bytes + out.getDataSize()};
}

} // namespace zorv::gui
