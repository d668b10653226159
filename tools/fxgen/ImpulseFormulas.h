#pragma once
// The convolver's factory impulse responses, made from formulas with a seeded noise generator
// of our own (the same bytes on every build and machine), written as sample descriptions of
// the data pack's "impulses/" folder (44.1 kHz, 32-bit float frames):
//   "room"     0.4 s, stereo: early reflections at fixed delays over a dense tail that falls
//              60 dB in 0.4 s, gently low-passed
//   "hall"     2.5 s, stereo: 20 ms pre-delay, a bright part decaying in 1.2 s and a dark part
//              (low-passed) decaying in 2.5 s
//   "plate"    1.2 s, stereo: dense from the start, decaying in 1.2 s, high-passed (bright)
//   "cabinet"  30 ms, mono: damped resonances of a speaker cabinet (110 Hz, 1.6 kHz, 3.1 kHz)
// Each channel has its own seed; every impulse fades out linearly over its last 5 % and peaks at
// 0.9; the spaces (room, hall, plate) pass nothing below 20 Hz (their frames sum to 0).
//
// Threading: plain functions over their arguments; no shared state.

#include <cstdint>
#include <string>
#include <vector>

namespace Dvk::FxGen {

struct ImpulseFormula {
    const char* name;
    const char* description;
    double seconds;
    uint32_t channels;
    uint32_t seed;
};

constexpr uint32_t kImpulseSampleRate = 44100;
constexpr float kImpulsePeak = 0.9f;
// The data pack folder the impulses go to.
constexpr const char* kImpulseFolder = "impulses";

const std::vector<ImpulseFormula>& impulseFormulas();
// The formula of that name, or none.
const ImpulseFormula* findImpulse(const std::string& name);

// The impulse's frames, interleaved for two channels.
std::vector<float> renderImpulse(const ImpulseFormula& formula);
// Writes <folder>/<name>.dvks and <folder>/<name>.dvkr; empty on success, else what went wrong.
std::string writeImpulseFile(const std::string& folder, const ImpulseFormula& formula);

} // namespace Dvk::FxGen
