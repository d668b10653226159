/*
 * Keeps a menu's entries and records which one the user picked. The menu takes over one reference
 * to an entry on adding it and gives that up on removal; an entry in turn holds its sub-menu.
 * `popup` lets the toolkit driver show the menu and hands the returned path of indices to
 * `choose`, which checks it and stores the result in the menus along the way.
 */
#include "framework/gui/toolkit/COptionMenu.h"

#include "framework/gui/toolkit/ToolkitDriver.h"

namespace zorv::gui {

CMenuItem::CMenuItem(std::string title, int32_t flags, int32_t tag) : title(std::move(title)), flags(flags), tag(tag) {}

CMenuItem::CMenuItem(std::string title, COptionMenu* submenu) : title(std::move(title)), flags(kNoFlags), tag(-1),
                                                                 submenu(submenu) {
    // The entry takes a reference of its own, so the caller keeps the one it had; the destructor
    // gives this one back.
    if (submenu != nullptr)
        submenu->remember();
}

CMenuItem::~CMenuItem() {
    if (submenu != nullptr)
        submenu->forget();
}

void CMenuItem::setChecked(bool state) {
    flags = state ? (flags | kChecked) : (flags & ~kChecked);
}

COptionMenu* CMenuItem::getSubmenu() const {
    return submenu;
}

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, int32_t style)
    : CControl(size, listener, tag), style(style) {}

COptionMenu::~COptionMenu() {
    removeAllEntry();
}

CMenuItem* COptionMenu::addEntry(CMenuItem* item, int32_t index) {
    if (item == nullptr)
        return nullptr;
    // A negative index or one past the end appends. The item is stored without `remember`, since
    // the caller's reference passes to the menu.
    if (index < 0 || index >= getNbEntries())
        items.push_back(item);
    else
        items.insert(items.begin() + index, item);
    // The value is an entry's index: its range grows with the entries.
    setMax(static_cast<float>(getNbEntries() - 1));
    return item;
}

CMenuItem* COptionMenu::addEntry(COptionMenu* submenu, const std::string& title) {
    return addEntry(new CMenuItem(title, submenu));
}

CMenuItem* COptionMenu::addEntry(const std::string& title, int32_t index, int32_t itemFlags) {
    return addEntry(new CMenuItem(title, itemFlags), index);
}

CMenuItem* COptionMenu::addSeparator(int32_t index) {
    return addEntry(new CMenuItem("", CMenuItem::kSeparator), index);
}

CMenuItem* COptionMenu::getEntry(int32_t index) const {
    return index >= 0 && index < getNbEntries() ? items[static_cast<size_t>(index)] : nullptr;
}

bool COptionMenu::removeEntry(int32_t index) {
    if (index < 0 || index >= getNbEntries())
        return false;
    items[static_cast<size_t>(index)]->forget();
    items.erase(items.begin() + index);
    return true;
}

void COptionMenu::removeAllEntry() {
    for (CMenuItem* item : items)
        item->forget();
    items.clear();
}

bool COptionMenu::popup(CFrame* frame, const CPoint& where) {
    // Cleared first, so that a popup closed without a choice leaves no earlier one behind in this
    // menu.
    lastResult = -1;
    lastMenu = nullptr;
    lastIndex = -1;
    SharedPointer<CView> hold(this);
    countNestedSession();
    const std::vector<int32_t> path = toolkitDriver().popupMenu(*this, frame, where);
    return !path.empty() && choose(path);
}

bool COptionMenu::choose(const std::vector<int32_t>& path) {
    COptionMenu* menu = this;
    for (size_t level = 0; level < path.size(); ++level) {
        CMenuItem* item = menu->getEntry(path[level]);
        if (item == nullptr || !item->isEnabled() || item->isSeparator() || item->isTitle())
            return false;
        menu->lastResult = path[level];
        const bool last = level + 1 == path.size();
        // With the path {2, 0}, entry 2 must have a sub-menu and entry 0 inside it must have none.
        if (last != (item->getSubmenu() == nullptr))
            return false;  // a path must end at a plain entry
        if (!last)
            menu = item->getSubmenu();
    }
    // Every menu on the path knows the innermost one.
    COptionMenu* walk = this;
    // For {2, 0} both menus get the sub-menu as `lastMenu` and 0 as `lastIndex`, while their
    // `lastResult` values are 2 and 0.
    for (size_t level = 0; level < path.size(); ++level) {
        walk->lastMenu = menu;
        walk->lastIndex = path.back();
        if (level + 1 < path.size())
            walk = walk->getEntry(path[level])->getSubmenu();
    }
    return true;
}

bool COptionMenu::showsCheckAt(int32_t index) const {
    const CMenuItem* item = getEntry(index);
    if (item == nullptr || (style & kCheckStyle) != kCheckStyle)
        return false;
    // In the multiple style the entry's own flag decides; otherwise the menu's value does, so a
    // value of 2 ticks entry 2 alone.
    if ((style & kMultipleCheckStyle) == kMultipleCheckStyle)
        return item->isChecked();
    return static_cast<int32_t>(getValue()) == index;
}

COptionMenu* COptionMenu::getLastItemMenu(int32_t& indexInMenu) const {
    indexInMenu = lastIndex;
    return lastMenu;
}

} // namespace zorv::gui
