#pragma once
// Vantor::Q6Z::Granular::GranularRows: the row numbers of the granular synth's 194-row table.
// Rows 0..71 are the modulation targets; the envelope, LFO, random and slot rows repeat with
// the strides below.
//
// Threading: constants only.

namespace Vantor::Q6Z::Granular::GranularRows {

inline constexpr int kCount = 194;
inline constexpr int kTargetCount = 72;

inline constexpr int kGlideTime = 0;
inline constexpr int kGrainInterval = 1;
inline constexpr int kGrainLength = 2;
inline constexpr int kGrainPosition = 3;
inline constexpr int kGrainSpread = 4;
inline constexpr int kSpreadSkew = 5;
inline constexpr int kSpreadSlope = 6;
inline constexpr int kStereoSpread = 7;
inline constexpr int kReverse = 8;
inline constexpr int kGrainTranspose = 9;
inline constexpr int kGrainTune = 10;
inline constexpr int kGrainLevel = 11;
inline constexpr int kPositionStart = 12;
inline constexpr int kPositionEnd = 13;
inline constexpr int kVaLevel = 14;
inline constexpr int kVaShape = 15;
inline constexpr int kNoiseLevel = 16;
inline constexpr int kCutoff = 17;
inline constexpr int kResonance = 18;
inline constexpr int kFilterMode = 19;

// Envelope e (1..3) starts at 10e + 10.
inline constexpr int kEnvelopeBase = 20;
inline constexpr int kEnvelopeStride = 10;
enum EnvelopeField {
    kEnvMode,
    kEnvSync,
    kEnvDelay,
    kEnvAttack,
    kEnvDecay,
    kEnvSustain,
    kEnvRelease,
    kEnvAttackCurve,
    kEnvDecayCurve,
    kEnvReleaseCurve
};
constexpr int envelopeRow(int e, int field) noexcept {
    return kEnvelopeBase + kEnvelopeStride * (e - 1) + field;
}

// LFO n (1..2) starts at 45 + 5n.
inline constexpr int kLfoBase = 50;
inline constexpr int kLfoStride = 5;
enum LfoField { kLfoShape, kLfoSpeed, kLfoDelay, kLfoRamp, kLfoSteps };
constexpr int lfoRow(int n, int field) noexcept {
    return kLfoBase + kLfoStride * (n - 1) + field;
}

// Random r (1..4): skew 59 + r, "Boolean Mode" 127 + 2r, "Note-on Mode" 128 + 2r.
constexpr int randomSkewRow(int r) noexcept {
    return 59 + r;
}
constexpr int randomBooleanRow(int r) noexcept {
    return 127 + 2 * r;
}
constexpr int randomNoteOnRow(int r) noexcept {
    return 128 + 2 * r;
}

// "Modulation Amount" k (1..8).
constexpr int amountRow(int k) noexcept {
    return 63 + k;
}

inline constexpr int kGlideMode = 72;
inline constexpr int kVolume = 73;
inline constexpr int kPolyphony = 74;
inline constexpr int kSampleFile = 75;
inline constexpr int kBaseNote = 76;
inline constexpr int kSampleTranspose = 77;
inline constexpr int kSampleFineTune = 78;
inline constexpr int kNormalize = 79;
inline constexpr int kPlaybackMode = 80;
inline constexpr int kModWheel = 81;
inline constexpr int kBendUp = 82;
inline constexpr int kBendDown = 83;
inline constexpr int kGrainLag = 84;
inline constexpr int kShapeAttack = 85;
inline constexpr int kShapeDecay = 86;
inline constexpr int kShapeCurve = 87;
inline constexpr int kSteadyState = 88;
inline constexpr int kVaMode = 89;
inline constexpr int kVaTranspose = 90;
inline constexpr int kVaFineTune = 91;
inline constexpr int kNoiseColor = 92;

// LFO n's further rows start at 75 + 18n: "Sync", "One-Shot", then sixteen steps.
inline constexpr int kLfoExtraBase = 93;
inline constexpr int kLfoExtraStride = 18;
constexpr int lfoSyncRow(int n) noexcept {
    return 75 + 18 * n;
}
constexpr int lfoOneShotRow(int n) noexcept {
    return 76 + 18 * n;
}
constexpr int lfoStepRow(int n, int k) noexcept {
    return 76 + 18 * n + k;
}

// Modulation slot k (1..8) starts at 130 + 7k.
inline constexpr int kSlotBase = 137;
inline constexpr int kSlotStride = 7;
enum SlotField { kSlotScale, kSlotSource, kSlotTarget, kSlotEnabled, kSlotMin, kSlotMax, kSlotType };
constexpr int slotRow(int k, int field) noexcept {
    return kSlotBase + kSlotStride * (k - 1) + field;
}

inline constexpr int kGrainSync = 193;

} // namespace Vantor::Q6Z::Granular::GranularRows
