#pragma once
// The settings panel's tempo box (style class "ioConfigPanel.tempo"): shows the stored "tempo"
// (a JSON double; 120 when absent or of another type) with two decimals. Any press opens an
// in-place field over it; Return reads the number the text starts with, limits it to 30..300,
// stores it as a double, sends the settings, sets the plug-in's own tempo and shows the stored
// tempo again. A text without a number (or read as not-a-number), or leaving the field without
// Return, changes nothing.
//
// Threading: main (editor) thread only (the plug-in's tempo event is raised there at once).

#include "engine/gui/settings/IoConfigWidget.h"
#include "framework/gui/TextEditVectorBox.h"

namespace Dvk {

class ioTempoEditor : public Halvern::TextEditVectorBox<ioAudioTempoClassName>, public IoConfigWidget {
public:
    ioTempoEditor(Halvern::VstPlugin* plugin, picojson::value* settings);

    float currentTempo() const;
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    void onTextEdited(const std::string& text, bool final) override;

private:
    void showTempo();

    bool editable = false;
};

} // namespace Dvk
