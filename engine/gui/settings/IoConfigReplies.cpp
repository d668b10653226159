/*
 * Turns the host's JSON replies and typed text into values the settings widgets can show and
 * store. The functions keep no state: a reply is parsed once, and the other helpers query the
 * parsed value, checking its kind before they read it, so an unsuitable entry is skipped or
 * replaced by a default. Menu items carry the entry's index in the reply array, which leads from a
 * chosen row back to its device. The last functions convert between slider position and buffer
 * size and read, limit and format the tempo.
 */
#include "engine/gui/settings/IoConfigReplies.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "framework/core/JsonHelpers.h"

namespace Dvk::IoConfig {

std::optional<picojson::value> parseReply(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    // The framework's parser: a number beyond the double range is a parse error (picojson alone
    // throws) and nesting is bounded (picojson alone recurses into objects without limit).
    picojson::value value;
    std::string error;
    if (!Halvern::parseJson(std::string(text), value, error))
        return std::nullopt;
    return value;
}

std::optional<picojson::value> readSettingsReply(const char* text) {
    std::optional<picojson::value> value = parseReply(text);
    if (!value.has_value() || !value->is<picojson::object>())
        return std::nullopt;
    return value;
}

int32_t settingInteger(const picojson::value& settings, const char* key, int32_t absent) {
    if (!Halvern::jsonHasInteger(settings, key))
        return absent;
    return static_cast<int32_t>(settings.get(key).get<int64_t>());
}

std::vector<MidiItem> midiMenuItems(const picojson::value& devices) {
    std::vector<MidiItem> items;
    if (!devices.is<picojson::array>())
        return items;
    const picojson::array& list = devices.get<picojson::array>();
    // The index in the reply is kept, not the row number: ["A", 5, "B"] gives A at 0 and B at 2.
    // The second bound keeps the index within int32_t.
    for (size_t i = 0; i < list.size() && i <= static_cast<size_t>(INT32_MAX); ++i)
        if (list[i].is<std::string>())
            items.push_back({static_cast<int32_t>(i), list[i].get<std::string>()});
    return items;
}

// No result means that there is no device list at all; a list without a usable entry at `selected`
// gives the placeholder text instead.
std::optional<std::string> midiBoxText(const picojson::value& devices, int32_t selected) {
    if (!devices.is<picojson::array>())
        return std::nullopt;
    const picojson::array& list = devices.get<picojson::array>();
    if (selected >= 0 && static_cast<size_t>(selected) < list.size() && list[static_cast<size_t>(selected)].is<std::string>())
        return list[static_cast<size_t>(selected)].get<std::string>();
    return std::string(kSelectMidiDevice);
}

namespace {

// The output count of an entry: its integer "nout", else 2.
int64_t outputCount(const picojson::value& entry) {
    return Halvern::jsonHasInteger(entry, "nout") ? entry.get("nout").get<int64_t>() : 2;
}

// The id an entry is compared by: its integer "id", else 0.
int64_t entryId(const picojson::value& entry) {
    return Halvern::jsonHasInteger(entry, "id") ? entry.get("id").get<int64_t>() : 0;
}

bool isNamedEntry(const picojson::value& entry) {
    return entry.is<picojson::object>() && Halvern::jsonHasString(entry, "name");
}

std::string pairText(int64_t firstChannel) {
    // Two 64-bit numbers of at most 20 characters each, the four fixed characters and the NUL fit
    // in 64. First channel 2 gives " (3/4)".
    char text[64];
    std::snprintf(text, sizeof text, " (%lld/%lld)", static_cast<long long>(firstChannel + 1),
                  static_cast<long long>(firstChannel + 2));
    return text;
}

} // namespace

std::vector<DeviceItem> deviceMenuItems(const picojson::value& devices) {
    std::vector<DeviceItem> items;
    if (!devices.is<picojson::array>())
        return items;
    const picojson::array& list = devices.get<picojson::array>();
    for (size_t p = 0; p < list.size() && p <= static_cast<size_t>(INT32_MAX); ++p) {
        if (!isNamedEntry(list[p]))
            continue;
        const std::string& name = list[p].get("name").get<std::string>();
        const auto position = static_cast<int32_t>(p);
        const int64_t outputs = outputCount(list[p]);
        if (outputs < 3) {
            items.push_back({name, position, 0});
            continue;
        }
        // Five outputs make 5 / 2 = 2 pairs, starting at channels 0 and 2, and the fifth output
        // gets no item. The cap keeps a huge count in the reply from flooding the menu.
        const int64_t pairs = std::min(outputs / 2, kMaximumOfferedPairs);
        for (int64_t k = 0; k < pairs; ++k)
            items.push_back({name + pairText(2 * k), position, static_cast<int32_t>(2 * k)});
    }
    return items;
}

const picojson::value* findDeviceEntry(const picojson::value& devices, int32_t id) {
    if (!devices.is<picojson::array>())
        return nullptr;
    // The first entry with the id wins, named or not. The result points into `devices` and must
    // not be used after that value changes.
    for (const picojson::value& entry : devices.get<picojson::array>())
        if (entry.is<picojson::object>() && entryId(entry) == id)
            return &entry;
    return nullptr;
}

std::string deviceBoxText(const picojson::value* entry, int32_t firstChannel) {
    if (entry == nullptr || !isNamedEntry(*entry))
        return kSelectAudioDevice;
    std::string text = entry->get("name").get<std::string>();
    if (Halvern::jsonHasInteger(*entry, "nout") && entry->get("nout").get<int64_t>() >= 3 && firstChannel != 0)
        text += pairText(firstChannel);
    return text;
}

int32_t checkedDevicePosition(const picojson::value& devices, int32_t id) {
    int32_t position = 0;
    if (!devices.is<picojson::array>())
        return position;
    const picojson::array& list = devices.get<picojson::array>();
    // The search does not stop at a match, so the last named entry with the id wins; without one
    // the position stays 0.
    for (size_t q = 0; q < list.size() && q <= static_cast<size_t>(INT32_MAX); ++q)
        if (isNamedEntry(list[q]) && entryId(list[q]) == id)
            position = static_cast<int32_t>(q);
    return position;
}

const picojson::value* deviceEntryAt(const picojson::value& devices, int32_t position) {
    if (!devices.is<picojson::array>() || position < 0)
        return nullptr;
    const picojson::array& list = devices.get<picojson::array>();
    if (static_cast<size_t>(position) >= list.size() || !list[static_cast<size_t>(position)].is<picojson::object>())
        return nullptr;
    return &list[static_cast<size_t>(position)];
}

// No result and an empty list differ for the caller: without an "sr" array the sample-rate box is
// left alone, while an empty array is handed over and means that no rate is offered.
std::optional<std::vector<int64_t>> offeredRates(const picojson::value* entry) {
    if (entry == nullptr || !entry->is<picojson::object>() || !entry->contains("sr"))
        return std::nullopt;
    const picojson::value& rates = entry->get("sr");
    if (!rates.is<picojson::array>())
        return std::nullopt;
    std::vector<int64_t> list;
    for (const picojson::value& rate : rates.get<picojson::array>())
        if (Halvern::jsonKind(rate) == Halvern::JsonKind::Integer)
            list.push_back(rate.get<int64_t>());
    return list;
}

// Position 0.3 gives x = 7.5 and y of about 181.02, which is cut to 181 and made even by clearing
// the lowest bit: 180.
int32_t sizeForPosition(float position) {
    const float x = position * 5.0f + 6.0f;
    const float y = std::pow(2.0f, x);
    // Written as a negation so that not-a-number, which fails every comparison, also returns here
    // and never reaches the integer cast.
    if (!(y >= 0.0f))
        return 0;
    // The largest float below 2^31: every larger size saturates.
    if (y >= 2147483648.0f)
        return INT32_MAX - 1;
    return static_cast<int32_t>(y) & ~1;
}

float positionForSize(int32_t size) {
    // Zero and negative sizes have no usable logarithm, so the default size stands in for them.
    if (size <= 0)
        size = kDefaultBufferSize;
    const double l = std::log(static_cast<double>(size));
    // Dividing by ln 2 turns the natural logarithm into a base-2 one, the inverse of
    // sizeForPosition: 256 gives 8 - 6 = 2 and position 0.4. Sizes below 64 give negative
    // positions.
    const double q = l / 0.693147182464599609375 - 6.0;
    return static_cast<float>(q) / 5.0f;
}

// Reads the number at the start of the text and ignores what follows it: "120 bpm" is read as 120
// before the limits apply. A text with no number at its start gives no result.
std::optional<float> parseTempoText(const std::string& text) {
    float value = 0.0f;
    // A text read as not-a-number passes no limit: it counts as no number. Infinities are
    // numbers beyond the limits and take the nearer one.
    if (std::sscanf(text.c_str(), "%f", &value) != 1 || std::isnan(value))
        return std::nullopt;
    if (value < kMinimumTempo)
        value = kMinimumTempo;
    if (value > kMaximumTempo)
        value = kMaximumTempo;
    return value;
}

std::string formatTempo(float tempo) {
    // The box's text buffer held 40 characters with the NUL.
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%.2f", static_cast<double>(tempo));
    // snprintf returns the length the whole text needs, so 40 or more means it was cut. That
    // happens for huge values, whose digits are then replaced by a short form such as 1e+38.
    if (length < 0 || static_cast<size_t>(length) >= sizeof text)
        std::snprintf(text, sizeof text, "%.6g", static_cast<double>(tempo));
    return text;
}

float storedTempo(const picojson::value& settings) {
    if (!settings.is<picojson::object>() || !settings.contains("tempo") ||
        Halvern::jsonKind(settings.get("tempo")) != Halvern::JsonKind::Number)
        return kDefaultTempo;
    const double tempo = settings.get("tempo").get<double>();
    if (std::isnan(tempo))
        return static_cast<float>(tempo);
    // Converting a double beyond the float range is undefined in C++, so such values become
    // infinities by hand before the cast. The tempo limits are not applied here.
    if (tempo > static_cast<double>(FLT_MAX))
        return INFINITY;
    if (tempo < -static_cast<double>(FLT_MAX))
        return -INFINITY;
    return static_cast<float>(tempo);
}

} // namespace Dvk::IoConfig
