#pragma once
// Dvk::Mod::DvkLfoSettingsX: the options of the extended LFO ("pluginSettings"): the free rate
// range, a start phase per shape, the list of shapes "Shape" selects from, the cycles of the
// random shapes' curve display, the fade-in range and the retrigger options.
//
// The shape list is kept as a fixed array (at most kMaxShapes entries) with an atomic count,
// so the audio thread can select from it while a state is read on the main thread without
// ever seeing freed memory. A "shapes" text that yields no usable entry keeps the default list
// (0 .. 6); numbers outside 0 .. 6 are dropped; "startPhases" of more than seven numbers keeps
// the last seven (the array fills the slots from the end).
//
// Threading: read and written on the main thread (states); the voices read the numbers and
// the shape list on the audio thread (plain floats, a fixed array and an atomic count).

#include <picojson.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/model/DvkPlugin.h"

namespace Dvk::Mod {

class DvkLfoSettingsX : public DvkPlugin::Settings {
public:
    static constexpr int32_t kNumShapes = 7;
    static constexpr int32_t kMaxShapes = 64;
    static constexpr const char* kDefaultShapes = "[0, 1, 2, 3, 4, 5, 6]";

    DvkLfoSettingsX();

    void reset() override;
    using DvkPlugin::Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;

    // Parses a shape list text (see the header note) and rewrites `shapesText` from the list.
    void parseShapes(const std::string& text);

    int32_t getNumShapes() const noexcept { return numShapes.load(std::memory_order_acquire); }
    int32_t getShapeAt(int32_t position) const noexcept;
    // The shape a 0..1 "Shape" value selects: int((n - 1) x value + 0.5) over the list,
    // clamped to the list.
    int32_t selectShape(float value) const noexcept;
    const std::string& getShapesText() const noexcept { return shapesText; }

    float minFreq = 0.1f;
    float maxFreq = 20.0f;
    std::array<float, kNumShapes> startPhases{};
    int64_t randomCycles = 16;
    float maxFadeinTime = 10.0f;
    bool restartFadeinOnRetrigger = true;
    int64_t retriggerWhenDisablingOneShot = 0;

private:
    std::array<std::atomic<int8_t>, kMaxShapes> shapes{};
    std::atomic<int32_t> numShapes{0};
    std::string shapesText;
};

} // namespace Dvk::Mod
