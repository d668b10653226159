// The widget templates on the generic style class "CustomClass", as the panels use them: each
// reads that class (with its template) once for the process.
#include <gtest/gtest.h>

#include "engine/gui/panels/BufferedDrawing.h"
#include "engine/gui/panels/NamedContainer.h"
#include "engine/gui/panels/ScrollingContainer.h"
#include "framework/gui/BitmapBox.h"
#include "framework/gui/TextVectorBox.h"
#include "tests/framework/gui/BoxStyleFixture.h"

namespace {

using namespace zorv::gui;
using Halvern::CustomClassName;

using CustomClassTemplates = zorv::test::BoxStyleFixture;

TEST_F(CustomClassTemplates, ReadTheGenericClassAndItsTemplate) {
    // The whole sheet is set before the first widget is made and serves all of them, because a
    // class that has been read is not read again. The background and the hover flag stand only in
    // Base, so they test the path through the template.
    useStyle("CustomClass.template=Base\nBase.backgroundColor=#00FF00\nBase.hasHover=true\n"
             "CustomClass.workspaceSize=[500, 400]\nCustomClass.size=[100, 100]\nCustomClass.text=Hi\n");
    auto container = makeOwned<Halvern::NamedContainer<CustomClassName>>(CRect(0, 0, 10, 10));
    EXPECT_EQ(container->getBackgroundColor(), CColor(0, 255, 0, 255));
    EXPECT_FALSE(container->isTransparent());
    auto scroll = makeOwned<Halvern::ScrollingContainer<CustomClassName>>();
    // The scrolled area takes workspaceSize, 500 x 400, and not the class's size of 100 x 100.
    EXPECT_EQ(scroll->getContainerSize(), CRect(0, 0, 500, 400));
    EXPECT_FALSE(scroll->isTransparent());
    auto box = makeOwned<Halvern::BufferedDrawing<Halvern::TextVectorBox<CustomClassName>>>(CRect(0, 0, 10, 10), nullptr, 0);
    EXPECT_EQ(box->getText(), "Hi");
    EXPECT_TRUE(box->isTypeOf("TextVectorBox<CustomClass>"));
    Halvern::BitmapBox<CustomClassName> bitmapBox(1, nullptr, 0);
    EXPECT_TRUE(bitmapBox.isTypeOf("BitmapBox<CustomClass>"));
    // The sheet names no bitmap for the class, and the box ends up 1 x 1; the class's size key is
    // not applied to it.
    EXPECT_EQ(bitmapBox.getViewSize(), CRect(0, 0, 1, 1));
}

} // namespace
