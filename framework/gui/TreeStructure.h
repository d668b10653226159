#pragma once
// A flat list of item texts in which each text may be a path: the characters of `separators`
// split it into parts, the parts before the last name nested sub-menus and the last part is
// the item's label (Menu.h builds pop-up menus from it). The separators text is owned by the
// tree's user and read at each use; an empty text means item texts are not paths.
//
// Hooks: `onItemChanged`(index) and `onStructureChanged`() tell a derived class about changes;
// they do nothing here. `TreeStructureWithData<T>` adds one value per item index.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Halvern {

class TreeStructure {
public:
    // Ready-made separator texts: a backslash, a backslash and a slash, none, and the byte 0x1D.
    static const std::string kBackslashSeparator;
    static const std::string kBackslashAndSlashSeparators;
    static const std::string kNoSeparators;
    static const std::string kGroupSeparator;

    TreeStructure(const std::string& separators, size_t reserved);
    // Appends each text of a list of zero-terminated texts that ends with a null (empty texts
    // too), calling `onItemChanged` for each and `onStructureChanged` once; a null list gives an
    // empty tree without hook calls. Hooks called from a constructor reach this class's own.
    TreeStructure(const char* const* list, const std::string& separators);
    TreeStructure(const TreeStructure& other) = default;
    TreeStructure(TreeStructure&& other) = default;
    TreeStructure& operator=(const TreeStructure&) = delete;
    virtual ~TreeStructure() = default;

    virtual void clear();
    // Removes the item; `onItemChanged` for every index from it to the new last index.
    virtual void removeItem(size_t index);
    virtual void onItemChanged(size_t index) {}
    virtual void onStructureChanged() {}

    // Ignores an empty text; else appends it and calls the hooks.
    void addItem(const std::string& text);
    // Appends the path parts of `text` to `parts` (every separator ends a part).
    void splitPath(const std::string& text, std::vector<std::string>& parts) const;
    // The item text without its menu flag prefix (0x01, flag character, space).
    std::string getItemLabel(size_t index) const;

    size_t size() const { return items.size(); }
    const std::string& getItem(size_t index) const { return items.at(index); }
    const std::vector<std::string>& getItems() const { return items; }
    const std::string& getSeparators() const { return separators; }

protected:
    std::vector<std::string> items;
    const std::string& separators;
};

// A tree with one value per item index, filled by its users. `removeItem` removes nothing (the
// text and the value stay); `clear` removes the texts and every value.
template <typename T>
class TreeStructureWithData : public TreeStructure {
public:
    using TreeStructure::TreeStructure;

    void clear() override {
        TreeStructure::clear();
        values.clear();
    }
    void removeItem(size_t) override {}

    // Appends `text` (nothing for an empty text), then stores `value` under the last item's
    // index unless a value is stored there already.
    using TreeStructure::addItem;
    void addItem(const std::string& text, const T& value) {
        TreeStructure::addItem(text);
        if (size() > 0)
            values.emplace(static_cast<uint64_t>(size() - 1), value);
    }
    // The value stored for `index`, or a value-initialised T when none is.
    T valueAt(size_t index) const {
        const auto found = values.find(static_cast<uint64_t>(index));
        return found != values.end() ? found->second : T{};
    }

    std::map<uint64_t, T> values;
};

} // namespace Halvern
