// The panel container: grid cells from descriptions, child class names, modal and placed
// children, description members of the wrong type, presses on empty parts, hover styles with
// their callbacks, scaled borders and shared style objects.
#include <gtest/gtest.h>

#include "engine/gui/panels/CustomContainer.h"
#include "engine/gui/panels/PanelDescription.h"
#include "framework/gui/GuiProperties.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;
using Halvern::CustomContainer;

class PanelContainer : public zorv::test::PanelFixture {
protected:
    picojson::value parse(const std::string& text) {
        picojson::value json;
        // picojson::parse returns an error text, so an empty string means success. A typing slip
        // in a test's JSON is reported here together with the text.
        EXPECT_TRUE(picojson::parse(json, text).empty()) << text;
        return json;
    }
};

TEST_F(PanelContainer, NoneSkipsACellAndUnknownTypesTakeNone) {
    // A 2 x 2 grid over 100 x 100 gives cells of 50, so a child in the second column starts at x
    // 50 or beyond, even if it is inset within its cell.
    useStyle("GridRoot.size=100x100\nGridRoot.grid=2x2\n");
    initRoot(R"({"class": "GridRoot", "items": [{"type": "none"}, {"type": "knob", "class": "k"}]})");
    EXPECT_EQ(root->getNbViews(), 0) << "no creator: nothing is made";
    // Two items were described but the column moved by one: "none" uses up a cell on purpose,
    // while a type that nothing can create leaves the position alone.
    EXPECT_EQ(root->getGrid().getCurrentColumn(), 1) << "only \"none\" advanced";
    js("var c = new TestControl('GridChild', -1); window.addView(c);");
    EXPECT_GE(js("c.x"), "50") << "the child lands in the second cell";
}

TEST_F(PanelContainer, ChildClassNamesModalAndPlacement) {
    const picojson::value plain = parse(R"({"type": "knob"})");
    // The index counts from 0 and the generated name from 1, so index 2 under "mixer" becomes
    // "mixer.3". With no parent class there is nothing to build on and the name stays empty. A
    // class given as text wins over both, but one of another type is treated as absent.
    EXPECT_EQ(Halvern::PanelDescription::childClass(plain, "mixer", 2), "mixer.3");
    EXPECT_EQ(Halvern::PanelDescription::childClass(plain, "", 2), "");
    EXPECT_EQ(Halvern::PanelDescription::childClass(parse(R"({"class": "k"})"), "mixer", 2), "k");
    EXPECT_EQ(Halvern::PanelDescription::childClass(parse(R"({"class": 5})"), "mixer", 0), "mixer.1");
    EXPECT_TRUE(Halvern::PanelDescription::isModal(parse(R"({"modal": true})")));
    // Only the JSON boolean counts; the text "true" does not make an item modal.
    EXPECT_FALSE(Halvern::PanelDescription::isModal(parse(R"({"modal": "true"})")));
    struct Case {
        const char* element;
        CRect expected;
    };
    // A view moves only if both coordinates are numbers, and it keeps its size of 5 x 5. Fractions
    // are cut toward zero, so -7.9 becomes -7, and 1e300 is limited to 9.2e18. At that magnitude
    // adding 5 is lost to rounding, which is why the expected right edge is written as the same
    // sum.
    for (const Case& c : {Case{R"({"x": 10, "y": 20})", CRect(10, 20, 15, 25)}, Case{R"({"x": 10})", CRect(0, 0, 5, 5)},
                          Case{R"({"x": "10", "y": 20})", CRect(0, 0, 5, 5)},
                          Case{R"({"x": 1e300, "y": -7.9})", CRect(9.2e18, -7, 9.2e18 + 5, -2)}}) {
        CView view(CRect(0, 0, 5, 5));
        Halvern::PanelDescription::placeAt(parse(c.element), view);
        EXPECT_EQ(view.getViewSize(), c.expected) << c.element;
    }
}

TEST_F(PanelContainer, DescriptionMembersOfTheWrongTypeAreSkipped) {
    struct Case {
        const char* json;
        int32_t parameter;
    };
    // A fraction, a text and a number far out of range all count as no parameter, -1, and so does
    // a description that is not an object. 4294967298 is 2^32 + 2 and keeps only its low 32 bits,
    // which gives 2.
    for (const Case& c : {Case{R"({})", -1}, Case{R"({"parameter": 12})", 12}, Case{R"({"parameter": 3.5})", -1},
                          Case{R"({"parameter": "7"})", -1}, Case{R"({"parameter": 4294967298})", 2},
                          Case{R"({"parameter": 1e300})", -1}, Case{R"([1, 2])", -1}})
        EXPECT_EQ(root->getParameterIndex(parse(c.json)), c.parameter) << c.json;
    useStyle("");
    // An object where a list of items is expected must be passed over without an exception. The
    // next call does the same for a class that is a number, an item that is no object, a type that
    // is no text and a coordinate that is text.
    EXPECT_NO_THROW(initRoot(R"({"class": "WrongRoot", "items": {"type": "none"}})"));
    EXPECT_NO_THROW(initRoot(R"({"class": 3, "items": [7, {"type": 5}, {"type": "none", "x": "a"}]})"));
}

TEST_F(PanelContainer, PressesOnEmptyPartsAreSwallowedOrGoToTheScript) {
    useStyle("PressPanel.size=100x100\n");
    js("var p = new Panel('PressPanel'); window.addView(p); var log = [];"
       "p.whenRelease = function (x, y) { log.push('release'); };");
    auto* panel = native<CustomContainer>("p");
    CPoint where(50, 50);
    // The middle button's press is swallowed without asking for its release. The left button's
    // press is answered as fully handled, which is what makes the matching release arrive and
    // reach the script.
    EXPECT_EQ(panel->onMouseDown(where, CButtonState(kMButton)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(panel->onMouseDown(where, CButtonState(kLButton)), kMouseEventHandled);
    EXPECT_EQ(panel->onMouseUp(where, CButtonState(kLButton)), kMouseEventHandled);
    // Exactly one entry: neither of the presses may have called the release callback.
    EXPECT_EQ(js("log.join()"), "release");
}

TEST_F(PanelContainer, HoverShowsTheHoverStyleAndCallsTheScript) {
    useStyle("HoverPanel.size=50x50\nHoverPanel.hasHover=true\nHoverPanel.backgroundColor=#0000FF\n"
             "HoverPanel.backgroundColor.hover=#FF0000\n");
    js("var p = new Panel('HoverPanel'); window.addView(p); var log = [];"
       "p.whenEnter = function () { log.push('enter'); }; p.whenLeave = function () { log.push('leave'); };");
    auto* panel = native<CustomContainer>("p");
    CPoint where(1, 1);
    // Entering has two effects, the switch to the hover colour and the script callback. Exiting
    // has to undo the first and call the other callback, so the log must hold both names in that
    // order.
    panel->onMouseEntered(where, 0);
    EXPECT_EQ(panel->getBackgroundColor(), CColor(255, 0, 0, 255));
    panel->onMouseExited(where, 0);
    EXPECT_EQ(panel->getBackgroundColor(), CColor(0, 0, 255, 255));
    EXPECT_EQ(js("log.join()"), "enter,leave");
}

TEST_F(PanelContainer, BordersAreScaledAndStyleObjectsShared) {
    useStyle("BorderPanel.border=2\nBorderPanel.borderMask=tb\n");
    // The scale is set before the panels exist, so their style is built at 1.5 and the border of 2
    // becomes 3.
    Halvern::GuiProperties::setScaling("", 1.5f);
    js("var a = new Panel('BorderPanel'); var b = new Panel('BorderPanel'); window.addView(a); window.addView(b);");
    const auto* style = native<CustomContainer>("a")->getCustomProperties("default");
    EXPECT_EQ(style->width, 3);
    EXPECT_EQ(style->sides, 5);
    // The same address is expected, since both panels have the same class, state and scale. Asking
    // for another state gives a different object, even though the sheet sets nothing special for
    // hover.
    EXPECT_EQ(native<CustomContainer>("b")->getCustomProperties("default"), style);
    EXPECT_NE(native<CustomContainer>("b")->getCustomProperties("hover"), style);
    // Another scale while the process runs (a fitted or newly kept one) has style objects of its
    // own, at its size.
    Halvern::GuiProperties::setScaling("", 1.0f);
    // The panel was built under the old scale and is not rebuilt, yet asking again returns the
    // style for the scale now in force, with the border back at 2. The earlier object stays as it
    // was and is not rescaled in place.
    const auto* unscaled = native<CustomContainer>("b")->getCustomProperties("default");
    EXPECT_NE(unscaled, style);
    EXPECT_EQ(unscaled->width, 2);
}

} // namespace
