// Item paths: splitting at separators, labels without the menu flag prefix, the change hooks,
// and the with-data variant whose removal keeps everything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/TreeStructure.h"

namespace {

using Halvern::TreeStructure;

// Checks how item texts are split, stored, labelled and removed. This tree turns each hook call
// into a string in one list, so a single comparison covers which hooks ran, for which index and in
// what order. The tests empty that list before the call they look at.
struct RecordingTree : TreeStructure {
    using TreeStructure::TreeStructure;
    void onItemChanged(size_t index) override { changes.push_back(std::to_string(index)); }
    void onStructureChanged() override { changes.push_back("structure"); }
    std::vector<std::string> changes;
};

std::vector<std::string> split(const std::string& separators, const std::string& text) {
    TreeStructure tree(separators, 0);
    std::vector<std::string> parts;
    tree.splitPath(text, parts);
    return parts;
}

// Adjacent or trailing separators yield empty parts instead of being merged. The separator string
// is a set of characters: a backslash and a slash each split on their own. An empty set leaves the
// text whole.
TEST(TreeStructure, SplitsAtEverySeparator) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(split("/", "a//b"), (Parts{"a", "", "b"}));
    EXPECT_EQ(split("/", "a/"), (Parts{"a", ""}));
    EXPECT_EQ(split("", "a/b"), (Parts{"a/b"}));
    EXPECT_EQ(split("\\/", "x\\y/z"), (Parts{"x", "y", "z"}));
    EXPECT_EQ(split("/", "plain"), (Parts{"plain"}));
}

// The tree looks at the caller's string when it splits, not at a copy made on construction, so
// after the change only "-" separates.
TEST(TreeStructure, SeparatorsAreReadAtEachUse) {
    std::string separators = "/";
    TreeStructure tree(separators, 0);
    std::vector<std::string> parts;
    separators = "-";
    tree.splitPath("a/b-c", parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"a/b", "c"}));
}

TEST(TreeStructure, HooksOfAddAndRemove) {
    RecordingTree tree("/", 5);
    tree.addItem("");
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_TRUE(tree.changes.empty());
    for (const char* text : {"a", "b", "c", "d", "e"})
        tree.addItem(text);
    tree.changes.clear();
    // Removing "b" moves "c", "d" and "e" down to 1, 2 and 3, and each index that now holds
    // another text is reported once. The structure hook stays silent.
    tree.removeItem(1);
    EXPECT_EQ(tree.changes, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(tree.getItems(), (std::vector<std::string>{"a", "c", "d", "e"}));
    tree.changes.clear();
    tree.clear();
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_TRUE(tree.changes.empty());
}

// The list ends at the null pointer. Its empty text is kept, unlike one passed to addItem, and a
// null list gives an empty tree.
TEST(TreeStructure, ListConstructionKeepsEmptyTexts) {
    const char* list[] = {"x", "", "y", nullptr};
    TreeStructure tree(list, TreeStructure::kBackslashSeparator);
    EXPECT_EQ(tree.getItems(), (std::vector<std::string>{"x", "", "y"}));
    TreeStructure none(nullptr, TreeStructure::kNoSeparators);
    EXPECT_EQ(none.size(), 0u);
}

// The prefix is three characters: \x01, a mark and a space. It is cut out of the middle of a path
// too, and the part before it stays.
TEST(TreeStructure, LabelsLoseTheFlagPrefixWhereverItStands) {
    TreeStructure tree("/", 0);
    tree.addItem(std::string("\x01* Label"));
    tree.addItem(std::string("Group/\x01! Off"));
    tree.addItem("Plain");
    EXPECT_EQ(tree.getItemLabel(0), "Label");
    EXPECT_EQ(tree.getItemLabel(1), "Group/Off");
    EXPECT_EQ(tree.getItemLabel(2), "Plain");
}

TEST(TreeStructureWithData, RemoveKeepsTextsAndValuesClearEmptiesBoth) {
    Halvern::TreeStructureWithData<float> tree("/", 0);
    tree.addItem("a");
    tree.addItem("b");
    tree.values[0] = 0.25f;
    tree.values[1] = 0.75f;
    tree.removeItem(0);
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree.values.size(), 2u);
    tree.clear();
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_TRUE(tree.values.empty());
}

} // namespace
