#include "dsp/instruments/granular/GranularVoiceLoops.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Granular {

namespace {

[[gnu::always_inline]] inline void voiceLoops(float* left, float* right, int frames, GranularWaveLoop& wave,
                                              GranularFilterLoop& filter) noexcept {
    // The state in locals through the loops (the outputs' stores could otherwise alias it and put
    // a store and a reload into every sample's chain).
    float phase = wave.phase, output = wave.output, feedback = wave.feedback, offset = wave.offset;
    const float increment = wave.increment, shape = wave.shape, coefficient = wave.coefficient;
    const float depth = wave.depth, va = wave.level, offsetCoefficient = wave.offsetCoefficient;
    const bool multiply = wave.multiply;
    for (int i = 0; i < frames; ++i) {
        phase += increment;
        const float o = output;
        const float r = o + shape * o * (o - 1.0f);
        feedback = r + coefficient * (feedback - r);
        const float u = depth * feedback + 16.0f + phase;
        const float x = 2.0f * (u - std::floor(u)) - 1.0f;
        output = 3.0462263f * (x + 0.5f * x * x * x * (x * x - 3.0f));
        if (multiply) {
            const float v = va * output;
            left[i] *= v;
            right[i] *= v;
        } else {
            offset += (output - offset) * offsetCoefficient;
            const float v = va * (output - offset);
            left[i] += v;
            right[i] += v;
        }
    }
    wave.phase = phase;
    wave.output = output;
    wave.feedback = feedback;
    wave.offset = offset;
    // Both channels in one pass: their recursions are independent, so each sample's two chains
    // overlap (the same steps for each channel as one pass after the other).
    const float a = filter.a, b = filter.b, c = filter.c, k = filter.k;
    const float low = filter.low, band = filter.band, high = filter.high;
    float y0 = filter.y[0], z0 = filter.z[0], h0 = filter.h[0];
    float y1 = filter.y[1], z1 = filter.z[1], h1 = filter.h[1];
    const auto step = [&](float& x, float& y, float& z, float& h) noexcept {
        const float e = x - y;
        const float next = y + a * e + b * z;
        h = x - k * z - next;
        z = b * e + c * z;
        y = std::clamp(next, -1.0f, 1.0f);
        x = low * y + band * z + high * h;
    };
    for (int i = 0; i < frames; ++i) {
        step(left[i], y0, z0, h0);
        step(right[i], y1, z1, h1);
    }
    filter.y[0] = y0;
    filter.z[0] = z0;
    filter.h[0] = h0;
    filter.y[1] = y1;
    filter.z[1] = z1;
    filter.h[1] = h1;
}

void voiceLoopsPlain(float* left, float* right, int frames, GranularWaveLoop& wave,
                     GranularFilterLoop& filter) noexcept {
    voiceLoops(left, right, frames, wave, filter);
}

#if defined(__x86_64__) || defined(__i386__)
// AVX alone: no fused products (they would round differently from the plain loops).
__attribute__((target("avx"))) void voiceLoopsAvx(float* left, float* right, int frames, GranularWaveLoop& wave,
                                                  GranularFilterLoop& filter) noexcept {
    voiceLoops(left, right, frames, wave, filter);
}

bool detectAvx() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

// Decided while the program starts (before any audio thread runs), then only read.
const bool kVoiceLoopsAvx = detectAvx();
#endif

} // namespace

void runGranularVoiceLoops(float* left, float* right, int frames, GranularWaveLoop& wave,
                           GranularFilterLoop& filter) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (kVoiceLoopsAvx) {
        voiceLoopsAvx(left, right, frames, wave, filter);
        return;
    }
#endif
    voiceLoopsPlain(left, right, frames, wave, filter);
}

void runGranularVoiceLoopsPlain(float* left, float* right, int frames, GranularWaveLoop& wave,
                                GranularFilterLoop& filter) noexcept {
    voiceLoopsPlain(left, right, frames, wave, filter);
}

} // namespace Vantor::Q6Z::Granular
