// The wide (AVX) build of the OBSynth lane kernel. Only the templates below are built for AVX
// (the pragma regions): the filter, the oscillator lane steps and the lane kernel, instantiated
// here for WideLanes alone, and this file's own functions. Every other header is included
// outside the regions first, so no inline function another file shares is ever built for AVX
// here (the linker could otherwise keep that copy for processors without it). This file is
// compiled on its own, outside the library's unity batches (dsp/CMakeLists.txt).
#include "dsp/instruments/obsynth/OBSynthWideLanes.h"

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/ProcessorFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORV_OBSYNTH_WIDE 1
#else
#define ZORV_OBSYNTH_WIDE 0
#endif

#if ZORV_OBSYNTH_WIDE
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
#include "dsp/instruments/obsynth/OBSynthFilter.h"
#include "dsp/instruments/obsynth/OBSynthOscillatorLanes.h"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#include "dsp/instruments/obsynth/OBSynthVoice.h"

#if ZORV_OBSYNTH_WIDE
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
#include "dsp/instruments/obsynth/OBSynthVoiceLaneKernel.h"

namespace Vantor::Q6Z::OBSynth {

typedef float WideLanes __attribute__((vector_size(32)));
typedef int32_t WideMask __attribute__((vector_size(32)));

// The eight-lane kind: the four-lane kind's operations on 32-byte vectors (the clamp with the
// bound first, as there).
template <>
struct ObLaneKind<WideLanes> {
    static constexpr int kLanes = 8;
    using Mask = WideMask;
    static WideLanes splat(float v) noexcept { return WideLanes{v, v, v, v, v, v, v, v}; }
    static WideLanes fromList(const float* x) noexcept {
        return WideLanes{x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]};
    }
    static Mask maskFromList(const bool* x) noexcept {
        Mask m;
        for (int k = 0; k < kLanes; ++k)
            m[k] = x[k] ? -1 : 0;
        return m;
    }
    static WideLanes truncate(WideLanes v) noexcept {
        return __builtin_convertvector(__builtin_convertvector(v, Mask), WideLanes);
    }
    static float get(WideLanes v, int k) noexcept { return v[k]; }
    static void set(WideLanes& v, int k, float x) noexcept { v[k] = x; }
    static int getInt(Mask m, int k) noexcept { return m[k]; }
    static void setInt(Mask& m, int k, int x) noexcept { m[k] = x; }
    static Mask none() noexcept { return Mask{}; }
    static bool any(Mask m) noexcept { return _mm256_movemask_ps(reinterpret_cast<__m256>(m)) != 0; }
    static WideLanes clamp(WideLanes v, float lo, float hi) noexcept {
        return reinterpret_cast<WideLanes>(
            _mm256_min_ps(_mm256_set1_ps(hi), _mm256_max_ps(_mm256_set1_ps(lo), reinterpret_cast<__m256>(v))));
    }
    static WideLanes abs(WideLanes v) noexcept {
        return reinterpret_cast<WideLanes>(reinterpret_cast<WideMask>(v) & 0x7FFFFFFF);
    }
    static WideLanes select(Mask m, WideLanes a, WideLanes b) noexcept { return m != 0 ? a : b; }
    static Mask mask(Mask m) noexcept { return m; }
    static WideLanes fromRows(const float* const* rows, int i) noexcept {
        return WideLanes{rows[0][i], rows[1][i], rows[2][i], rows[3][i], rows[4][i], rows[5][i], rows[6][i], rows[7][i]};
    }
};

void obSynthRenderWideLanes(OBSynthVoice* const* voices, int count, const OBSynthLaneInputs& inputs, float* left,
                            float* right, int frames) noexcept {
    OBSynthVoiceLanes<WideLanes> lanes(voices, std::min(count, 8));
    lanes.load();
    lanes.render(inputs, left, right, frames);
}

} // namespace Vantor::Q6Z::OBSynth

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace Vantor::Q6Z::OBSynth {

#if ZORV_OBSYNTH_WIDE
namespace {

// Asked once as the library loads, so the audio thread only reads the answer.
const bool wideLanesAvailable = Halvern::Dsp::hasAvx();

} // namespace

bool obSynthWideLanesAvailable() noexcept {
    return wideLanesAvailable;
}
#else
bool obSynthWideLanesAvailable() noexcept {
    return false;
}

void obSynthRenderWideLanes(OBSynthVoice* const*, int, const OBSynthLaneInputs&, float*, float*, int) noexcept {}
#endif

} // namespace Vantor::Q6Z::OBSynth
