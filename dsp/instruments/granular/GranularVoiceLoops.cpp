#include "dsp/instruments/granular/GranularVoiceLoops.h"

#include "dsp/core/kernels/ProcessorFeatures.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace Vantor::Q6Z::Granular {

namespace {

typedef float Lanes __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Lanes lanesOf(float v) noexcept {
    return Lanes{v, v, v, v};
}

// std::clamp(v, -1, 1) lane by lane: v < -1 gives -1, 1 < v gives 1, anything else (NaN too) v.
[[gnu::always_inline]] inline Lanes clampUnit(Lanes v) noexcept {
#if defined(__SSE__)
    // max(lo, v) is lo > v ? lo : v, min(hi, t) is hi < t ? hi : t.
    const __m128 t = _mm_max_ps(_mm_set1_ps(-1.0f), static_cast<__m128>(v));
    return static_cast<Lanes>(_mm_min_ps(_mm_set1_ps(1.0f), t));
#else
    return Lanes{std::clamp(v[0], -1.0f, 1.0f), std::clamp(v[1], -1.0f, 1.0f), std::clamp(v[2], -1.0f, 1.0f),
                 std::clamp(v[3], -1.0f, 1.0f)};
#endif
}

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
    // Both channels side by side in the lanes of one vector (left, right and two idle lanes): the
    // same steps for each channel as one after the other, the clamp as a packed maximum and
    // minimum that give what the comparisons give (a NaN passes through either way).
    Lanes y = {filter.y[0], filter.y[1], 0.0f, 0.0f};
    Lanes z = {filter.z[0], filter.z[1], 0.0f, 0.0f};
    Lanes h = {filter.h[0], filter.h[1], 0.0f, 0.0f};
    const Lanes a = lanesOf(filter.a), b = lanesOf(filter.b), c = lanesOf(filter.c), k = lanesOf(filter.k);
    const Lanes low = lanesOf(filter.low), band = lanesOf(filter.band), high = lanesOf(filter.high);
    for (int i = 0; i < frames; ++i) {
        const Lanes x = {left[i], right[i], 0.0f, 0.0f};
        const Lanes e = x - y;
        const Lanes next = y + a * e + b * z;
        h = x - k * z - next;
        z = b * e + c * z;
        y = clampUnit(next);
        const Lanes out = low * y + band * z + high * h;
        left[i] = out[0];
        right[i] = out[1];
    }
    for (int channel = 0; channel < 2; ++channel) {
        filter.y[channel] = y[channel];
        filter.z[channel] = z[channel];
        filter.h[channel] = h[channel];
    }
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
    return Halvern::Dsp::hasAvx();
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
