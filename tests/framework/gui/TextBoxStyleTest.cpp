// Text box styles: the text colour (foreground, else the border colour, always opaque), the
// text rectangle of the text style, and what a variant takes from the default one (the font
// only). Probes of renderings; each test uses its own style classes.
#include <gtest/gtest.h>

#include "framework/gui/TextVectorBox.h"
#include "tests/framework/gui/BoxStyleFixture.h"

namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

constexpr char TextInBorder[] = "TextInBorder";
constexpr char TextInvisible[] = "TextInvisible";
constexpr char TextHalf[] = "TextHalf";
constexpr char TextPlaced[] = "TextPlaced";
constexpr char TextVariants[] = "TextVariants";

using TextBoxStyles = zorv::test::BoxStyleFixture;

// How many pixels of the picture have exactly this colour.
int count(const CBitmap& picture, const CColor& colour) {
    int n = 0;
    for (int y = 0; y < static_cast<int>(picture.getHeight()); ++y)
        for (int x = 0; x < static_cast<int>(picture.getWidth()); ++x)
            n += pixelAt(picture, x, y) == colour ? 1 : 0;
    return n;
}

TEST_F(TextBoxStyles, TextColour) {
    useStyle("TextInBorder.borderColor=#FF0000\nTextInBorder.borderWidth=0\nTextInBorder.font=DejaVuSans-20\n"
             "TextInBorder.text=WWW\n"
             "TextInvisible.font=DejaVuSans-20\nTextInvisible.text=WWW\n"
             "TextHalf.foregroundColor=#00000080\nTextHalf.font=DejaVuSans-20\nTextHalf.text=WWW\n");
    Halvern::TextVectorBox<TextInBorder> inBorder(CRect(0, 0, 80, 30), nullptr, 0);
    auto red = render(80, 30, [&](CDrawContext* c) { inBorder.draw(c); });
    EXPECT_GT(count(*red, CColor(255, 0, 0, 255)), 20) << "no foreground: the border colour";

    Halvern::TextVectorBox<TextInvisible> invisible(CRect(0, 0, 80, 30), nullptr, 0);
    auto blank = render(80, 30, [&](CDrawContext* c) { invisible.draw(c); });
    EXPECT_EQ(count(*blank, kWhiteCColor), 80 * 30) << "neither colour: nothing";

    Halvern::TextVectorBox<TextHalf> half(CRect(0, 0, 80, 30), nullptr, 0);
    auto opaque = render(80, 30, [&](CDrawContext* c) { half.draw(c); });
    EXPECT_GT(count(*opaque, CColor(0, 0, 0, 255)), 20) << "alpha 128 is drawn opaque";
}

TEST_F(TextBoxStyles, TextRectangleFromPositionAndPadding) {
    useStyle("TextPlaced.textPosition=[5, 3]\nTextPlaced.horizontalPadding=4\n");
    Halvern::TextVectorBox<TextPlaced> box(CRect(10, 20, 90, 50), nullptr, 0);
    CRect rect = box.getViewSize();
    box.getTextRect(rect);
    EXPECT_EQ(rect, CRect(19, 23, 86, 50));
}

TEST_F(TextBoxStyles, VariantsTakeOnlyTheFontFromTheDefault) {
    useStyle("TextVariants.borderWidth=5\nTextVariants.font=DejaVuSans-20\nTextVariants.font.selected=DejaVuSans-9\n");
    Halvern::TextVectorBox<TextVariants> box(CRect(0, 0, 80, 30), nullptr, 0);
    EXPECT_EQ(box.getProperties(Halvern::VARIANT_NONE)->borderWidth, 5.0);
    EXPECT_EQ(box.getProperties(Halvern::VARIANT_HOVER)->borderWidth, 1.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_HOVER)->getSize(), 20.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_SELECTED)->getSize(), 9.0);
}

} // namespace
