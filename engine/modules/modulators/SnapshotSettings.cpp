/*
 * Stores a snapshot modulator's value grid, the size in use and per-input display options, and
 * converts them to and from a JSON object. Loading starts from reset, takes over whatever usable
 * members the object has, then parses each label text into its display list. Saving writes the
 * fields back under the same keys. Cell access goes through one index formula behind a range
 * check, so voices and state code agree on the layout.
 */
#include "engine/modules/modulators/SnapshotSettings.h"

#include <algorithm>
#include <cmath>

#include "framework/core/JsonHelpers.h"

namespace Dvk::Mod {

namespace {
std::string snapshotSettingsKey(const char* stem, int32_t k) { return stem + std::to_string(k + 1); }

// Callers check the ranges first, as nothing is checked here. Column 3, row 2, k 5 gives 256 + 24
// + 5 = 285, and the last cell (15, 3, 7) gives 511.
size_t cellIndex(int32_t column, int32_t row, int32_t k) noexcept {
    return static_cast<size_t>(128 * row + 8 * column + k);
}
} // namespace

void DvkSnapshotModulatorSettings::reset() {
    grid.fill(0.0f);
    gridWidth = 2;
    gridHeight = 2;
    ignoreXYAfterSettingsState = false;
    for (int32_t k = 0; k < kInputs; ++k) {
        d[static_cast<size_t>(k)].clear();
        dt[static_cast<size_t>(k)] = false;
        dtu[static_cast<size_t>(k)].clear();
        dtp[static_cast<size_t>(k)] = -1;
        // The text was just emptied, so this drops the labels parsed from the former text.
        rebuildDisplayValues(k);
    }
}

int32_t DvkSnapshotModulatorSettings::getGridWidth() const noexcept {
    // The field is public and 64 bits wide, so it is clamped before narrowing: 4294967299 gives
    // 16, where a plain cast would give 3.
    return static_cast<int32_t>(std::clamp<int64_t>(gridWidth, 1, kColumns));
}

int32_t DvkSnapshotModulatorSettings::getGridHeight() const noexcept {
    return static_cast<int32_t>(std::clamp<int64_t>(gridHeight, 1, kRows));
}

float DvkSnapshotModulatorSettings::getCell(int32_t column, int32_t row, int32_t k) const noexcept {
    // The limits are those of the whole grid, not of the size in use, so cells outside the current
    // width and height stay reachable.
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows || k < 0 || k >= kInputs)
        return 0.0f;
    return grid[cellIndex(column, row, k)];
}

void DvkSnapshotModulatorSettings::setCell(int32_t column, int32_t row, int32_t k, float value) noexcept {
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows || k < 0 || k >= kInputs)
        return;
    grid[cellIndex(column, row, k)] = value;
}

void DvkSnapshotModulatorSettings::rebuildDisplayValues(int32_t k) {
    std::vector<picojson::value>& list = displayLists[static_cast<size_t>(k)];
    list.clear();
    const std::string& text = d[static_cast<size_t>(k)];
    if (text.empty())
        return;
    picojson::value parsed;
    std::string error;
    // Text that does not parse, or parses to something other than an array, leaves the list empty.
    if (Halvern::parseJson(text, parsed, error) && parsed.is<picojson::array>())
        list = parsed.get<picojson::array>();
}

void DvkSnapshotModulatorSettings::getState(picojson::value& value) {
    // An existing object is kept and its other keys survive; a value of another type is replaced.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& o = value.get<picojson::object>();
    o["ignoreXYAfterSettingsState"] = picojson::value(ignoreXYAfterSettingsState);
    o["gridWidth"] = picojson::value(gridWidth);
    o["gridHeight"] = picojson::value(gridHeight);
    picojson::array cells;
    cells.reserve(grid.size());
    // All 512 cells are written, whatever the size in use, so values outside it survive a save and
    // load.
    for (float v : grid)
        cells.emplace_back(static_cast<double>(v));
    o["grid"] = picojson::value(std::move(cells));
    for (int32_t k = 0; k < kInputs; ++k) {
        const auto i = static_cast<size_t>(k);
        o[snapshotSettingsKey("d", k)] = picojson::value(d[i]);
        o[snapshotSettingsKey("dt", k)] = picojson::value(dt[i]);
        o[snapshotSettingsKey("dtu", k)] = picojson::value(dtu[i]);
        o[snapshotSettingsKey("dtp", k)] = picojson::value(dtp[i]);
    }
}

bool DvkSnapshotModulatorSettings::setState(const picojson::value& value) {
    // Resetting first means that a rejected value leaves the defaults, not the former state.
    reset();
    if (!value.is<picojson::object>())
        return false;
    int64_t integer = 0;
    if (const picojson::value* m = Halvern::jsonMember(value, "gridWidth"); m != nullptr && Halvern::jsonReadInt64(*m, integer))
        gridWidth = std::clamp<int64_t>(integer, 1, kColumns);
    if (const picojson::value* m = Halvern::jsonMember(value, "gridHeight"); m != nullptr && Halvern::jsonReadInt64(*m, integer))
        gridHeight = std::clamp<int64_t>(integer, 1, kRows);
    ignoreXYAfterSettingsState = true;
    Halvern::jsonGetBool(value, "ignoreXYAfterSettingsState", ignoreXYAfterSettingsState);
    if (const picojson::value* cells = Halvern::jsonMember(value, "grid"); cells != nullptr && cells->is<picojson::array>()) {
        const picojson::array& a = cells->get<picojson::array>();
        for (size_t i = 0; i < a.size() && i < grid.size(); ++i) {
            double v = 0.0;
            // Finiteness is tested after narrowing, because a finite double such as 1e39 becomes
            // infinite as a float.
            if (Halvern::jsonReadDouble(a[i], v) && std::isfinite(static_cast<float>(v)))
                grid[i] = static_cast<float>(v);
        }
    }
    for (int32_t k = 0; k < kInputs; ++k) {
        const auto i = static_cast<size_t>(k);
        Halvern::jsonGetString(value, snapshotSettingsKey("d", k), d[i]);
        Halvern::jsonGetBool(value, snapshotSettingsKey("dt", k), dt[i]);
        Halvern::jsonGetString(value, snapshotSettingsKey("dtu", k), dtu[i]);
        if (const picojson::value* m = Halvern::jsonMember(value, snapshotSettingsKey("dtp", k));
            m != nullptr && Halvern::jsonReadInt64(*m, integer))
            dtp[i] = integer;
        // Has to follow the read of d[i], which it parses.
        rebuildDisplayValues(k);
    }
    return true;
}

} // namespace Dvk::Mod
