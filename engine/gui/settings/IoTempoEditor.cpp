/*
 * Shows the stored tempo and accepts a typed one. A finished text passes through parseTempoText
 * into the settings object, then to the host and last to the plug-in. The box is then rebuilt from
 * the settings, not from what was typed.
 */
#include "engine/gui/settings/IoTempoEditor.h"

#include <optional>

#include "engine/gui/settings/IoConfigReplies.h"
#include "framework/core/VstPlugin.h"

namespace Dvk {

ioTempoEditor::ioTempoEditor(Halvern::VstPlugin* plugin, picojson::value* settings)
    : TextEditVectorBox(Halvern::getTemplatedRect(*Halvern::GuiProperties::instance(), ioAudioTempoClassName), nullptr,
                        -1),
      IoConfigWidget(plugin, settings) {
    showTempo();
    editable = true;
}

float ioTempoEditor::currentTempo() const {
    return settings != nullptr ? IoConfig::storedTempo(*settings) : IoConfig::kDefaultTempo;
}

void ioTempoEditor::showTempo() {
    setText(IoConfig::formatTempo(currentTempo()));
    invalid();
}

zorv::gui::CMouseEventResult ioTempoEditor::onMouseDown(zorv::gui::CPoint&, const zorv::gui::CButtonState&) {
    if (editable)
        EditableText::beginEdit(this, getText());
    return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void ioTempoEditor::onTextEdited(const std::string& text, bool final) {
    if (!final)
        return;
    if (const std::optional<float> tempo = IoConfig::parseTempoText(text)) {
        // Must be a JSON double: storedTempo reads any other type as 120.
        setSetting("tempo", picojson::value(static_cast<double>(*tempo)));
        sendSettings();
        if (plugin != nullptr)
            plugin->setTempo(*tempo);
    }
    // Also runs after a rejected text: typing "500" ends as 300.00, while "abc" brings the stored
    // tempo back.
    showTempo();
}

} // namespace Dvk
