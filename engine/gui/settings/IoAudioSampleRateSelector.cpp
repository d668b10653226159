/*
 * Shows and edits the stored sample rate. The menu rows are a fixed list; the offered rates only
 * decide which rows are disabled and whether the stored rate must be given up. A menu choice and
 * that fallback go through the same handler, so both update the text, the settings and the host.
 */
#include "engine/gui/settings/IoAudioSampleRateSelector.h"

#include <algorithm>
#include <string>

#include "engine/gui/settings/IoConfigReplies.h"
#include "framework/gui/Menu.h"
#include "framework/gui/TemplatedProperty.h"

namespace Dvk {

IoAudioSampleRateSelector::IoAudioSampleRateSelector(Halvern::VstPlugin* plugin, picojson::value* settings)
    : WidgetWithMenu(Halvern::getTemplatedRect(*Halvern::GuiProperties::instance(), ioAudioSampleRateClassName),
                     nullptr, -1),
      IoConfigWidget(plugin, settings) {
    setText(std::to_string(currentSampleRate()));
}

int32_t IoAudioSampleRateSelector::currentSampleRate() const {
    return settingInteger("sampleRate", IoConfig::kDefaultSampleRate);
}

bool IoAudioSampleRateSelector::isOffered(int64_t rate) const {
    return std::find(offeredSampleRates.begin(), offeredSampleRates.end(), rate) != offeredSampleRates.end();
}

void IoAudioSampleRateSelector::setOfferedSampleRates(const std::vector<int64_t>& rates) {
    // The list is replaced before the check, which must test the stored rate against the new
    // device. An empty list offers nothing and so forces the fallback too.
    offeredSampleRates = rates;
    if (!isOffered(currentSampleRate()))
        onMenuItemSelected(IoConfig::kDefaultSampleRate, std::to_string(IoConfig::kDefaultSampleRate));
}

void IoAudioSampleRateSelector::fillMenu(Halvern::TreeStructureWithData<int>& tree) {
    for (const int32_t rate : sampleRateChoices) {
        const std::string digits = std::to_string(rate);
        tree.addItem(isOffered(rate) ? digits : std::string(Halvern::Menu::kDisabledItemPrefix) + digits, rate);
    }
}

int32_t IoAudioSampleRateSelector::getCheckedMenuIndex(const Halvern::TreeStructureWithData<int>& tree) {
    const int32_t current = currentSampleRate();
    for (size_t i = 0; i < tree.size(); ++i)
        if (tree.valueAt(i) == current)
            return static_cast<int32_t>(i);
    // A stored rate outside the fixed choices, say 22050, leaves every row unchecked.
    return -1;
}

void IoAudioSampleRateSelector::onMenuItemSelected(const int& value, const std::string& text) {
    setText(text);
    invalid();
    setSetting("sampleRate", picojson::value(static_cast<int64_t>(value)));
    sendSettings();
}

} // namespace Dvk
