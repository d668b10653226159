#include "dsp/instruments/drumsynth/drum/DrumLadderTriple.h"

#include <algorithm>

#include "dsp/instruments/drumsynth/drum/DrumLadderFilter.h"
#include "dsp/instruments/drumsynth/drum/DrumLadderStages.h"
#include "dsp/instruments/drumsynth/drum/DrumWideLanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORV_DRUM_LADDER_WIDE 1
#else
#define ZORV_DRUM_LADDER_WIDE 0
#endif

namespace Vantor::Q6Z::Drum {

namespace {

using Halvern::Dsp::FloatLanes;

#if ZORV_DRUM_LADDER_WIDE

// Every helper taking or giving eight lanes is an AVX function and always inlined into the
// kernel: eight-lane vectors never cross into plain code by value.
#define ZORV_DRUM_AVX [[gnu::always_inline]] __attribute__((target("avx"))) inline

typedef float WideLanes __attribute__((vector_size(32)));

// (a, a, b, b, c, c, 0, 0).
ZORV_DRUM_AVX WideLanes wideSpread(float a, float b, float c) noexcept {
    const FloatLanes v = {a, b, c, 0.0f};
    return __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
}

// The three filters' memories side by side (lanes 0, 1 the first's, 2, 3 the second's, 4, 5
// the third's; 6, 7 idle).
struct WideMemory {
    WideLanes prevInput;
    WideLanes stage[4]; // y4, y3, y2, y1
    WideLanes band;
    WideLanes high;
};

ZORV_DRUM_AVX WideLanes wideJoin(FloatLanes a, FloatLanes b, FloatLanes c) noexcept {
    const FloatLanes ab = __builtin_shufflevector(a, b, 0, 1, 4, 5);
    const FloatLanes c0 = __builtin_shufflevector(c, FloatLanes{}, 0, 1, 4, 5);
    return __builtin_shufflevector(ab, c0, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Lanes 2 Part, 2 Part + 1 of `from` into lanes 0, 1 of `own` (its lanes 2, 3 stay).
template <int Part>
ZORV_DRUM_AVX FloatLanes wideTake(FloatLanes own, WideLanes from) noexcept {
    const FloatLanes low = __builtin_shufflevector(from, from, 2 * Part, 2 * Part + 1, 0, 0);
    return __builtin_shufflevector(low, own, 0, 1, 6, 7);
}

// `take` in the lanes of the mask (all bits set), `keep` in the others. As bit operations: the
// compiler turns a variable blend into lane-by-lane branches where AVX has no 256-bit integer
// comparison.
ZORV_DRUM_AVX __m256 wideSelect(__m256 takeMask, __m256 take, __m256 keep) noexcept {
    return _mm256_or_ps(_mm256_and_ps(takeMask, take), _mm256_andnot_ps(takeMask, keep));
}

ZORV_DRUM_AVX WideLanes wideBlend(WideLanes keep, WideLanes take, __m256 takeMask) noexcept {
    return reinterpret_cast<WideLanes>(
        wideSelect(takeMask, reinterpret_cast<__m256>(take), reinterpret_cast<__m256>(keep)));
}

// The stages' step, lane by lane as DrumLadderFilter's for one channel of one filter.
ZORV_DRUM_AVX void wideCore(WideMemory& m, WideLanes x, float inputGain, WideLanes offset, WideLanes g,
                            WideLanes k) noexcept {
    WideLanes u = inputGain * x + offset + 1e-8f - k * m.stage[0];
    // |u| >= 2, an infinity or a NaN (the floats with bit 30 set) to ±2 with u's sign: the
    // lanes where |u| < 2 (ordered) keep u.
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 raw = reinterpret_cast<__m256>(u);
    const __m256 inside = _mm256_cmp_ps(_mm256_andnot_ps(sign, raw), two, _CMP_LT_OQ);
    const __m256 limited = _mm256_or_ps(_mm256_and_ps(raw, sign), two);
    u = reinterpret_cast<WideLanes>(wideSelect(inside, raw, limited));
    drumLadderStages(m, u, g);
}

template <int Tap>
ZORV_DRUM_AVX WideLanes wideTap(const WideMemory& m) noexcept {
    if constexpr (Tap == 4)
        return m.band;
    else if constexpr (Tap == 5)
        return m.high;
    else
        return m.stage[Tap];
}

// The run with the first filter's output tap TapFirst, the second's TapSecond, the third's 5.
// Step j (0 .. frames + 1) runs sample j in the first's lanes, the first's output of step j − 1
// in the second's and the second's of step j − 1 in the third's; a filter without a sample at
// a step (the pipeline's two first and two last) keeps its lanes of the memory as they were.
// With `segment` (one entry a sample), sample i runs with coefficients[segment[i]]; without, every
// sample with the filters' own.
template <int TapFirst, int TapSecond>
__attribute__((target("avx"))) void wideTripleRun(DrumLadderFilter& first, DrumLadderFilter& second,
                                                  DrumLadderFilter& third, FloatLanes* x, int frames,
                                                  const uint8_t* segment,
                                                  const DrumLadderTripleCoefficients* coefficients) noexcept {
    WideMemory m{wideJoin(first.prevInput, second.prevInput, third.prevInput),
                 {wideJoin(first.stage[0], second.stage[0], third.stage[0]),
                  wideJoin(first.stage[1], second.stage[1], third.stage[1]),
                  wideJoin(first.stage[2], second.stage[2], third.stage[2]),
                  wideJoin(first.stage[3], second.stage[3], third.stage[3])},
                 wideJoin(first.band, second.band, third.band),
                 wideJoin(first.high, second.high, third.high)};
    const float gain = first.inputGain;
    const bool mono = first.mono;
    WideLanes g = wideSpread(first.g, second.g, third.g);
    WideLanes k = wideSpread(first.k, second.k, third.k);
    // The segments whose coefficients each filter's lanes hold (all the first sample's at the
    // start: the lanes without a sample there are put back after the step).
    int held[3] = {0, 0, 0};
    const auto hold = [&](int a, int b, int c) __attribute__((always_inline, target("avx"))) {
        held[0] = a;
        held[1] = b;
        held[2] = c;
        g = wideSpread(coefficients[a].g[0], coefficients[b].g[1], coefficients[c].g[2]);
        k = wideSpread(coefficients[a].k[0], coefficients[b].k[1], coefficients[c].k[2]);
    };
    if (segment != nullptr)
        hold(segment[0], segment[0], segment[0]);
    // Before step j: each filter's lanes take the coefficients of the sample they run.
    const auto follow = [&](int j) __attribute__((always_inline, target("avx"))) {
        if (segment == nullptr)
            return;
        const int a = j < frames ? segment[j] : held[0];
        const int b = j >= 1 && j <= frames ? segment[j - 1] : held[1];
        const int c = j >= 2 ? segment[j - 2] : held[2];
        if (a != held[0] || b != held[1] || c != held[2])
            hold(a, b, c);
    };
    const WideLanes mix = wideSpread(first.mix, second.mix, third.mix);
    const WideLanes dry = 1.0f - mix;
    // Each lane's offset for its own sample: the second's is one sample behind (the other sign),
    // the third's two (the same sign).
    WideLanes offset = wideSpread(first.offset, -second.offset, third.offset);
    const __m256 firstLanes = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, 0, 0, 0, 0, 0, 0));
    const __m256 secondLanes = _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, -1, -1, 0, 0, 0, 0));
    const __m256 thirdLanes = _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, 0, -1, -1, 0, 0));
    WideLanes carried{};
    // One step: j's input, the core, the outputs (lanes 0..5) and the next offsets.
    const auto step = [&](int j) __attribute__((always_inline, target("avx"))) {
        follow(j);
        const FloatLanes fresh = j < frames ? x[j] : FloatLanes{};
        const WideLanes wideFresh = __builtin_shufflevector(fresh, FloatLanes{}, 0, 1, 2, 3, 4, 5, 6, 7);
        const WideLanes input = __builtin_shufflevector(wideFresh, carried, 0, 1, 8, 9, 10, 11, 6, 7);
        wideCore(m, input, gain, offset, g, k);
        offset = -offset;
        return input;
    };
    const auto finish = [&](int j, WideLanes input) __attribute__((always_inline, target("avx"))) {
        const WideLanes tapped =
            __builtin_shufflevector(__builtin_shufflevector(wideTap<TapFirst>(m), wideTap<TapSecond>(m), 0, 1, 10,
                                                            11, 4, 5, 6, 7),
                                    m.high, 0, 1, 2, 3, 12, 13, 14, 15);
        WideLanes y = input * dry + tapped * mix;
        if (mono)
            y = __builtin_shufflevector(y, y, 0, 0, 2, 2, 4, 4, 6, 6);
        if (j >= 2)
            x[j - 2] = __builtin_shufflevector(y, y, 4, 5, 4, 5);
        carried = y;
    };
    // The pipeline's filling and emptying steps: the lanes of a filter without a sample keep
    // their memory.
    const auto edge = [&](int j) __attribute__((always_inline, target("avx"))) {
        const WideMemory before = m;
        const WideLanes input = step(j);
        const __m256 zero = _mm256_setzero_ps();
        const __m256 active =
            _mm256_or_ps(_mm256_or_ps(j < frames ? firstLanes : zero, j >= 1 && j <= frames ? secondLanes : zero),
                         j >= 2 ? thirdLanes : zero);
        m.prevInput = wideBlend(before.prevInput, m.prevInput, active);
        m.stage[0] = wideBlend(before.stage[0], m.stage[0], active);
        m.stage[1] = wideBlend(before.stage[1], m.stage[1], active);
        m.stage[2] = wideBlend(before.stage[2], m.stage[2], active);
        m.stage[3] = wideBlend(before.stage[3], m.stage[3], active);
        m.band = wideBlend(before.band, m.band, active);
        m.high = wideBlend(before.high, m.high, active);
        finish(j, input);
    };
    const int steps = frames + 2;
    const int filled = std::min(2, frames);
    int j = 0;
    for (; j < filled; ++j)
        edge(j);
    for (; j < frames; ++j)
        finish(j, step(j));
    for (; j < steps; ++j)
        edge(j);
    first.prevInput = wideTake<0>(first.prevInput, m.prevInput);
    second.prevInput = wideTake<1>(second.prevInput, m.prevInput);
    third.prevInput = wideTake<2>(third.prevInput, m.prevInput);
    for (int s = 0; s < 4; ++s) {
        first.stage[s] = wideTake<0>(first.stage[s], m.stage[s]);
        second.stage[s] = wideTake<1>(second.stage[s], m.stage[s]);
        third.stage[s] = wideTake<2>(third.stage[s], m.stage[s]);
    }
    first.band = wideTake<0>(first.band, m.band);
    second.band = wideTake<1>(second.band, m.band);
    third.band = wideTake<2>(third.band, m.band);
    first.high = wideTake<0>(first.high, m.high);
    second.high = wideTake<1>(second.high, m.high);
    third.high = wideTake<2>(third.high, m.high);
    if (frames % 2 != 0) {
        first.offset = -first.offset;
        second.offset = -second.offset;
        third.offset = -third.offset;
    }
}

#endif

} // namespace

bool drumLadderTripleFits(const DrumLadderFilter& first, const DrumLadderFilter& second,
                          const DrumLadderFilter& third) noexcept {
#if ZORV_DRUM_LADDER_WIDE
    const bool taps = (first.tap == 0 || first.tap == 3 || first.tap == 2) && second.tap == (first.tap == 2 ? 4 : 5) &&
                      third.tap == 5;
    return drumWideLanesAvailable() && taps && first.inputGain == second.inputGain && first.inputGain == third.inputGain &&
           first.mono == second.mono && first.mono == third.mono;
#else
    (void)first;
    (void)second;
    (void)third;
    return false;
#endif
}

namespace {

void tripleRun(DrumLadderFilter& first, DrumLadderFilter& second, DrumLadderFilter& third, FloatLanes* x, int frames,
               const uint8_t* segment, const DrumLadderTripleCoefficients* coefficients) noexcept {
#if ZORV_DRUM_LADDER_WIDE
    if (frames <= 0)
        return;
    if (first.tap == 0)
        wideTripleRun<0, 5>(first, second, third, x, frames, segment, coefficients);
    else if (first.tap == 3)
        wideTripleRun<3, 5>(first, second, third, x, frames, segment, coefficients);
    else
        wideTripleRun<2, 4>(first, second, third, x, frames, segment, coefficients);
#else
    (void)first;
    (void)second;
    (void)third;
    (void)x;
    (void)frames;
    (void)segment;
    (void)coefficients;
#endif
}

} // namespace

bool drumLadderTripleSignal(DrumLadderFilter& first, DrumLadderFilter& second, DrumLadderFilter& third,
                            FloatLanes* x, int frames) noexcept {
    if (!drumLadderTripleFits(first, second, third))
        return false;
    tripleRun(first, second, third, x, frames, nullptr, nullptr);
    return true;
}

void drumLadderTripleSegments(DrumLadderFilter& first, DrumLadderFilter& second, DrumLadderFilter& third,
                              FloatLanes* x, int frames, const uint8_t* segment,
                              const DrumLadderTripleCoefficients* coefficients) noexcept {
    tripleRun(first, second, third, x, frames, segment, coefficients);
}

} // namespace Vantor::Q6Z::Drum
