#pragma once
// Dvk::Osc::WavetableOscSettings (the wavetable oscillator's `MemorySamplePlayerSettings`): the
// options the wavetable oscillator adds to the oscillator settings, saved beside them in the
// module's "pluginSettings" object.
//
// Keys, in the order they are written: "oversampleAmount", "tablesPerOctave",
// "numWavetablesIdx", "wavetableLengthIdx", "interpolation" (integers), "removeRipples",
// "fixedTableSize" (booleans), "levelsDezipTimeMillis", "phaseDezipTimeMillis" (reals, ms).
// numWavetables (16 x 2^numWavetablesIdx) and wavetableLength (512 x 2^wavetableLengthIdx)
// follow from the indices and are not saved.
//
// Reading a preset: every value is taken into its valid range, so that whatever a preset holds
// no voice is left without a render kernel and no set is built with rows its analysis cannot
// read: oversampleAmount and interpolation into 0 .. 2, tablesPerOctave into 0 .. 5,
// numWavetablesIdx and wavetableLengthIdx into the bounds of WavetableSetOptions (16 .. 256
// rows of 512 .. 8192 samples; rows of 512 samples are analysed with as many bins as they hold,
// see WavetableSet), and a negative smoothing time reads as 0 (it would make the smoothers
// diverge; a value that is not a finite number keeps the default).
//
// What takes effect when: the set options (rows, length, tables per octave, ripples, fixed
// size) shape the next set that is built; the voice options (oversampling, interpolation, the
// two smoothing times) apply when a voice starts or re-applies its parameters.
//
// Threading: written on the main thread (state, scripts); voices read the voice options on the
// audio thread when a note starts, as they read the other oscillator settings.

#include <picojson.h>

#include <cstdint>

#include "engine/model/DvkPlugin.h"
#include "engine/modules/oscillators/WavetableSet.h"

namespace Dvk::Osc {

class WavetableOscSettings : public DvkPlugin::Settings {
public:
    static constexpr int64_t kMaxOversampleAmount = 2;
    static constexpr int64_t kMaxInterpolation = 2;
    static constexpr int64_t kMaxTablesPerOctave = 5;

    int64_t oversampleAmount = 0;
    int64_t tablesPerOctave = 5;
    int64_t interpolation = 0;
    bool removeRipples = true;
    bool fixedTableSize = true;
    float levelsDezipTimeMillis = 20.0f;
    float phaseDezipTimeMillis = 20.0f;
    int64_t numWavetables = 128;
    int64_t wavetableLength = 2048;
    int64_t numWavetablesIdx = 3;
    int64_t wavetableLengthIdx = 2;

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;

    // The set options of these settings.
    WavetableSetOptions getSetOptions() const noexcept;
};

} // namespace Dvk::Osc
