// Text box styles: the text colour (foreground, else the border colour, always opaque), the
// text rectangle of the text style, and what a variant takes from the default one (the font
// only), and long texts ending in an ellipsis. Probes of renderings; each test uses its own
// style classes.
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

TEST_F(TextBoxStyles, VariantsTakeOnlyTheFontFromTheDefault) {
    useStyle("TextVariants.borderWidth=5\nTextVariants.font=DejaVuSans-20\nTextVariants.font.selected=DejaVuSans-9\n");
    Halvern::TextVectorBox<TextVariants> box(CRect(0, 0, 80, 30), nullptr, 0);
    EXPECT_EQ(box.getProperties(Halvern::VARIANT_NONE)->borderWidth, 5.0);
    EXPECT_EQ(box.getProperties(Halvern::VARIANT_HOVER)->borderWidth, 1.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_HOVER)->getSize(), 20.0);
    EXPECT_EQ(box.getFont(Halvern::VARIANT_SELECTED)->getSize(), 9.0);
}

TEST_F(TextBoxStyles, TextWiderThanItsRectEndsInAnEllipsis) {
    useStyle("TextCell.font=DejaVuSans-14\nTextCell.foregroundColor=#000000\nTextCell.align=left\n");
    auto context = COffscreenContext::create(nullptr, 10, 10);
    SharedPointer<CFontDesc> font(new CFontDesc("DejaVuSans", 14), true);
    context->setFont(font.get());
    const std::string kEllipsis = "\xE2\x80\xA6";
    const double ellipsisWidth = context->getStringWidth(kEllipsis);
    struct Case {
        std::string text;
        double width;
        std::string expected;  // "*": shortened, ends in the ellipsis within the width
    };
    const Case cases[] = {
        {"Cutoff", 200, "Cutoff"},
        {"Filter Cutoff Frequency", 0, "Filter Cutoff Frequency"},  // a rect moved past the box
        {"Filter Cutoff Frequency", 60, "*"},
        // Multi-byte characters are kept whole.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 40, "*"},
        {"Filter Cutoff", ellipsisWidth, kEllipsis},
        {"Filter Cutoff", ellipsisWidth / 2, ""},
    };
    for (const Case& c : cases) {
        const std::string shown = Halvern::ellipsised(context.get(), c.text, c.width);
        if (c.expected != "*") {
            EXPECT_EQ(shown, c.expected) << c.text << " in " << c.width;
            continue;
        }
        ASSERT_GT(shown.size(), kEllipsis.size()) << c.text;
        EXPECT_EQ(shown.substr(shown.size() - kEllipsis.size()), kEllipsis) << c.text;
        EXPECT_LE(context->getStringWidth(shown), c.width) << shown;
        EXPECT_EQ(c.text.compare(0, shown.size() - kEllipsis.size(), shown, 0, shown.size() - kEllipsis.size()), 0)
            << shown;
    }
    context->endDraw();

    // A parameter name in a 60-pixel cell of a wider picture: nothing is drawn past the cell,
    // and the text reaches close to its end (the ellipsis), not stopping after a few letters.
    useStyle("TextCell.font=DejaVuSans-14\nTextCell.foregroundColor=#000000\nTextCell.align=left\n"
             "TextCell.text=Filter Cutoff Frequency\n");
    Halvern::TextVectorBox<TextCell> cell(CRect(0, 0, 60, 20), nullptr, 0);
    auto picture = render(120, 20, [&](CDrawContext* c) { cell.draw(c); });
    int rightmost = -1;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 120; ++x)
            if (pixelAt(*picture, x, y).red < 128)
                rightmost = std::max(rightmost, x);
    EXPECT_LT(rightmost, 60);
    EXPECT_GE(rightmost, 50);
}

} // namespace
