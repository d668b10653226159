#pragma once
// The SH101's 452 parameter rows (Sh101Rows), its per-instance table (Sh101ParameterTable: the
// fixed rows, 128 generated note, gate and step rows, the lo-fi rows and eleven reserved rows)
// and the file-static curves and lookup tables the synthesizer and its voice read.
//
// Threading: the file-static types and tables are built at load time and immutable after (the
// pitch-modulation table is filled once, thread-safely, on first use); a table belongs to one
// synthesizer and only its row 7 type pointer changes, on the audio thread.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/common/ParameterNameStore.h"

#include <array>

namespace Vantor::Q6Z::SH101 {

namespace Sh101Rows {
enum : int {
    kOutputVolume,
    kGlobalTranspose,
    kModWheelLfoAmount,
    kPortamentoMode,
    kPortamentoTime,
    kLfoShape,
    kLfoSync,
    kLfoSpeed,
    kLfoPitchModulationAmount,
    kVcoRange,
    kPulseWidth,
    kPulseWidthModulationSource,
    kOscSaw,
    kOscPulse,
    kSubType,
    kSubLevel,
    kNoiseLevel,
    kVcfCutoff,
    kVcfReso,
    kVcfEnvAmount,
    kVcfModAmount,
    kVcfKeyboardAmount,
    kVcaMode,
    kVcaEnvTrig,
    kEnvAttack,
    kEnvDecay,
    kEnvSustain,
    kEnvRelease,
    kReserved1,
    kReserved2,
    kReserved3,
    kArpeggiatorUp,
    kArpeggiatorDown,
    kArpeggiatorUpDown,
    kArpeggiatorGate,
    kArpeggiatorHold,
    kArpeggiatorOctaves,
    kStepSequencerRecord,
    kStepSequencerPlayback,
    kStepSequencerClear,
    kStepSequencerTimeShiftLeft,
    kStepSequencerTimeShiftRight,
    kStepSequencerCurrentStep,
    kStepSequencerNumPlaybackSteps,
    kStepSequencerTie,
    kStepSequencerLegato,
    kStepSequencerRest,
    kStepSequencerTranspose,
    kStepSequencerClockSource,
    kStepSequencerStepSpeed,
    kStepSequencerSwing,
    kStepNote1 = 51,
    kStepGate1 = 179,
    kStepEnable1 = 307,
    kStepSequencerLocked = 435,
    kFrontPanelColor,
    kLofiOnOff,
    kDecimatorAmount,
    kBitCrushAmount,
    kLofiDryWet,
    kReservedFirst = 441,
    kCount = 452
};
constexpr int kSteps = 128;
constexpr int kTieNote = 128;
constexpr int kRestNote = 129;
constexpr float kNonLegatoGate = 0.99999f;
} // namespace Sh101Rows

class Sh101ParameterTable {
public:
    Sh101ParameterTable();
    const xrParameterEntry* rows() const noexcept { return entries.data(); }
    xrParameterEntry* rows() noexcept { return entries.data(); }
    const xrParameterEntry& row(int i) const noexcept { return entries[static_cast<std::size_t>(i)]; }
    // Row 7 reads as a tempo division while "LfoSync" is on, else as an LFO rate.
    void setLfoSpeedSynced(bool synced) noexcept;

private:
    ParameterNameStore names;
    std::array<xrParameterEntry, Sh101Rows::kCount> entries{};
};

// The LFO rate in Hz for normalised x (the 101-point table), and the exact curve.
float sh101LfoRateHz(float x) noexcept;
float sh101LfoRateExact(float x) noexcept;
// Steps or LFO cycles per beat of the division option `index` (0..17).
float sh101DivisionFactor(int index) noexcept;
// The voice's cutoff lookup (10..20000 Hz) at normalised v.
float sh101CutoffHz(float v) noexcept;
// Envelope stage times in seconds.
float sh101AttackSeconds(float x) noexcept;
float sh101DecaySeconds(float x) noexcept;
float sh101ReleaseSeconds(float x) noexcept;
// Level curves of the source mixer.
float sh101SawCurve(float x) noexcept;
float sh101PulseCurve(float x) noexcept;
float sh101NoiseCurve(float x) noexcept;
float sh101SubCompensation(float x) noexcept;
float sh101SubLevelCurve(float x) noexcept;
// 1024 entries, entry k = 2^(3 (2k/976 - 1)).
const float* sh101PitchModTable() noexcept;

} // namespace Vantor::Q6Z::SH101
