/*
 * Draws the skin's pictures as layers of filled shapes and hands them out as a list of names with
 * drawing functions. A picture is built back to front: a fill lands on top of the earlier ones, so
 * outlines and slots come first and faces, marks and highlights later. One function with state
 * arguments draws the frames of a control, and `stack` joins them into a strip. The list holds
 * functions rather than finished canvases, so pixel size follows the canvas scale set when `draw`
 * is called, not when the list is built.
 */
#include "tools/skingen/SkinBitmaps.h"

#include <cmath>

namespace zorv::skingen {

namespace {

constexpr float kPi = 3.14159265358979f;

// The skin's palette (content/ui/colors.properties uses the same values).
const Rgba kAccent = hex("#E0A040");
const Rgba kAccentLight = hex("#F4C877");
const Rgba kDark = hex("#14181F");
const Rgba kPanelTop = hex("#1E2430");
const Rgba kPanelBottom = hex("#12161C");
const Rgba kControl = hex("#2E3744");
const Rgba kControlLight = hex("#46526A");
const Rgba kLine = hex("#596579");
const Rgba kText = hex("#ECECEC");

// The shader keeps copies of both colours, so it may outlive the arguments. Rows beyond y0 or y1
// take the end colours because `mix` clamps; y0 and y1 must differ, as their difference is the
// divisor.
Shader vertical(const Rgba& top, const Rgba& bottom, float y0, float y1) {
    return [=](float, float y) { return mix(top, bottom, (y - y0) / (y1 - y0)); };
}

// Frames of one size stacked top to bottom.
SkinCanvas stack(const std::vector<SkinCanvas>& frames) {
    // Needs at least one frame, and all of the first one's size. These are pixels with the scale
    // already applied, hence `ofPixels`: at scale 2 two 24 x 110 keys are 48 x 220 each and make a
    // 48 x 440 strip.
    const int width = frames.front().width(), height = frames.front().height();
    SkinCanvas strip = SkinCanvas::ofPixels(width, height * static_cast<int>(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i)
        strip.place(frames[i], 0, height * static_cast<int>(i));
    return strip;
}

SkinCanvas background() {
    SkinCanvas c(1000, 664);
    // The rectangle reaches 10 units past the canvas on each side, so no smoothed edge shows at
    // the border.
    c.fill(roundRect(-10, -10, 1010, 674, 0), [](float x, float y) {
        Rgba base = mix(kPanelTop, kPanelBottom, y / 664.0f);
        // A faint brushed grain: two slow sine ripples across the rows.
        const float grain = 0.012f * std::sin(y * 2.1f) + 0.008f * std::sin(y * 0.37f + x * 0.004f);
        // The same amount goes to all three channels, so the grain changes brightness only, by at
        // most 0.02.
        base.r += grain;
        base.g += grain;
        base.b += grain;
        return base;
    });
    return c;
}

SkinCanvas whiteKey(bool down) {
    SkinCanvas c(24, 110);
    const Rgba top = down ? hex("#E8D3A8") : hex("#F4F4F0");
    const Rgba bottom = down ? kAccent : hex("#D8DAD6");
    // Starting at y = -4 with a radius of 3 puts the rounded top corners off the canvas, so only
    // the bottom ones show.
    c.fill(roundRect(0.5f, -4.0f, 23.5f, 109.5f, 3.0f), hex("#0E1116"));
    // A pressed face runs 2 units further down and covers the place where the front edge is drawn
    // on a raised key.
    c.fill(roundRect(1.5f, -4.0f, 22.5f, down ? 108.5f : 106.5f, 2.5f), vertical(top, bottom, 0.0f, 110.0f));
    if (!down)  // the key's front edge
        c.fill(roundRect(1.5f, 103.0f, 22.5f, 108.5f, 2.0f), hex("#BFC2BD"));
    return c;
}

SkinCanvas blackKey(bool down) {
    SkinCanvas c(14, 70);
    c.fill(roundRect(0.0f, -4.0f, 14.0f, 70.0f, 2.5f), hex("#07090C"));
    const Rgba top = down ? hex("#7A5A26") : hex("#3A404A");
    const Rgba bottom = down ? kAccent : hex("#15181D");
    // The dark base shows below the face: 6 units when up, 2 when down, which makes the key look
    // lowered.
    c.fill(roundRect(1.5f, -4.0f, 12.5f, down ? 68.0f : 64.0f, 2.0f), vertical(top, bottom, 0.0f, 70.0f));
    return c;
}

// Twenty segments of 7 pixels and 1 pixel gaps: green up to 70 %, amber to 90 %, red above.
SkinCanvas meterFrame(bool full) {
    SkinCanvas c(160, 8);
    c.fill(roundRect(0, 0, 160, 8, 2.0f), kDark);
    for (int i = 0; i < 20; ++i) {
        // The last segment starts at 1 + 19 * 7.9 = 151.1 and ends at 157.7, inside the 160 units.
        const float x0 = 1.0f + static_cast<float>(i) * 7.9f;
        Rgba lit = i < 14 ? hex("#5BD27A") : i < 18 ? kAccent : hex("#E0504A");
        // The empty frame keeps 18 % of each segment's lit colour, so the scale can be read while
        // dark.
        const Rgba colour = full ? lit : mix(hex("#1E242C"), lit, 0.18f);
        c.fill(roundRect(x0, 1.5f, x0 + 6.6f, 6.5f, 1.0f), colour);
    }
    return c;
}

SkinCanvas ledFrame(bool lit) {
    SkinCanvas c(12, 12);
    if (lit)
        c.fill(circle(6, 6, 6), [](float x, float y) {
            // The glow fades to nothing at radius 6, exactly the canvas edge, so it is not cut
            // off. It is drawn first and shows only outside the lamp's 4.2 unit rim.
            return withAlpha(hex("#5BD27A"), 0.35f * (1.0f - std::hypot(x - 6.0f, y - 6.0f) / 6.0f));
        });
    c.fill(circle(6, 6, 4.2f), hex("#0B0E12"));
    const Rgba core = lit ? hex("#8CF2A4") : hex("#23402C");
    const Rgba edge = lit ? hex("#36B45A") : hex("#17261C");
    // Shading is centred at (5, 5), up and left of the lamp's middle, for a lit-from-above look.
    // The far rim is about 4.8 units away, where `mix` holds the edge colour.
    c.fill(circle(6, 6, 3.4f), [=](float x, float y) { return mix(core, edge, std::hypot(x - 5.0f, y - 5.0f) / 4.0f); });
    return c;
}

// A round button with a triangle pointing left (`left`) or right.
SkinCanvas arrowButton(bool left, bool pressed, bool hover) {
    SkinCanvas c(28, 28);
    // Pressed wins over hover, so the pressed frame is the same in both strips; swapping the two
    // gradient colours makes the button look sunken.
    const Rgba top = pressed ? kControl : hover ? hex("#56637C") : kControlLight;
    const Rgba bottom = pressed ? kControlLight : kControl;
    c.fill(roundRect(0.5f, 0.5f, 27.5f, 27.5f, 6.0f), kLine);
    c.fill(roundRect(1.5f, 1.5f, 26.5f, 26.5f, 5.0f), vertical(top, bottom, 0.0f, 28.0f));
    const float s = left ? -1.0f : 1.0f;
    const float shift = pressed ? 1.0f : 0.0f;
    // The triangle as the intersection of three half planes.
    const Distance arrow = [=](float x, float y) {
        // The shift is taken off before mirroring, so both arrows move right and down when
        // pressed. In mirrored coordinates the tip is at px = 4 and the back edge at px = -4, from
        // py = -6 to 6.
        const float px = (x - 14.0f - shift) * s, py = y - 14.0f - shift;
        const float d1 = -px - 4.0f;                          // left edge
        // (0.6, 0.8) has length 1, so this is a true distance and stays within the slope `fill`
        // allows.
        const float d2 = (px * 0.6f + py * 0.8f) - 2.4f;      // lower slant
        const float d3 = (px * 0.6f - py * 0.8f) - 2.4f;      // upper slant
        return std::max(d1, std::max(d2, d3));
    };
    c.fill(arrow, pressed ? kAccentLight : kText);
    return c;
}

SkinCanvas switchFrame(bool on, bool hover) {
    SkinCanvas c(44, 22);
    c.fill(roundRect(0.5f, 0.5f, 43.5f, 21.5f, 10.5f), kLine);
    const Rgba track = on ? kAccent : hover ? hex("#252D38") : kDark;
    c.fill(roundRect(1.5f, 1.5f, 42.5f, 20.5f, 9.5f), track);
    // Both knob positions lie 11 units from their end of the switch, the centre of its rounded
    // cap.
    const float cx = on ? 33.0f : 11.0f;
    c.fill(circle(cx, 11.0f, 8.0f), vertical(hover ? hex("#FFFFFF") : kText, hex("#A9B1BC"), 3.0f, 19.0f));
    return c;
}

// A wheel seen from the front: a recessed slot, the wheel's ribs moving with the position and
// a bright band at its mark. Position p in 0..1 (0.5 is the centre).
SkinCanvas wheelFrame(float p) {
    SkinCanvas c(28, 110);
    c.fill(roundRect(0.5f, 0.5f, 27.5f, 109.5f, 5.0f), kDark);
    // p = 0 puts the mark at y = 95 and p = 1 at y = 15, so it stays inside the slot (4 to 106)
    // and rises with p.
    const float offset = (0.5f - p) * 80.0f;  // the mark's distance from the middle, pixels
    c.fill(roundRect(4.0f, 4.0f, 24.0f, 106.0f, 4.0f), [=](float, float y) {
        // Curvature: brighter in the middle, dark at the ends.
        const float t = (y - 55.0f) / 51.0f;
        // t runs from -1 to 1 over the slot, so the light is 0 at both ends and 1 in the middle.
        const float light = std::cos(t * kPi * 0.5f);
        Rgba base = mix(hex("#0F1216"), hex("#56606E"), light);
        // Subtracting the offset ties the ribs to the mark, so they travel together from frame to
        // frame. Ribs repeat about every 7 units.
        const float rib = std::sin((y - offset) * 0.9f);
        if (rib > 0.6f)
            base = mix(base, hex("#0F1216"), 0.45f);
        return base;
    });
    const float mark = 55.0f + offset;
    c.fill(roundRect(4.0f, mark - 2.0f, 24.0f, mark + 2.0f, 1.0f), kAccent);
    return c;
}

SkinCanvas knobLight() {
    SkinCanvas c(48, 48);
    c.fill(circle(24, 24, 17.5f), [](float x, float y) {
        // The highlight is brightest at (18, 16) and gone 22 units away; the opposite rim is up to
        // 27.5 units off and stays clear.
        const float d = std::hypot(x - 18.0f, y - 16.0f) / 22.0f;
        return withAlpha(hex("#FFFFFF"), 0.30f * std::max(0.0f, 1.0f - d));
    });
    return c;
}

SkinCanvas dropdownArrow() {
    SkinCanvas c(10, 6);
    // A triangle pointing down: top edge at y = 0.5, tip at (5, 5.5). The slants change by about
    // 1.49 per unit moved, so raising the 1.1 must respect the limit of `fill`.
    c.fill([](float x, float y) { return std::max(-y + 0.5f, std::fabs(x - 5.0f) * 1.1f + y - 5.5f); }, kAccent);
    return c;
}

std::vector<SkinBitmap> makeList() {
    std::vector<SkinBitmap> list;
    list.push_back({"background.png", "front panel backdrop, 1000 x 664", background});
    list.push_back({"key-white.png", "white key, 2 frames (up, down)",
                    [] { return stack({whiteKey(false), whiteKey(true)}); }});
    list.push_back({"key-black.png", "black key, 2 frames (up, down)",
                    [] { return stack({blackKey(false), blackKey(true)}); }});
    list.push_back({"meter.png", "level bar, 2 frames (empty, full)",
                    [] { return stack({meterFrame(false), meterFrame(true)}); }});
    list.push_back({"led.png", "level lamp, 2 frames (off, lit)", [] { return stack({ledFrame(false), ledFrame(true)}); }});
    for (const bool left : {true, false})
        for (const bool hover : {false, true}) {
            const std::string name = std::string(left ? "button-prev" : "button-next") + (hover ? "-hover" : "");
            // `left` and `hover` are captured by value because the function runs long after these
            // loops have ended.
            list.push_back({name + ".png", std::string(left ? "previous" : "next") + " button, 2 frames" +
                                               (hover ? " (hovered)" : ""),
                            [=] { return stack({arrowButton(left, false, hover), arrowButton(left, true, hover)}); }});
        }
    list.push_back({"switch.png", "on/off switch, 2 frames", [] { return stack({switchFrame(false, false), switchFrame(true, false)}); }});
    list.push_back({"switch-hover.png", "on/off switch, 2 frames (hovered)",
                    [] { return stack({switchFrame(false, true), switchFrame(true, true)}); }});
    list.push_back({"wheel.png", "wheel, 33 frames (16 the centre)", [] {
                        std::vector<SkinCanvas> frames;
                        // Dividing by 32 for 33 frames gives both ends exactly, and frame 16 is p
                        // = 0.5.
                        for (int i = 0; i < 33; ++i)
                            frames.push_back(wheelFrame(static_cast<float>(i) / 32.0f));
                        return stack(frames);
                    }});
    list.push_back({"knob-light.png", "highlight over the knobs", knobLight});
    list.push_back({"dropdown-arrow.png", "drop-down arrow", dropdownArrow});
    return list;
}

} // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid.
const std::vector<SkinBitmap>& skinBitmaps() {
    static const std::vector<SkinBitmap> list = makeList();
    return list;
}

} // namespace zorv::skingen
