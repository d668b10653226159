#pragma once
// Dvk::Mod::DvkSnapshotModulatorSettings: the snapshot modulator's grid of stored values
// (16 columns x 4 rows x 8 values, element 128 r + 8 c + k of "grid"), the part of it in use
// ("gridWidth" 1 .. 16, "gridHeight" 1 .. 4: other values are taken as the nearest of them),
// "ignoreXYAfterSettingsState" (true when a stored object lacks the key), and per input k
// (keys ending in k + 1): "d" a JSON array of display labels, "dt" show the link target's
// text, "dtu"/"dtp" show another module's parameter text.
//
// A "grid" array shorter than 512 numbers fills what it holds; the rest, and elements that are
// not numbers, keep 0.
//
// Threading: states on the main thread. The voices read and write the grid and read the sizes
// on the audio thread (storing a snapshot, morphing) without a lock; the grid is a fixed array
// that is never reallocated. The display strings and lists are main-thread only.

#include <picojson.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/DvkPlugin.h"

namespace Dvk::Mod {

class DvkSnapshotModulatorSettings : public DvkPlugin::Settings {
public:
    static constexpr int32_t kColumns = 16;
    static constexpr int32_t kRows = 4;
    static constexpr int32_t kInputs = 8;
    static constexpr int32_t kGridSize = kColumns * kRows * kInputs;

    DvkSnapshotModulatorSettings() { reset(); }

    void reset() override;
    using DvkPlugin::Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    // Parses input k's labels from its d key.
    void rebuildDisplayValues(int32_t k);

    // The sizes in use, within the grid.
    int32_t getGridWidth() const noexcept;
    int32_t getGridHeight() const noexcept;
    float getCell(int32_t column, int32_t row, int32_t k) const noexcept;
    void setCell(int32_t column, int32_t row, int32_t k, float value) noexcept;
    bool ignoresXYAfterState() const noexcept { return ignoreXYAfterSettingsState; }

    int64_t gridWidth = 2;
    int64_t gridHeight = 2;
    bool ignoreXYAfterSettingsState = false;
    std::array<std::string, kInputs> d;
    std::array<std::vector<picojson::value>, kInputs> displayLists;
    std::array<bool, kInputs> dt{};
    std::array<std::string, kInputs> dtu;
    std::array<int64_t, kInputs> dtp{};

private:
    std::array<float, kGridSize> grid{};
};

} // namespace Dvk::Mod
