// The scroll list item: no rows without a row description (or without a creator for its type),
// the row rectangle from the row class ((0, 0, 1, 1) without one), and rows made through the
// panel-item factory, initialised with the row description and placed in their cells.
//
// The factory has no creators in the product; this program registers one under a type name
// that no other test uses.
#include <gtest/gtest.h>

#include <picojson.h>

#include <string>

#include "engine/gui/panels/CustomScrollList.h"
#include "engine/gui/panels/PanelItemFactory.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;
using Halvern::CustomScrollList;
using zorv::test::TestControl;

constexpr const char* kRowType = "scrollListTestRow";

Halvern::CustomPanelItem* makeRow() { return new TestControl("", -1); }

struct ThreeItems : Halvern::IAbstractDataSource {
    int32_t getCount() override { return 3; }
};

class ScrollList : public zorv::test::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        Halvern::getPanelItemFactory().add(kRowType, &makeRow, "scroll list test rows");
        useStyle("Rows.size=100x60\nRowClass.size=100x20\n");
    }
    // A list of class "Rows" from `description`, shown in a frame with three items.
    CustomScrollList* show(const std::string& description) {
        picojson::value json;
        EXPECT_TRUE(picojson::parse(json, description).empty()) << description;
        auto* list = new CustomScrollList();
        list->init(json, "base", "Rows", root);
        list->setSource(&source);
        frame->addView(list);
        return list;
    }
    void TearDown() override {
        frame->removeAll(true);
        PanelFixture::TearDown();
    }
    ThreeItems source;
    SharedPointer<CFrame> frame = makeOwned<CFrame>(CRect(0, 0, 300, 200), nullptr);
};

TEST_F(ScrollList, NoRowDescriptionMakesNoRows) {
    CustomScrollList* list = show("{}");
    EXPECT_TRUE(list->getRows().is<picojson::null>());
    EXPECT_TRUE(list->getBoxes().empty());
    EXPECT_EQ(list->createRow(CRect(0, 0, 10, 10)), nullptr);
    EXPECT_EQ(list->getViewSize(), CRect(0, 0, 100, 60)) << "the item's style rectangle";
}

TEST_F(ScrollList, RowsWithoutClassKeepTheUnitRectangle) {
    CustomScrollList* list = show(R"({"rows": {"type": "unknownRowType"}})");
    EXPECT_EQ(list->getRowRect(), CRect(0, 0, 1, 1));
    EXPECT_TRUE(list->getBoxes().empty()) << "no creator for the type";
}

TEST_F(ScrollList, RowsAreMadeByTheFactoryAndPlacedInTheirCells) {
    CustomScrollList* list = show(R"({"rows": {"type": "scrollListTestRow", "class": "RowClass"}})");
    EXPECT_EQ(list->getRowRect(), CRect(0, 0, 100, 20));
    ASSERT_EQ(list->getBoxes().size(), 3u);
    auto* second = dynamic_cast<TestControl*>(list->getBoxes()[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getName(), "RowClass");
    EXPECT_EQ(second->getOwner(), root);
    EXPECT_EQ(second->getViewSize(), CRect(0, 20, 100, 40));
    EXPECT_EQ(root->getItems("RowClass").size(), 3u);
    frame->removeAll(true);
    EXPECT_TRUE(root->getItems("RowClass").empty()) << "rows leave the registry with the list";
}

} // namespace
