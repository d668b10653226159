#pragma once
// Dvk::SettingsCheck: the one check every setting passes where it is read, whether it comes
// from a preset, a state, a script or the plug-in description.
//
// A setting is a number a module (or the project) keeps as a float and computes with: a gain
// in dB raised to a power, a time inverted into a rate, a frequency range divided by. A value
// beyond the float range becomes infinite when it is stored (and a saved state then cannot be
// written), and a finite value near the float limit still overflows in that arithmetic (NaN at
// the output). So each number is checked against the window of values its module can use:
// `limitFor(typeId, key)` names it, from a table of the keys whose arithmetic needs a tighter
// window than the float range; every other number only has to be a finite float. A value
// outside its window is taken out of the object before the module's reader sees it, so the
// reader keeps its default (the reader's own rules for missing keys apply), and one log line
// names the module, the key and the value.
//
// Threading: pure functions over the values passed in, plus log lines (any thread but the
// audio thread).

#include <picojson.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Dvk {

struct SettingWindow {
    double low;
    double high;
    bool contains(double value) const noexcept { return value >= low && value <= high; }
};

// Every finite float.
extern const SettingWindow kFloatSettingWindow;

// The window of `key` in the settings of the module type `typeId` ("@Gain", "@DvkLayer"; the
// project's description keys use the type id "pluginDescription"): the type's own entry, else
// an entry for the key in any module, else the float window.
SettingWindow limitFor(std::string_view typeId, std::string_view key) noexcept;

// Checks a settings object in place before it is applied. A top-level member is taken out when
// it is a number outside limitFor(typeId, key), or when the key holds a number in the module's
// own settings (`written`: what the settings write now, when given) or has a window of its own,
// and the member is not a number at all (a text "NaN", null, an object). Inside nested objects and
// arrays, numbers beyond the float range are taken out of objects and become 0 in arrays (an
// array keeps its length: its elements are counted by position). `subject` names what is read
// (the module's uid); each value taken out leaves one log line. Answers how many were taken.
size_t checkSettings(picojson::value& settings, std::string_view typeId, const std::string& subject,
                     const picojson::value* written = nullptr);

// One number read on its own (a description key): `value` when it lies inside
// limitFor(typeId, key), else `fallback` with one log line naming `subject` and the key.
double checkedSetting(double value, double fallback, std::string_view typeId, std::string_view key,
                      const std::string& subject);

} // namespace Dvk
