/*
 * Keeps a list of labelled values in step with a text box and a pop-up menu. Each entry's value is
 * stored under the entry's index, and current names the entry shown, with -1 for none. A value
 * arriving from outside selects the nearest entry in setValue, while a menu choice travels the
 * other way: the index is set first, then the text, the value, the listener and the script.
 * Changing current through setCurrent alters only the index and the text, not the control's value.
 */
#include "engine/gui/panels/CustomDropDownMenu.h"

#include <picojson.h>

#include "engine/gui/panels/CustomPluginUI.h"
#include "framework/gui/Menu.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

using zorv::gui::CButtonState;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;

namespace {

// Entry i of a description's "values": its number, or 0 when it is missing or no number.
float describedValue(const picojson::array* values, size_t i) {
    // The range test comes before the subscript, so a short list is fine: three labels with two
    // values give the third entry 0.
    if (values == nullptr || i >= values->size() || !(*values)[i].is<double>())
        return 0.0f;
    return static_cast<float>((*values)[i].get<double>());
}

// The result points into the given object and is valid only as long as that description lives. A
// missing key and a member of another type both give null.
const picojson::array* arrayMember(const picojson::object& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->second.is<picojson::array>() ? &found->second.get<picojson::array>()
                                                                         : nullptr;
}

} // namespace

CustomDropDownMenu::CustomDropDownMenu(const char* name, int32_t parameter)
    : CustomEditableVectorBox(name, parameter), TreeStructureWithData<float>(separatorText, 0) {
    editOnClick = true;
}

zorv::gui::CView* CustomDropDownMenu::init(const picojson::value& json, const std::string& basePath,
                                           const std::string& className, CustomPluginUI* ui) {
    if (json.is<picojson::object>()) {
        const auto& object = json.get<picojson::object>();
        const picojson::array* labels = arrayMember(object, "labels");
        // The mere presence of "values" is enough: when it is no array, every label is still added
        // with the value 0. Labels without any "values" member add nothing here.
        if (labels != nullptr && object.count("values") != 0) {
            const picojson::array* values = arrayMember(object, "values");
            for (size_t i = 0; i < labels->size(); ++i)
                if ((*labels)[i].is<std::string>())
                    addValuedItem((*labels)[i].get<std::string>(), describedValue(values, i));
        }
    }
    return CustomEditableVectorBox::init(json, basePath, className, ui);
}

void CustomDropDownMenu::addValuedItem(const std::string& label, float entryValue) {
    // An empty text adds no entry and no value either: the index it would give a value to is the
    // previous entry's, or before the first entry none at all (a stray value there could later
    // be the nearest and select no entry).
    if (label.empty())
        return;
    addItem(label);
    // The key is taken after addItem, when the new entry is the last one: with three entries in
    // the list the key is 2. emplace leaves a value already stored for that index as it is.
    values.emplace(TreeStructure::size() - 1, entryValue);
}

void CustomDropDownMenu::addEntry(const char* label, float entryValue) {
    addValuedItem(label != nullptr ? label : "", entryValue);
}

std::string CustomDropDownMenu::getEntry(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= TreeStructure::size())
        return {};
    return getItem(static_cast<size_t>(index));
}

// The stored text does not change; adjustText puts the prefix in front of the shown text, so a
// redraw is all that is needed.
void CustomDropDownMenu::setPrefix(const std::string& value) {
    prefix = value;
    setDirty(true);
}

float CustomDropDownMenu::getCurrentValue() {
    // A negative index must stop here, since the cast would turn -1 into a huge unsigned key.
    if (current < 0)
        return 0.0f;
    return values[static_cast<uint64_t>(current)];
}

// The index is stored even when it names no entry, in which case the old text stays. The qualified
// call bypasses this class's own setText, which showEntry uses, and no listener or callback hears
// of the change.
void CustomDropDownMenu::setCurrent(int32_t index) {
    current = index;
    if (index >= 0 && static_cast<size_t>(index) < TreeStructure::size())
        CustomEditableVectorBox::setText(getItemLabel(static_cast<size_t>(index)));
}

void CustomDropDownMenu::showEntry(int32_t index) {
    if (index >= 0 && static_cast<size_t>(index) < TreeStructure::size())
        setText(getItem(static_cast<size_t>(index)));
}

void CustomDropDownMenu::setText(const std::string& value) {
    text = value;
    setDirty(true);
}

// With the values 0, 0.5 and 1, a new value of 0.7 gives squared differences of 0.49, 0.04 and
// 0.09, so entry 1 becomes current. An empty list keeps current and the text as they are.
void CustomDropDownMenu::setValue(float newValue) {
    CustomEditableVectorBox::setValue(newValue);
    if (TreeStructure::size() == 0)
        return;
    uint64_t nearest = 0;
    bool found = false;
    float best = 0.0f;
    for (const auto& [index, entryValue] : values) {
        const float difference = (entryValue - newValue) * (entryValue - newValue);
        // The found flag lets the first value in, because best starts at 0 and no square is
        // smaller. The strict comparison keeps the earlier entry on a tie.
        if (!found || difference < best) {
            nearest = index;
            best = difference;
            found = true;
        }
    }
    // Indices beyond the int32 range never name an entry.
    current = nearest <= static_cast<uint64_t>(INT32_MAX) ? static_cast<int32_t>(nearest) : -1;
    showEntry(current);
}

CMouseEventResult CustomDropDownMenu::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // The callbacks below run script code that may remove this control; the extra reference keeps
    // the object alive until the method returns.
    zorv::gui::SharedPointer<zorv::gui::CView> hold(this);
    const auto pressed = static_cast<int32_t>(buttons);
    // Tested before the edit mask, so a button set in both opens the menu. With a mask of 2, a
    // button state of 6 matches, while a mask of 0 matches nothing.
    if ((pressed & menuButton) != 0) {
        callback("whenShowing");
        // Converts a copy, so the caller's point stays in local coordinates.
        CPoint at = where;
        localToFrame(at);
        zorv::gui::CFrame* frame = owner != nullptr ? owner->getFrame() : getFrame();
        Menu::MenuContext context(numItemsPerColumn);
        const int32_t chosen = Menu::popup(context, frame, at, *this, current);
        if (chosen < 0)
            return zorv::gui::kMouseEventHandled;
        if (chosen == current) {
            callback("onMenuClosed");
            return zorv::gui::kMouseEventHandled;
        }
        current = chosen;
        showEntry(chosen);
        // Assigned directly rather than through setValue, whose nearest search could pick another
        // entry: if entries 0 and 2 both hold 0.5, choosing entry 2 would jump back to 0. It must
        // precede valueChanged, as the listener is handed only the control and has to read the
        // value from it.
        value = values[static_cast<uint64_t>(chosen)];
        setDirty(true);
        if (zorv::gui::CControlListener* listener = getListener())
            listener->valueChanged(this);
        if (wantChangesNotifications)
            callback("whenChanged", value);
        return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if ((pressed & editButton) != 0) {
        notifyMouseDown(buttons, where);
        // The click callbacks may have begun tearing the control down, and no editor may be opened
        // on it then.
        if (!isBeingDestroyed())
            beginEdit(this, text);
        return zorv::gui::kMouseEventHandled;
    }
    callback("onMenuClosed");
    return zorv::gui::kMouseEventHandled;
}

} // namespace Halvern
