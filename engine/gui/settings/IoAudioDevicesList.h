#pragma once
// The settings panel's audio output box (style class "ioConfigPanel.audioDevicesList"): asks the
// host for its devices ('dvk3') when the panel is shown (attached within a frame) and at every
// left click. It shows the device the
// stored "audioOut" names (with " (c+1/c+2)" for the pair of a device of three or more outputs
// when the stored "firstChannel" c is not 0; "Select Audio device" when no named entry has that
// id), and hands that device's rates to the panel's sample-rate box. The menu offers each named
// device once, or once per output pair; choosing an item hands the device's rates to the
// sample-rate box (which may fall back to 44100 and send first), shows the item, stores a copy
// of the entry's "id" under "audioOut" and the pair's first channel under "firstChannel", and
// sends the settings.
//
// `devices` keeps the last reply that parsed; a request that is not answered keeps it, one that
// does not parse clears it.
//
// Threading: main (editor) thread only.

#include <tuple>
#include <vector>

#include "engine/gui/settings/IoConfigWidget.h"
#include "framework/gui/TextVectorBox.h"
#include "framework/gui/TreeStructure.h"
#include "framework/gui/WidgetWithMenu.h"

namespace zorv::gui {
class CViewContainer;
}

namespace Dvk {

class IoAudioSampleRateSelector;

using DeviceMenuTree = Halvern::TreeStructureWithData<std::tuple<int, int>>;

class IoAudioDevicesList
    : public Halvern::WidgetWithMenu<Halvern::TextVectorBox<ioAudioDevicesListClassName>, std::tuple<int, int>,
                                     DeviceMenuTree>,
      public IoConfigWidget {
public:
    IoAudioDevicesList(Halvern::VstPlugin* plugin, picojson::value* settings);

    bool attached(zorv::gui::CView* parent) override;
    void fillMenu(DeviceMenuTree& tree) override;
    void onMenuItemSelected(const std::tuple<int, int>& value, const std::string& text) override;
    int32_t getCheckedMenuIndex(const DeviceMenuTree& tree) override;

    void requestDevices();
    int32_t currentDeviceId() const;
    int32_t currentFirstChannel() const;
    // Hands the rates of `entry` to the first sample-rate box among the parent's children;
    // nothing when the entry has no "sr" array.
    void passSampleRates(const picojson::value* entry);
    static size_t findSampleRateSelectors(zorv::gui::CViewContainer* container,
                                          std::vector<IoAudioSampleRateSelector*>& list);

    const picojson::value& getDevices() const { return devices; }

private:
    picojson::value devices;
};

} // namespace Dvk
