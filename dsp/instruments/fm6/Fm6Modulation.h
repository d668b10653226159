#pragma once
// Vantor::Q6Z::FM6 modulation: the buffer a matrix pass fills (an offset and a factor per target
// row 0..221, the 36 source values, the 32 modulated slot amounts), the pass itself with the
// slot shapers and the four combination types, and the modulators it reads: LFO, ramp and note
// counter. A target row's modulated value is value x factor + offset, clamped by its reader.
//
// Threading: buffers and modulator states belong to one voice (or to the synth's global pass)
// and are touched only by the rendering thread; the slot records are read as they stand.

#include <algorithm>

#include "dsp/instruments/fm6/Fm6ModulationRecords.h"

#include <cstdint>

namespace Vantor::Q6Z::FM6 {

struct Fm6ModBuffer {
    static constexpr int kTargets = 222;
    static constexpr int kSources = 36;
    static constexpr int kSlots = 32;
    float offsets[kTargets];
    float factors[kTargets];
    float sources[kSources];
    float amounts[kSlots];

    // `value` (the row's stored value) after this buffer's modulation, clamped to 0..1.
    float modulated(int row, float value) const noexcept {
        return std::clamp(value * factors[row] + offsets[row], 0.0f, 1.0f);
    }
};

// Sources: 0 none, 1..7 controllers, 8 channel and 9 key pressure, 10 pitch bend, 11..16
// envelopes, 17/18 ramps, 19..26 macros, 27/28 LFOs, 29 note, 30/31 velocities, 32/33 random
// values, 34/35 note counters.
namespace Fm6Sources {
inline constexpr int kEnv1 = 11;
inline constexpr int kRamp1 = 17;
inline constexpr int kMacro1 = 19;
inline constexpr int kLfo1 = 27;
inline constexpr int kNote = 29;
} // namespace Fm6Sources

// Slot shaper `shaper` (0..14) of x in 0..1.
float fm6Shape(int shaper, float x) noexcept;

// Resets the offsets and factors (all targets when `full`, else 0..207 and 217..218) and applies
// every enabled slot with a source whose target lies in that range; with `noteStartOnly` only
// sources known at note start (1..10, 29..35). `inputMeters` (32 floats, or null) get each applied
// slot's shaped source value.
void fm6MatrixPass(Fm6ModBuffer& buffer, const Fm6ModSlot* slots, bool full, bool noteStartOnly,
                   float* inputMeters) noexcept;

struct Fm6Lfo {
    int32_t waveform = 3;
    float step = 0.0f;
    float phase = 0.0f;
    float lastPhaseRow = 0.0f;
    float pendingJump = 0.0f;
    float random = 0.5f;
    float previousRandom = 0.5f;
    float level = 1.0f;
    int32_t delay = 0;
    float fade = 1.0f;
    float fadeTarget = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadePeriods = 0;
    float output = 0.5f;
};

// Settings refreshed every control period: waveform index (a change resets the random values),
// frequency in Hz, the phase row's value (its change becomes a jump, 2.0 one cycle), level.
void fm6LfoSettings(Fm6Lfo& lfo, int waveform, float hz, float phaseRow, float level, float sampleRate) noexcept;
// A global LFO at prepare: phase 0, no delay, the centre value for its first period.
void fm6LfoReset(Fm6Lfo& lfo) noexcept;
// A voice LFO at note start: phase 0, delay and fade-in in control periods.
void fm6LfoStart(Fm6Lfo& lfo, int32_t delayPeriods, int32_t fadePeriods) noexcept;
// One control period; answers the output 0..1.
float fm6LfoAdvance(Fm6Lfo& lfo) noexcept;

struct Fm6Ramp {
    float curve = 0.0f; // -1..1
    float level = 1.0f;
    float step = 0.0f;
    int32_t periods = 0;
};

// From 0 to 1 over `periods` control periods (0: at once).
void fm6RampStart(Fm6Ramp& ramp, int32_t periods) noexcept;
// One control period with curve row value `curveRow`; answers the shaped value.
float fm6RampAdvance(Fm6Ramp& ramp, float curveRow) noexcept;
// The two halves of a period: the curve from its row's value, the level's step (answers the value).
void fm6RampSetCurve(Fm6Ramp& ramp, float curveRow) noexcept;
float fm6RampStep(Fm6Ramp& ramp) noexcept;
float fm6RampValue(const Fm6Ramp& ramp) noexcept;

// The counter's value for a starting voice; then it advances by its mode. `random` is 0..1.
float fm6NoteCounterNext(Fm6NoteCounter& counter, float random) noexcept;

} // namespace Vantor::Q6Z::FM6
