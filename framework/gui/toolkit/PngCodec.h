#pragma once
// PNG bytes to images and back. Decoding goes through libpng's simplified reader, which reports
// damaged data as an error (JUCE's own PNG reader crashes on some damaged files, and bitmaps come
// from skins and scripts). Images wider or taller than kMaxPngSide pixels, or larger than
// kMaxPngPixels in all, are refused before any pixel memory is taken.
//
// Threading: any thread; no shared state.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace zorv::gui {

inline constexpr uint32_t kMaxPngSide = 16384;
inline constexpr uint64_t kMaxPngPixels = uint64_t(64) * 1024 * 1024;

// An ARGB image, or an invalid one when the bytes are no readable PNG within the limits.
juce::Image decodePng(const void* data, size_t size);
// The width and height a PNG's header (its signature and "IHDR" chunk) declares, read without
// decoding anything; false when the bytes do not begin like a PNG.
bool readPngSize(const void* data, size_t size, uint32_t& width, uint32_t& height);
// PNG bytes of an image (empty on failure).
std::vector<uint8_t> encodePng(const juce::Image& image);

} // namespace zorv::gui
