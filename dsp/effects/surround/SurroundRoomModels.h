#pragma once
// Vantor::Q6Z::SurroundRoomModel: the fifteen built-in early-reflection layouts of the surround
// reverb (models 1..15, named as its "ER Type" list: Booth … Small Church). Each holds, for the
// five channels in the reverb's send order (L, R, C, Ls, Rs), eight tap times in seconds and eight
// gains of mixed sign. The rear channels' reflections start a little later than the fronts'.
//
// Threading: constant data, readable from any thread.

namespace Vantor::Q6Z {

struct SurroundRoomModel {
    static constexpr int kChannels = 5;
    static constexpr int kTaps = 8;
    float times[kChannels][kTaps]; // [channel][tap], seconds
    float gains[kChannels][kTaps]; // [channel][tap]
};

inline constexpr int kSurroundRoomModels = 15;

// The layout of model 1..15; null for 0 (no reflections) and every other number.
const SurroundRoomModel* surroundRoomModel(int model) noexcept;

} // namespace Vantor::Q6Z
