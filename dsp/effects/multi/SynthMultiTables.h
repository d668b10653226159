#pragma once
// Vantor::Q6Z fixed tables of the channel strips: the 24 feedback set-ups (the eight hidden
// feedback rows and a feedback scale each), the 8 reverb modes, the semitones of the 8 pitch
// intervals and the beats of the 20 tempo divisions of the delay times.
//
// Threading: constants.

#include <array>

namespace Vantor::Q6Z::SynthMultiTables {

inline constexpr int kFeedbackSetups = 24;
inline constexpr int kReverbModes = 8;
inline constexpr int kPitchIntervals = 8;
inline constexpr int kTempoDivisions = 20;

// HP, LP, Reso, Reso Freq, LFO, LFO Rate, Distort, Limit (the hidden rows in order), scale.
using FeedbackSetup = std::array<float, 9>;
extern const std::array<FeedbackSetup, kFeedbackSetups> feedbackSetup;

struct ReverbMode {
    float density, roomSize, ambience, decayLow, decayBoost;
};
extern const std::array<ReverbMode, kReverbModes> reverbMode;

extern const std::array<float, kPitchIntervals> pitchIntervalSemitones;
extern const std::array<float, kTempoDivisions> syncDivisionBeats;

} // namespace Vantor::Q6Z::SynthMultiTables
