#pragma once
// The electric piano's parameter table: 34 rows (groups 0 pickup, 1 envelope, 2 bell, 3 noise,
// 4 global, 5 tremolo), its two text types and the voice list that "MrVc" switches the
// Polyphony row to.
//
// Threading: constant data built at load time; read from any thread.

#include "dsp/core/base/Q6Processor.h"

#include <cstdint>

namespace Vantor::Q6Z::EPiano {

struct ElectricPianoParameters {
    enum Index {
        kPickupType,
        kPickupHeight,
        kPickupDistance,
        kPickupClip,
        kPickupKeytrack,
        kDecay,
        kDecayKeytrack,
        kAttack,
        kPeakLength,
        kRelease,
        kBellOn,
        kBellTune,
        kBellTuneKeytrack,
        kBellDecay,
        kBellMix,
        kBellPickupMix,
        kBellKeytrack,
        kNoiseOn,
        kNoiseAttack,
        kNoiseDecay,
        kNoiseFrequency,
        kNoiseRandom,
        kNoiseKeytrack,
        kNoiseMix,
        kPolyphony,
        kVelocityToLevel,
        kVelocityToTone,
        kAttackVelocity,
        kMasterLevel,
        kTremoloBypass,
        kTremoloDepth,
        kTremoloSync,
        kTremoloRate,
        kTremoloMode,
        kCount
    };
    static constexpr int kVoiceListSize = 16;

    // The 34 rows, as the table of a fresh instance.
    static const xrParameterEntry* rows() noexcept;
    // The type of the Polyphony row in voice-list mode, and the voice count of each of its entries.
    static const xrParameterType* voiceListType() noexcept;
    static int voiceListCount(int index) noexcept;
};

} // namespace Vantor::Q6Z::EPiano
