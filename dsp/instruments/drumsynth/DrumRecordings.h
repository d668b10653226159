#pragma once
// Vantor::Q6Z::DrumSynth::DrumRecordings: the 44 recordings the drum synthesizer's engines play, loaded from
// the noise folder through a content cache: "NoiseBand100Hz.wav" (kick and ring), the twelve
// "NoiseBandNN.wav" (909-kick and noise set "Noise"), twelve "OPNN.wav" (noise set "OH909"),
// twelve "RDNN.wav" (noise set "RD909") and seven "CYNN.wav" (sample engines).
//
// The engines read fixed frame counts of the three noise sets whatever a file holds, and read
// them (and the cymbals) as interleaved 16-bit stereo; a set is complete only when every
// recording is a 16-bit sample with the channels and at least the frames its readers take.
// Loading stops at the first recording that is missing or falls short; the set is then
// incomplete and the engines that need recordings stay silent.
//
// Threading: built and filled on a non-real-time thread (loading reads files); once complete
// it is handed to the audio thread, which only reads it. Destroyed off the audio thread.

#include <cstdint>

namespace Vantor::Q6Z {
class content;
class Sample;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::DrumSynth {

class DrumRecordings {
public:
    static constexpr int kBands = 12;
    static constexpr int kCymbals = 7;
    static constexpr int kCount = 1 + 3 * kBands + kCymbals;
    // The frames the engines read of each recording of the "Noise", "OH909" and "RD909" sets.
    static constexpr int32_t kSetFrames[3] = {88200, 45061, 56623};

    DrumRecordings() noexcept = default;
    ~DrumRecordings();
    DrumRecordings(const DrumRecordings&) = delete;
    DrumRecordings& operator=(const DrumRecordings&) = delete;

    // Loads the recordings from `folder` (ending in a separator) in table order; true when all
    // 44 are usable. Recordings loaded before a failure stay held.
    bool loadNoiseSamples(content& cache, const char* folder);
    bool isComplete() const noexcept { return complete; }
    // Why the last load left the set incomplete, naming the first recording at fault (empty
    // when complete or never loaded).
    const char* problem() const noexcept { return problemText; }

    // "NoiseBand100Hz": interleaved data read as mono and its value count.
    const int16_t* bandNoise() const noexcept { return bandNoiseData; }
    int32_t bandNoiseLength() const noexcept { return bandNoiseValues; }
    // The twelve recordings of noise set 0..2 (null outside).
    const int16_t* const* set(int index) const noexcept;
    // Cymbal 0..6 and its frame count (stereo).
    const int16_t* cymbal(int index) const noexcept;
    int32_t cymbalFrames(int index) const noexcept;

private:
    // Notes why recording `name` cannot be read as the engines read it; answers false.
    bool unfit(const char* name, bool stereo, int32_t frames) noexcept;

    Sample* held[kCount] = {};
    const int16_t* bandNoiseData = nullptr;
    int32_t bandNoiseValues = 0;
    const int16_t* sets[3][kBands] = {};
    const int16_t* cymbals[kCymbals] = {};
    int32_t cymbalLengths[kCymbals] = {};
    bool complete = false;
    char problemText[192] = {};
};

} // namespace Vantor::Q6Z::DrumSynth
