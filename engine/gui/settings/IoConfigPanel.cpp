/*
 * Builds the settings panel's children around one settings object, which they all reach through
 * the same pointer.
 */
#include "engine/gui/settings/IoConfigPanel.h"

#include <optional>

#include "engine/gui/settings/IoAudioBufferSizeSlider.h"
#include "engine/gui/settings/IoAudioDevicesList.h"
#include "engine/gui/settings/IoAudioSampleRateSelector.h"
#include "engine/gui/settings/IoConfigReplies.h"
#include "engine/gui/settings/IoMidiInDevicesList.h"
#include "engine/gui/settings/IoTempoEditor.h"
#include "framework/gui/CloseModalPanelButton.h"

namespace Dvk {

IoConfigPanel::IoConfigPanel(Halvern::VstPlugin* plugin, const picojson::value& openerSettings)
    : settings(openerSettings) {
    addView(new Halvern::CloseModalPanelButton<ioConfigCloseButton>(2, nullptr, -1));
    std::optional<picojson::value> reply = IoConfig::readSettingsReply(requestHostText(plugin, kDvkGetSettings));
    if (!reply.has_value())
        return;
    // The reply must be in place before the widgets are built, because their constructors already
    // read from the object they are pointed at.
    settings = std::move(*reply);
    addView(new IoMidiInDevicesList(plugin, &settings));
    addView(new IoAudioSampleRateSelector(plugin, &settings));
    // This box looks for the sample-rate box among its parent's children, so both have to be added
    // to the same container.
    addView(new IoAudioDevicesList(plugin, &settings));
    addView(new ioAudioBufferSizeSlider(plugin, &settings));
    addView(new ioTempoEditor(plugin, &settings));
}

} // namespace Dvk
