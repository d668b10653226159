/*
 * Turns a key and its drawbar levels into gains for individual wheels: addKey finds each drawbar's
 * wheel through wheelNote and adds the level there, so the caller must clear the matrix before the
 * first key.
 */
#include "dsp/instruments/organ/TonewheelDrawbars.h"

#include <algorithm>

namespace Vantor::Q6Z::Organ {

namespace {

constexpr int32_t kTonewheelLevels[TonewheelDrawbars::kPositions] = {0, 100, 140, 200, 280, 400, 560, 790, 1120};
constexpr int kTonewheelIntervals[TonewheelDrawbars::kDrawbars] = {-12, 7, 0, 12, 19, 24, 28, 31, 36};

} // namespace

int32_t TonewheelDrawbars::level(int position) noexcept {
    return kTonewheelLevels[std::clamp(position, 0, kPositions - 1)];
}

int TonewheelDrawbars::interval(int drawbar) noexcept {
    return kTonewheelIntervals[std::clamp(drawbar, 0, kDrawbars - 1)];
}

int TonewheelDrawbars::wheelNote(int note, int drawbar) noexcept {
    // Note 108 through drawbar 8 gives 144, which folds to 132, 120 and then 108.
    int wheel = note + interval(drawbar);
    while (wheel < kLowestWheel)
        wheel += 12;
    while (wheel > kHighestWheel)
        wheel -= 12;
    return wheel;
}

void TonewheelDrawbars::addKey(int note, const int32_t (&levels)[kDrawbars], int32_t (&gains)[12][8]) noexcept {
    for (int d = 0; d < kDrawbars; ++d) {
        if (levels[d] == 0)
            continue;
        const int wheel = wheelNote(note, d) - kLowestWheel;
        // Note 60 through drawbar 1 is wheel 67, so 43 selects gains[7][3]. Folding can put
        // several drawbars of one key on the same wheel, hence the sum.
        gains[wheel % 12][wheel / 12] += levels[d];
    }
}

} // namespace Vantor::Q6Z::Organ
