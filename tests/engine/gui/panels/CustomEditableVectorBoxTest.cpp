// The text box item: its style (text colour from the border, trimmed text in whole UTF-8
// characters, the style text), editing driven by the script ("whenKeyPressed" rewriting the
// field, "whenTextEntered"), clicks that do not edit, and its picture (golden "text-box").
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/panels/CustomEditableVectorBox.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/VstVirtualKey.h"
#include "tests/engine/gui/panels/PanelFixture.h"
#include "tests/support/gui/GoldenImage.h"

namespace {

using namespace zorv::gui;
using Halvern::CustomEditableVectorBox;
using zorv::test::pixelAt;

class TextBox : public zorv::test::PanelFixture {
protected:
    // The root in a frame, so that fields can open over it.
    void showInFrame() {
        frame = makeOwned<CFrame>(CRect(0, 0, 300, 200), nullptr);
        frame->addView(root);
    }
    void TearDown() override {
        if (frame) {
            frame->setFocusView(nullptr);  // closes an open field before its frame goes
            frame->removeView(root, false);
            frame = nullptr;
        }
        PanelFixture::TearDown();
    }
    void type(VstInt32 character, unsigned char virt = 0) {
        VstKeyCode key{character, virt, 0};
        frame->onKeyDown(key);
    }
    SharedPointer<CFrame> frame;
};

// Whether a pixel of the rectangle is mostly `colour` (anti-aliased text has few pure pixels).
bool anyPixelNear(const CBitmap& picture, const CRect& r, const CColor& colour) {
    for (int y = int(r.top); y < int(r.bottom); ++y)
        for (int x = int(r.left); x < int(r.right); ++x) {
            const CColor p = pixelAt(picture, x, y);
            if (std::abs(p.red - colour.red) < 40 && std::abs(p.green - colour.green) < 40 &&
                std::abs(p.blue - colour.blue) < 40)
                return true;
        }
    return false;
}

TEST_F(TextBox, WithoutAForegroundColourTheTextTakesTheBorderColour) {
    useStyle("InkBox.size=80x30\nInkBox.borderColor=#C00000\nInkBox.backgroundColor=#FFFFFF\n"
             "InkBox.font=DejaVuSans-20\nInkBox.text=WWW\n");
    js("var t = new TextBox('InkBox', -1); window.addView(t); t.x = 0; t.y = 0;");
    auto* box = native<CustomEditableVectorBox>("t");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getCustomProperties(Halvern::VARIANT_NONE)->foregroundColor, CColor(0xC0, 0, 0, 255));
    auto picture = render(80, 30, [&](CDrawContext* context) { box->draw(context); });
    EXPECT_TRUE(anyPixelNear(*picture, CRect(10, 8, 70, 22), CColor(0xC0, 0, 0, 255))) << "red text inside the border";
}

TEST(TextBoxTrim, CutsWholeUtf8Characters) {
    struct Case {
        std::string text;
        int32_t trim;
        std::string shown;
    };
    const Case cases[] = {
        {"abcdefg", 3, "abcd"},          {"ab", 3, "ab"},        {"abc", 3, "abc"},
        {"abcd", 3, "a"},                {"abc", 0, "abc"},      {"abc", -2, "abc"},
        {"a\xC3\xA9\xE2\x82\xAC\xC3\xBC", 3, "a"},  // a, e acute, euro sign, u umlaut
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"x\xF0\x9F\x8E\xB9", 1, "x"},  // a four-byte character goes whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(CustomEditableVectorBox::trimCharacters(c.text, c.trim), c.shown) << c.text << " / " << c.trim;
}

TEST_F(TextBox, RightTrimAppliesToTheDrawnTextOnly) {
    useStyle("TrimBox.rightTrim=3\n");
    js("var t = new TextBox('TrimBox', -1); window.addView(t); t.text = 'seventh';");
    auto* box = native<CustomEditableVectorBox>("t");
    std::string shown = box->getText();
    box->adjustText(shown);
    EXPECT_EQ(shown, "seve");
    EXPECT_EQ(js("t.text"), "seventh");
}

TEST_F(TextBox, TheStyleTextFillsOnlyAnEmptyBox) {
    useStyle("Greeting.text=Hello\n");
    js("var empty = new TextBox('Greeting', -1); var own = new TextBox('Greeting', -1); own.text = 'Mine';"
       "window.addView(empty); window.addView(own);");
    EXPECT_EQ(js("empty.text + '|' + own.text"), "Hello|Mine");
}

TEST_F(TextBox, KeyPressesGoThroughTheScriptIntoTheField) {
    showInFrame();
    js("var t = new TextBox('EditBox', -1); window.addView(t); var entered = [];"
       "t.whenKeyPressed = function () { t.text = t.text.toUpperCase(); };"
       "t.whenTextEntered = function () { entered.push(t.text); };"
       "t.editText();");
    auto* box = native<CustomEditableVectorBox>("t");
    ASSERT_NE(box->getEditor(), nullptr);
    type('a');
    type('b');
    EXPECT_EQ(box->getEditor()->getFieldText(), "AB");
    type(0, VKEY_RETURN);
    EXPECT_EQ(box->getEditor(), nullptr);
    EXPECT_EQ(js("t.text + '|' + entered.join(',')"), "AB|AB");
}

TEST_F(TextBox, ClosingWithoutReturnEntersNothing) {
    showInFrame();
    js("var t = new TextBox('EscapeBox', -1); t.text = 'old'; window.addView(t); var entered = 0;"
       "t.whenTextEntered = function () { entered++; }; t.editText();");
    type('x');
    type(0, VKEY_ESCAPE);
    EXPECT_EQ(native<CustomEditableVectorBox>("t")->getEditor(), nullptr);
    EXPECT_EQ(js("entered"), "0");
}

TEST_F(TextBox, AClickCallsTheScriptButOpensNoEditor) {
    showInFrame();
    js("var t = new TextBox('ClickBox', -1); window.addView(t); var clicks = 0;"
       "t.whenClick = function () { clicks++; }; t.click();");
    EXPECT_EQ(js("clicks"), "1");
    EXPECT_EQ(native<CustomEditableVectorBox>("t")->getEditor(), nullptr);
}

TEST_F(TextBox, ScriptSurface) {
    useStyle("WidthBox.font=DejaVuSans-20\n");
    js("var t = new TextBox('WidthBox', 3); window.addView(t);");
    EXPECT_EQ(js("t instanceof TextBox"), "true");
    EXPECT_EQ(js("t.vstParameter"), "3");
    const int wide = std::stoi(js("t.getStringWidth('WWWW')"));
    EXPECT_GT(wide, std::stoi(js("t.getStringWidth('ii')")));
    EXPECT_EQ(js("t.getStringWidth('')"), "0");
    EXPECT_EQ(errorOf("t.text = 5"), "TypeError: Argument 0: expected std::string, got number");
    EXPECT_EQ(errorOf("TextBox('x', 1)"), "TypeError: Constructor must be called with new T().");
}

TEST_F(TextBox, FilmStripFramesFollowTheValue) {
    const std::string strip = writeBitmap("skin/strip.png", 20, 40, CColor(0, 0, 255, 255));
    useStyle("StripBox.size=20x10\nStripBox.backgroundBitmap=" + strip + "\nStripBox.numFrames=4\n");
    js("var t = new TextBox('StripBox', -1); window.addView(t);");
    auto* box = native<CustomEditableVectorBox>("t");
    const struct {
        float value;
        double y;
    } cases[] = {{0.0f, 0}, {0.5f, 20}, {1.0f, 30}, {7.0f, 30}, {-1.0f, 0}};
    for (const auto& c : cases) {
        box->setValue(c.value);
        EXPECT_EQ(box->getBitmapOffset().y, c.y) << c.value;
    }
}

TEST_F(TextBox, GoldenPicture) {
    useStyle("Golden.size=140x36\nGolden.backgroundColor=#203040\n"
             "Golden.borderColor=#E0A030\nGolden.borderWidth=2\nGolden.radius=8\n"
             "Golden.foregroundColor=#F0F0F0\nGolden.font=DejaVuSans-16\nGolden.align=left\n"
             "Golden.textPosition=0x2\nGolden.horizontalPadding=10\n");
    js("var t = new TextBox('Golden', -1); t.text = 'Cutoff 440 Hz'; window.addView(t); t.x = 0; t.y = 0;");
    auto* box = native<CustomEditableVectorBox>("t");
    auto picture = render(140, 36, [&](CDrawContext* context) { box->draw(context); });
    EXPECT_TRUE(zorv::test::goldens().matches(*picture, "text-box"));
    EXPECT_EQ(pixelAt(*picture, 70, 0), CColor(0xE0, 0xA0, 0x30, 255)) << "the border";
    EXPECT_EQ(pixelAt(*picture, 130, 18), CColor(0x20, 0x30, 0x40, 255)) << "the fill right of the text";
    EXPECT_TRUE(anyPixelNear(*picture, CRect(10, 8, 40, 28), CColor(0xF0, 0xF0, 0xF0, 255))) << "text from the left";
}

} // namespace
