/*
 * Keeps item texts in a flat vector and cuts them into path parts only when splitPath is called.
 * Changes to the list go through methods that call the hooks afterwards, so a derived class sees
 * the updated items. The separators are held by reference, so the string passed to a constructor
 * must outlive the tree.
 */
#include "framework/gui/TreeStructure.h"

namespace Halvern {

const std::string TreeStructure::kBackslashSeparator = "\\";
const std::string TreeStructure::kBackslashAndSlashSeparators = "\\/";
const std::string TreeStructure::kNoSeparators;
const std::string TreeStructure::kGroupSeparator = "\x1d";

TreeStructure::TreeStructure(const std::string& separators, size_t reserved) : separators(separators) {
    items.reserve(reserved);
}

TreeStructure::TreeStructure(const char* const* list, const std::string& separators) : separators(separators) {
    if (list == nullptr)
        return;
    for (const char* const* text = list; *text != nullptr; ++text) {
        items.emplace_back(*text);
        onItemChanged(items.size() - 1);
    }
    onStructureChanged();
}

void TreeStructure::clear() {
    items.clear();
}

void TreeStructure::removeItem(size_t index) {
    if (index >= items.size())
        return;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    // Later items have moved down by one index, so each is reported; removing the last item
    // reports nothing.
    for (size_t i = index; i < items.size(); ++i)
        onItemChanged(i);
}

void TreeStructure::addItem(const std::string& text) {
    if (text.empty())
        return;
    items.push_back(text);
    onItemChanged(items.size() - 1);
    onStructureChanged();
}

// At least one part is always appended, and separators at the ends or side by side give empty
// parts: "a/b/" split at "/" gives "a", "b" and "".
void TreeStructure::splitPath(const std::string& text, std::vector<std::string>& parts) const {
    if (text.empty() || separators.empty()) {
        parts.push_back(text);
        return;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = text.find_first_of(separators, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Parent parts of a path stay in the result. An index out of range throws std::out_of_range.
std::string TreeStructure::getItemLabel(size_t index) const {
    std::string text = items.at(index);
    const size_t at = text.find('\x01');
    if (at != std::string::npos)
        text.erase(at, 3);
    return text;
}

} // namespace Halvern
