/*
 * Ties the MIDI input box to the host's device list and the stored choice. The box text and the
 * menu come from separate host requests, and what links them is the position in the reply array,
 * not the menu index. A choice updates the box, then the shared settings, then the host.
 */
#include "engine/gui/settings/IoMidiInDevicesList.h"

#include "engine/gui/settings/IoConfigReplies.h"
#include "framework/gui/TemplatedProperty.h"

namespace Dvk {

IoMidiInDevicesList::IoMidiInDevicesList(Halvern::VstPlugin* plugin, picojson::value* settings)
    : WidgetWithMenu(Halvern::getTemplatedRect(*Halvern::GuiProperties::instance(), ioMidiInDevicesListClassName),
                     nullptr, -1),
      IoConfigWidget(plugin, settings) {
    if (std::optional<std::string> shown = IoConfig::midiBoxText(requestDevices(), selectedIndex()))
        setText(*shown);
}

picojson::value IoMidiInDevicesList::requestDevices() const {
    // JSON null is not an array, so an unanswered request gives no menu items and leaves the box
    // text alone.
    return request(kDvkListMidiInputs).value_or(picojson::value());
}

int32_t IoMidiInDevicesList::selectedIndex() const {
    return settingInteger("internalMidiIn", -1);
}

void IoMidiInDevicesList::fillMenu(Halvern::TreeStructureWithData<int>& tree) {
    for (const IoConfig::MidiItem& item : IoConfig::midiMenuItems(requestDevices()))
        tree.addItem(item.name, item.position);
}

int32_t IoMidiInDevicesList::getCheckedMenuIndex(const Halvern::TreeStructureWithData<int>& tree) {
    // Items are numbered by the names the tree kept; a position maps to its item through the
    // stored values (non-string names leave gaps).
    const int32_t selected = selectedIndex();
    // For a reply of ["A", 5, "B"] the items carry positions 0 and 2, so a stored 2 checks "B"
    // whatever its index in the tree.
    for (const auto& [index, position] : tree.values)
        if (position == selected)
            return static_cast<int32_t>(index);
    return -1;
}

void IoMidiInDevicesList::onMenuItemSelected(const int& value, const std::string& text) {
    setText(text);
    invalid();
    // Stored as an integer because settingInteger treats a JSON double as absent.
    setSetting("internalMidiIn", picojson::value(static_cast<int64_t>(value)));
    sendSettings();
}

} // namespace Dvk
