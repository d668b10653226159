/*
 * Turns host tempo and position into bounded integer step lengths and step numbers, using 64-bit
 * sample counts.
 */
#include "dsp/parts/midi/StepSequencerDriving.h"

#include "dsp/parts/midi/Arp.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Midi {

int32_t clampedStepLength(double samples) noexcept {
    if (!std::isfinite(samples))
        return 1000000000;
    return static_cast<int32_t>(std::clamp(std::trunc(samples), double{Arp::kMinStepLength}, 1.0e9));
}

bool hostStepCount(double beats, double samplesPerBeat, int32_t stepLength, int64_t& steps) noexcept {
    if (!std::isfinite(beats) || !std::isfinite(samplesPerBeat) || samplesPerBeat <= 0.0)
        return false;
    const auto samples = static_cast<int64_t>(std::clamp(beats * samplesPerBeat, -9.0e15, 9.0e15));
    // Beat 2.5 at 24000 samples per beat and step length 6000: 60000 / 6000 is 10, and the 12000
    // samples into the beat make it 11.
    const auto into = static_cast<int64_t>((beats - std::trunc(beats)) * samplesPerBeat);
    const int64_t length = std::max<int32_t>(stepLength, 1);
    steps = samples / length + (into != 0 ? 1 : 0);
    return true;
}

int wrappedStep(int64_t steps, int count) noexcept {
    const int64_t n = std::max(count, 1);
    // The remainder keeps the sign of steps: for -1 and count 16, -1 + 16 gives 15.
    return static_cast<int>(((steps % n) + n) % n);
}

} // namespace Vantor::Q6Z::Midi
