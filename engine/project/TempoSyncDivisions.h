#pragma once
// Tempo-sync divisions: ordered lists of beat multipliers with labels ("1/4", "3 1/2", "OFF")
// from which a tempo-synced parameter's normalised value picks one, and the conversions from
// that value to a rate (cycles per second), a time (seconds) and a label.
//
// The project holds the product-wide lists (`ProjectTempoSyncDivisionsManagers`), read from
// "tempoDivisions.json" of the main data pack or, when that is missing or empty, from the
// built-in table of 96 divisions (`builtInTempoDivisionsTable`). A module may carry its own
// list (`TempoSyncDivisionsManager`, saved as an array of multipliers).
//
// Selection: t = x when the project flips tempo-sync times, else 1 - x; the index is the
// integer nearest to (n - 1) * t, ties to even. x outside 0..1 (or NaN) is held to the ends of
// the list; an empty list gives 0 for rates and times and an empty label.
//
// Threading: lists are written on the main thread (project build, module state restore) and
// afterwards only read; `getValue` and `valueToTime` neither allocate nor lock and may run on
// the audio thread; `getLabel` allocates (displays, main thread).

#include <picojson.h>

#include <map>
#include <string>
#include <vector>

#include "framework/core/JsonSerializable.h"

namespace Dvk {

struct TempoSyncDivision {
    float multiplier = 1.0f; // cycles per beat
    float length = 1.0f;     // 1 / multiplier; 0 for "OFF"

    static constexpr float kOffMultiplier = 1e14f;
    static TempoSyncDivision fromMultiplier(float multiplier);
};

class ProjectTempoSyncDivisionsManagers;

// What the division look-ups need of the project: its two flip switches and its label map.
// The project implements it.
class TempoSyncProjectView {
public:
    virtual ~TempoSyncProjectView() = default;
    virtual bool flipTempoSyncTimes() const = 0;
    virtual bool flipTempoSyncDelays() const = 0;
    virtual const ProjectTempoSyncDivisionsManagers& tempoSyncDivisions() const = 0;
};

class TempoSyncDivisionsManager {
public:
    TempoSyncDivisionsManager() = default;
    TempoSyncDivisionsManager(const TempoSyncDivisionsManager&) = default;
    TempoSyncDivisionsManager& operator=(const TempoSyncDivisionsManager&) = default;
    virtual ~TempoSyncDivisionsManager() = default;

    // Appends the division and keeps the list sorted by ascending multiplier.
    void addDivision(float multiplier);
    // One JSON number per division (its multiplier), in list order.
    void writeState(picojson::array& out) const;
    // Replaces the list from an array in its order (no sorting); an element that is not a
    // floating JSON number (an integer literal included) gives the "OFF" division. Always true.
    bool setState(const picojson::array& in);

    // Cycles per second of the selected division at `tempo` beats per minute.
    float getValue(float tempo, const TempoSyncProjectView& project, float x) const noexcept;
    // Seconds of one cycle of the selected division; `inverseTempo` is minutes per beat.
    float valueToTime(float inverseTempo, const TempoSyncProjectView& project, float x) const noexcept;
    // The project's label for the selected division's multiplier; empty when it has none.
    std::string getLabel(const TempoSyncProjectView& project, float x) const;

    // The index that x selects, or -1 for an empty list.
    int selectIndex(bool flipTimes, float x) const noexcept;

    std::vector<TempoSyncDivision> divisions;
};

class ProjectTempoSyncDivisionsManagers : public Halvern::Serializable {
public:
    // Reads a table: an array of [multiplier, shown in short list, label] rows. Not an array:
    // false and nothing changes. Rows that are not of that form are skipped; an integer
    // multiplier is taken at its value. Both lists end sorted by multiplier; the label map is
    // added to, not emptied.
    using Halvern::Serializable::setState;
    bool setState(const picojson::value& value) override;
    // Writes the table form back: one row per division of the full list.
    void getState(picojson::value& value) override;

    // `tempoDivisions.json` text, or the built-in table when it is empty.
    bool setStateOrBuiltIn(const std::string& text);

    // Empty string when the multiplier has no label.
    const std::string& labelFor(float multiplier) const;

    TempoSyncDivisionsManager allDivisions;
    TempoSyncDivisionsManager shortList;
    std::map<float, std::string> labels;
};

// The built-in table text (96 rows, 26 in the short list), in the file format.
const std::string& builtInTempoDivisionsTable();

} // namespace Dvk
