/*
 * Converts between packed integer samples and floats, one channel at a time. The readers scale by
 * the integer's full range and step through the output by stride, which lets a mono source fill
 * one channel of an interleaved buffer. Their add forms mix into what the buffer already holds, so
 * it must be initialised first. The writer goes the other way, to packed 24-bit values, with
 * optional dither.
 */
#include "dsp/parts/content/SampleConversion.h"

#include "dsp/core/base/Q6Random.h"

#include <cmath>

namespace Vantor::Q6Z {

namespace {

constexpr float kInt16ToFloatScale = 1.0f / 32768.0f;
constexpr float kInt24ToFloatScale = 1.0f / 8388608.0f;

int32_t readPackedInt24(const uint8_t* p, bool bigEndian) noexcept {
    const uint32_t raw = bigEndian ? (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]
                                   : (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    // Sign-extended from bit 23.
    return static_cast<int32_t>(raw ^ 0x800000u) - 0x800000;
}

} // namespace

void int16ToFloat(float* out, const int16_t* in, int count, int stride) noexcept {
    for (int i = 0; i < count; ++i)
        out[static_cast<int64_t>(i) * stride] = static_cast<float>(in[i]) * kInt16ToFloatScale;
}

void addInt16ToFloat(float* out, const int16_t* in, int count, int stride) noexcept {
    for (int i = 0; i < count; ++i)
        out[static_cast<int64_t>(i) * stride] += static_cast<float>(in[i]) * kInt16ToFloatScale;
}

void int24ToFloat(float* out, const uint8_t* in, int count, bool bigEndian, int stride) noexcept {
    for (int i = 0; i < count; ++i)
        out[static_cast<int64_t>(i) * stride] =
            static_cast<float>(readPackedInt24(in + 3 * static_cast<int64_t>(i), bigEndian)) * kInt24ToFloatScale;
}

void addInt24ToFloat(float* out, const uint8_t* in, int count, bool bigEndian, int stride) noexcept {
    for (int i = 0; i < count; ++i)
        out[static_cast<int64_t>(i) * stride] +=
            static_cast<float>(readPackedInt24(in + 3 * static_cast<int64_t>(i), bigEndian)) * kInt24ToFloatScale;
}

// Dither adds the difference between successive random values, so the noise largely cancels over
// time. previousRandom belongs to the caller and carries that chain from one block to the next.
void floatToInt24(uint8_t* out, const float* in, int count, bool dither, float& previousRandom) noexcept {
    for (int i = 0; i < count; ++i) {
        float v = in[i] * 8388608.0f;
        if (dither) {
            const float r = fastRandomUnipolar();
            v += r - previousRandom;
            previousRandom = r;
        }
        int32_t value;
        // Held before the conversion to int: a value out of the int range (or NaN) would make
        // the truncation undefined.
        if (std::isnan(v))
            value = 0;
        else if (v <= -8388608.0f)
            value = -8388608;
        else if (v >= 8388608.0f)
            value = 8388607;
        else if (v < 0.0f)
            value = static_cast<int32_t>(v) - 1;
        else
            value = static_cast<int32_t>(v);
        // Stored with the lowest byte first: -2 is written as FE FF FF.
        const auto bits = static_cast<uint32_t>(value);
        uint8_t* p = out + 3 * static_cast<int64_t>(i);
        p[0] = static_cast<uint8_t>(bits);
        p[1] = static_cast<uint8_t>(bits >> 8);
        p[2] = static_cast<uint8_t>(bits >> 16);
    }
}

void floatToInt24(uint8_t* out, const float* in, int count, bool dither) noexcept {
    // Each call starts a new dither chain; audio converted in several blocks needs the overload
    // above to keep it going.
    float previousRandom = 0.0f;
    floatToInt24(out, in, count, dither, previousRandom);
}

// Exact zeros pass, and so does an empty array. A nonzero value such as 1e-8 fails.
bool hasNoTinyValues(const float* values, int count) noexcept {
    for (int i = 0; i < count; ++i)
        if (values[i] != 0.0f && std::fabs(values[i]) < 1e-7f)
            return false;
    return true;
}

} // namespace Vantor::Q6Z
