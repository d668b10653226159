#pragma once
// The OBSynth's 719 parameter rows: the row numbers, the per-instance table
// (OBSynthParameterTable: the 288 fixed rows, then the numbered step-sequencer rows 288..713 and
// the last fixed rows) and the curves the synth reads exactly as the rows convert them (LFO rate,
// cutoff, tempo divisions). Patches store rows by id: ids, order and defaults are part of the
// saved format.
//
// Threading: the shared types are immutable after static initialisation and readable from any
// thread; a table is built by its synth's constructor and afterwards only its four swappable
// type pointers change (on the thread that applies parameters).

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/common/ParameterNameStore.h"

#include <array>

namespace Vantor::Q6Z::OBSynth {

namespace OBSynthRows {

enum Row : int {
    kPolyphony,
    kVoicesPitchCalibration,
    kVoicesPanCalibration,
    kVoicesPhaseCalibration,
    kVoicesPulseWidthCalibration,
    kVoicesCutoffCalibration,
    kVoicesPortamentoCalibration,
    kVoicesEnvCalibration,
    kVoicesLfoCalibration,
    kPitchStability,
    kGlideMode,
    kGlideTime,
    kGlideThreshold,
    kOutputVolume,
    kPanSpread,
    kPanSpreadMode,
    kPanSpreadTime,
    kOsc1Frequency,
    kOsc1Shape,
    kOscSync,
    kOsc1PW,
    kOsc2Frequency,
    kOsc2Detune,
    kOsc2Shape,
    kOsc2LFO,
    kOsc2PW,
    kOsc1Mix,
    kOsc2Mix,
    kSubShape,
    kSubMix,
    kNoiseMix,
    kFltCutoff,
    kFltRez,
    kFltMode,
    kFltBandPassXfade,
    kFltPoleXfade,
    kEnv1Model,
    kEnv1Mode,
    kEnv1TempoSync,
    kEnv1Attack,
    kEnv1Decay,
    kEnv1Sustain,
    kEnv1Release,
    kFltEnvModel,
    kFltEnvMode,
    kFltEnvTempoSync,
    kFltDelay,
    kFltAttack,
    kFltDecay,
    kFltSustain,
    kFltRelease,
    kFltEnvAmount,
    kEnv3Model,
    kEnv3Mode,
    kEnv3TempoSync,
    kEnv3Delay,
    kEnv3Attack,
    kEnv3Decay,
    kEnv3Sustain,
    kEnv3Release,
    kEnv3Amount,
    kEnv3GlobalLfoOnOff, // 61..73: Env3 route switches, 74..86 their amounts (same order)
    kEnv3GlobalLfoAmount = 74,
    kNotePriority = 87,
    kPitchBendUpRange,
    kPitchBendDownRange,
    kPitchBendOscMode,
    kModWheelParameter,
    kOversampling,
    kOsc2KeyboardFollow,
    kXModGlobalAmount,
    kOsc2XModTargetOsc1LevelOnOff, // 95..103 switches, 104..112 amounts (same order)
    kOsc2XModTargetOsc1Level = 104,
    kGlobalLfoShape = 113,
    kGlobalLfoSpeed,
    kGlobalLfoSync,
    kGlobalLfoRetrigger,
    kGlobalLfoDirection,
    kGlobalLfoGlobalDepth,
    kGlobalLfoOsc1PitchOnOff, // 119..132 switches, 133..146 amounts (same order)
    kGlobalLfoOsc1PitchAmount = 133,
    kVelocityOsc1LevelAmount = 147, // 147..150 levels (osc 1, osc 2, sub, noise)
    kVelocityCutoffAmount = 151,
    kVelocityResonanceAmount,
    kVelocityEnv1Attack, // 153..155 attack of envelopes 1..3, 156..158 their decay
    kVelocityEnv1Decay = 156,
    kKeyTrackOsc1LevelAmount = 159, // 159..162 levels
    kKeyTrackCutoffAmount = 163,
    kKeyTrackResonanceAmount,
    kKeyTrackEnv1Attack, // 165..167 attack, 168..170 decay
    kKeyTrackEnv1Decay = 168,
    kKeyTrackVoicePanAmount = 171,
    kModWheelGlobalLfoAmount,
    kModWheelGlobalLfoSpeedAmount,
    kModWheelVoiceLfoAmount,
    kModWheelVoiceLfoSpeedAmount,
    kModWheelCutoffAmount,
    kModWheelResonanceAmount,
    kModWheelFilterModeAmount,
    kModWheelFilterModeBPMixAmount,
    kModWheelUnisonDetuneAmount,
    kAftertouchGlobalLfoAmount,
    kAftertouchVoiceLfoAmount,
    kAftertouchCutoffAmount,
    kAftertouchResonanceAmount,
    kAftertouchFilterModeAmount,
    kAftertouchFilterModeBPMixAmount,
    kModWheelOsc1PWAmount,
    kModWheelOsc2PWAmount,
    kUnisonVoices,
    kUnisonDetuneAmount,
    kGlideTimeMode,
    kVoiceLfoShape,
    kVoiceLfoSpeed,
    kVoiceLfoSync,
    kVoiceLfoOneShot,
    kVoiceLfoDirection,
    kVoiceLfoGlobalDepth,
    kVoiceLfoDelay,
    kVoiceLfoRamp,
    kVoiceLfoOsc1PitchOnOff, // 200..214 switches, 215..229 amounts (same order)
    kVoiceLfoOsc1PitchAmount = 215,
    kModWheelMin = 230,
    kModWheelMax,
    kVelocityFilterModeAmount,
    kVelocityFilterModeBPMixAmount,
    kSubPhase,
    kGlobalLfoSteps,
    kGlobalLfoStep1, // 236..251
    kVoiceLfoSteps = 252,
    kVoiceLfoStep1, // 253..268
    kArpeggiatorStepSeqSyncToDaw = 269,
    kArpeggiatorOn,
    kArpeggiatorSync,
    kArpeggiatorSpeed,
    kArpeggiatorRange,
    kArpeggiatorHold,
    kArpeggiatorGate,
    kArpeggiatorPlayMode,
    kArpeggiatorPattern,
    kArpeggiatorStride,
    kArpeggiatorStrideReset,
    kArpeggiatorSwing,
    kStepSequencerOn,
    kStepSequencerPlayback,
    kStepSequencerRecord,
    kStepSequencerTimeShiftLeft,
    kStepSequencerTimeShiftRight,
    kStepSequencerCurrentStep,
    kStepSequencerNumPlaybackSteps,
    kStepNote1 = 288,      // 288 + 32 (lane - 1) + (step - 1)
    kStepVelocity1 = 416,  // 416 + 32 (lane - 1) + (step - 1)
    kStepGate1 = 544,      // 544..575
    kLaneTranspose1 = 576, // 576..579
    kVelocityOsc1PitchAmount = 580,
    kVelocityOsc2PitchAmount,
    kVelocityFltEnvAmount,
    kVelocityEnv3Amount,
    kEnv3FltModeOnOff,
    kEnv3FltModeAmount,
    kStepEnable1 = 586, // 586 + 32 (lane - 1) + (step - 1)
    kStepSequencerTie = 714,
    kStepSequencerLegato,
    kStepSequencerRest,
    kStepSequencerClear,
    kStepSequencerLocked,
    kCount
};

// Offsets of the route targets from their first switch (and first amount).
enum Env3Target {
    kEnv3Lfo,
    kEnv3Osc1Pitch,
    kEnv3Osc2Pitch,
    kEnv3Cutoff,
    kEnv3Resonance,
    kEnv3Osc1PW,
    kEnv3Osc2PW,
    kEnv3Osc1Shape,
    kEnv3Osc2Shape,
    kEnv3Osc1Level,
    kEnv3Osc2Level,
    kEnv3SubLevel,
    kEnv3NoiseLevel,
    kEnv3TargetCount
};
enum XModTarget {
    kXModOsc1Level,
    kXModOsc1Phase,
    kXModOsc1Pitch,
    kXModOsc1Shape,
    kXModOsc1PW,
    kXModOsc2Phase,
    kXModCutoff,
    kXModFilterMode,
    kXModBandPass,
    kXModTargetCount
};
enum GlobalLfoTarget {
    kGlfoOsc1Pitch,
    kGlfoOsc2Pitch,
    kGlfoOsc1PW,
    kGlfoOsc2PW,
    kGlfoOsc1Shape,
    kGlfoOsc2Shape,
    kGlfoOsc1Level,
    kGlfoOsc2Level,
    kGlfoSubLevel,
    kGlfoNoiseLevel,
    kGlfoCutoff,
    kGlfoFilterMode,
    kGlfoBandPass,
    kGlfoPan,
    kGlfoTargetCount
};
enum VoiceLfoTarget {
    kVlfoOsc1Pitch,
    kVlfoOsc2Pitch,
    kVlfoOsc1PW,
    kVlfoOsc2PW,
    kVlfoOsc1Shape,
    kVlfoOsc2Shape,
    kVlfoOsc1Level,
    kVlfoOsc2Level,
    kVlfoSubLevel,
    kVlfoNoiseLevel,
    kVlfoCutoff,
    kVlfoResonance,
    kVlfoFilterMode,
    kVlfoBandPass,
    kVlfoPan,
    kVlfoTargetCount
};

} // namespace OBSynthRows

// One instance's rows. The fixed rows point at literals, the numbered ones at texts of the
// instance's name store. Rows 11, 114, 193 and 272 swap their type pointer at run time.
class OBSynthParameterTable {
public:
    static constexpr int kRowCount = OBSynthRows::kCount;
    // Allocation failures throw (bad_alloc) from the constructor only.
    OBSynthParameterTable();
    OBSynthParameterTable(const OBSynthParameterTable&) = delete;
    OBSynthParameterTable& operator=(const OBSynthParameterTable&) = delete;

    xrParameterEntry* rows() noexcept { return entries.data(); }
    const xrParameterEntry& row(int index) const noexcept { return entries[static_cast<std::size_t>(index)]; }
    void setType(int index, const xrParameterType* type) noexcept {
        entries[static_cast<std::size_t>(index)].type = type;
    }

private:
    ParameterNameStore names;
    std::array<xrParameterEntry, kRowCount> entries{};
};

// The shared types the swappable rows switch between.
const xrParameterType* obSynthLfoRateType() noexcept;
const xrParameterType* obSynthDivisionType() noexcept;
const xrParameterType* obSynthGlideRateType() noexcept;
const xrParameterType* obSynthGlideTimeType() noexcept;
// Free LFO rate in Hz of a normalised value (the rate type's 101-point curve, 0.022..500 Hz).
float obSynthRateHz(float normalised) noexcept;
// Cutoff in Hz (40 x 500^x from the cutoff type's 101-point table), for x in 0..1.
float obSynthCutoffHz(float normalised) noexcept;
// Cycles per beat of division `index` (0..17 of "8/4|7/4|...|16|32").
float obSynthDivisionMultiplier(int index) noexcept;

} // namespace Vantor::Q6Z::OBSynth
