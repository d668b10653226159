/*
 * Carries settings between the panel's widgets and the host. A widget edits the shared JSON object
 * through setSetting, then sendSettings writes the whole object to text for the host; reads go
 * from requestHostText through parseReply. With a null plug-in or settings pointer the calls do
 * nothing and give a neutral result.
 */
#include "engine/gui/settings/IoConfigWidget.h"

#include <string>

#include "engine/gui/settings/IoConfigReplies.h"
#include "engine/project/JsonText.h"
#include "framework/core/VstPlugin.h"

namespace Dvk {

const char* requestHostText(Halvern::VstPlugin* plugin, VstInt32 code) {
    if (plugin == nullptr)
        return nullptr;
    const char* text = nullptr;
    const VstIntPtr result = plugin->hostVendorSpecific(kDvkRequest, code, &text, 0.0f);
    // An answer without a text is no answer: there is nothing to read.
    return result == kDvkAnswer ? text : nullptr;
}

VstIntPtr sendSettingsObject(Halvern::VstPlugin* plugin, const picojson::value& settings) {
    if (plugin == nullptr)
        return 0;
    std::string text;
    // The text lives in this local string, so the pointer handed to the host is good only until
    // the call returns.
    writeJsonValue(settings, text);
    return plugin->hostVendorSpecific(kDvkRequest, kDvkApplySettings, text.data(), 0.0f);
}

VstIntPtr IoConfigWidget::sendSettings() {
    return settings != nullptr ? sendSettingsObject(plugin, *settings) : 0;
}

int32_t IoConfigWidget::settingInteger(const char* key, int32_t absent) const {
    return settings != nullptr ? IoConfig::settingInteger(*settings, key, absent) : absent;
}

void IoConfigWidget::setSetting(const char* key, const picojson::value& value) {
    if (settings == nullptr)
        return;
    // picojson's get fails on a type mismatch, so any other value is first replaced by an empty
    // object.
    if (!settings->is<picojson::object>())
        *settings = picojson::value(picojson::object());
    settings->get<picojson::object>()[key] = value;
}

std::optional<picojson::value> IoConfigWidget::request(VstInt32 code) const {
    return IoConfig::parseReply(requestHostText(plugin, code));
}

} // namespace Dvk
