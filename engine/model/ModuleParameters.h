#pragma once
// Dvk::ParameterSpec and Dvk::ParameterTable: the one description of a module kind's parameters.
//
// A kind lists its parameters once, as a constant table (name, short name, default, value
// kind and steps, bipolarity, and how the value shows and reads: a shared control type or
// the kind's own display, range and parse functions). Tables chain: a kind's table covers the
// indices it adds (or redefines) and points at the table of the kind it extends, so an
// oscillator's table starts at index 11 and falls back to the oscillator base's (2 .. 10),
// which falls back to the module base's (0 .. 2). Dvk::DvkPlugin answers every parameter query
// (count, name, default, type, steps, bipolarity, display, range, parse) from the chain of
// `getParameterTable()`; a kind overrides a query only for what no table can hold (a
// bipolarity that follows a setting, a value snap).
//
// Example (a filter's own parameters after the effect base's 0 .. 4):
//
//   constexpr std::string_view kModes[] = {"LP", "BP", "HP"};
//   constexpr ParameterSpec kSpecs[] = {
//       ParameterSpec::frequency("Cutoff", 1.0f, &cutoffHz),      // "1.00 kHz", "440 Hz"
//       ParameterSpec::percent("Resonance", 0.0f),                // "25 %"
//       ParameterSpec::choice("Mode", 0.0f, kModes),              // "LP", "BP", "HP"
//       ParameterSpec::balance("Pan", 0.5f),                      // "L", "C", "30:70", "R"
//   };
//   const ParameterTable Filter::kParameterTable =
//       ParameterTable::of(DvkEffect::kNumEffectParameters, kSpecs, &DvkEffect::kParameterTable);
//
// Everything here is constant data (constant initialisation; the tables are readable from any
// static initialiser). Looking up a spec walks at most a few tables without allocating, so
// the numeric queries (bipolarity, default, steps) may run on the audio thread; the text
// queries allocate their answer (main thread, displays).
//
// Threading: any thread for the lookups; see ParameterTexts for the texts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace Halvern {
class InternalPlugin;
}

namespace Dvk {

// The shared ways a value shows as text (and reads back from one).
enum class ControlType : uint8_t {
    percent,    // the framework's generic percentage text ("25 %", bipolar "-50 %")
    onOff,      // "OFF" up to 0.5, "ON" above
    bypassed,   // parameter 0 of a module: "ON" (bypassed) below 0.5, "OFF" from 0.5 on
    balance,    // "L", "C", "R", "LL:RR" (pan and balance)
    time,       // map(value) seconds: "12.5 ms", "500 ms", "1.50 s"
    frequency,  // map(value) hertz: "440 Hz", "1.00 kHz"
    decibels,   // map(value) dB: "-6.0 dB"
    choice,     // one of `choices`, at the index map(value) gives (or rounded over the list)
    custom,     // the description's own display function
};

// How the host and scripts step the value: continuous (0 steps), a switch (type 1, 2 steps) or
// a fixed number of steps.
enum class ValueKind : uint8_t { continuous, toggle, stepped };

struct ParameterSpec {
    // value (0 .. 1) -> the unit the text shows (seconds, hertz, dB, a choice index).
    using ValueMap = float (*)(float value) noexcept;
    // The text of `value` for the module `owner` (custom controls).
    using DisplayFunction = std::string (*)(const Halvern::InternalPlugin& owner, float value);
    // The range of the shown unit, for reading a typed number back (default 0 .. 100).
    using RangeFunction = std::pair<float, float> (*)(const Halvern::InternalPlugin& owner);
    // A shown number -> value (default: linear over the range).
    using ParseFunction = float (*)(const Halvern::InternalPlugin& owner, float shown);

    std::string_view name;
    std::string_view shortName;  // empty: the name
    float defaultValue = 0.0f;
    ControlType control = ControlType::percent;
    ValueKind kind = ValueKind::continuous;
    int32_t steps = 0;  // ValueKind::stepped only
    bool bipolar = false;
    ValueMap map = nullptr;
    const std::string_view* choices = nullptr;
    int32_t numChoices = 0;
    DisplayFunction display = nullptr;
    float rangeLow = 0.0f;
    float rangeHigh = 100.0f;
    RangeFunction range = nullptr;
    ParseFunction parse = nullptr;
    // A custom text shown as its function wrote it, the minus of a value that rounds to zero
    // included ("-0.0 dB" for a level just below 0 dB); other custom texts lose that sign.
    bool keepsZeroSign = false;

    // ---- the shared control types -------------------------------------------------------
    static constexpr ParameterSpec percent(std::string_view name, float defaultValue) {
        ParameterSpec spec;
        spec.name = name;
        spec.defaultValue = defaultValue;
        return spec;
    }
    static constexpr ParameterSpec onOff(std::string_view name, float defaultValue = 0.0f) {
        return percent(name, defaultValue).as(ControlType::onOff);
    }
    static constexpr ParameterSpec balance(std::string_view name, float defaultValue = 0.5f) {
        return percent(name, defaultValue).as(ControlType::balance).bipolarValue();
    }
    static constexpr ParameterSpec time(std::string_view name, float defaultValue, ValueMap seconds) {
        return percent(name, defaultValue).as(ControlType::time).mapped(seconds);
    }
    static constexpr ParameterSpec frequency(std::string_view name, float defaultValue, ValueMap hertz) {
        return percent(name, defaultValue).as(ControlType::frequency).mapped(hertz);
    }
    static constexpr ParameterSpec decibels(std::string_view name, float defaultValue, ValueMap db) {
        return percent(name, defaultValue).as(ControlType::decibels).mapped(db);
    }
    // The text at index map(value) (clamped to the list; NaN is the first); without a map the
    // index is the value rounded over the list.
    template <size_t N>
    static constexpr ParameterSpec choice(std::string_view name, float defaultValue,
                                          const std::string_view (&texts)[N], ValueMap index = nullptr) {
        ParameterSpec spec = percent(name, defaultValue).as(ControlType::choice).mapped(index);
        spec.choices = texts;
        spec.numChoices = static_cast<int32_t>(N);
        return spec;
    }
    static constexpr ParameterSpec custom(std::string_view name, float defaultValue, DisplayFunction text) {
        ParameterSpec spec = percent(name, defaultValue).as(ControlType::custom);
        spec.display = text;
        return spec;
    }

    // ---- refinements --------------------------------------------------------------------
    constexpr ParameterSpec as(ControlType type) const {
        ParameterSpec spec = *this;
        spec.control = type;
        return spec;
    }
    constexpr ParameterSpec mapped(ValueMap function) const {
        ParameterSpec spec = *this;
        spec.map = function;
        return spec;
    }
    constexpr ParameterSpec bipolarValue(bool on = true) const {
        ParameterSpec spec = *this;
        spec.bipolar = on;
        return spec;
    }
    constexpr ParameterSpec toggle() const {
        ParameterSpec spec = *this;
        spec.kind = ValueKind::toggle;
        return spec;
    }
    constexpr ParameterSpec stepped(int32_t count) const {
        ParameterSpec spec = *this;
        spec.kind = ValueKind::stepped;
        spec.steps = count;
        return spec;
    }
    constexpr ParameterSpec shortened(std::string_view text) const {
        ParameterSpec spec = *this;
        spec.shortName = text;
        return spec;
    }
    constexpr ParameterSpec shownRange(float low, float high) const {
        ParameterSpec spec = *this;
        spec.rangeLow = low;
        spec.rangeHigh = high;
        return spec;
    }
    constexpr ParameterSpec shownRange(RangeFunction function) const {
        ParameterSpec spec = *this;
        spec.range = function;
        return spec;
    }
    constexpr ParameterSpec parsedBy(ParseFunction function) const {
        ParameterSpec spec = *this;
        spec.parse = function;
        return spec;
    }
    constexpr ParameterSpec shownBy(DisplayFunction function) const {
        ParameterSpec spec = *this;
        spec.display = function;
        return spec;
    }
    constexpr ParameterSpec signedZero() const {
        ParameterSpec spec = *this;
        spec.keepsZeroSign = true;
        return spec;
    }
};

// A kind's specs for the indices first .. first + count - 1, over the table of the kind it
// extends (none for the module base).
struct ParameterTable {
    int32_t first = 0;
    const ParameterSpec* specs = nullptr;
    int32_t count = 0;
    const ParameterTable* base = nullptr;

    template <size_t N>
    static constexpr ParameterTable of(int32_t first, const ParameterSpec (&specs)[N],
                                       const ParameterTable* base = nullptr) {
        return ParameterTable{first, specs, static_cast<int32_t>(N), base};
    }

    // One past the last index of this table.
    constexpr int32_t end() const noexcept { return first + count; }

    // The kind's parameter count: one past the last index of the whole chain (a table may
    // redefine a few indices of its base, as the layer's oscillator parameters do for "Tune").
    int32_t size() const noexcept {
        int32_t last = 0;
        for (const ParameterTable* table = this; table != nullptr; table = table->base)
            last = table->end() > last ? table->end() : last;
        return last;
    }

    // The parameter description of an index: this table's, else the base chain's; none outside every table.
    const ParameterSpec* find(int32_t index) const noexcept {
        for (const ParameterTable* table = this; table != nullptr; table = table->base) {
            if (index >= table->first && index < table->end())
                return &table->specs[index - table->first];
        }
        return nullptr;
    }
};

// The answers of a spec, for modules (DvkPlugin) and for the instrument, which is no module.
namespace ParameterTexts {

// The display text of `value` under its description (`index` is the parameter's, for the generic text).
std::string display(const ParameterSpec& spec, const Halvern::InternalPlugin& owner, int32_t index, float value);
// The shown unit's range (the description's range function, else its fixed range).
std::pair<float, float> range(const ParameterSpec& spec, const Halvern::InternalPlugin& owner);
// A shown number -> value: the description's parse function, else linear over the range (0 for an
// empty range).
float parse(const ParameterSpec& spec, const Halvern::InternalPlugin& owner, float shown);
// The framework's parameter type (0 continuous, 1 switch) and step count.
int32_t type(const ParameterSpec& spec) noexcept;
int32_t steps(const ParameterSpec& spec) noexcept;

// A typed or stored text -> value under its description. The shared control types read back
// what they show and the same quantity in any unit or spelling of their dimension: "on"/"off"
// in any case (onOff, bypassed), "L", "C", "R" and "70:30" (balance), a time in s or ms, a
// frequency in Hz or kHz, a level in dB or "-oo" (through the inverse of `map`), a choice's
// name in any case, and a bipolar percentage as shown ("-50 %"). Everything else, plain numbers
// included, is the framework's generic reading of `owner` (one number over the range,
// normalizeDisplayValue). Main thread (allocates for the display texts it compares).
float read(const ParameterSpec& spec, const Halvern::InternalPlugin& owner, int32_t index, const std::string& text);

// The value 0 .. 1 whose `map` comes nearest to `shown`, for a map that rises or falls along the
// value (an end when `shown` lies beyond it). Allocation-free; any thread.
float inverseMap(ParameterSpec::ValueMap map, float shown) noexcept;

// The value that shows `text` under `display`, for reading typed or stored texts back ("OFF",
// "1.6 ms", "75:25", "C#3", "1 kHz" for "1.00 kHz"): `guess` when its display stands for the
// text, else the middle of the run of values showing it (or the quantity nearest to a typed
// one), found along the display (Halvern::valueShowing, ShownValueSearch.h). A run touching
// 0 or 1 gives that end, so a switch reads as exactly off or on.
float valueShowing(const std::function<std::string(float)>& display, const std::string& text, float guess);

} // namespace ParameterTexts

} // namespace Dvk
