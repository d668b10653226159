// The canvas item: drawing only inside "draw", one rendering per refresh or value change,
// transforms that end with their rendering, the rotation matrix, fill rules, the persistence
// trail (golden "canvas-trail"), gradients cut off with their canvas, input that is not a
// number, blur, and the style's bitmaps and fonts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/gui/panels/CustomCanvas.h"
#include "tests/engine/gui/panels/PanelFixture.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/gui/GoldenImage.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using Halvern::CustomCanvas;
using zorv::test::pixelAt;

constexpr CColor kRed(255, 0, 0, 255);

class Canvas : public zorv::test::PanelFixture {
protected:
    // A canvas "c" of `w` x `h` at (x, y) in the root, drawing with `drawBody` (the body of its
    // "draw"; `this` is the canvas).
    CustomCanvas* makeCanvas(const std::string& drawBody, int w = 40, int h = 40, int x = 0, int y = 0) {
        // Style objects live for the process: every canvas gets a class of its own.
        const std::string cls = "Cv" + std::to_string(++classes);
        // extraStyle is asked for its lines with the new class name, so a test that needs more
        // style keys must replace the hook before it calls makeCanvas.
        useStyle(cls + ".size=" + std::to_string(w) + "x" + std::to_string(h) + "\n" + extraStyle(cls));
        // Each call resets the script's counter and rebinds the global `c`, so only the latest
        // canvas can be reached from script. The counter goes up before the body runs, which lets
        // a body see renderings == 1 during its first rendering.
        js("var renderings = 0; var c = new Canvas('" + cls + "', -1); window.addView(c); c.x = " + std::to_string(x) +
           "; c.y = " + std::to_string(y) + "; c.draw = function () { renderings++; " + drawBody + " };");
        return native<CustomCanvas>("c");
    }
    // The canvas painted on a white picture of the root's size.
    SharedPointer<CBitmap> paint(CustomCanvas* canvas, int w = 40, int h = 40) {
        // Paints through the canvas's own draw(), so a second call without a refresh in between
        // shows the cached rendering and leaves the counter alone.
        return render(w, h, [&](CDrawContext* context) { canvas->draw(context); });
    }
    int renderings() { return std::stoi(js("renderings")); }

    // Given the class name, returns further style lines for it, and none by default. It is a
    // member of the fixture, so a replacement lasts only for the test that made it.
    std::function<std::string(const std::string&)> extraStyle = [](const std::string&) { return std::string(); };
    // Static because each test gets a new fixture object; an ordinary member would start again at
    // 0 and reuse class names whose style has already been read.
    inline static int classes = 0;
};

// Red fill and frame, so a filled and stroked rectangle is red all over.
const std::string kRedInk = "this.setFillColor(255, 0, 0, 255); this.setFrameColor(255, 0, 0, 255); ";

TEST_F(Canvas, DrawingMethodsOutsideDrawDoNothing) {
    CustomCanvas* canvas = makeCanvas("");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(js("Object.getPrototypeOf(Canvas.prototype) === TextBox.prototype"), "true");
    // As from a timer or a click: no rendering is in progress.
    js("c.setFillColor(255, 0, 0, 255); c.drawRect(0, 0, 40, 40); c.startPath(); c.popTransform(); "
       "c.translate(5, 5); c.blur(3);");
    // Outside a rendering even a call with a result does nothing: it returns null and, as the
    // count below shows, registers no gradient.
    EXPECT_EQ(js("c.createGradient(0, 255, 0, 0, 255, 1, 0, 0, 255, 255)"), "null");
    EXPECT_EQ(canvas->getCurrentPath(), nullptr);
    EXPECT_TRUE(canvas->getTransforms().empty());
    EXPECT_EQ(canvas->getNumGradients(), 0u);
    // The first painting runs the empty draw body. A white picture shows that the earlier calls
    // left nothing waiting to be drawn, and a count of 1 that none of them started a rendering.
    const auto picture = paint(canvas);
    EXPECT_EQ(pixelAt(*picture, 20, 20), kWhiteCColor);
    EXPECT_EQ(renderings(), 1);
}

TEST_F(Canvas, RendersAgainOnlyAfterRefreshOrAValueChange) {
    CustomCanvas* canvas = makeCanvas(kRedInk + "this.drawRect(0, 0, 5, 5);");
    // Taken as a baseline, since building the canvas may already have reported changes; only those
    // from here on matter.
    const int changesBefore = listener.changes;
    paint(canvas);
    const auto cached = paint(canvas);
    EXPECT_EQ(pixelAt(*cached, 2, 2), kRed) << "the cached rendering is painted";
    EXPECT_EQ(renderings(), 1);
    js("c.refresh();");
    paint(canvas);
    EXPECT_EQ(renderings(), 2);
    // Setting the value is enough to drop the cached rendering, so the next painting renders a
    // third time without a refresh.
    js("c.value = 7;");
    EXPECT_EQ(js("c.value"), "7") << "stored unclamped";
    paint(canvas);
    EXPECT_EQ(renderings(), 3);
    EXPECT_EQ(listener.changes, changesBefore) << "a value set on the canvas is not reported";
}

TEST_F(Canvas, TransformsEndWithTheirRenderingAndPopOnNoneDoesNothing) {
    // At (10, 10) in the root: popping the canvas's own origin would move the drawing off it.
    CustomCanvas* canvas = makeCanvas("this.popTransform(); " + kRedInk +
                                          "if (renderings == 1) this.translate(20, 0); this.drawRect(0, 0, 5, 5);",
                                      40, 40, 10, 10);
    // The canvas starts at x 10 and the first rendering moves its drawing by 20, so the square
    // covers x 30..35 and y 10..15, which contains (32, 12).
    const auto first = paint(canvas, 60, 60);
    EXPECT_EQ(pixelAt(*first, 32, 12), kRed);
    // The script never pops its translation, so the empty list shows that the end of the rendering
    // discards it.
    EXPECT_TRUE(canvas->getTransforms().empty());
    js("c.refresh();");
    // The second rendering does not translate. If the old shift had survived, the square would
    // again be at x 30..35 instead of 10..15.
    const auto second = paint(canvas, 60, 60);
    EXPECT_EQ(pixelAt(*second, 12, 12), kRed) << "the translation of the first rendering is gone";
    EXPECT_EQ(pixelAt(*second, 32, 12), kWhiteCColor);
}

TEST(CanvasRotation, KeepsItsCentreInPlace) {
    struct Case {
        double angle, cx, cy;
        CGraphicsTransform expected;
    };
    // In the first row, x' = -y + 30 and y' = x + 10, so the centre (10, 20) maps to (30 - 20, 10
    // + 10), which is itself. The offsets exist to make that true: for 90 degrees they are cx + cy
    // and cy - cx.
    const Case cases[] = {
        {90, 10, 20, {0, 1, -1, 0, 30, 10}},
        {0, 5, 7, {1, 0, 0, 1, 0, 0}},
        {180, 0, 0, {-1, 0, 0, -1, 0, 0}},
        {-90, 10, 20, {0, -1, 1, 0, -10, 30}},
    };
    for (const Case& c : cases) {
        const CGraphicsTransform t = CustomCanvas::rotation(c.angle, c.cx, c.cy);
        // Elements are compared one by one with a tolerance, because the sine and cosine of a
        // converted right angle are not exactly 0 and 1 in floating point.
        const double got[] = {t.m11, t.m12, t.m21, t.m22, t.dx, t.dy};
        const double want[] = {c.expected.m11, c.expected.m12, c.expected.m21,
                               c.expected.m22, c.expected.dx,  c.expected.dy};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-9) << c.angle << " element " << i;
        // This check does not depend on the expected table: whatever the angle, the centre must
        // map to itself.
        const CPoint centre = t.transform(CPoint(c.cx, c.cy));
        EXPECT_NEAR(centre.x, c.cx, 1e-9);
        EXPECT_NEAR(centre.y, c.cy, 1e-9);
    }
}

TEST_F(Canvas, RotateTurnsTheDrawingAboutItsCentre) {
    // (x, y) -> (30 - y, 10 + x): the square at (20, 20) lands on x 8..10, y 30..32.
    CustomCanvas* canvas = makeCanvas(kRedInk + "this.rotate(90, 10, 20); this.drawRect(20, 20, 2, 2);");
    const auto picture = paint(canvas);
    // The first probe is inside the turned square; the second is where the square would be without
    // the rotation and has to stay blank.
    EXPECT_EQ(pixelAt(*picture, 9, 31), kRed);
    EXPECT_EQ(pixelAt(*picture, 21, 21), kWhiteCColor);
}

TEST_F(Canvas, FillRuleDecidesWhetherANestedRectangleIsAHole) {
    struct Case {
        const char* evenOdd;
        CColor inner;
    };
    // Both rectangles are added to one path in the same direction, so (15, 15) is enclosed twice.
    // Even-odd counts 2 as outside and leaves a hole, while the other rule sees a winding that is
    // not zero and fills it.
    for (const Case& c : {Case{"true", kWhiteCColor}, Case{"false", kRed}}) {
        CustomCanvas* canvas = makeCanvas(kRedInk + "this.setFillEvenOdd(" + c.evenOdd +
                                          "); this.startPath(); this.addRect(0, 0, 30, 30); "
                                          "this.addRect(10, 10, 10, 10); this.fillPath();");
        const auto picture = paint(canvas);
        EXPECT_EQ(pixelAt(*picture, 5, 5), kRed) << c.evenOdd;
        EXPECT_EQ(pixelAt(*picture, 15, 15), c.inner) << c.evenOdd;
        // Removes this round's canvas before the next call to makeCanvas rebinds `c`, after which
        // the script could no longer reach it.
        js("c.destroy();");
    }
}

TEST_F(Canvas, PersistenceLeavesAFadingTrail) {
    // Renderings 1, 2 and 3 draw at x 2, 14 and 26. The squares are 6 wide with gaps of 6 between
    // them, so the probes at 5, 17 and 29 each see just one of them.
    CustomCanvas* canvas = makeCanvas(kRedInk + "this.drawRect(2 + 12 * (renderings - 1), 3, 6, 6);", 40, 12);
    EXPECT_EQ(canvas->getPersistenceImage(), nullptr) << "no amount in the style: no persistence image";
    // The second call must be ignored: the amount stays 0.5, as the halving in the checks below
    // shows.
    js("c.setPersistenceAmount(0.5); c.setPersistenceAmount(NaN);");
    ASSERT_NE(canvas->getPersistenceImage(), nullptr);
    SharedPointer<CBitmap> picture;
    for (int i = 0; i < 3; ++i) {
        // Without the refresh the loop would paint the first rendering three times and no trail
        // would build up.
        js("c.refresh();");
        picture = paint(canvas, 40, 12);
    }
    EXPECT_EQ(pixelAt(*picture, 29, 5), kRed) << "the newest square";
    // Each rendering shows the one before at 0.5 over white, so a square's red goes 1, 0.5, 0.25
    // and its green 0, 128, 191.
    EXPECT_NEAR(pixelAt(*picture, 17, 5).green, 128, 2) << "one rendering ago: half";
    EXPECT_NEAR(pixelAt(*picture, 5, 5).green, 191, 3) << "two renderings ago: a quarter";
    EXPECT_TRUE(zorv::test::goldens().matches(*picture, "canvas-trail"));
    // An amount of zero also gives up the image that held the previous rendering, not just its
    // effect.
    js("c.setPersistenceAmount(0);");
    EXPECT_EQ(canvas->getPersistenceImage(), nullptr);

    // Replaced before the next makeCanvas, which reads it while it builds the class. No script
    // call sets the amount this time, so the image can only come from the style.
    extraStyle = [](const std::string& cls) { return cls + ".persistenceAmount=0.25\n"; };
    CustomCanvas* styled = makeCanvas("", 30, 20);
    ASSERT_NE(styled->getPersistenceImage(), nullptr) << "the class's amount";
    EXPECT_EQ(styled->getPersistenceImage()->getSize(), CPoint(30, 20));
}

TEST_F(Canvas, GradientsFillAndAreCutOffWhenForgottenOrWithTheirCanvas) {
    // The gradient is made inside the draw body, where creating one is possible, and kept in a
    // global so that later renderings reuse it. Both of its stops are the same red, so the probe
    // has one exact colour wherever it falls. The null gradient at the end must neither paint nor
    // raise an error.
    CustomCanvas* canvas = makeCanvas(
        "if (!g) g = this.createGradient(0, 255, 0, 0, 255, 1, 255, 0, 0, 255); "
        "this.startPath(); this.addRect(0, 0, 20, 20); this.fillPathLinearGradient(g, 0, 0, 20, 0); "
        "this.fillPathRadialGradient(null, 0, 0, 5);");
    js("var g = null;");
    const auto picture = paint(canvas);
    EXPECT_EQ(pixelAt(*picture, 10, 10), kRed);
    EXPECT_EQ(canvas->getNumGradients(), 1u);
    // `kept` refers to the same script object as `g`. Forgetting removes the native gradient, so
    // the remaining reference is still a script object but any method called on it fails.
    js("var kept = g; g.forget();");
    EXPECT_EQ(canvas->getNumGradients(), 0u);
    EXPECT_EQ(errorOf("kept.addColorStop(0.5, 0, 0, 0, 255)"), "ReferenceError: Invalid native object for 'this'");

    // Clearing `g` makes the next rendering create a new gradient. This one is never forgotten by
    // the script, so it is the canvas's destruction that cuts it off.
    js("g = null; c.refresh();");
    paint(canvas);
    js("c.destroy();");
    EXPECT_EQ(errorOf("g.forget()"), "ReferenceError: Invalid native object for 'this'");
}

TEST_F(Canvas, NonFiniteInputDrawsNothing) {
    // A shift or scale that is not finite still takes its place among the transforms, so
    // everything under it is suppressed and each popTransform removes the one it belongs to. If
    // such a call were simply ignored, the rectangle at (0, 0) would be drawn and the pops would
    // no longer match.
    CustomCanvas* canvas = makeCanvas(kRedInk +
                                      "this.drawRect(NaN, 0, 5, 5); this.setLineWidth(Infinity); "
                                      "this.translate(NaN, 0); this.drawRect(0, 0, 5, 5); this.popTransform(); "
                                      "this.setScale(Infinity, 1); this.drawLine(0, 0, 40, 40); this.popTransform(); "
                                      "this.drawRect(10, 10, 5, 5);");
    const auto picture = paint(canvas);
    EXPECT_EQ(pixelAt(*picture, 2, 2), kWhiteCColor) << "nothing at or under a number that is not one";
    // (20, 20) lies on the diagonal line, which would show here if the infinite scale had been
    // ignored.
    EXPECT_EQ(pixelAt(*picture, 20, 20), kWhiteCColor);
    EXPECT_EQ(pixelAt(*picture, 12, 12), kRed) << "after the pop the canvas draws again";
}

TEST_F(Canvas, BlurSoftensWhatWasDrawnBeforeWithinTheView) {
    struct Case {
        const char* blur;
        bool edgeSoftened;
        bool cornerReached;  // the box reaches the view's far corner
    };
    // A small radius softens the edge without reaching the corner, a negative one changes nothing,
    // and the largest 32-bit integer must be handled without overflow and spread over the whole
    // view.
    const Case cases[] = {{"this.blur(2);", true, false},
                          {"this.blur(-5);", false, false},
                          {"this.blur(2147483647);", true, true}};
    for (const Case& c : cases) {
        CustomCanvas* canvas =
            makeCanvas(kRedInk + "this.drawRect(10, 10, 20, 20); " + c.blur + " this.drawRect(34, 34, 4, 4);");
        const auto picture = paint(canvas);
        // Green is 255 on white and 0 on red. (9, 20) is one pixel left of the square's edge, so
        // anything in between can only come from the blur; (1, 1) is 9 pixels from the square on
        // both axes, out of reach of a radius of 2.
        const int edge = pixelAt(*picture, 9, 20).green, corner = pixelAt(*picture, 1, 1).green;
        EXPECT_EQ(edge > 0 && edge < 255, c.edgeSoftened) << c.blur << " edge " << edge;
        EXPECT_EQ(corner < 255, c.cornerReached) << c.blur << " corner " << corner;
        // This square was drawn after the blur call, so it must keep its full colour even in the
        // case that smears the whole view.
        EXPECT_EQ(pixelAt(*picture, 36, 36), kRed) << "drawn sharp after the blur";
        js("c.destroy();");
    }
}

TEST_F(Canvas, StyleBitmapsAndFontsAreTheSheetsOwn) {
    const std::string dot = writeBitmap("skin/dot.png", 4, 3, kRed);
    extraStyle = [dot](const std::string& cls) { return cls + ".dot=" + dot + "\n" + cls + ".face=DejaVuSans-10\n"; };
    // The bitmap is drawn at (1, 1) in its own size of 4 x 3 and covers x 1..5 and y 1..4, so of
    // the later probes (3, 2) is inside and (6, 2) outside. The two texts use separate bands, y
    // 10..30 and 30..40, so their pixels can be counted apart.
    CustomCanvas* canvas = makeCanvas("this.drawBitmap(this.getBitmap('dot'), 1, 1, 4, 3, 0, 0, 1); "
                                      "this.setTextColor(0, 0, 255, 255); "
                                      "this.drawText(this.getFont('face'), 'WW', 0, 10, 40, 20, 1, true); "
                                      "this.drawText(null, 'WW', 0, 30, 40, 10, 1, true);");
    // Asking twice must give the same script object and not merely an equal one, so scripts may
    // compare or keep the result. The same holds for the fonts below.
    EXPECT_EQ(js("c.getBitmap('dot') === c.getBitmap('dot')"), "true");
    EXPECT_EQ(js("c.getBitmap('dot').width + 'x' + c.getBitmap('dot').height"), "4x3");
    EXPECT_EQ(js("c.getBitmap('missing') === null && c.getFont('missing') === null"), "true");
    EXPECT_EQ(js("c.getFont('face') === c.getFont('face')"), "true");
    // No rendering is in progress here, yet the calls raise errors: the arguments are checked even
    // where drawing itself would do nothing.
    EXPECT_EQ(errorOf("c.drawBitmap(c.getFont('face'), 0, 0, 1, 1, 0, 0, 1)"),
              "TypeError: Argument 0: wrong type of native object");
    // Seven arguments are passed. Positions count from 0, so the missing eighth is reported as
    // argument 7 and is not given a default.
    EXPECT_EQ(errorOf("c.drawText(c.getFont('face'), 'x', 0, 0, 10, 10, 0)"),
              "TypeError: Argument 7: expected bool, got undefined");
    const auto picture = paint(canvas);
    EXPECT_EQ(pixelAt(*picture, 3, 2), kRed);
    EXPECT_EQ(pixelAt(*picture, 6, 2), kWhiteCColor);
    // Counts clearly blue pixels in each band instead of probing one point, since the exact shape
    // of the letters depends on the font's rendering. The limits leave out the pale pixels at the
    // edges of the letters.
    int blueInText = 0, blueBelow = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (const CColor p = pixelAt(*picture, x, y); p.blue > 200 && p.red < 100)
                ++(y < 30 ? blueInText : blueBelow);
    EXPECT_GT(blueInText, 5) << "the text in the style's font";
    EXPECT_EQ(blueBelow, 0) << "no font: no text";
}

} // namespace
} // namespace ZORV_TEST_FILE
