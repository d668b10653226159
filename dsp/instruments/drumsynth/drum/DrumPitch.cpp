/*
 * Computes one step of a kick's falling pitch and the gain that belongs to a frequency, using a
 * logarithm and a power built from float bit patterns instead of library calls. pitchFall chains
 * the two approximations; drumBandGain stands apart from them.
 */
#include "dsp/instruments/drumsynth/drum/DrumPitch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z::Drum {

float fastLog2(float x) noexcept {
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t mantissaBits = (bits & 0x007FFFFFu) | 0x3F000000u;
    float m = 0.0f;
    std::memcpy(&m, &mantissaBits, sizeof m);
    // Read as an integer and scaled by 2^-23, the bits are the biased exponent plus a linear
    // mantissa part; the terms in m (0.5 to 1) bend that line into the curve. For x = 1, y is 127
    // and m is 0.5, giving about 0.
    const float y = static_cast<float>(bits) * 1.1920928955078125e-7f;
    return y - 124.22552f - 1.4980303f * m - 1.72588f / (0.35208872f + m);
}

float fastPow2(float p) noexcept {
    const float offset = p < 0.0f ? 1.0f : 0.0f;
    const float clipped = p >= -126.0f ? std::min(p, 127.99f) : -126.0f; // NaN reads as -126
    // The fraction is measured up from the floor for negative p too: -0.25 gives 0.75.
    const float z = clipped - static_cast<float>(static_cast<int32_t>(clipped)) + offset;
    const float v = 8388608.0f * (clipped + 121.27406f + 27.728024f / (4.8425255f - z) - 1.4901291f * z);
    const auto bits = static_cast<uint32_t>(std::max(v, 0.0f));
    float out = 0.0f;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

float pitchFall(float frequency, float endFrequency, float speed, float exponent) noexcept {
    if (!(frequency > endFrequency))
        return frequency;
    const float power = fastPow2(exponent * fastLog2(frequency - endFrequency));
    return std::max(frequency - speed * power, endFrequency);
}

float drumBandGain(float frequency, float high, float mid, bool applyHigh, bool& lowReached) noexcept {
    float h = 1.0f;
    if (applyHigh && frequency > 375.0f) {
        const float x = std::min(frequency / 375.0f - 1.0f, 1.0f);
        h = x * high + (1.0f - x);
    }
    float r = 1.0f;
    if (frequency < 60.0f) {
        r = 0.0f;
        // The flag is only ever set here, so clearing it for a new note is the caller's job.
        lowReached = true;
    } else if (frequency < 100.0f) {
        const float ramp = std::min((frequency - 60.0f) / 40.0f, 1.0f);
        // At 80 Hz the ramp is 0.5 and r is 0.25, so a quarter of the mid level is mixed with
        // unity gain.
        r = ramp * ramp;
    } else if (frequency > 750.0f) {
        const float ramp = std::max(0.0f, 1.0f - (frequency - 750.0f) / 375.0f);
        r = ramp * ramp;
    }
    return h * ((1.0f - r) + mid * r);
}

} // namespace Vantor::Q6Z::Drum
