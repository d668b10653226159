#pragma once
// The drum synthesizer's 44 recordings, made from formulas: seeded white noise through a band
// (a one-pole high-pass and two one-pole low-passes), brought to one loudness, and for the
// cymbals shaped by an exponential decay. The engines' noise sets are steady noise (the engines
// give them their envelopes); the bands rise with the recording's number, as the engines'
// spectrum choices expect. The noise comes from a generator seeded per recording, so every run
// writes the same bytes.
//
// In loading order: "NoiseBand100Hz" (mono, the kick's and the ring's band around 100 Hz), the
// twelve "NoiseBandNN" (88,200 frames each), "OPNN" (45,061) and "RDNN" (56,623), which are the
// frame counts the engines read, and the seven "CYNN" cymbals ("808-1" .. "808-5", "909-CL",
// "909-CR"); all 16-bit at 44.1 kHz, the sets and cymbals in stereo.
//
// zorv-libgen writes them into the library data; the drum synthesizer's tests and benchmarks
// write the same recordings into their temporary folders.

#include <cstdint>
#include <string>
#include <vector>

namespace Dvk::LibGen {

struct DrumRecordingFormula {
    std::string name; // the file name without ".wav"
    int frames = 0;
    int channels = 0;
    uint32_t seed = 0;
    float lowEdgeHz = 0.0f;    // the high-pass corner
    float highEdgeHz = 0.0f;   // the low-passes' corner
    float decaySeconds = 0.0f; // 0: steady
    std::string description;
};

inline constexpr int kDrumRecordingRate = 44100;
// The drum synthesizer's folder below the library folder, and its recordings' folder below that.
inline constexpr const char* kDrumSynthFolder = "DrumSynth";
inline constexpr const char* kDrumNoiseFolder = "Noises";

// The 44 recordings in the order the drum synthesizer loads them.
const std::vector<DrumRecordingFormula>& drumRecordingFormulas();
// Null when no recording has that name.
const DrumRecordingFormula* findDrumRecording(const std::string& name);

// The interleaved 16-bit values of `formula` over `frames` frames (its own length when negative).
std::vector<int16_t> drumRecordingValues(const DrumRecordingFormula& formula, int frames = -1);
// Writes one recording as a WAV file; empty on success, else what went wrong.
std::string writeDrumRecording(const DrumRecordingFormula& formula, const std::string& path, int frames = -1);
// Writes all 44 as "<name>.wav" into `folder` (created when missing); the recording named
// `shortened`, if any, is written one frame shorter than the engines read (a damaged set, for
// tests). Empty on success, else what went wrong.
std::string writeDrumRecordings(const std::string& folder, const std::string& shortened = "");

} // namespace Dvk::LibGen
