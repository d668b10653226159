// VinylNoise: the parameter rows and the release time type.
#include "dsp/core/base/Q6TypeText.h"
#include "dsp/effects/eq_tone_distortion/VinylNoise.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kVinylNoisePercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kVinylNoiseBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypedB kVinylNoiseLevel("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");

// A function-local static is built on the first call, so the table can take its address without
// depending on the initialisation order of globals.
const VinylNoise::xrParameterTypeRelease& vinylNoiseReleaseType() noexcept {
    static const VinylNoise::xrParameterTypeRelease type;
    return type;
}

const xrParameterEntry* vinylNoiseTable() {
    // Row order must follow the Parameter enum, because setParameter picks its case by index. The
    // array is sized by kNumValues, so an extra row fails to compile while a forgotten one would
    // silently leave a zeroed row at the end.
    static const xrParameterEntry rows[VinylNoise::kNumValues] = {
        {"NoiseDepth", "Vinyl Depth", &kVinylNoisePercent, nullptr, 0, 0, 0.0f, 0},
        {"NoiseVary", "Vinyl Vary", &kVinylNoisePercent, nullptr, 0, 0, 0.0f, 0},
        {"NoiseCrackleVol", "Vinyl Crackles", &kVinylNoiseLevel, nullptr, 0, 0, 0.5f, 0},
        {"NoiseClickVol", "Vinyl Clicks", &kVinylNoiseLevel, nullptr, 0, 0, 0.5f, 0},
        {"NoiseCrackleRate", "Vinyl Rates", &kVinylNoisePercent, nullptr, 0, 0, 0.7f, 0},
        {"NoisePopsVol", "Vinyl Pops", &kVinylNoiseLevel, nullptr, 0, 0, 0.5f, 0},
        {"NoiseRumbleVol", "Vinyl Rumble", &kVinylNoiseLevel, nullptr, 0, 0, 0.5f, 0},
        {"NoiseWhiteNoise", "Vinyl Noise", &kVinylNoiseLevel, nullptr, 0, 0, 0.5f, 0},
        {"NoiseTone", "Vinyl Tone", &kVinylNoiseBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"NoiseStereo", "Vinyl Stereo", &kVinylNoisePercent, nullptr, 0, 0, 1.0f, 0},
        {"NoiseHumVol", "Vinyl Hum", &kVinylNoiseLevel, nullptr, 0, 0, 0.5f, 0},
        {"NoiseEnvFollow", "Vinyl Env", &kVinylNoiseBiPercent, nullptr, 0, 0, 0.7f, 0},
        {"NoiseRelease", "Vinyl Release", &vinylNoiseReleaseType(), nullptr, 0, 0, 0.8f, 0},
        {"NoiseDepthOffset", "Vinyl Depth Offset", &kVinylNoisePercent, nullptr, 0, 0, 1.0f, 0},
    };
    return rows;
}

} // namespace

// The range spans a factor of 1000, which is also e to the power 6.9077, the slope setParameter
// uses for the decay. Changing the limits here without that slope would make the shown time drift
// from the real one.
VinylNoise::xrParameterTypeRelease::xrParameterTypeRelease() noexcept : xrParameterTypeExp("s", nullptr, 0.01f, 10.0f) {}

void VinylNoise::xrParameterTypeRelease::valueText(char* buffer, std::size_t size, float x) const {
    // The same limit as in setParameter, where the decay multiplier becomes 1; the two must move
    // together.
    if (x > 0.99f)
        TypeText::copy(buffer, size, "Inf");
    else
        xrParameterTypeExp::valueText(buffer, size, x);
}

// Gives the constructor access to the table, which is local to this file.
const xrParameterEntry* VinylNoise::parameterRows() { return vinylNoiseTable(); }

} // namespace Vantor::Q6Z
