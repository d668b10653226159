// Container styles: per-variant backgrounds, the polygon (and its count limits), the border
// mask and nested border rings, probed on off-screen renderings. Each test uses its own style
// class: the style objects of a class live for the process.
#include <gtest/gtest.h>

#include "engine/gui/panels/NamedContainer.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

constexpr CColor kWhite(255, 255, 255, 255);
constexpr CColor kRed(255, 0, 0, 255);
constexpr CColor kBlue(0, 0, 255, 255);

using ContainerStyles = zorv::test::BoxStyleFixture;

// The container drawn on a white w x h picture.
template <typename Container>
SharedPointer<CBitmap> draw(Container& container, int w = 60, int h = 40) {
    // White is laid down first so that whatever the container leaves unpainted reads as kWhite in
    // the probes. The bitmap is taken only after endDraw, when drawing is complete.
    auto context = COffscreenContext::create(nullptr, w, h);
    context->beginDraw();
    context->setFillColor(kWhite);
    context->drawRect(CRect(0, 0, w, h), kDrawFilled);
    container.drawRect(context.get(), CRect(0, 0, w, h));
    context->endDraw();
    return SharedPointer<CBitmap>(context->getBitmap());
}

// The name is a template argument, so it has to be an array with static storage; a string literal
// is not allowed there. A different array makes a different container type.
constexpr char kOpaqueDefault[] = "ContOpaqueDefault";

TEST_F(ContainerStyles, OnlyTheDefaultVariantIsOpaque) {
    // Hover is switched on without a hover colour, which shows that the blue does not carry over
    // to that variant.
    useStyle("ContOpaqueDefault.backgroundColor=#0000FF\nContOpaqueDefault.hasHover=true\n");
    auto container = makeOwned<Halvern::NamedContainer<kOpaqueDefault>>(CRect(0, 0, 60, 40));
    EXPECT_FALSE(container->isTransparent());
    EXPECT_EQ(pixelAt(*draw(*container), 30, 20), kBlue);

    CPoint where(5, 5);
    container->onMouseEntered(where, 0);
    EXPECT_EQ(container->getVariantName(), "hover");
    EXPECT_TRUE(container->isTransparent()) << "the hover colour defaults to (255, 255, 255, 0)";
    EXPECT_EQ(pixelAt(*draw(*container), 30, 20), kWhite);

    container->onMouseExited(where, 0);
    EXPECT_FALSE(container->isTransparent());
}

constexpr char kTriangle[] = "ContTriangle";
constexpr char kOnePoint[] = "ContOnePoint";

TEST_F(ContainerStyles, PolygonOfThreePointsAndOfOne) {
    // The long side runs from (60, 0) to (0, 40), where x / 60 + y / 40 = 1. The probe (5, 5)
    // gives about 0.2 and is inside; (55, 35) gives about 1.8 and is outside.
    useStyle("ContTriangle.backgroundColor=#FF0000\nContTriangle.solidColorPolygon.npoints=3\n"
             "ContTriangle.solidColorPolygon.point1=[0, 0]\nContTriangle.solidColorPolygon.point2=[60, 0]\n"
             "ContTriangle.solidColorPolygon.point3=[0, 40]\n"
             "ContOnePoint.backgroundColor=#FF0000\nContOnePoint.solidColorPolygon.npoints=1\n"
             "ContOnePoint.solidColorPolygon.point1=[5, 5]\n");
    auto triangle = makeOwned<Halvern::NamedContainer<kTriangle>>(CRect(0, 0, 60, 40));
    ASSERT_EQ(triangle->getSolidColorPolygon()->size(), 3u);
    auto picture = draw(*triangle);
    EXPECT_EQ(pixelAt(*picture, 5, 5), kRed);
    EXPECT_EQ(pixelAt(*picture, 55, 35), kWhite) << "outside the triangle";

    auto one = makeOwned<Halvern::NamedContainer<kOnePoint>>(CRect(0, 0, 60, 40));
    EXPECT_EQ(pixelAt(*draw(*one), 55, 35), kRed) << "one point: the whole rectangle";
}

constexpr char kNegative[] = "ContNegativeCount";
constexpr char kHuge[] = "ContHugeCount";

TEST_F(ContainerStyles, PolygonCountsAreBounded) {
    // Neither style gives any points, so the length of the list follows the count and not the
    // points present. A negative count ends as 0, and the huge one is cut to kMaxPolygonPoints.
    useStyle("ContNegativeCount.solidColorPolygon.npoints=-5\nContHugeCount.solidColorPolygon.npoints=2000000000\n");
    auto negative = makeOwned<Halvern::NamedContainer<kNegative>>(CRect(0, 0, 10, 10));
    EXPECT_TRUE(negative->getSolidColorPolygon()->empty());
    auto huge = makeOwned<Halvern::NamedContainer<kHuge>>(CRect(0, 0, 10, 10));
    EXPECT_EQ(huge->getSolidColorPolygon()->size(), static_cast<size_t>(Halvern::kMaxPolygonPoints));
}

TEST_F(ContainerStyles, BorderMaskTexts) {
    struct Row {
        const char* style;
        int32_t sides;
    };
    // tb is 5 and rl is 10, together the 15 that a missing or empty entry gives. The unknown
    // letter x gives 0, no sides, which is not the same as an empty text.
    const Row rows[] = {{"", 15}, {"A.borderMask=\n", 15}, {"A.borderMask=tb\n", 5}, {"A.borderMask=x\n", 0},
                        {"A.borderMask=rl\n", 10}};
    for (const Row& row : rows) {
        useStyle(row.style);
        Halvern::IBorderDrawer::IBorderProperties border;
        // The properties are read from the current sheet on each call, so class A can serve all
        // rows although the style changes between them.
        Halvern::loadBorderProperties(border, Halvern::Named("A"), Halvern::VARIANT_NONE);
        EXPECT_EQ(border.sides, row.sides) << row.style;
    }
}

constexpr char kRings[] = "ContRings";
constexpr char kNoRings[] = "ContNoRings";

TEST_F(ContainerStyles, BorderWidthDrawsNestedRings) {
    useStyle("ContRings.backgroundColor=#0000FF\nContRings.borderColor=#FF0000\nContRings.border=3\n"
             "ContNoRings.backgroundColor=#0000FF\nContNoRings.borderColor=#FF0000\nContNoRings.border=0\n"
             "ContNoRings.borderMask=tb\n");
    auto rings = makeOwned<Halvern::NamedContainer<kRings>>(CRect(0, 0, 60, 40));
    auto picture = draw(*rings);
    // The three rings lie at distances 0, 1 and 2 from the edge: columns 0 to 2 and, in a picture
    // 40 high, rows 39 down to 37. Column 3 and row 36 are background again.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pixelAt(*picture, i, 20), kRed) << "left ring " << i;
        EXPECT_EQ(pixelAt(*picture, 30, 39 - i), kRed) << "bottom ring " << i;
    }
    EXPECT_EQ(pixelAt(*picture, 3, 20), kBlue);
    EXPECT_EQ(pixelAt(*picture, 30, 36), kBlue);

    auto none = makeOwned<Halvern::NamedContainer<kNoRings>>(CRect(0, 0, 60, 40));
    auto plain = draw(*none);
    // A width of 0 draws nothing even on a side the mask names: the top is in tb, the left is not,
    // and both stay blue.
    EXPECT_EQ(pixelAt(*plain, 30, 0), kBlue);
    EXPECT_EQ(pixelAt(*plain, 0, 20), kBlue);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
