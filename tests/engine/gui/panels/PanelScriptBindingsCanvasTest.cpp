// The script surface of the canvas as one contract, on a real canvas in an engine's context:
// the constructor and its base, one table over every canvas method and one over the gradient's,
// the bitmap and font handles, and the behaviours the surface promises (colour components cut
// to 8 bits, argument positions, handles of the wrong class, forgotten gradients, the identity
// of handles, and a text path without a font).
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/panels/CustomCanvas.h"
#include "tests/engine/gui/panels/PanelFixture.h"
#include "tests/engine/script/ScriptMemberTable.h"

namespace {

using namespace zorv::gui;
using Halvern::CustomCanvas;
using zorv::test::pixelAt;
using ScriptTest::scriptConstructorCases;
using ScriptTest::scriptMemberCases;

// Draws with a real canvas whose draw callback is script text, then checks either the script
// surface or what the drawing left behind. makeCanvas writes the style, builds the canvas in
// script and hands back its native item; paint then runs the callback into a picture. Anything the
// callback creates, such as a gradient or a path, therefore exists only after a paint. Tables of
// script expressions cover the member contracts, while pixel and path checks read the native side.
class CanvasScriptBindings : public zorv::test::PanelFixture {
protected:
    // A 40 x 40 canvas "c" at the window's origin with a 4 x 3 red bitmap "dot" and a font "face" in its
    // class, drawing with `drawBody` (the body of its "draw"; `this` is the canvas).
    CustomCanvas* makeCanvas(const std::string& drawBody) {
        // The counter is static, so it keeps rising across tests and no two canvases share a style
        // class. The first call gives CanvasContract1, the next CanvasContract2.
        const std::string cls = "CanvasContract" + std::to_string(++classes);
        const std::string dot = writeBitmap("skin/dot.png", 4, 3, CColor(255, 0, 0, 255));
        useStyle(cls + ".size=40x40\n" + cls + ".dot=" + dot + "\n" + cls + ".face=DejaVuSans-10\n");
        // drawBody is pasted into a function as source text, so globals it names are looked up at
        // each draw, not here. A test may declare them after this call, as long as it does so
        // before painting.
        js("var c = new Canvas('" + cls + "', -1); window.addView(c); c.x = 0; c.y = 0;"
           "c.draw = function () { " + drawBody + " };");
        // The lookup goes through the script global "c" and a dynamic cast, so a second makeCanvas
        // in one test would rebind "c" to the newer canvas.
        return native<CustomCanvas>("c");
    }
    // Calls draw directly on a 40 x 40 context, the canvas's own size, so picture coordinates
    // equal canvas coordinates.
    SharedPointer<CBitmap> paint(CustomCanvas* canvas) {
        return render(40, 40, [&](CDrawContext* context) { canvas->draw(context); });
    }
    // Shared by the tests in this class, since a fresh fixture object is made for each test and a
    // plain member would restart at zero.
    inline static int classes = 0;
};

TEST_F(CanvasScriptBindings, ConstructorAndCanvasMembers) {
    // The function passed last receives each constructed object and puts it in the window, so the
    // object has a parent. The second column is a script expression for the expected base
    // prototype: a canvas derives from TextBox.
    ScriptTest::expectScriptCases(ctx, scriptConstructorCases({{"Canvas", "TextBox.prototype", {"string", "int"}}},
                                                              "function (o) { window.addView(o); }"));
    makeCanvas("");
    const std::vector<const char*> rect = {"float", "float", "float", "float"};
    const std::vector<const char*> colour = {"int", "int", "int", "int"};
    // Each row gives a method name, its argument kinds in order and the kind of result. The order
    // matters because rejection messages name the argument by its zero-based position.
    ScriptTest::expectScriptCases(
        ctx, scriptMemberCases(
                 "c", "Canvas.prototype", {},
                 {{"blur", {"int"}, "none"},
                  {"setScale", {"float", "float"}, "none"},
                  {"translate", {"float", "float"}, "none"},
                  {"rotate", {"float", "float", "float"}, "none"},
                  {"popTransform", {}, "none"},
                  {"createGradient",
                   {"float", "int", "int", "int", "int", "float", "int", "int", "int", "int"},
                   "gradient"},
                  {"startPath", {}, "none"},
                  {"startTextPath", {"font", "text"}, "none"},
                  {"endPath", {}, "none"},
                  {"drawLine", rect, "none"},
                  {"drawRect", rect, "none"},
                  {"drawEllipse", rect, "none"},
                  {"setFillColor", colour, "none"},
                  {"setFrameColor", colour, "none"},
                  {"setTextColor", colour, "none"},
                  {"setLineWidth", {"float"}, "none"},
                  {"drawPath", {}, "none"},
                  {"fillPath", {}, "none"},
                  {"addEllipse", rect, "none"},
                  {"addRect", rect, "none"},
                  {"addRoundedRect", {"float", "float", "float", "float", "float"}, "none"},
                  {"addArc", {"float", "float", "float", "float", "float", "float", "bool"}, "none"},
                  {"addLine", {"float", "float"}, "none"},
                  {"addBezierCurve", {"float", "float", "float", "float", "float", "float"}, "none"},
                  {"beginSubpath", {"float", "float"}, "none"},
                  {"closeSubpath", {}, "none"},
                  {"fillPathLinearGradient", {"gradient", "float", "float", "float", "float"}, "none"},
                  {"fillPathRadialGradient", {"gradient", "float", "float", "float"}, "none"},
                  {"setAntialiasMode", {"bool"}, "none"},
                  {"setPersistenceAmount", {"float"}, "none"},
                  {"getBitmap", {"text"}, "bitmap"},
                  {"getFont", {"text"}, "font"},
                  {"drawText", {"font", "text", "float", "float", "float", "float", "int", "bool"}, "none"},
                  {"drawBitmap", {"bitmap", "float", "float", "float", "float", "float", "float", "float"}, "none"},
                  {"setFillEvenOdd", {"bool"}, "none"}}));
    // The script length of a function is its declared argument count: createGradient takes two
    // stops of one position and four components, 2 x 5 = 10.
    EXPECT_EQ(js("c.createGradient.length + ',' + c.drawText.length + ',' + c.drawBitmap.length"), "10,8,8");
    EXPECT_EQ(js("c.text = 'label', c.text"), "label") << "a text box's members reach the canvas";
}

TEST_F(CanvasScriptBindings, GradientMembersAndAForgottenGradient) {
    // The guard makes the gradient once and keeps it in a global, so a repeated draw would not
    // replace the handle under test. The arguments are a start stop at 0 in red and an end stop at
    // 1 in blue.
    CustomCanvas* canvas = makeCanvas("if (!g) g = this.createGradient(0, 255, 0, 0, 255, 1, 0, 0, 255, 255);");
    // Declared before the paint because reading an undeclared g in the callback would throw
    // instead of testing as false.
    js("var g = null;");
    paint(canvas);
    ASSERT_EQ(js("g !== null"), "true");
    // forget is marked false in its last field, as destroy is in the panel item table: both end
    // the object that the other rows depend on. The next table calls it explicitly.
    ScriptTest::expectScriptCases(
        ctx, scriptMemberCases("g", "Object.getPrototypeOf(g)", {},
                               {{"addColorStop", {"float", "int", "int", "int", "int"}, "none"},
                                {"forget", {}, "none", false}}));
    // Row order counts here. The third row forgets g, and the rows after it rely on that. A dead
    // handle gives a ReferenceError as the object of a call but a TypeError as an argument, while
    // a live object of another class, here the canvas itself, is reported as the wrong type.
    ScriptTest::expectScriptCases(
        ctx, {{"Object.getPrototypeOf(Object.getPrototypeOf(g)) === Object.prototype", "true"},
              {"c.fillPathLinearGradient(c, 0, 0, 1, 1)", "TypeError: Argument 0: wrong type of native object"},
              {"(g.forget(), g.addColorStop(0.5, 0, 0, 0, 255))", "ReferenceError: Invalid native object for 'this'"},
              {"g.forget()", "ReferenceError: Invalid native object for 'this'"},
              {"c.fillPathLinearGradient(g, 0, 0, 1, 1)", "TypeError: Argument 0: invalid native object."},
              {"c.fillPathRadialGradient(g, 0, 0, 1)", "TypeError: Argument 0: invalid native object."}});
    // Forgetting from script also takes the gradient out of the canvas's own count; the refused
    // calls afterwards add none back.
    EXPECT_EQ(canvas->getNumGradients(), 0u);
}

TEST_F(CanvasScriptBindings, BitmapAndFontHandles) {
    makeCanvas("");
    js("var b = c.getBitmap('dot'); var f = c.getFont('face');");
    // The bitmap's members sit two prototype links above the handle, where the gradient's sit one
    // link up, hence the doubled getPrototypeOf. The false marks both sizes as read-only.
    ScriptTest::expectScriptCases(
        ctx, scriptMemberCases("b", "Object.getPrototypeOf(Object.getPrototypeOf(b))",
                               {{"width", "double", false}, {"height", "double", false}}, {}));
    // Asking twice for one name must give the identical object, and an unknown name gives null.
    // The last two rows leave out the eighth argument, which is reported as position 7 because
    // counting starts at zero.
    ScriptTest::expectScriptCases(
        ctx, {{"b.width + 'x' + b.height", "4x3"},
              {"c.getBitmap('dot') === b && c.getFont('face') === f", "true"},
              {"c.getBitmap('missing') === null && c.getFont('missing') === null", "true"},
              {"typeof f.width", "undefined"},
              {"c.drawBitmap(f, 0, 0, 1, 1, 0, 0, 1)", "TypeError: Argument 0: wrong type of native object"},
              {"c.drawText(b, 'x', 0, 0, 10, 10, 0, true)", "TypeError: Argument 0: wrong type of native object"},
              {"c.startTextPath(b, 'x')", "TypeError: Argument 0: wrong type of native object"},
              {"c.drawText(f, 'x', 0, 0, 10, 10, 0)", "TypeError: Argument 7: expected bool, got undefined"},
              {"c.drawBitmap(b, 0, 0, 1, 1, 0, 0)", "TypeError: Argument 7: expected float, got undefined"}});
}

TEST_F(CanvasScriptBindings, ColourComponentsKeepTheirLowEightBits) {
    // Out-of-range components wrap instead of saturating: 300 - 256 = 44, 511 - 256 = 255, and 256
    // and -256 both give 0. The frame colour is set to the same red, so the outline cannot change
    // the sampled result.
    CustomCanvas* canvas = makeCanvas("this.setFillColor(300, 0, 0, 255); this.setFrameColor(300, 0, 0, 255); "
                                      "this.drawRect(0, 0, 20, 20); "
                                      "this.setFillColor(44, 256, -256, 511); this.drawRect(20, 20, 20, 20);");
    const auto picture = paint(canvas);
    // Both samples lie in the middle of their 20 x 20 rectangles, away from the edges.
    EXPECT_EQ(pixelAt(*picture, 10, 10), CColor(44, 0, 0, 255)) << "300 is 44";
    EXPECT_EQ(pixelAt(*picture, 30, 30), CColor(44, 0, 0, 255)) << "256 and -256 are 0, 511 is 255";
}

TEST_F(CanvasScriptBindings, ATextPathWithoutAFontLeavesNoPath) {
    // The callback first builds an ordinary path with a rectangle, so a leftover path would be
    // noticed when startTextPath gets null. The global font picks the branch at each draw, letting
    // one canvas show both outcomes.
    CustomCanvas* canvas = makeCanvas("this.startPath(); this.addRect(0, 0, 5, 5); "
                                      "this.startTextPath(font ? this.getFont('face') : null, 'Zorv');");
    js("var font = true;");
    paint(canvas);
    ASSERT_NE(canvas->getCurrentPath(), nullptr) << "a path of the text's outline";
    EXPECT_FALSE(canvas->getCurrentPath()->isEmpty());
    // Only the flag changes between the two paints; the second runs the same callback with null in
    // place of the font.
    js("font = false; c.refresh();");
    paint(canvas);
    EXPECT_EQ(canvas->getCurrentPath(), nullptr) << "the earlier path released, none made";
}

} // namespace
