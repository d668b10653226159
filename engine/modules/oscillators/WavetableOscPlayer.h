#pragma once
// The render side of the wavetable oscillator's voices: four-lane values, the smoothers of the
// lanes' gains and phase offsets (WavetableDezipper), the half-band decimation stage
// (WavetableHalfBandStage) and the table player with its render kernels (WavetableTablePlayer).
//
// A voice plays one row of a wavetable set through four sub-oscillators ("lanes") that share the
// row and the note and differ in frequency ratio, phase offset and left and right gain. Every
// per-lane value is one 4-wide single-precision vector (Lane4), so one kernel step works on all
// four lanes at once; only the table reads are per lane.
//
// Kernels. A player renders through one of nine dispatchers (interpolation linear, cubic or
// four-point second order x oversampling factor 1, 2 or 4). At each call the dispatcher picks one
// of four specialisations from the dezippers' `settled` flags at that moment (levels settled or
// not x phase offsets settled or not): 36 kernels compiled separately, so the per-sample loop
// tests no option. All four specialisations of one dispatcher produce the same output; a settled
// dezipper's value is its target, so the settled ones only leave out work that cannot change
// anything.
//
// One output sample of one call, per lane (table T of the player's note, S samples, x its data):
//   smoothedIncrement = target + (smoothed - target) x smoothingCoefficient
//   w = smoothedIncrement x detune ratio
//   for each of the F sub-samples: offset = the phase dezipper's value (stepped first while not
//     settled); u = offset x S + phase; i = floor(u), t = u - i; sub = interpolation of x at
//     (i, t) with indices masked by S - 1; phase += w, less S once when it reaches S
//   y = the sub-sample (F = 1), one half-band step of the two (F = 2), or two half-band steps
//     of pairs followed by one step of the lower-rate stage (F = 4)
//   left += sum over lanes of (left dezipper value x y), the left dezipper stepped first while
//     not settled; then right likewise.
//
// Threading: audio thread only (a voice's players are used by that voice alone). No allocation,
// lock, virtual call or exception in a kernel.

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/WideFloatLanes.h"
#include "engine/modules/oscillators/WavetableDefinition.h"

namespace Dvk::Osc {

// Four lanes of float / int32 (GCC and Clang vector extensions: SSE registers on x86-64).
using Lane4 = Halvern::Dsp::FloatLanes;
typedef int32_t LaneInt4 __attribute__((vector_size(16)));

inline Lane4 lanes(float v) noexcept { return Lane4{v, v, v, v}; }
// ((l0 + l1) + l2) + l3: the order every kernel sums its lanes in.
inline float sumLanes(Lane4 v) noexcept { return ((v[0] + v[1]) + v[2]) + v[3]; }

// A one-pole smoother of four lanes that knows when it has arrived.
struct WavetableDezipper {
    Lane4 current{};                 // smoothed value
    float coefficient = 1.0f;        // current += (target - current) x coefficient
    Lane4 target{};                  // value to reach
    Lane4 threshold{};               // a lane has settled when |target - current| <= threshold
    Lane4 settledMask{1.0f, 1.0f, 1.0f, 1.0f}; // 1.0 for lanes that have settled
    bool settled = true;             // all four lanes have settled: the value is `target`

    // New targets: threshold = |v - current| x 0.001; lanes already at v count as settled.
    void retarget(Lane4 v) noexcept;
    // current = target, every lane settled.
    void jump() noexcept;
    // One smoothing step (only while not settled): tiny values are flushed to zero by the
    // +/- 1e-18 addition, then the lanes within their threshold count as settled.
    inline void step() noexcept {
        current += (target - current) * coefficient;
        current = (current + 1e-18f) - 1e-18f;
        Lane4 d = target - current;
        d = d < lanes(0.0f) ? -d : d;
        const LaneInt4 within = d <= threshold;
        settledMask = within ? lanes(1.0f) : lanes(0.0f);
        settled = within[0] != 0 && within[1] != 0 && within[2] != 0 && within[3] != 0;
    }
    // The value in use: the target in settled lanes, else the smoothed value.
    inline Lane4 value() const noexcept { return settledMask == lanes(1.0f) ? target : current; }
};

// One step of the 19-tap half-band filter that halves the rate of a lane signal: even input o,
// odd input q. Coefficients: centre 0.5, taps at distances 1, 3, 5, 7, 9 (zero at even
// distances; the taps sum to exactly 1). In terms of the inputs by step m:
//   out[m] = c9 (o[m] + o[m-9]) + c7 (o[m-1] + o[m-8]) + c5 (o[m-2] + o[m-7])
//          + c3 (o[m-3] + o[m-6]) + c1 (o[m-4] + o[m-5]) + 0.5 q[m-5]
struct WavetableHalfBandStage {
    static constexpr float kC0 = 0.5f;
    static constexpr float kC1 = 0.3077392578125f;
    static constexpr float kC3 = -0.07794189453125f;
    static constexpr float kC5 = 0.02618408203125f;
    static constexpr float kC7 = -0.007080078125f;
    static constexpr float kC9 = 0.0010986328125f;

    Lane4 c0 = lanes(kC0), c1 = lanes(kC1), c3 = lanes(kC3), c5 = lanes(kC5), c7 = lanes(kC7),
          c9 = lanes(kC9);
    Lane4 s1{}, s2{}, s3{}, s4{}, s5{}, s6{}, s7{}, s8{}, s9{};

    void clear() noexcept { s1 = s2 = s3 = s4 = s5 = s6 = s7 = s8 = s9 = Lane4{}; }
    inline Lane4 step(Lane4 o, Lane4 q) noexcept {
        const Lane4 out = s9 + c9 * o;
        s9 = s8 + c7 * o;
        s8 = s7 + c5 * o;
        s7 = s6 + c3 * o;
        s6 = s5 + c1 * o;
        s5 = s4 + c1 * o + c0 * q;
        s4 = s3 + c3 * o;
        s3 = s2 + c5 * o;
        s2 = s1 + c7 * o;
        s1 = c9 * o;
        return out;
    }
};

// The reader of one row (a wavetable definition) for a voice: lane phases, the frequency
// increment with its smoothing, the decimation stages and the chosen kernel.
struct alignas(32) WavetableTablePlayer {
    using Table = WavetableDefinition::Table;
    // The kernel call: adds `count` samples to `left` and `right`.
    using Kernel = void (*)(WavetableTablePlayer& player, float* left, float* right,
                            WavetableDezipper& leftLevel, WavetableDezipper& rightLevel,
                            WavetableDezipper& phase, const Lane4& detuneRatios, int32_t count);

    static constexpr int32_t kNumInterpolations = 3; // 0 linear, 1 cubic, 2 four-point 2nd order
    static constexpr int32_t kMaxOversamplingAmount = 2; // factors 1, 2, 4

    Lane4 lanePhases{};            // read position per lane in table samples, 0 <= phase < S
    float targetIncrement = 1.0f;  // table samples per sub-sample at detune 1
    WavetableHalfBandStage lowRateStage;  // factor 4: the second halving
    WavetableHalfBandStage highRateStage; // factors 2 and 4: fed by the sub-samples
    const WavetableDefinition* definition = nullptr; // the row played; null = silent
    uint8_t note = 0;              // the MIDI note whose table is read
    float smoothingCoefficient = 0.0f;
    float smoothedIncrement = 0.0f;
    Kernel kernel = nullptr;
    // The lane-0 kernel's reads go eight samples a step, and the dispatchers of factors 2 and 4
    // read each pair of sub-samples' four lanes in one eight-lane vector, where the processor has
    // AVX (Halvern::Dsp::wideLanesAvailable()); else four lanes a step. The same values either
    // way (tests set it to run both).
    bool wideReads = Halvern::Dsp::wideLanesAvailable();

    // exp(-2 pi / (0.020000001 x sampleRate)) in single precision (a 20 ms glide).
    static float incrementSmoothing(float sampleRate) noexcept;
    // The dispatcher of an interpolation (0..2) and oversampling amount (0..2: factor
    // 2^amount); null for other values.
    static Kernel dispatcher(int64_t interpolation, int64_t oversampleAmount) noexcept;
    // One specialisation, for tests and benchmarks: the dispatchers choose among these.
    static Kernel specialisation(int64_t interpolation, int64_t oversampleAmount, bool levelsSettled,
                                 bool phaseSettled) noexcept;

    // The table of `note` of the definition, or null (no definition, no table, no samples).
    const Table* table() const noexcept;
    // Size of that table; 0 without one.
    uint64_t tableSize() const noexcept;
    // targetIncrement = normalisedFrequency x table size, when there is a table. The frequency is
    // taken within 0 .. 0.5 cycles per sub-sample (NaN as 0): above that a lane's phase could
    // move a whole table per sub-sample and its one wrap per step would no longer keep it in
    // the table (nothing audible is lost: such a note is above the band limit).
    void updateIncrement(float normalisedFrequency) noexcept;
    // Plays `row` (may be null) from phase 0 for `note`: glides from the previous target, clears
    // the decimators and sets the new target increment.
    void bind(const WavetableDefinition* row, uint8_t playedNote, float normalisedFrequency) noexcept;
};

} // namespace Dvk::Osc
