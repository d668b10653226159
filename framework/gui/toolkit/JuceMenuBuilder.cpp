/*
 * Walks an option menu recursively and builds the matching JUCE menu level by level. Two stacks
 * follow the descent: the menus being built and the entry indexes leading to the current entry.
 * Entries added as plain items save a copy of the index stack, and its place in the list becomes
 * the item's id.
 */
#include "framework/gui/toolkit/JuceMenuBuilder.h"

#include <algorithm>

#include "framework/gui/toolkit/COptionMenu.h"

namespace zorv::gui {

namespace {

class Builder {
public:
    explicit Builder(JuceMenu& out) : out(out) {}

    juce::PopupMenu build(const COptionMenu& menu) {
        juce::PopupMenu level;
        enclosing.push_back(&menu);
        const int32_t perColumn = menu.getNbItemsPerColumn();
        for (int32_t i = 0; i < menu.getNbEntries(); ++i) {
            // Pushed before the entry is added, since `nextId` and nested levels read the path.
            path.push_back(i);
            addEntry(level, menu, i);
            path.pop_back();
            // Separators and titles count too. With 3 per column, 7 entries break after the third
            // and sixth; 6 entries break only after the third, leaving no empty last column.
            if (perColumn > 0 && (i + 1) % perColumn == 0 && i + 1 < menu.getNbEntries())
                level.addColumnBreak();
        }
        enclosing.pop_back();
        return level;
    }

private:
    void addEntry(juce::PopupMenu& level, const COptionMenu& menu, int32_t index) {
        const CMenuItem* item = menu.getEntry(index);
        const juce::String title = juce::String::fromUTF8(item->getTitle().c_str());
        if (item->isSeparator()) {
            level.addSeparator();
            return;
        }
        if (item->isTitle()) {
            level.addSectionHeader(title);
            return;
        }
        const COptionMenu* submenu = item->getSubmenu();
        if (submenu != nullptr) {
            // Only the menus above this entry are searched, so one sub-menu may still appear in
            // several places.
            const bool loops = std::find(enclosing.begin(), enclosing.end(), submenu) != enclosing.end();
            if (!loops) {
                level.addSubMenu(title, build(*submenu), item->isEnabled());
                return;
            }
            level.addItem(nextId(), title, false, false);
            return;
        }
        level.addItem(nextId(), title, item->isEnabled(), menu.showsCheckAt(index));
    }

    int nextId() {
        // Entry 2 of the sub-menu at entry 1 saves {1, 2}. The size after the push is the id, so
        // ids start at 1 and 0 stays free for a dismissed menu.
        out.paths.push_back(path);
        return static_cast<int>(out.paths.size());
    }

    JuceMenu& out;
    std::vector<const COptionMenu*> enclosing;
    std::vector<int32_t> path;
};

} // namespace

std::vector<int32_t> JuceMenu::pathOf(int id) const {
    if (id <= 0 || static_cast<size_t>(id) > paths.size())
        return {};
    return paths[static_cast<size_t>(id) - 1];
}

JuceMenu buildJuceMenu(const COptionMenu& menu) {
    JuceMenu out;
    out.menu = Builder(out).build(menu);
    return out;
}

} // namespace zorv::gui
