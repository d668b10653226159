#pragma once
// The JUCE pop-up menu that shows an option menu: every level of sub-menus the option menu holds
// (a sub-menu that already encloses itself is shown as a disabled entry, so a menu placed inside
// itself cannot recurse), a column break after every "items per column" entries of each menu
// that sets a count (JUCE lays out the columns itself otherwise), and check marks as the menu's
// style word asks (`COptionMenu::showsCheckAt`). Item ids count up from 1 in the order the
// entries are met; `pathOf` turns an id back into the index path from the top menu down.
//
// Threading: JUCE's message thread.

#include <cstdint>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorv::gui {

class COptionMenu;

struct JuceMenu {
    juce::PopupMenu menu;
    // paths[id - 1]: the index path of the entry with that id.
    std::vector<std::vector<int32_t>> paths;

    // The index path of an id JUCE answered; empty for 0 (dismissed) or an unknown id.
    std::vector<int32_t> pathOf(int id) const;
};

JuceMenu buildJuceMenu(const COptionMenu& menu);

} // namespace zorv::gui
