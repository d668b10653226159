#pragma once
// Vantor::Q6Z::Organ::TonewheelDrawbars: how keys and drawbars feed the 96 tonewheels. Wheel
// (pitch class i, octave k) sounds MIDI note 24 + 12k + i (C1 up to B8). Each drawbar sounds its
// footage's interval above or below the key (16' an octave down, 5 1/3' a fifth up, 8' the key,
// 4' an octave up, 2 2/3' a twelfth, 2' two octaves, 1 3/5' a seventeenth, 1 1/3' a nineteenth,
// 1' three octaves); a wheel outside the set is folded back by octaves, as organs do at the ends
// of their compass. A drawbar pulled to position p adds the level table's entry p (about 3 dB a
// step) to its wheel; keys sharing a wheel add up.
//
// Threading: pure functions.

#include <cstdint>

namespace Vantor::Q6Z::Organ {

struct TonewheelDrawbars {
    static constexpr int kDrawbars = 9;
    static constexpr int kPositions = 9;
    static constexpr int kLowestWheel = 24;
    static constexpr int kHighestWheel = 24 + 95;

    // 0, 100, 140, 200, 280, 400, 560, 790, 1120 for positions 0..8 (clamped).
    static int32_t level(int position) noexcept;
    // The footage's interval in semitones for drawbar 0..8.
    static int interval(int drawbar) noexcept;
    // The wheel note (24..119) that `note` sounds through `drawbar`.
    static int wheelNote(int note, int drawbar) noexcept;
    // Adds the key's contribution to the gain matrix, `levels` being each drawbar's level.
    static void addKey(int note, const int32_t (&levels)[kDrawbars], int32_t (&gains)[12][8]) noexcept;
};

} // namespace Vantor::Q6Z::Organ
