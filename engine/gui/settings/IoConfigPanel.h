#pragma once
// The stand-alone host's audio and MIDI settings panel (style class "ioConfigPanel"), shown as
// the editor frame's modal view by the settings button (IoPopupButton.h). Its first child is
// always the close button ("ioConfigPanel.closeButton", two frames); it then asks the host for
// the settings ('dvk4') and, when the reply is a JSON object, keeps it and adds the MIDI input
// box, the sample-rate box, the audio device box, the buffer-size slider and the tempo box, in
// that order, all editing that one object. Without an object in reply (no answer, no text, a
// text that does not parse or is no object) the panel shows only its close button.
//
// Closing (the close button) sends nothing; the panel then releases itself with its children
// (`releaseWhenRemoved`). The widgets hold pointers to `settings`, which the panel outlives.
//
// Threading: main (editor) thread only.

#include <picojson.h>

#include "engine/gui/settings/IoConfigWidget.h"
#include "framework/gui/Panel.h"

namespace Dvk {

class IoConfigPanel : public Halvern::Panel<ioConfigPanelClassName> {
public:
    IoConfigPanel(Halvern::VstPlugin* plugin, const picojson::value& settings);

    bool releaseWhenRemoved() const override { return true; }
    const picojson::value& getSettings() const { return settings; }

private:
    picojson::value settings;
};

} // namespace Dvk
