// The modal obscurer's colour (style, template, magenta without either) and the panel's
// centring and background: a plain container at radius 0, the border alone on a transparent
// background (against a reviewed golden), rendered off-screen.
#include <gtest/gtest.h>

#include "framework/core/Cleanup.h"
#include "framework/gui/AbstractPanel.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/ModalObscurer.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace zorv::gui;
using Halvern::AbstractPanel;
using Halvern::GuiProperties;
using Halvern::ModalObscurer;
using zorv::test::pixelAt;

// The lookups find only singletons that exist already, so a cleanup does not create the very
// objects it is meant to remove. Both have to go: the obscurer's properties hold a colour that was
// already read, and the sheet holds the loaded style.
void cleanupStyles() {
    if (auto* properties = Halvern::existingSingleton<ModalObscurer::Properties>())
        Halvern::IExecutionner::cleanup(properties);
    if (auto* sheet = Halvern::existingSingleton<GuiProperties>())
        Halvern::IExecutionner::cleanup(sheet);
}

// Renders `view` (its rectangle in a w x h area) on white.
SharedPointer<CBitmap> render(CView& view, int w, int h) {
    // The white ground makes undrawn and transparent pixels recognizable. The bitmap is fetched
    // after endDraw(), when the drawing is complete, and the shared pointer keeps it alive after
    // the context is gone.
    auto context = COffscreenContext::create(nullptr, w, h);
    context->beginDraw();
    context->setFillColor(kWhiteCColor);
    context->drawRect(CRect(0, 0, w, h), kDrawFilled);
    view.drawRect(context.get(), CRect(0, 0, w, h));
    context->endDraw();
    return SharedPointer<CBitmap>(context->getBitmap());
}

// Style data lives in singletons that outlast a test. Cleaning up before and after each one makes
// the next obscurer read the style anew and keeps these colours out of other tests.
class ModalStyle : public ::testing::Test {
protected:
    void SetUp() override { cleanupStyles(); }
    void TearDown() override { cleanupStyles(); }
    // The file has to be on disk before the skin folder is set, and useStyle() has to run before
    // the first drawing, because the obscurer's colour is read only once.
    void useStyle(const std::string& text) {
        temp.write("skin/style.properties", text);
        GuiProperties::setSkinFolder(temp.file("skin"));
    }
    zorv::test::TempFolder temp;
};

TEST_F(ModalStyle, ObscurerIsMagentaWithoutAStyle) {
    // The sheet has an entry, but none for the obscurer, so the fallback colour is tested with a
    // style present.
    useStyle("Other.color=#00FF00\n");
    ModalObscurer obscurer(CRect(0, 0, 20, 10));
    // Marked dirty first, so the later check shows that drawing is what clears the flag.
    obscurer.setDirty(true);
    auto picture = render(obscurer, 20, 10);
    EXPECT_EQ(pixelAt(*picture, 0, 0), CColor(255, 0, 255, 255));
    // The last pixel of the 20 x 10 area; together with the first one it shows that the fill
    // reaches both corners.
    EXPECT_EQ(pixelAt(*picture, 19, 9), CColor(255, 0, 255, 255));
    EXPECT_FALSE(obscurer.isDirty());
    EXPECT_TRUE(obscurer.isTypeOf("ModalObscurer"));
    EXPECT_TRUE(obscurer.isTypeOf("CControl"));
    EXPECT_EQ(obscurer.getTag(), 0);
}

TEST_F(ModalStyle, ObscurerColourFromTheTemplateReadOnce) {
    useStyle("ModalBackground.template=Dim\nDim.color=#10203040\n");
    ModalObscurer obscurer(CRect(0, 0, 8, 8));
    render(obscurer, 8, 8);
    EXPECT_EQ(Halvern::singleton<ModalObscurer::Properties>()->color, CColor(0x10, 0x20, 0x30, 0x40));
    // Changes the loaded sheet after the first drawing. The second drawing must still use the
    // colour kept in the properties object.
    GuiProperties::instance()->properties["Dim.color"] = "#FFFFFF";
    render(obscurer, 8, 8);
    EXPECT_EQ(Halvern::singleton<ModalObscurer::Properties>()->color, CColor(0x10, 0x20, 0x30, 0x40));
}

TEST(AbstractPanel, CentresOnlyAsTheFramesModalView) {
    auto frame = makeOwned<CFrame>(CRect(0, 0, 800, 600), nullptr);
    auto* modal = new AbstractPanel(CRect(0, 0, 301, 101));
    // The panel has to be the frame's modal view before it is added, because it centres itself
    // only if it finds itself in that role.
    frame->setModalView(modal);
    frame->addView(modal);
    // The odd size leaves half pixels: (800 - 301) / 2 and (600 - 101) / 2 are both 249.5, which
    // becomes 249. Right and bottom follow as 249 + 301 = 550 and 249 + 101 = 350, so the size is
    // kept.
    EXPECT_EQ(modal->getViewSize(), CRect(249, 249, 550, 350));
    EXPECT_EQ(modal->getMouseableArea(), modal->getViewSize());

    auto* child = new AbstractPanel(CRect(3, 4, 50, 60));
    // The frame does have a modal view at this point, but it is another panel, so this one stays
    // where it was put.
    frame->addView(child);
    EXPECT_EQ(child->getViewSize(), CRect(3, 4, 50, 60));
    EXPECT_TRUE(child->isTypeOf("AbstractPanel"));
    EXPECT_TRUE(child->isTypeOf("CViewContainer"));
    frame->setModalView(nullptr);
    frame->removeAll();
}

TEST(AbstractPanel, RadiusZeroDrawsAsAPlainContainer) {
    CViewContainer plain(CRect(0, 0, 40, 30));
    AbstractPanel panel(CRect(0, 0, 40, 30));
    plain.setBackgroundColor(CColor(20, 120, 200, 255));
    panel.setBackgroundColor(CColor(20, 120, 200, 255));
    // The border is set but must not show: the radius is left at zero, and then the panel has to
    // look like the container without any border.
    panel.borderWidth = 4;
    panel.borderColor = kBlackCColor;
    const auto expected = render(plain, 40, 30);
    const auto actual = render(panel, 40, 30);
    EXPECT_TRUE(zorv::test::withinTolerance(zorv::test::compareImages(actual->getImage(), expected->getImage())));
}

TEST(AbstractPanel, TransparentBackgroundStrokesOnlyTheBorder) {
    AbstractPanel panel(CRect(0, 0, 60, 40));
    panel.radius = 8;
    panel.borderWidth = 3;
    panel.borderColor = CColor(200, 30, 30, 255);
    auto picture = render(panel, 60, 40);
    EXPECT_EQ(pixelAt(*picture, 30, 20), kWhiteCColor);  // the inside is not filled
    // Row 3 lies within the stroke along the top edge, halfway across and so away from the rounded
    // corners.
    EXPECT_EQ(pixelAt(*picture, 30, 3), CColor(200, 30, 30, 255));
    EXPECT_TRUE(zorv::test::goldens().matches(*picture, "panel-border"));

    // The same panel with an opaque background now fills its inside as well, so the middle pixel
    // changes from white to the new colour.
    panel.setBackgroundColor(CColor(30, 30, 200, 255));
    picture = render(panel, 60, 40);
    EXPECT_EQ(pixelAt(*picture, 30, 20), CColor(30, 30, 200, 255));
}

} // namespace
