#pragma once
// The panel's drop-down (script class "DropDown"): a text box that shows the current entry of a
// list and pops the list up as a menu on a press with the configured buttons. Entries are item
// texts of a tree (paths split at `separators` make sub-menus) with one value each.
//
// - Value changes (the parameter binding, the script's "value"): the entry whose value lies
//   nearest (smallest squared difference; the lowest index on a tie; entry 0 when no entry has a
//   value) becomes current and its stored text is shown.
// - A press sharing a bit with "menuButton": "whenShowing", then the menu with the current entry
//   checked. Nothing chosen: nothing more. The current entry again: "onMenuClosed". Another one:
//   it becomes current, its value becomes the control's value (stored as it is), the listener
//   hears of it (so does the engine) and "whenChanged"(value) follows when asked for.
//   A press sharing a bit with "editButton" instead: the item's click callbacks, then the text
//   editor. Any other press: "onMenuClosed". Both masks start at 0.
// - The drawn text is "prefix" followed by the text; "rightTrim" is not applied and the box never
//   shows a selected variant.
// - Descriptions: "labels" with "values" add one entry per label. A label that is no text adds
//   no entry; a value that is missing or no number counts as 0.
// - Indices that name no entry ("current" set out of range, a negative "current") show nothing
//   new: "currentValue" of a negative "current" is 0 and stores nothing.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "engine/gui/panels/CustomEditableVectorBox.h"
#include "framework/gui/TreeStructure.h"

namespace Halvern {

// The separators text of a drop-down, made before the tree that keeps a reference to it.
struct DropDownSeparators {
    std::string separatorText;
};

class CustomDropDownMenu : public CustomEditableVectorBox,
                           private DropDownSeparators,
                           public TreeStructureWithData<float> {
public:
    CustomDropDownMenu(const char* name, int32_t parameter);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;

    void setValue(float value) override;
    using CustomEditableVectorBox::setText;
    void setText(const std::string& value) override;
    void adjustText(std::string& shown) override { shown = prefix + shown; }
    bool useSelectedVariant() const override { return false; }
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;

    // ---- script members ------------------------------------------------------------------------
    void addEntry(const char* label, float value);
    std::string getEntry(int32_t index) const;
    void clearEntries() { TreeStructureWithData<float>::clear(); }
    std::string getPrefix() const { return prefix; }
    void setPrefix(const std::string& value);
    float getCurrentValue();
    int32_t getNumEntries() const { return static_cast<int32_t>(TreeStructure::size()); }
    int32_t getCurrent() const { return current; }
    void setCurrent(int32_t index);
    int32_t getMenuButton() const { return menuButton; }
    void setMenuButton(int32_t mask) { menuButton = mask; }
    int32_t getEditButton() const { return editButton; }
    void setEditButton(int32_t mask) { editButton = mask; }
    int32_t getNumItemsPerColumn() const { return numItemsPerColumn; }
    void setNumItemsPerColumn(int32_t count) { numItemsPerColumn = count; }
    const char* getSeparators() const { return separatorText.c_str(); }
    void setSeparators(const char* value) { separatorText = value != nullptr ? value : ""; }

private:
    // Appends an entry (an empty text is no entry) with `value` unless its index has one.
    void addValuedItem(const std::string& label, float value);
    // Shows the stored text of entry `index` when there is one.
    void showEntry(int32_t index);

    int32_t current = -1;
    int32_t menuButton = 0;
    int32_t editButton = 0;
    int32_t numItemsPerColumn = 16;
    std::string prefix;
};

} // namespace Halvern
