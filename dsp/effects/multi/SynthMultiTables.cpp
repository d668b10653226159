/*
 * Holds the constant data behind the strips' option rows: feedback set-ups, reverb modes, pitch
 * intervals and tempo divisions. An entry is found by position alone, and the order is that of the
 * option names in SynthMultiTypes.cpp, so a change to one list must be made in the other. The
 * header's extern declarations matter: without them these const arrays would be private to this
 * unit and other users would not link.
 */
#include "dsp/effects/multi/SynthMultiTables.h"

namespace Vantor::Q6Z::SynthMultiTables {

namespace {
// The three grouped families differ only in the resonance frequency of their five members.
constexpr FeedbackSetup synthMultiFamily(float hp, float lp, float reso, float resoFreq, float lfo, float distort,
                                         float scale) {
    // Fills the array by position, with the LFO rate fixed at 0.5 and the limit at 0.88 for all
    // three families.
    return {hp, lp, reso, resoFreq, lfo, 0.5f, distort, 0.88f, scale};
}
} // namespace

// The first eight columns are normalised row values, not units: a high-pass of 0.15 on the 20 Hz
// to 6 kHz exponential is about 47 Hz. The scale in the last column is a plain factor, and it
// drops from 0.9 to 0.7 as the families' resonance rises from 0.3 to 0.8.
const std::array<FeedbackSetup, kFeedbackSetups> feedbackSetup = {{
    {0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.88f, 1.0f},       // Flat
    {0.15f, 0.65f, 0.05f, 0.3f, 0.0f, 0.5f, 0.15f, 0.88f, 1.0f},   // Tape Low
    {0.2f, 0.7f, 0.05f, 0.4f, 0.0f, 0.5f, 0.15f, 0.88f, 1.0f},     // Tape Low Mid
    {0.25f, 0.75f, 0.05f, 0.5f, 0.0f, 0.5f, 0.15f, 0.88f, 1.0f},   // Tape Mid
    {0.3f, 0.8f, 0.05f, 0.6f, 0.0f, 0.5f, 0.15f, 0.88f, 1.0f},     // Tape High Mid
    {0.35f, 0.85f, 0.05f, 0.7f, 0.0f, 0.5f, 0.15f, 0.88f, 1.0f},   // Tape High
    synthMultiFamily(0.25f, 0.8f, 0.3f, 0.3f, 0.25f, 0.15f, 0.9f), // EQ Low .. EQ High
    synthMultiFamily(0.25f, 0.8f, 0.3f, 0.4f, 0.25f, 0.15f, 0.9f),
    synthMultiFamily(0.25f, 0.8f, 0.3f, 0.5f, 0.25f, 0.15f, 0.9f),
    synthMultiFamily(0.25f, 0.8f, 0.3f, 0.6f, 0.25f, 0.15f, 0.9f),
    synthMultiFamily(0.25f, 0.8f, 0.3f, 0.7f, 0.25f, 0.15f, 0.9f),
    synthMultiFamily(0.25f, 0.9f, 0.6f, 0.3f, 0.45f, 0.15f, 0.8f), // Reso Low .. Reso High
    synthMultiFamily(0.25f, 0.9f, 0.6f, 0.4f, 0.45f, 0.15f, 0.8f),
    synthMultiFamily(0.25f, 0.9f, 0.6f, 0.5f, 0.45f, 0.15f, 0.8f),
    synthMultiFamily(0.25f, 0.9f, 0.6f, 0.6f, 0.45f, 0.15f, 0.8f),
    synthMultiFamily(0.25f, 0.9f, 0.6f, 0.7f, 0.45f, 0.15f, 0.8f),
    synthMultiFamily(0.35f, 0.9f, 0.8f, 0.3f, 0.8f, 0.6f, 0.7f), // Dist Low .. Dist High
    synthMultiFamily(0.35f, 0.9f, 0.8f, 0.4f, 0.8f, 0.6f, 0.7f),
    synthMultiFamily(0.35f, 0.9f, 0.8f, 0.5f, 0.8f, 0.6f, 0.7f),
    synthMultiFamily(0.35f, 0.9f, 0.8f, 0.6f, 0.8f, 0.6f, 0.7f),
    synthMultiFamily(0.35f, 0.9f, 0.8f, 0.7f, 0.8f, 0.6f, 0.7f),
    {0.4f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.88f, 1.0f}, // Highpass Low
    {0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.88f, 1.0f}, // Highpass Mid
    {0.6f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.88f, 1.0f}, // Highpass High
}};

// Columns follow the member order of ReverbMode. From Dense to Nano the room size falls steadily.
const std::array<ReverbMode, kReverbModes> reverbMode = {{
    {1.0f, 0.9f, 1.0f, 0.5f, 0.2f},    // Dense
    {0.6f, 0.8f, 1.0f, 0.5f, 0.2f},    // Gritty
    {0.3f, 0.7f, 1.0f, 0.5f, 0.2f},    // Loose
    {0.7f, 0.42f, 0.45f, 0.5f, 0.4f},  // Roomy
    {0.5f, 0.25f, 0.5f, 0.47f, 0.7f},  // Boxy
    {0.65f, 0.2f, 0.35f, 0.5f, 0.7f},  // Cramped
    {1.0f, 0.08f, 0.0f, 0.54f, 0.85f}, // Tiny
    {0.1f, 0.05f, 0.0f, 0.54f, 0.85f}, // Nano
}};

// High and low forms alternate; a low form is the same note an octave down (7 and -5), except for
// the first pair, which is 12 and -12.
const std::array<float, kPitchIntervals> pitchIntervalSemitones = {12.0f, -12.0f, 3.0f, -9.0f,
                                                                   4.0f,  -8.0f,  7.0f, -5.0f};

const std::array<float, kTempoDivisions> syncDivisionBeats = {
    0.125f,      1.0f / 6.0f, 0.1875f, 0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f,
    4.0f / 3.0f, 1.5f,        2.0f,    2.5f,  3.0f,        3.5f,   4.0f, 5.0f,        6.0f,  8.0f};

} // namespace Vantor::Q6Z::SynthMultiTables
