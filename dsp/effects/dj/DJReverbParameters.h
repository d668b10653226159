#pragma once
// Vantor::Q6Z DJ reverb parameter rows: the seven rows of the DJ reverb ("Mode", "On", "Depth",
// "Param1", "Param2", "LPHP", "Fader"), the option lists its two mode-dependent rows read with
// their values, and for "Param1" and "Param2" one constant row per mode (the lists that mode
// shows). An instance answers its parameter info from the rows of its own mode; nothing writes a
// row once built.
//
// Threading: the rows are built on first use (a thread-safe static) and read-only afterwards.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z::DJReverbParameters {

enum Parameter { kMode, kOn, kDepth, kParam1, kParam2, kLowHigh, kFader, kNumParameters };
enum Mode { kClassic1, kClassic2, kChopped, kPumping, kLfo, kReverse, kDucking, kDrop, kRise, kTrDrop, kModeCount };

// The lists that "Param1" and "Param2" are read through, whatever the mode shows.
enum List {
    kModes,
    kHp,
    kChop,
    kTime,
    kReverseRate,
    kDecay,
    kPump10,
    kLfoList,
    kPumpRate,
    kPumpOn,
    kOffset,
    kDelay,
    kListCount
};

// The seven rows with the types of "Classic 1".
const xrParameterEntry* table();
// Row `index` as mode `mode` shows it (a mode outside 0..9 shows as "Classic 1"); null for an
// index outside 0..6.
const xrParameterEntry* row(int64_t index, int mode);
// The option index of the normalised value `x` in `list`.
int option(List list, float x) noexcept;
// The LFO filter's frequency scale (300..20000, exponential).
const xrParameterTypeExp& lfoFrequencyType() noexcept;

// The values behind the options.
inline constexpr std::array<float, 9> kHpFactors{0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.0f};
inline constexpr std::array<float, 9> kChopBeats{0.0f,     1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4,
                                                 1.0f / 3, 1.0f / 2,  3.0f / 4,  1.0f};
inline constexpr std::array<float, 8> kDropBeats{0.12f, 0.2f, 0.3f, 0.7f, 1.0f, 2.0f, 4.0f, 8.0f};
inline constexpr std::array<float, 7> kSegmentBeats{0.25f, 1.0f / 3, 0.5f, 0.75f, 1.0f, 2.0f, 4.0f};
inline constexpr std::array<float, 8> kPumpBeats{0.125f, 0.25f, 1.0f / 3, 0.5f, 0.75f, 1.0f, 2.0f, 4.0f};
inline constexpr std::array<float, 11> kOffsets{-0.5f,   -1.0f / 3, -0.25f, -0.125f,  -0.0625f, 0.0f,
                                                0.0625f, 0.125f,    0.25f,  1.0f / 3, 0.5f};

// The entry `i` of `values`, `i` clamped to it.
template <size_t N>
constexpr float at(const std::array<float, N>& values, int i) noexcept {
    return values[i < 0 ? 0 : (i >= static_cast<int>(N) ? N - 1 : static_cast<size_t>(i))];
}

} // namespace Vantor::Q6Z::DJReverbParameters
