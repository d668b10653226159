#pragma once
// The settings panel's MIDI input box (style class "ioConfigPanel.midiInDevicesList"): shows the
// chosen input's name ("Select Midi device" when the stored position names none), and a left
// click pops up the host's inputs ('dvk1', asked again at every click), the chosen one checked.
// Choosing one shows its name, stores its position in the host's list under "internalMidiIn"
// (an integer) and sends the settings.
//
// A name containing a backslash is shown in the menu as a sub-menu path; the box shows it whole.
// Names that are not strings are left out and the later ones keep their positions.
//
// Threading: main (editor) thread only.

#include "engine/gui/settings/IoConfigWidget.h"
#include "framework/gui/TextVectorBox.h"
#include "framework/gui/TreeStructure.h"
#include "framework/gui/WidgetWithMenu.h"

namespace Dvk {

class IoMidiInDevicesList
    : public Halvern::WidgetWithMenu<Halvern::TextVectorBox<ioMidiInDevicesListClassName>, int,
                                     Halvern::TreeStructureWithData<int>>,
      public IoConfigWidget {
public:
    IoMidiInDevicesList(Halvern::VstPlugin* plugin, picojson::value* settings);

    // The host's reply to 'dvk1' (null when not answered or not parsed).
    picojson::value requestDevices() const;
    // "internalMidiIn" as an integer, else -1.
    int32_t selectedIndex() const;

    void fillMenu(Halvern::TreeStructureWithData<int>& tree) override;
    void onMenuItemSelected(const int& value, const std::string& text) override;
    int32_t getCheckedMenuIndex(const Halvern::TreeStructureWithData<int>& tree) override;
};

} // namespace Dvk
