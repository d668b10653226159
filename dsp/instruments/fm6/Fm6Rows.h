/*
 * Gives the synth's flat parameter table its row numbers, so that code can reach a row directly or
 * as base plus stride times index. The blocks sit back to back, so a changed stride or count moves
 * the bases after it. Modulation targets come first; the modulation slots, modes, switches and
 * effect mirrors follow them.
 */
#pragma once
// Row numbers of the FM synth's 702-parameter table (Fm6ParameterTable builds the rows).
// Operator n (0..3) starts at kOperatorBase + 14 n, envelope e (0..5) at kEnvelopeBase + 12 e,
// modulation slot j (0..31) at kSlotBase + 6 j.

namespace Vantor::Q6Z::FM6::Fm6Rows {

inline constexpr int kCount = 702;
// Equal to kSlotBase, so a row is a target exactly when its number is below this. A row inserted
// among the targets moves both constants.
inline constexpr int kTargetCount = 222; // rows 0..221 are the modulation targets

inline constexpr int kMasterLevel = 0;
inline constexpr int kTranspose = 1;
inline constexpr int kTune = 2;
inline constexpr int kMasterPan = 3;
inline constexpr int kBusPan = 4; // 4..6
inline constexpr int kFmScaling = 7;
inline constexpr int kMacro = 8; // 8..15
inline constexpr int kFilter1Cutoff = 16;
inline constexpr int kFilter2Cutoff = 19;

inline constexpr int kOperatorBase = 22;
// Operator 3's level is row 22 + 3 × 14 + 4 = 68; its block ends at 77, just before kLfo1Speed.
inline constexpr int kOperatorStride = 14;
// Offsets inside an operator's block.
inline constexpr int kRatio = 0, kOffset = 1, kPw = 2, kFormant = 3, kLevel = 4, kMix1 = 5, kMix2 = 6, kMix3 = 7,
                     kFmFrom1 = 8, kFmShaping = 12, kFmFiltering = 13;

inline constexpr int kLfo1Speed = 78;
inline constexpr int kLfo2Speed = 83;
inline constexpr int kLfoStride = 5; // speed, phase, level, delay, fade-in
inline constexpr int kSampleLevel = 88;
inline constexpr int kGlobalEnvScale = 92; // 92..98

inline constexpr int kEnvelopeBase = 99;
// Six blocks of twelve fill rows 99..170, and kEffectMod follows at 171.
inline constexpr int kEnvelopeStride = 12;

inline constexpr int kEffectMod = 171;        // 171..175
inline constexpr int kModulationAmount = 176; // 176..207
inline constexpr int kRampBase = 208;         // time, curve, global; ramp 2 at 211
inline constexpr int kRamp1Global = 210;
inline constexpr int kRamp2Global = 213;
inline constexpr int kGlideTime = 214;
inline constexpr int kGlideLegato = 215;
inline constexpr int kGlideEnable = 216;
inline constexpr int kSampleTranspose = 217;
inline constexpr int kSampleDecay = 220;
inline constexpr int kSampleVel = 221;

inline constexpr int kSlotBase = 222;
inline constexpr int kSlotStride = 6;
// Last row of slot 31: 222 + 32 × 6 − 1.
inline constexpr int kSlotLast = 413;
// Mode and sync rows interleave, so envelope 5 uses 424 and 425.
inline constexpr int kEnvMode = 414;   // 414 + 2 e
inline constexpr int kTempoSync = 415; // 415 + 2 e
inline constexpr int kFilter1Type = 426;
inline constexpr int kFilter2Type = 427;
inline constexpr int kLfo1Type = 428;
inline constexpr int kLfo1Sync = 429;
inline constexpr int kLfo1Global = 430;
inline constexpr int kLfo2Sync = 432;
inline constexpr int kLfo2Global = 433;
inline constexpr int kVelCurve1 = 434;
inline constexpr int kSample = 436;
inline constexpr int kSampleLooped = 437;
inline constexpr int kEffectType = 438;   // 438..442
inline constexpr int kEffectMirror = 443; // 443..622, 36 per slot
inline constexpr int kEffectMirrorLast = 622;
// Effect slot 4 starts at 443 + 4 × 36 = 587 and ends at kEffectMirrorLast.
inline constexpr int kMirrorRowsPerSlot = 36;
inline constexpr int kNoteCounterRange1 = 623;
inline constexpr int kNoteCounterRange2 = 624;
inline constexpr int kNoteCounterMode1 = 625;
inline constexpr int kNoteCounterMode2 = 626;
inline constexpr int kPolyphony = 627;
inline constexpr int kOpEnabled = 628;     // 628..631
inline constexpr int kShaper = 632;        // 632..663
inline constexpr int kShapingAmount = 664; // 664..695
inline constexpr int kTimeStretch = 696;
inline constexpr int kFxEnable = 697; // 697..701

} // namespace Vantor::Q6Z::FM6::Fm6Rows
