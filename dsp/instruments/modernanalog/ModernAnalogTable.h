#pragma once
// ModernAnalogV2's parameter table: the 578 rows (id, display name, type, default) in row order,
// built once as a prototype that every instance copies (each instance then owns its copy, so the
// rows whose type follows the instance's state are written per instance), the row numbers the
// instrument names, and the per-model names of the oscillators' six generic parameters.
//
// Threading: the prototype is built on first use (the first constructor) and never changes;
// readable from any thread.

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z::ModernAnalog {

namespace ModernAnalogRows {
inline constexpr int kCount = 578;
inline constexpr int kTune1 = 4, kFine1 = 5, kPitchTrack1 = 6, kShape1 = 7, kInitPhase1 = 8, kOsc1P1 = 9;
inline constexpr int kTune2 = 15, kFine2 = 16, kPitchTrack2 = 17, kShape2 = 18, kInitPhase2 = 19;
inline constexpr int kSync2 = 20, kSoftSync2 = 21, kFmOn2 = 22, kFm2 = 23, kFmExp2 = 24, kFm2Offset = 25;
inline constexpr int kOsc2P1 = 26;
inline constexpr int kOsc1On = 32, kSub1On = 33, kNoiseOn = 34, kRingOn = 35, kOsc2On = 36, kSub2On = 37;
inline constexpr int kFiltFdbkOn = 38, kLevel1 = 39, kPan1 = 40, kWide1 = 41, kSub1 = 42, kSubPan1 = 43;
inline constexpr int kSubLP1 = 44, kSubShape1 = 45, kRingMod = 46, kRingPan = 47, kRingModLP = 48, kRingWide = 49;
inline constexpr int kNoise = 50, kNoisePan = 51, kNoiseColour = 52, kNoiseStereo = 53, kLevel2 = 54, kPan2 = 55;
inline constexpr int kWide2 = 56, kSub2 = 57, kSubPan2 = 58, kSubLP2 = 59, kSubShape2 = 60, kFiltFdbk = 61;
inline constexpr int kFiltFdbkPan = 62, kFiltFdbkFilt = 63, kFiltFdbkInv = 64, kFiltFdbkHP = 65;
inline constexpr int kFilter1Input = 66, kFilter1Mode = 67, kFilter1Cutoff = 68, kFilter1Reso = 69;
inline constexpr int kFilter1SvfMode = 70, kFilter1SvfBpx = 71, kFilter1Env = 72, kFilter1EnvInv = 73;
inline constexpr int kFilter1EnvSel = 74, kFilter1KeyT = 75, kFilter1Vel = 76, kFilter1InitClick = 77;
inline constexpr int kFilter1Analog = 78, kFilterOut1 = 79, kFilter2Input = 80, kFilter2Mode = 81;
inline constexpr int kFilter2Cutoff = 82, kFilter2Reso = 83, kFilter2Env = 84, kFilter2EnvInv = 85;
inline constexpr int kFilter2EnvSel = 86, kFilter2KeyT = 87, kFilter2Vel = 88, kFilter2Dist = 89;
inline constexpr int kFilter2DistMode = 90, kFilterOut2 = 91, kFilt1On = 92, kFilt2On = 93, kPostOn = 94;
inline constexpr int kFilter1Post = 95, kFilter1Pan = 96, kFilter2Post = 97, kFilter2Pan = 98;
inline constexpr int kPostSelect = 99, kPostLevel = 100, kVeloToAmp = 101, kMasterVol = 102;
inline constexpr int kMixerDrive = 103, kMixerDrivePost = 104;
inline constexpr int kEnvelopes = 105;   // 3 blocks of 10
inline constexpr int kSlopeInitLev = 135, kSlopeAtt = 136, kSlope1 = 137, kSlope2 = 138;
inline constexpr int kSpikeEnvMode = 139, kSpikeEnvTime = 140;
inline constexpr int kMod1 = 141, kMod2 = 185; // 44 rows each
inline constexpr int kModBlockSize = 44;
inline constexpr int kRand1 = 229, kRand2 = 237; // 8 rows each
inline constexpr int kLfo1 = 245, kLfo2 = 250;   // 5 rows each
inline constexpr int kMatrix1 = 255, kMatrix2 = 378; // 123 rows each
inline constexpr int kMatrixSize = 123;
inline constexpr int kMWOn = 501, kATOn = 502, kMWTarget = 503, kATTarget = 504, kMWDepth = 505, kATDepth = 506;
inline constexpr int kVibRate = 507, kVibShape = 508, kVibSync = 509;
inline constexpr int kMPEOn = 510, kMPEMode = 511, kMPEChannels = 512, kMPEBendRange = 513;
inline constexpr int kMPEPressOn = 514, kMPEPressDest = 515, kMPEPressDepth = 516;
inline constexpr int kMPECCOn = 517, kMPECCDest = 518, kMPECCDepth = 519;
inline constexpr int kPolyMode = 520, kGlideMode = 521, kGlideTime = 522, kGlideShape = 523, kGlideMax = 524;
inline constexpr int kGlideTimeMode = 525, kPolyphonie = 526, kBendRangeDown = 527, kBendRangeUp = 528;
inline constexpr int kGlobalPitchShift = 529, kOversampling = 530, kUnison = 531, kUnisonVoices = 532;
inline constexpr int kUnisonDetune = 533, kUnisonSpread = 534, kUnisonDelay = 535, kUniRandDelay = 536;
inline constexpr int kAutoRandPhase = 537, kFirstStoredOnly = 538;
} // namespace ModernAnalogRows

// The 578 rows in row order (ids and names live as long as the process).
const xrParameterEntry* modernAnalogPrototypeTable();

// The name of generic parameter `parameter` (0..5) of oscillator model `model` (0..19), or null.
const char* modernAnalogModelParameterName(int model, int parameter) noexcept;

} // namespace Vantor::Q6Z::ModernAnalog
