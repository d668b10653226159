#pragma once
// The settings panel's reading of what the stand-alone host answers, without any view: the
// settings object ('dvk4'), the MIDI input names ('dvk1') and the audio device entries ('dvk3')
// turned into box texts, menu items and offered sample rates; and the buffer-size and tempo
// conversions of the panel's slider and tempo box. The widgets (this folder) call these; tests
// and the fuzzer call them directly.
//
// Replies: a text is parsed as one JSON value; characters after it are ignored; a null text or
// a parse error (a number beyond the double range and nesting deeper than the framework's limit
// included) gives nothing. Elements are read only with the type they must have: a MIDI name
// that is not a string and a device entry that is not an object add nothing, and later ones
// keep their array position; an "sr" that is not an array offers no rate list, and rates that
// are not JSON integers are skipped.
//
// Threading: none (pure functions).

#include <picojson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Dvk::IoConfig {

inline constexpr const char* kSelectMidiDevice = "Select Midi device";
inline constexpr const char* kSelectAudioDevice = "Select Audio device";
inline constexpr int32_t kDefaultSampleRate = 44100;
inline constexpr int32_t kDefaultBufferSize = 512;
inline constexpr float kDefaultTempo = 120.0f;
inline constexpr float kMinimumTempo = 30.0f;
inline constexpr float kMaximumTempo = 300.0f;
// A device is offered once per output pair, at most this many pairs (2048 outputs, more than
// any real interface has, so every pair of a real device is offered): a host that reports an
// absurd output count would otherwise fill a menu with millions of items.
inline constexpr int64_t kMaximumOfferedPairs = 1024;

// The reply text as one JSON value (trailing characters ignored); nothing for a null text or
// a text that does not parse.
std::optional<picojson::value> parseReply(const char* text);
// The settings object of a 'dvk4' reply: a reply that parses but is not an object counts as
// not parsed.
std::optional<picojson::value> readSettingsReply(const char* text);

// The integer under `key` as a 32-bit int (its low 32 bits), or `absent` when the key holds
// no JSON integer.
int32_t settingInteger(const picojson::value& settings, const char* key, int32_t absent);

// ---- MIDI inputs ('dvk1': an array of names) ------------------------------------------------
struct MidiItem {
    int32_t position;  // in the reply array
    std::string name;
};
// One item per string element, in array order; none when `devices` is not an array.
std::vector<MidiItem> midiMenuItems(const picojson::value& devices);
// The box text for the chosen position: the name there, "Select Midi device" when the position
// holds no name; nothing (keep the text) when `devices` is not an array.
std::optional<std::string> midiBoxText(const picojson::value& devices, int32_t selected);

// ---- Audio devices ('dvk3': an array of entry objects) --------------------------------------
struct DeviceItem {
    std::string text;
    int32_t position;      // in the reply array
    int32_t firstChannel;  // 0, 2, 4 ...
};
// The menu items: each object entry with a string "name", once as a whole (fewer than three
// outputs or no integer "nout") or once per output pair, "name (1/2)", "name (3/4)" ...
std::vector<DeviceItem> deviceMenuItems(const picojson::value& devices);
// The first object entry whose id ("id" when an integer, else 0) equals `id`; null when none.
const picojson::value* findDeviceEntry(const picojson::value& devices, int32_t id);
// The box text for the device entry found for the current id (null: none found): its name, with
// " (c+1/c+2)" for a device of three or more outputs and a first channel c other than 0;
// "Select Audio device" without an entry or without a name.
std::string deviceBoxText(const picojson::value* entry, int32_t firstChannel);
// The array position the menu checks: the last named object entry whose id equals `id`, else 0.
int32_t checkedDevicePosition(const picojson::value& devices, int32_t id);
// The entry at `position` when it is an object, else null.
const picojson::value* deviceEntryAt(const picojson::value& devices, int32_t position);
// The integer rates of an entry's "sr" array; nothing when the entry has no "sr" array.
std::optional<std::vector<int64_t>> offeredRates(const picojson::value* entry);

// ---- Buffer size ------------------------------------------------------------------------------
// 2^(5p + 6) in single precision, truncated and made even; saturates at the largest even 32-bit
// size for positions far beyond the slider (a size stored out of range) and gives 0 below it.
int32_t sizeForPosition(float position);
// The inverse (log2(size) - 6) / 5; a size of 0 or below has no position and counts as the
// default 512.
float positionForSize(int32_t size);

// ---- Tempo ------------------------------------------------------------------------------------
// The number a typed text starts with ("%f"), limited to 30..300 (an infinity or a number beyond
// the float range included); nothing when no number, or not-a-number, is read.
std::optional<float> parseTempoText(const std::string& text);
// The tempo's text with two decimals; a value whose text would not fit the box's 40 characters
// (about 1e35 and beyond, or not finite) is written in the short exponent form instead.
std::string formatTempo(float tempo);
// The stored tempo: a JSON double under "tempo" narrowed to single precision (beyond the single
// range: infinity of its sign), else 120.
float storedTempo(const picojson::value& settings);

} // namespace Dvk::IoConfig
