// Text box styles: the text colour (foreground, else the border colour, always opaque), the
// text rectangle of the text style, variants that take nothing from the default one (not even
// the font, except in the template class "CustomClass"), and long texts drawn whole. Probes of renderings; each test uses its own style
// classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/gui/TextBoxDrawing.h"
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
constexpr char TextCell[] = "TextCell";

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

TEST_F(TextBoxStyles, VariantsTakeNothingFromTheDefault) {
    useStyle("TextVariants.borderWidth=5\nTextVariants.font=DejaVuSans-20\nTextVariants.font.selected=DejaVuSans-9\n");
    Halvern::TextVectorBox<TextVariants> box(CRect(0, 0, 80, 30), nullptr, 0);
    EXPECT_EQ(box.getProperties(Halvern::VARIANT_NONE)->borderWidth, 5.0);
    EXPECT_EQ(box.getProperties(Halvern::VARIANT_HOVER)->borderWidth, 1.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_NONE)->getSize(), 20.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_HOVER)->getName(), "arial") << "no font.hover: the built-in font";
    EXPECT_EQ(box.getFont(Halvern::VARIANT_HOVER)->getSize(), 12.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_SELECTED)->getSize(), 9.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_SELECTED_HOVER)->getSize(), 12.0);
}

// The boxes of the template class read their fonts as its template getters do: a variant
// without a font entry takes the plain "font" entry; every other key stays the variant's own.
TEST_F(TextBoxStyles, TemplateClassVariantsFallBackToThePlainFont) {
    useStyle("CustomClass.borderWidth=5\nCustomClass.font=DejaVuSans-20\nCustomClass.font.selected=DejaVuSans-9\n");
    Halvern::TextVectorBox<Halvern::CustomClassName> box(CRect(0, 0, 80, 30), nullptr, 0);
    EXPECT_EQ(box.getProperties(Halvern::VARIANT_HOVER)->borderWidth, 1.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_NONE)->getSize(), 20.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_HOVER)->getSize(), 20.0) << "no font.hover: the plain font";
    EXPECT_EQ(box.getFont(Halvern::VARIANT_SELECTED)->getSize(), 9.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_SELECTED_HOVER)->getSize(), 20.0);
    useStyle("CustomClass.borderWidth=5\n");
    Halvern::TextVectorBox<Halvern::CustomClassName> plain(CRect(0, 0, 80, 30), nullptr, 0);
    EXPECT_EQ(plain.getFont(Halvern::VARIANT_HOVER)->getName(), "arial") << "neither: the built-in font";
    EXPECT_EQ(plain.getFont(Halvern::VARIANT_HOVER)->getSize(), 12.0);
}

// A text wider than its rectangle is drawn whole, past the box, unless the box clips it.
TEST_F(TextBoxStyles, TextWiderThanItsRectIsDrawnWholeUnlessClipped) {
    useStyle("TextCell.font=DejaVuSans-14\nTextCell.foregroundColor=#000000\nTextCell.align=left\n"
             "TextCell.text=Filter Cutoff Frequency\n");
    struct ClippedCell : Halvern::TextVectorBox<TextCell> {
        using TextVectorBox::TextVectorBox;
        bool clipsText() const override { return true; }
    };
    Halvern::TextVectorBox<TextCell> cell(CRect(0, 0, 60, 20), nullptr, 0);
    ClippedCell clipped(CRect(0, 0, 60, 20), nullptr, 0);
    const auto rightmostInk = [](Halvern::TextVectorBox<TextCell>& box) {
        auto picture = render(240, 20, [&](CDrawContext* c) { box.draw(c); });
        int rightmost = -1;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 240; ++x)
                if (pixelAt(*picture, x, y).red < 128)
                    rightmost = std::max(rightmost, x);
        return rightmost;
    };
    auto context = COffscreenContext::create(nullptr, 10, 10);
    SharedPointer<CFontDesc> font(new CFontDesc("DejaVuSans", 14), true);
    context->setFont(font.get());
    const double width = context->getStringWidth("Filter Cutoff Frequency");
    context->endDraw();
    ASSERT_GT(width, 120.0);
    EXPECT_GT(rightmostInk(cell), width - 10) << "the whole text, past the 60-pixel cell";
    EXPECT_LT(rightmostInk(clipped), 60);
}

} // namespace
