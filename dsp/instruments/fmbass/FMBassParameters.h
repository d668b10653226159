#pragma once
// The FM bass's parameter table (94 rows, 84–93 reserved) and its two display types:
// xrParameterTypeWarpedExp (an exponential over a position warped toward the middle, for decay
// and release times) and xrParameterTypeShapeDec (an exponential that reads "Transient" at its
// bottom and "Inf" at its top).
//
// Threading: the types and rows are immutable once built and readable from any thread.

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z::FMBass {

class xrParameterTypeWarpedExp : public xrParameterTypeExp {
public:
    xrParameterTypeWarpedExp() noexcept;
    // y = ((2x − 1)|2x − 1| + 1) / 2, then the exponential of y.
    float normalisedToPlain(float x) const noexcept override;
    // Typed seconds back through the inverse warp.
    float textToNormalised(const char* text, float current) const override;
};

class xrParameterTypeShapeDec : public xrParameterTypeExp {
public:
    xrParameterTypeShapeDec() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
};

namespace FMBassParameters {

enum Index {
    kHarm1 = 0,
    kHarm2,
    kHarmSlope,
    kHarmKeytrack,
    kHarmWave,
    kHarmShape,
    kHarmShapeEnvDec,
    kHarmShapeEnvDep,
    kHarmDist,
    kDistAtt,
    kDistDec,
    kDistSus,
    kHSpikeDist,
    kNoiseLev,
    kNoiseAtt,
    kNoiseDec,
    kNoiseCol,
    kNoiseStereo,
    kSubLevel,
    kFundVol,
    kOctVol,
    kSpikeOn,
    kHSpikeLen,
    kHSpikeFreq,
    kHSpikeLev,
    kHSpikeKeyT,
    kFMode,
    kFCutoff,
    kFReso,
    kFEnv,
    kFKeyT,
    kHarmEnvOn,
    kHAtt,
    kHDec,
    kHSus,
    kHRel,
    kHEnvDepth,
    kHModDest,
    kAAtt,
    kADec,
    kASus,
    kARel,
    kFAtt,
    kFDec,
    kFSus,
    kFRel,
    kPitchEnvInitLev,
    kPitchEnvInitTime,
    kPitchEnvSlope,
    kPitchEnvSlopeRel,
    kLFOVibDep,
    kLFOHarmDep,
    kLFOFiltDep,
    kLFOSync,
    kLFORate,
    kLFOShape,
    kLFOTriggerMode,
    kLFOFade,
    kHLFOModDest,
    kLFOMW,
    kVelo2Amp,
    kVelo2Harm,
    kVelo2Filter,
    kVelo2Spike,
    kHVeloModDest,
    kRandMode,
    kRandRate,
    kRandFade,
    kRandSmooth,
    kRandDrift,
    kRandFiltDep,
    kRandHarmDep,
    kHRandModDest,
    kGlideTime,
    kGlideMode,
    kBendRangeDown,
    kBendRangeUp,
    kTranspose,
    kPolyphony,
    kUnison,
    kUnisonVoices,
    kUnisonDetune,
    kUnisonSpread,
    kMasterVol,
    kReserved1,
    kCount = 94
};

// The 94 rows.
const xrParameterEntry* table() noexcept;
// The row types the synth converts with.
const xrParameterType& typeOf(int index) noexcept;
// "Freq 1"/"Freq 2": 10..16000 Hz.
const xrParameterTypeExp& pairFrequencyType() noexcept;
// "Freq Slope" conversion: 10..2000 Hz.
const xrParameterTypeExp& slopeFrequencyType() noexcept;

} // namespace FMBassParameters

} // namespace Vantor::Q6Z::FMBass
