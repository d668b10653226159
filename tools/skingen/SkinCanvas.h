#pragma once
// An RGBA picture drawn from code for the factory skin (SkinBitmaps.h): shapes are given as
// signed distance functions (negative inside) and filled with a colour function; each pixel is
// covered by 4 x 4 samples, so edges are smooth. Colours are straight (not premultiplied)
// 0..1 floats; `over` composites a colour over a pixel.
//
// `encodePng` writes the picture as an 8-bit RGBA PNG (no interlace, filter 0 on every row,
// zlib at its best compression), the format the skin's ".png" values name.
//
// Threading: none (a plain value type used by the build-time tool).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorv::skingen {

struct Rgba {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// "#RRGGBB" or "#RRGGBBAA" (alpha 1 without); black when the text is not of that form.
Rgba hex(const std::string& text);
// Mixes two colours: t = 0 gives `a`, t = 1 gives `b` (t is clamped).
Rgba mix(const Rgba& a, const Rgba& b, float t);
// The colour with its alpha multiplied by `alpha`.
Rgba withAlpha(const Rgba& c, float alpha);

using Distance = std::function<float(float x, float y)>;
using Shader = std::function<Rgba(float x, float y)>;

// Signed distances of the shapes the skin uses (pixel coordinates, y down). A shape given to
// `fill` may be any function negative inside whose value changes by at most twice the distance
// moved (a signed distance changes by exactly that distance): `fill` samples only the pixels
// near an edge.
Distance roundRect(float x0, float y0, float x1, float y1, float radius);
Distance circle(float cx, float cy, float radius);
Distance ring(float cx, float cy, float radius, float halfWidth);

// Canvases are sized and drawn in the skin's units: a unit is `scale()` pixels (1 by default),
// so one set of shapes gives the bitmaps of every editor scale. Shapes and shaders see unit
// coordinates; `width`, `height`, `place` and `pixel` are in pixels.
class SkinCanvas {
public:
    SkinCanvas(int width, int height);
    // A canvas of exactly this many pixels (film strips of frames already drawn).
    static SkinCanvas ofPixels(int width, int height);

    // The pixels per unit of the canvases made from now on (0.25 .. 8; 1 at start).
    static void setScale(float pixelsPerUnit);
    static float scale();

    int width() const { return w; }
    int height() const { return h; }

    // Fills the shape with the shader's colour, composited over what is there.
    void fill(const Distance& shape, const Shader& shader);
    void fill(const Distance& shape, const Rgba& colour);
    // Copies `other` into this canvas at (x, y) (pixels outside are dropped).
    void place(const SkinCanvas& other, int x, int y);

    Rgba pixel(int x, int y) const { return pixels[static_cast<size_t>(y * w + x)]; }

    // The PNG file's bytes.
    std::vector<uint8_t> encodePng() const;

private:
    void over(int x, int y, const Rgba& colour, float coverage);

    int w;
    int h;
    std::vector<Rgba> pixels;
    float unit = 1.0f;  // pixels per unit
};

} // namespace zorv::skingen
