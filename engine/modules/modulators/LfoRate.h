#pragma once
// The rate rule shared by the LFO modulators ("lLFX", "LorenzLfo", "RosslerLfo"): a "Speed"
// value s gives a frequency in hertz, either the tempo division it selects (while the module's
// tempo sync is on) or minFreq + (maxFreq - minFreq) s^4 on the free range; "Speed x" m
// multiplies it by 1/16 .. 16 (DvkPlugin::rateMultiplierValue).
//
// Threading: lfoFrequency runs on the audio thread (no allocation); the texts on the main
// thread.

#include <cstdint>
#include <string>

namespace Dvk {
class DvkPlugin;
}

namespace Dvk::Mod {

// The free-range frequency of a "Speed" value.
float freeLfoFrequency(float speed, float minFreq, float maxFreq) noexcept;
// The frequency of a "Speed" value at the module's tempo-sync flag (without the multiplier).
float lfoFrequency(const DvkPlugin& module, float speed, float minFreq, float maxFreq) noexcept;
// The "Speed" text: the division label while the module's "Tempo sync" value is above 0.5,
// else "{:.2f} Hz" of the module's "Speed x" multiplier times the free frequency.
std::string lfoSpeedText(const DvkPlugin& module, float speed, int32_t speedXIndex, float minFreq, float maxFreq);

// A typed "Speed" text read back: hertz (the module's multiplier divided out) to the value
// that shows them on the free range, clamped to 0 .. 1. (While tempo sync is on the texts are
// division labels; callers read a number over the parameter's range as usual then.)
float lfoSpeedFromHz(const DvkPlugin& module, float hz, int32_t speedXIndex, float minFreq, float maxFreq) noexcept;

} // namespace Dvk::Mod
