#pragma once
// Vantor::Q6Z::DrumSynth::DrumSynthTable: the drum synthesizer's parameter table. 282 rows: the first 16
// (model, volume, velocity, glide, chromatic, the eight macro knobs) are published to hosts; the
// rest (instrument, the ten engine blocks) are set by index from model files, macros and state
// restore. Also the per-instrument model lists, the instrument names, the two ranges of the tonal
// engines' frequency rows, the glide time type and the row shown for a macro without targets,
// and every form of the rows whose description follows a setting (the model row per instrument,
// the frequency rows per range): the synth chooses one of them, none is ever rewritten.
//
// Threading: everything here is constant after static initialisation; any thread reads it.

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6Processor.h"

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z::DrumSynth::DrumSynthTable {

inline constexpr int kEntryCount = 16;
inline constexpr int kValueCount = 282;
inline constexpr int kInstrumentCount = 8;
inline constexpr int kMacroCount = 8;

enum Index : int {
    kModel = 0,
    kVolume = 1,
    kVelocity = 2,
    kVelocity2 = 3,
    kVelocity2Target = 4,
    kOneShot = 5,
    kGlideTime = 6,
    kChromatic = 7,
    kFirstMacro = 8,
    kInstrument = 16,
    kKickOn = 17,
    kKickFreq = 22,
    kTone1On = 45,
    kTone1Freq = 47,
    kNoise1On = 80,
    kNoise1GrainMode = 109,
    kTone2On = 110,
    kTone2Freq = 112,
    kNoise2On = 145,
    kNoise2GrainMode = 174,
    kSample1On = 175,
    kSample2On = 194,
    kSample3On = 213,
    kRingOn = 232,
    kRingFreq1 = 233,
    kNineOn = 254,
    kNineHold = 257,
    kNineFreq = 259,
    kLastValue = 281,
};

// The distance between the first and second tonal (and noise) blocks.
inline constexpr int kSecondBlockOffset = 65;
// The distance between consecutive sample blocks.
inline constexpr int kSampleBlockSize = 19;

// The "Glide Time" type: exponential 1–2000 ms shown as "Off" (no unit) below 0.001.
class GlideType : public xrParameterTypeExp {
public:
    GlideType() noexcept : xrParameterTypeExp("ms", "%.0f", 1.0f, 2000.0f) {}
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
};

const xrParameterEntry* rows() noexcept;
// The row reported for a macro knob whose model gives it no target: empty id and name.
const xrParameterEntry& hiddenMacroRow() noexcept;
// The model list of instrument 0..7 (null outside).
const xrParameterType* modelList(int instrument) noexcept;
// The model row as shown while instrument 0..7 is chosen (its model list); null outside.
const xrParameterEntry* modelRowForm(int instrument) noexcept;
// Tonal engine `tone`'s (0 or 1) frequency row in the range its ×10 switch chooses.
const xrParameterEntry& toneFrequencyRowForm(int tone, bool times10) noexcept;
// The instrument's name as its file folder ("Hi-Hat"); null outside 0..7.
const char* instrumentName(int instrument) noexcept;
const xrParameterType& instrumentType() noexcept;
// The tonal engines' frequency type: 30–1000 Hz, or 300–10000 Hz with the ×10 switch on.
const xrParameterType& toneFrequencyType(bool times10) noexcept;

} // namespace Vantor::Q6Z::DrumSynth::DrumSynthTable
