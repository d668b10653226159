#pragma once
// The settings panel's exchange with a stand-alone host (vendor-specific requests 'DVK?', see
// framework/core/vst/Vst24.h, DVK REQUESTS) and the second base of every setting widget.
//
// The host owns the settings (audio device and output pair, sample rate, buffer size, tempo,
// MIDI input) and answers them as one JSON object; the panel keeps its own copy, each widget
// writes its key into that copy and sends the whole object back at once ('dvk5'), so keys no
// widget knows go back to the host unchanged. Whole numbers are written as JSON integers, the
// tempo as a double; a key of another type counts as absent.
//
// A reading request is answered only when the host returns exactly 'DVK!' and stores a text
// pointer; the text is the host's and is read at once.
//
// Threading: main (editor) thread only; every request is a synchronous host call answered
// before it returns, and no lock is taken.

#include <picojson.h>

#include <cstdint>
#include <optional>

#include "framework/core/vst/Vst24.h"

namespace Halvern {
class VstPlugin;
}

namespace Dvk {

// Style classes of the panel and its widgets.
inline constexpr char ioConfigPanelClassName[] = "ioConfigPanel";
inline constexpr char ioConfigCloseButton[] = "ioConfigPanel.closeButton";
inline constexpr char ioMidiInDevicesListClassName[] = "ioConfigPanel.midiInDevicesList";
inline constexpr char ioAudioSampleRateClassName[] = "ioConfigPanel.sampleRate";
inline constexpr char ioAudioDevicesListClassName[] = "ioConfigPanel.audioDevicesList";
inline constexpr char ioAudioBufferSizeSliderClassName[] = "ioConfigPanel.bufferSize";
inline constexpr char ioAudioTempoClassName[] = "ioConfigPanel.tempo";
inline constexpr char ioPopupButtonClassName[] = "ioPopupButton";

// Sends the reading request `code` ('dvk1', 'dvk3' or 'dvk4'); the reply text when the host
// answered, else null. The text lives only until the host's next answer.
const char* requestHostText(Halvern::VstPlugin* plugin, VstInt32 code);
// Writes `settings` with the engine's JSON writer and sends it with 'dvk5'; the host's result.
VstIntPtr sendSettingsObject(Halvern::VstPlugin* plugin, const picojson::value& settings);

class IoConfigWidget {
public:
    IoConfigWidget(Halvern::VstPlugin* plugin, picojson::value* settings) : settings(settings), plugin(plugin) {}
    virtual ~IoConfigWidget() = default;
    IoConfigWidget(const IoConfigWidget&) = delete;
    IoConfigWidget& operator=(const IoConfigWidget&) = delete;

    // Sends the whole settings object ('dvk5'); the result is the host's (no caller uses it).
    VstIntPtr sendSettings();

protected:
    // The integer under `key` (32 bits), or `absent`.
    int32_t settingInteger(const char* key, int32_t absent) const;
    // Inserts or replaces `key` in the settings object (an object is made of any other value).
    void setSetting(const char* key, const picojson::value& value);
    // A reading request parsed; nothing when not answered or not parsed.
    std::optional<picojson::value> request(VstInt32 code) const;

    picojson::value* settings;    // the panel's, not owned
    Halvern::VstPlugin* plugin;  // not owned
};

} // namespace Dvk
