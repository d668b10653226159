/*
 * Turns shapes given as distance functions into pixels and packs the result as a PNG. `fill` works
 * out how much of a pixel the shape covers and passes the shader's colour with that coverage to
 * `over`, which blends it in; colours stay floats until `encodePng` rounds them to bytes. The
 * scale is shared by the whole file but read only when a canvas is made: each canvas keeps its own
 * copy, so `setScale` must come before the canvases it is meant for and leaves existing ones
 * alone.
 */
#include "tools/skingen/SkinCanvas.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorv::skingen {

namespace {

// 16 samples a pixel, so coverage comes in steps of 1/16.
constexpr int kSamples = 4;  // per axis
// How much faster than the distance moved a shape's value may change: 1 for signed distances
// (roundRect, circle, ring, half planes of unit normals); the bitmaps' hand-made shapes stay
// under 1.5.
constexpr float kSlope = 2.0f;

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Rounds rather than truncates, so a colour from `hex` comes back exact: E0 is 224 / 255 and
// returns as 224.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f)); }

// Most significant byte first, as PNG requires: 1000 becomes 00 00 03 E8.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    // The length counts the data alone, while the checksum covers type and data but not the
    // length; hence the start is noted after the length is written.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<uint32_t>(crc));
}

} // namespace

Rgba hex(const std::string& text) {
    // The whole text is checked first because `strtoul` would quietly accept a partly valid pair
    // of digits.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        return Rgba{0.0f, 0.0f, 0.0f, 1.0f};
    const auto byte = [&](size_t at) {
        return static_cast<float>(std::strtoul(text.substr(at, 2).c_str(), nullptr, 16)) / 255.0f;
    };
    return Rgba{byte(1), byte(3), byte(5), text.size() == 9 ? byte(7) : 1.0f};
}

Rgba mix(const Rgba& a, const Rgba& b, float t) {
    t = clamp01(t);
    return Rgba{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Rgba withAlpha(const Rgba& c, float alpha) { return Rgba{c.r, c.g, c.b, c.a * alpha}; }

Distance roundRect(float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // Half sizes of the inner box left after taking the radius off each side. The radius must not
    // exceed half the shorter side; at exactly half, as on the switch (21 high, radius 10.5), the
    // ends become half circles.
    const float hx = (x1 - x0) * 0.5f - radius, hy = (y1 - y0) * 0.5f - radius;
    return [=](float x, float y) {
        const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        // Outside the inner box the first term is the distance to it; inside, the second is the
        // negative distance to its nearest side. Taking off the radius then grows the box and
        // rounds its corners.
        return outside + std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

Distance circle(float cx, float cy, float radius) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

// Negative within `halfWidth` on either side of the circle: radius 10 and half width 1 fill from 9
// to 11.
Distance ring(float cx, float cy, float radius, float halfWidth) {
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - radius) - halfWidth; };
}

namespace {
float pixelsPerUnit = 1.0f;
// Rounds halves up for these sizes: 110 units at 1.25 are 137.5, so 138 pixels. Strips add up
// rounded frames, so two such frames take 276 pixels, not 275.
int scaled(int units, float factor) { return static_cast<int>(std::lround(static_cast<float>(units) * factor)); }
} // namespace

// `pixels` is sized from `w` and `h`, so they must stay declared before it. The pixels start fully
// transparent.
SkinCanvas::SkinCanvas(int width, int height)
    : w(std::max(scaled(width, pixelsPerUnit), 1)), h(std::max(scaled(height, pixelsPerUnit), 1)),
      pixels(static_cast<size_t>(w * h)), unit(pixelsPerUnit) {}

SkinCanvas SkinCanvas::ofPixels(int width, int height) {
    const float kept = pixelsPerUnit;
    // The constructor scales its arguments, so the scale is set to 1 while it runs and then put
    // back. The canvas still gets the real scale as its unit, so shapes drawn on it later keep
    // their size.
    pixelsPerUnit = 1.0f;
    SkinCanvas canvas(width, height);
    pixelsPerUnit = kept;
    canvas.unit = kept;
    return canvas;
}

void SkinCanvas::setScale(float factor) { pixelsPerUnit = std::min(8.0f, std::max(0.25f, factor)); }

float SkinCanvas::scale() { return pixelsPerUnit; }

void SkinCanvas::over(int x, int y, const Rgba& colour, float coverage) {
    Rgba& d = pixels[static_cast<size_t>(y * w + x)];
    const float a = clamp01(colour.a * coverage);
    // Alpha is straight, so the blended colour is divided by the resulting alpha. A half covered
    // edge pixel on an empty canvas gets alpha 0.5 and the full, undarkened colour.
    const float outA = a + d.a * (1.0f - a);
    // Avoids dividing by zero when both colour and pixel are transparent.
    if (outA <= 0.0f) {
        d = Rgba{};
        return;
    }
    const auto channel = [&](float s, float t) { return (s * a + t * d.a * (1.0f - a)) / outA; };
    d = Rgba{channel(colour.r, d.r), channel(colour.g, d.g), channel(colour.b, d.b), outA};
}

void SkinCanvas::fill(const Distance& shape, const Shader& shader) {
    // A pixel whose centre lies further from the edge than its samples can be (half its
    // diagonal, times kSlope for shapes that are not exact distances, plus a margin for
    // rounding) is wholly outside or wholly inside: its samples all agree with the centre, so
    // only pixels near an edge take the 4 x 4 samples.
    const float reach = kSlope * 0.70711f / unit + 1e-3f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float cx = (static_cast<float>(x) + 0.5f) / unit, cy = (static_cast<float>(y) + 0.5f) / unit;
            const float centre = shape(cx, cy);
            // Stays 0 when the centre is beyond `reach`, and the pixel is then left untouched
            // without calling the shader.
            int inside = 0;
            if (centre < -reach) {
                inside = kSamples * kSamples;
            } else if (centre <= reach) {
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx) {
                        // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel. A vertical
                        // edge through its middle takes 8 of the 16, coverage 0.5.
                        const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples;
                        const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples;
                        inside += shape(px / unit, py / unit) <= 0.0f ? 1 : 0;
                    }
            }
            // The shader runs once, at the pixel's centre: shape edges are smoothed, but a hard
            // step inside a shader is not.
            if (inside > 0)
                over(x, y, shader(cx, cy), static_cast<float>(inside) / (kSamples * kSamples));
        }
    }
}

void SkinCanvas::fill(const Distance& shape, const Rgba& colour) {
    fill(shape, [colour](float, float) { return colour; });
}

void SkinCanvas::place(const SkinCanvas& other, int x, int y) {
    for (int row = 0; row < other.h; ++row)
        for (int column = 0; column < other.w; ++column) {
            const int tx = x + column, ty = y + row;
            // Replaces the pixel, alpha included, instead of blending, so transparent parts of a
            // frame stay transparent in the strip.
            if (tx >= 0 && ty >= 0 && tx < w && ty < h)
                pixels[static_cast<size_t>(ty * w + tx)] = other.pixel(column, row);
        }
}

std::vector<uint8_t> SkinCanvas::encodePng() const {
    std::vector<uint8_t> raw;
    // One filter byte plus four bytes a pixel for each row.
    raw.reserve(static_cast<size_t>(h) * (static_cast<size_t>(w) * 4 + 1));
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < w; ++x) {
            const Rgba& p = pixel(x, y);
            raw.push_back(toByte(p.r));
            raw.push_back(toByte(p.g));
            raw.push_back(toByte(p.b));
            raw.push_back(toByte(p.a));
        }
    }
    // Room for the worst case; `compress2` then overwrites `packedSize` with the true length,
    // which the resize below trims to. A failure gives an empty result, which callers must check
    // for.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    packed.resize(packedSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(w));
    put32(header, static_cast<uint32_t>(h));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filter 0, no interlace
    // IHDR must come first and IEND last; the single IDAT holds the whole compressed picture.
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", {});
    return out;
}

} // namespace zorv::skingen
