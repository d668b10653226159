#pragma once
// The editor's settings button for a stand-alone host (style class "ioPopupButton", two frames:
// released on top, pressed below). Releasing a left click opens a new settings panel
// (IoConfigPanel.h) as the frame's modal view; a right click pops up the one entry "Reset Audio
// Engine", which reads the host's settings ('dvk4') and sends them straight back ('dvk5'), as
// the host gave them (whatever JSON value they are), or the empty object when the host does not
// answer or its text does not parse. Other presses do nothing; while the panel is open the frame
// passes presses only to the panel.
//
// Threading: main (editor) thread only.

#include <picojson.h>

#include "engine/gui/settings/IoConfigWidget.h"
#include "framework/gui/BitmapButton.h"
#include "framework/gui/TreeStructure.h"
#include "framework/gui/WidgetWithMenu.h"

namespace Dvk {

class IoPopupButton : public Halvern::WidgetWithMenu<Halvern::BitmapKickButton<ioPopupButtonClassName>, int,
                                                     Halvern::TreeStructureWithData<int>> {
public:
    static constexpr const char* kResetAudioEngine = "Reset Audio Engine";

    explicit IoPopupButton(Halvern::VstPlugin* plugin);

    bool isMenuClick(const zorv::gui::CButtonState& buttons) const override;
    void fillMenu(Halvern::TreeStructureWithData<int>& tree) override;
    void onMenuItemSelected(const int& value, const std::string& text) override;
    void setPressed(bool pressed) override;

    // The host's 'dvk4' reply parsed, or the empty object without an answer or a parse.
    picojson::value requestSettings() const;
    void resetAudioEngine() const;

private:
    Halvern::VstPlugin* plugin;  // not owned
};

} // namespace Dvk
