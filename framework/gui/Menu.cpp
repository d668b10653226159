/*
 * Builds a temporary menu tree from item texts, shows it and translates the choice back into a
 * tree index. `popup` creates the root, `addItem` splits each text into a path and a label, and
 * `targetMenu` finds or creates the sub-menus for that path. The tree index travels as the entry's
 * tag, which `chosenTag` reads before the menus are released. The context holds the menus in the
 * meantime and is emptied at the end.
 */
#include "framework/gui/Menu.h"

#include <utility>
#include <vector>

#include "framework/gui/TreeStructure.h"

namespace Halvern::Menu {

using namespace zorv::gui;

// A prefix goes directly before a label. Two of them in a row do not combine, since parsing ends
// at the first space; several flags must share one prefix, as in 0x01 followed by "!* ".
const char kDisabledItemPrefix[4] = {'\x01', '!', ' ', '\0'};
const char kSeparatorItemPrefix[4] = {'\x01', '-', ' ', '\0'};
const char kCheckedItemPrefix[4] = {'\x01', '*', ' ', '\0'};
const char kTitleItemPrefix[4] = {'\x01', 'T', ' ', '\0'};

// The menu draws nothing, so its dirty flag is cleared at once.
CrossPlatformMenu::CrossPlatformMenu(int32_t itemsPerColumn)
    : COptionMenu(CRect{}, nullptr, -1, zorv::gui::kMultipleCheckStyle) {
    setNbItemsPerColumn(itemsPerColumn);
    setDirty(false);
}

void CrossPlatformMenu::draw(CDrawContext*) {}

CMouseEventResult CrossPlatformMenu::onMouseDown(CPoint&, const CButtonState&) {
    return kMouseEventHandled;
}

int32_t CrossPlatformMenu::onKeyDown(VstKeyCode&) {
    return -1;
}

// Example: 0x01 followed by "!*  Name" with one space less gives 1 | 4 = 5 and leaves `text` at
// "Name". Without a space the whole rest counts as prefix and the label becomes empty.
uint32_t parseItemFlags(const MenuContext& context, const char*& text) {
    if (context.root == nullptr || text == nullptr || *text != '\x01')
        return 0;
    uint32_t flags = 0;
    const char* at = text + 1;
    for (; *at != '\0'; ++at) {
        if (*at == ' ') {
            ++at;
            break;
        }
        switch (*at) {
        case '!': flags |= CMenuItem::kDisabled; break;
        case 'T': flags |= CMenuItem::kTitle; break;
        case '*': flags |= CMenuItem::kChecked; break;
        case '-': flags |= CMenuItem::kSeparator; break;
        default: break;
        }
    }
    text = at;
    return flags;
}

namespace {

// The menu an item goes into, creating the sub-menus of its path on the way.
COptionMenu* targetMenu(MenuContext& context, const std::vector<std::string>& parts) {
    // The last part is the label and opens no menu. For the parts "A", "B", "x" the keys looked up
    // are "A" and then "AB", each new menu being hung into the one before it.
    COptionMenu* target = context.root;
    std::string key;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        key += parts[i];
        auto found = context.subMenus.find(key);
        if (found != context.subMenus.end()) {
            target = found->second;
            continue;
        }
        auto* menu = new CrossPlatformMenu(context.nbItemsPerColumn);
        target->addEntry(menu, parts[i]);
        // The map keeps the reference from `new` until `popup` forgets it.
        context.subMenus.emplace(key, menu);
        target = menu;
    }
    return target;
}

// Without separators the whole text is one label. Sub-menus are created before the label is
// tested, so an item with an empty label can still bring its path into the menu. Only the label is
// parsed for flags; path parts become titles as they are.
void addItem(MenuContext& context, const TreeStructure& tree, int32_t index, int32_t currentIndex) {
    std::vector<std::string> parts;
    if (tree.getSeparators().empty())
        parts.push_back(tree.getItem(static_cast<size_t>(index)));
    else
        tree.splitPath(tree.getItem(static_cast<size_t>(index)), parts);
    COptionMenu* target = targetMenu(context, parts);
    const std::string& label = parts.back();
    if (label.empty())
        return;
    const char* text = label.c_str();
    uint32_t flags = parseItemFlags(context, text);
    if ((flags & CMenuItem::kSeparator) != 0) {
        target->addSeparator(index + 1);
        return;
    }
    if (index == currentIndex)
        flags |= CMenuItem::kChecked;
    CMenuItem* item = target->addEntry(text, -1, static_cast<int32_t>(flags));
    // An entry's position within its menu differs from its tree index once sub-menus exist, so the
    // tree index is kept as the tag.
    item->setTag(index);
    if ((flags & CMenuItem::kChecked) != 0)
        item->setChecked(true);
}

// Follows the choice downwards: each menu names the menu holding its last chosen item, and the
// walk ends when a menu names itself. If a menu names none, the answer is -1.
int32_t chosenTag(COptionMenu* root) {
    COptionMenu* menu = root;
    int32_t result = -1;
    for (;;) {
        int32_t index = -1;
        COptionMenu* answer = menu->getLastItemMenu(index);
        if (answer == nullptr)
            return -1;
        const CMenuItem* item = answer->getEntry(index);
        result = item != nullptr ? item->getTag() : -1;
        if (answer == menu)
            return result;
        menu = answer;
    }
}

} // namespace

int32_t popup(MenuContext& context, CFrame* frame, const CPoint& where, const TreeStructure& tree,
              int32_t currentIndex) {
    context.root = new CrossPlatformMenu(context.nbItemsPerColumn);
    context.root->setStyle(context.root->getStyle() | context.styleBits);
    for (size_t i = 0; i < tree.size(); ++i)
        addItem(context, tree, static_cast<int32_t>(i), currentIndex);

    // The tag has to be read here, while the menus and their entries still exist.
    const int32_t result = context.root->popup(frame, where) ? chosenTag(context.root) : -1;

    for (auto& entry : context.subMenus)
        entry.second->forget();
    context.subMenus.clear();
    // Leaves `root` null, so the context can serve another pop-up and `parseItemFlags` answers 0
    // in between.
    std::exchange(context.root, nullptr)->forget();
    return result;
}

} // namespace Halvern::Menu
