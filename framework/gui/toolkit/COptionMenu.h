#pragma once
// An option menu: entries (CMenuItem) with sub-menus, shown as a pop-up by the toolkit driver.
//
// `popup` returns only once the user has chosen or dismissed the menu (the driver runs it to
// the end); it answers true for a choice. Then `getLastItemMenu` gives the innermost menu of the
// choice and the index inside it, and `getLastResult` the index in this menu (the sub-menu entry
// for a choice below). The style word (its check-mark bits below) and the items per column
// (a column break after every so many entries of this menu) are kept for the driver. Entries
// are held with one reference each (an added item's creation reference is taken over).
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/gui/toolkit/CControl.h"
#include "framework/gui/toolkit/CMenuItem.h"

namespace zorv::gui {

class CFrame;

// Style word bits of check marks: with kCheckStyle alone the entry at the menu's current value
// (its value as an index) is checked; kMultipleCheckStyle (which includes kCheckStyle) shows the
// entries' own check marks instead; without kCheckStyle no entry is checked.
inline constexpr int32_t kCheckStyle = 0x400;
inline constexpr int32_t kMultipleCheckStyle = 0x401;

class COptionMenu : public CControl {
public:
    explicit COptionMenu(const CRect& size = {}, CControlListener* listener = nullptr, int32_t tag = -1,
                         int32_t style = 0);
    ~COptionMenu() override;

    // Adds an entry at `index` (-1: at the end); answers it.
    CMenuItem* addEntry(CMenuItem* item, int32_t index = -1);
    CMenuItem* addEntry(COptionMenu* submenu, const std::string& title);
    CMenuItem* addEntry(const std::string& title, int32_t index = -1, int32_t itemFlags = CMenuItem::kNoFlags);
    CMenuItem* addSeparator(int32_t index = -1);
    CMenuItem* getEntry(int32_t index) const;
    int32_t getNbEntries() const { return static_cast<int32_t>(items.size()); }
    bool removeEntry(int32_t index);
    void removeAllEntry();

    void setNbItemsPerColumn(int32_t count) { itemsPerColumn = count; }
    int32_t getNbItemsPerColumn() const { return itemsPerColumn; }
    void setStyle(int32_t value) { style = value; }
    int32_t getStyle() const { return style; }
    // Whether the entry at `index` shows a check mark under the style word.
    bool showsCheckAt(int32_t index) const;

    // Shows the menu at `where` (frame coordinates) and waits for the outcome.
    bool popup(CFrame* frame, const CPoint& where);
    // The innermost menu of the last choice and the index in it; none when nothing was chosen.
    COptionMenu* getLastItemMenu(int32_t& indexInMenu) const;
    int32_t getLastResult() const { return lastResult; }

    // Records a choice by its index path from this menu down (what drivers call); false when
    // the path names no enabled entry.
    bool choose(const std::vector<int32_t>& path);

private:
    std::vector<CMenuItem*> items;
    int32_t itemsPerColumn = -1;
    int32_t style;
    int32_t lastResult = -1;
    COptionMenu* lastMenu = nullptr;
    int32_t lastIndex = -1;
};

} // namespace zorv::gui
