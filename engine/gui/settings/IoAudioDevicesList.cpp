#include "engine/gui/settings/IoAudioDevicesList.h"

#include "engine/gui/settings/IoAudioSampleRateSelector.h"
#include "engine/gui/settings/IoConfigReplies.h"
#include "framework/core/JsonHelpers.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/toolkit/CViewContainer.h"

namespace Dvk {

IoAudioDevicesList::IoAudioDevicesList(Halvern::VstPlugin* plugin, picojson::value* settings)
    : WidgetWithMenu(Halvern::getTemplatedRect(*Halvern::GuiProperties::instance(), ioAudioDevicesListClassName),
                     nullptr, -1),
      IoConfigWidget(plugin, settings) {}

void IoAudioDevicesList::requestDevices() {
    const char* text = requestHostText(plugin, kDvkListAudioDevices);
    if (text == nullptr)
        return;
    // A reply that does not parse leaves no device list (null), not the part of it the parser
    // had read before the error: a truncated list would be offered as the host's devices.
    devices = IoConfig::parseReply(text).value_or(picojson::value());
}

int32_t IoAudioDevicesList::currentDeviceId() const {
    return settingInteger("audioOut", -1);
}

int32_t IoAudioDevicesList::currentFirstChannel() const {
    return settingInteger("firstChannel", 0);
}

bool IoAudioDevicesList::attached(zorv::gui::CView* parent) {
    const bool result = WidgetWithMenu::attached(parent);
    // A container attaches its children as they are added, also while it is not in a frame
    // itself; the list asks the host only once the panel is shown (attached within a frame).
    if (CView::getFrame() == nullptr)
        return result;
    requestDevices();
    if (!devices.is<picojson::array>())
        return result;
    const picojson::value* entry = IoConfig::findDeviceEntry(devices, currentDeviceId());
    const std::string shown = IoConfig::deviceBoxText(entry, currentFirstChannel());
    if (entry != nullptr && entry->is<picojson::object>() && Halvern::jsonHasString(*entry, "name"))
        passSampleRates(entry);
    setText(shown);
    return result;
}

void IoAudioDevicesList::fillMenu(DeviceMenuTree& tree) {
    requestDevices();
    for (const IoConfig::DeviceItem& item : IoConfig::deviceMenuItems(devices))
        tree.addItem(item.text, std::make_tuple(item.position, item.firstChannel));
}

int32_t IoAudioDevicesList::getCheckedMenuIndex(const DeviceMenuTree& tree) {
    const std::tuple<int, int> current(IoConfig::checkedDevicePosition(devices, currentDeviceId()),
                                       currentFirstChannel());
    for (size_t i = 0; i < tree.size(); ++i)
        if (tree.valueAt(i) == current)
            return static_cast<int32_t>(i);
    return -1;
}

void IoAudioDevicesList::onMenuItemSelected(const std::tuple<int, int>& value, const std::string& text) {
    const picojson::value* entry = IoConfig::deviceEntryAt(devices, std::get<0>(value));
    if (entry == nullptr)
        return;
    // The entry is copied first: the sample-rate box's fallback sends, and nothing here may
    // outlive a change of `devices`.
    const picojson::value chosen = *entry;
    passSampleRates(&chosen);
    setText(text);
    invalid();
    setSetting("audioOut", chosen.contains("id") ? chosen.get("id") : picojson::value());
    setSetting("firstChannel", picojson::value(static_cast<int64_t>(std::get<1>(value))));
    sendSettings();
}

void IoAudioDevicesList::passSampleRates(const picojson::value* entry) {
    auto* parent = dynamic_cast<zorv::gui::CViewContainer*>(getParentView());
    if (parent == nullptr)
        return;
    const std::optional<std::vector<int64_t>> rates = IoConfig::offeredRates(entry);
    if (!rates.has_value())
        return;
    std::vector<IoAudioSampleRateSelector*> selectors;
    if (findSampleRateSelectors(parent, selectors) > 0)
        selectors.front()->setOfferedSampleRates(*rates);
}

size_t IoAudioDevicesList::findSampleRateSelectors(zorv::gui::CViewContainer* container,
                                                   std::vector<IoAudioSampleRateSelector*>& list) {
    for (int32_t i = 0; i < container->getNbViews(); ++i)
        if (auto* selector = dynamic_cast<IoAudioSampleRateSelector*>(container->getView(i)))
            list.push_back(selector);
    return list.size();
}

} // namespace Dvk
