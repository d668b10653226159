#pragma once
// Pop-up menus built from a TreeStructure: `Menu::popup` turns the tree's item texts into an
// option menu with nested sub-menus (one per distinct path), decorates entries from a flag
// prefix in their text, checks the current item, pops the menu up through the toolkit's driver
// and answers the tree index of the chosen item (-1 for none). Menus live only for one pop-up.
//
// Item flag prefix: byte 0x01, then flag characters up to the first space (consumed) or the end
// of the text: '!' disabled (1), 'T' title (2), '*' checked (4), '-' separator (8); other
// characters inside the prefix are skipped.
//
// Sub-menu keys are the path components concatenated with nothing between them, so "A/B/x" and
// "AB/y" share one sub-menu (kept as the menus have always behaved).
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <map>
#include <string>

#include "framework/gui/toolkit/COptionMenu.h"

namespace zorv::gui {
class CFrame;
}

namespace Halvern {

class TreeStructure;

namespace Menu {

extern const char kDisabledItemPrefix[4];
extern const char kSeparatorItemPrefix[4];
extern const char kCheckedItemPrefix[4];
extern const char kTitleItemPrefix[4];

// An option menu that is only ever popped up: it draws nothing, takes presses without opening
// and ignores keys. Style 0x401 (check marks come from the items themselves).
class CrossPlatformMenu : public zorv::gui::COptionMenu {
public:
    explicit CrossPlatformMenu(int32_t itemsPerColumn);

    void draw(zorv::gui::CDrawContext* context) override;
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    int32_t onKeyDown(VstKeyCode& keyCode) override;
};

// The state of one pop-up, owned by the caller; empty before and after `popup`.
struct MenuContext {
    explicit MenuContext(int32_t itemsPerColumn = -1) : nbItemsPerColumn(itemsPerColumn) {}

    CrossPlatformMenu* root = nullptr;
    std::map<std::string, CrossPlatformMenu*> subMenus;
    int32_t nbItemsPerColumn;
    // Bits added to the root menu's style word (the menus take their check marks from the
    // items, see CrossPlatformMenu; other bits are kept for the driver).
    int32_t styleBits = 0;
};

// Shows the tree's menu on `frame` at `where` (frame coordinates) with the item `currentIndex`
// checked (-1: none); answers the chosen item's tree index or -1.
int32_t popup(MenuContext& context, zorv::gui::CFrame* frame, const zorv::gui::CPoint& where, const TreeStructure& tree,
              int32_t currentIndex);

// Reads the flag prefix of `text` and moves `text` to the label; 0 (text untouched) when the
// text has no prefix or no pop-up is in progress in `context`.
uint32_t parseItemFlags(const MenuContext& context, const char*& text);

} // namespace Menu
} // namespace Halvern
