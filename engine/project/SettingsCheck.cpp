#include "engine/project/SettingsCheck.h"

#include <fmt/format.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "framework/core/JsonHelpers.h"
#include "framework/core/LogLines.h"

namespace Dvk {

const SettingWindow kFloatSettingWindow{-static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)};

namespace {

// The windows. Each names the values the module's arithmetic stays finite and meaningful
// with; the reason for each group is given beside it.
struct WindowEntry {
    std::string_view typeId;  // empty: the key in every module
    std::string_view key;
    SettingWindow window;
};

// Gains in dB that are raised to a power (10^(dB/20)): from the Gain module's own floor of
// -1000 dB (silence) to +48 dB (x251), more than any gain stage of the content asks for, while
// a full-scale signal through a chain of such stages stays far inside the float range.
constexpr SettingWindow kGainDb{-1000.0, 48.0};
// Thresholds and gain floors in dB: a float signal that is not silent lies above -200 dB.
constexpr SettingWindow kLevelDb{-200.0, 48.0};
// Times in milliseconds (fades, smoothing, dezipper, portamento): up to one hour; a time is
// inverted into a per-sample rate or multiplied by the sample rate into a sample count.
constexpr SettingWindow kTimeMs{-3600000.0, 3600000.0};
// Pitch ranges in semitones: the layer's own pitch ranges end at 96 (8 octaves).
constexpr SettingWindow kSemitones{-96.0, 96.0};
// Frequencies in Hz: up to 1 MHz (above every sample rate the engine runs at; filters and
// LFOs clamp to their own Nyquist limits), down to -1 MHz for offsets.
constexpr SettingWindow kFrequencyHz{-1.0e6, 1.0e6};
// Factors on a level or a dB value (makeup factors, gain compensations): 0 .. 15.85 (+24 dB)
// and their negatives where a sign means polarity.
constexpr SettingWindow kFactor{-15.85, 15.85};
constexpr SettingWindow kGainFactor{0.0, 15.85};
// Sample-and-hold factors: the capture weighs the current input by up to 1 - factor, which a
// factor of -1e6 keeps a million times a full-scale input (a huge negative factor overflows it);
// a million steps hold a value for twenty seconds at 48 kHz.
constexpr SettingWindow kHoldFactor{-1.0e6, 1.0e6};

constexpr WindowEntry kWindows[] = {
    // The plug-in description: factors on the instrument's output and on the pan law, and the
    // plug-in's input and output level scalings (a factor beyond +24 dB only clips the output,
    // one beyond the float range silences it). The output and pan-law factors are the product's
    // own tuning, but a damaged description's 1e30 would play every note at +600 dBFS (and a
    // negative one turn the output over): +24 dB is more than any product tunes by.
    {"pluginDescription", "instrumentOutputGain", kGainFactor},
    {"pluginDescription", "inputLevelScaling", kGainFactor},
    {"pluginDescription", "outputLevelScaling", kGainFactor},
    {"pluginDescription", "panCenterGainCompensation", kGainFactor},
    {"pluginDescription", "linearPanCenterGainCompensation", kGainFactor},
    // The Gain module.
    {"@Gain", "minGain", kGainDb},
    {"@Gain", "maxGain", kGainDb},
    {"@Gain", "centerGain", kGainDb},
    // The sine shaper's compensation gain and the decimator's largest hold factor.
    {"@SineShaper", "dynamicGainCompensationDB", kGainDb},
    {"@Decimator", "maxDownsamplingAmount", kHoldFactor},
    // Compressors (the compressor and the sidechain compressor share their settings).
    {"", "gainScale", kLevelDb},
    {"", "minRange", kLevelDb},
    {"", "maxRange", kLevelDb},
    {"", "minThreshold", kLevelDb},
    {"", "minMakeupGain", kFactor},
    {"", "maxMakeupGain", kFactor},
    // Every oscillator: pitch and transpose ranges.
    {"", "pitchMin", kSemitones},
    {"", "pitchMax", kSemitones},
    {"", "transposeMin", kSemitones},
    {"", "transposeMax", kSemitones},
    {"", "pitchRange", kSemitones},
    {"", "transposeRange", kSemitones},
    {"", "maxPortaTime", kTimeMs},
    // The layer: voice fades and the meter's dB range.
    {"@DvkLayer", "levelDezipperTimeMs", kTimeMs},
    {"@DvkLayer", "noEnvFadeoutTimeMs", kTimeMs},
    {"@DvkLayer", "restoredVoiceFadeinTimeMs", kTimeMs},
    {"@DvkLayer", "stealVoiceFadeOutTimeMs", kTimeMs},
    {"@DvkLayer", "dbMin", kLevelDb},
    {"@DvkLayer", "dbMax", kLevelDb},
    // Filters: the cutoff offset and its smoothing.
    {"", "cutoffOffset", kFrequencyHz},
    {"", "cutoffSmoothingTimeMs", kTimeMs},
};

bool sameText(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && a == b;
}

std::string valueText(const picojson::value& value) {
    double number = 0.0;
    if (Halvern::jsonReadDouble(value, number))
        return fmt::format("{}", number);
    if (value.is<std::string>())
        return "\"" + Halvern::cutForDisplay(value.get<std::string>(), 40) + "\"";
    if (value.is<picojson::null>())
        return "null";
    return value.is<picojson::array>() ? "an array" : value.is<picojson::object>() ? "an object" : "a boolean";
}

void report(const std::string& subject, std::string_view path, const std::string& value,
            const SettingWindow& window) {
    Halvern::logProblem(subject, fmt::format("setting \"{}\" = {} is not a number in {} .. {}; the default is used",
                                             path, value, window.low, window.high));
}

// A number as a double, answering false for anything else.
bool numberOf(const picojson::value& value, double& out) {
    return Halvern::jsonIsNumber(value) && Halvern::jsonReadDouble(value, out);
}

bool outsideFloat(const picojson::value& value) {
    double number = 0.0;
    return numberOf(value, number) && !kFloatSettingWindow.contains(number);
}

// Nested values: numbers beyond the float range out of objects, to 0 in arrays.
size_t checkNested(picojson::value& value, const std::string& path, const std::string& subject) {
    size_t taken = 0;
    if (value.is<picojson::object>()) {
        picojson::object& members = value.get<picojson::object>();
        for (auto it = members.begin(); it != members.end();) {
            const std::string inner = path + "." + it->first;
            if (outsideFloat(it->second)) {
                report(subject, inner, valueText(it->second), kFloatSettingWindow);
                it = members.erase(it);
                ++taken;
                continue;
            }
            taken += checkNested(it->second, inner, subject);
            ++it;
        }
    } else if (value.is<picojson::array>()) {
        picojson::array& elements = value.get<picojson::array>();
        for (size_t i = 0; i < elements.size(); ++i) {
            const std::string inner = fmt::format("{}[{}]", path, i);
            if (outsideFloat(elements[i])) {
                report(subject, inner, valueText(elements[i]), kFloatSettingWindow);
                elements[i] = picojson::value(static_cast<int64_t>(0));
                ++taken;
                continue;
            }
            taken += checkNested(elements[i], inner, subject);
        }
    }
    return taken;
}

const SettingWindow* ownWindow(std::string_view typeId, std::string_view key) noexcept {
    const SettingWindow* general = nullptr;
    for (const WindowEntry& entry : kWindows) {
        if (!sameText(entry.key, key))
            continue;
        if (sameText(entry.typeId, typeId))
            return &entry.window;
        if (entry.typeId.empty())
            general = &entry.window;
    }
    return general;
}

} // namespace

SettingWindow limitFor(std::string_view typeId, std::string_view key) noexcept {
    const SettingWindow* own = ownWindow(typeId, key);
    return own != nullptr ? *own : kFloatSettingWindow;
}

size_t checkSettings(picojson::value& settings, std::string_view typeId, const std::string& subject,
                     const picojson::value* written) {
    if (!settings.is<picojson::object>())
        return 0;
    size_t taken = 0;
    picojson::object& members = settings.get<picojson::object>();
    for (auto it = members.begin(); it != members.end();) {
        const SettingWindow* own = ownWindow(typeId, it->first);
        const SettingWindow window = own != nullptr ? *own : kFloatSettingWindow;
        double number = 0.0;
        const bool isNumber = numberOf(it->second, number);
        const picojson::value* current = written != nullptr ? Halvern::jsonMember(*written, it->first) : nullptr;
        const bool numericKey = own != nullptr || (current != nullptr && Halvern::jsonIsNumber(*current));
        if ((isNumber && !window.contains(number)) || (!isNumber && numericKey)) {
            report(subject, it->first, valueText(it->second), window);
            it = members.erase(it);
            ++taken;
            continue;
        }
        if (!isNumber)
            taken += checkNested(it->second, it->first, subject);
        ++it;
    }
    return taken;
}

double checkedSetting(double value, double fallback, std::string_view typeId, std::string_view key,
                      const std::string& subject) {
    const SettingWindow window = limitFor(typeId, key);
    if (window.contains(value))  // false for NaN
        return value;
    report(subject, key, fmt::format("{}", value), window);
    return fallback;
}

} // namespace Dvk
