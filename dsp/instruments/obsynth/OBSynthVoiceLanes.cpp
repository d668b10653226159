// OBSynthVoice::renderLanes: the samples of up to eight voices side by side (the kernel:
// OBSynthVoiceLanes, OBSynthVoiceLaneKernel.h). Four voices run in SSE vectors (FloatLanes), a
// lone voice on plain floats (four lanes would cost it what four voices cost), five to eight in
// the wide kernel's eight lanes where the processor has AVX, else as four and the rest. Every
// lane gives the samples its voice gives alone, so the choice changes no sample.
#include "dsp/instruments/obsynth/OBSynthVoiceLaneKernel.h"
#include "dsp/instruments/obsynth/OBSynthWideLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace Vantor::Q6Z::OBSynth {

namespace {

using Halvern::Dsp::FloatLanes;
typedef int32_t ObMaskLanes __attribute__((vector_size(16)));

inline FloatLanes obLanes(float v) noexcept {
    return FloatLanes{v, v, v, v};
}

// std::clamp(v, lo, hi) (lo <= hi): v < lo ? lo : (hi < v ? hi : v), lane by lane. The
// processor's max(a, b) is a > b ? a : b and its min(a, b) a < b ? a : b, so with the bound
// first they give the same lanes, a NaN or a -0 included.
inline FloatLanes obClampLanes(FloatLanes v, float lo, float hi) noexcept {
#if defined(__SSE2__)
    return reinterpret_cast<FloatLanes>(
        _mm_min_ps(_mm_set1_ps(hi), _mm_max_ps(_mm_set1_ps(lo), reinterpret_cast<__m128>(v))));
#else
    return v < lo ? obLanes(lo) : (hi < v ? obLanes(hi) : v);
#endif
}

inline FloatLanes obAbsLanes(FloatLanes v) noexcept {
    return reinterpret_cast<FloatLanes>(reinterpret_cast<ObMaskLanes>(v) & 0x7FFFFFFF);
}

// Whether any lane of a comparison's mask is set (all bits of a lane are alike).
inline bool obAny(ObMaskLanes m) noexcept {
#if defined(__SSE2__)
    return _mm_movemask_ps(reinterpret_cast<__m128>(m)) != 0;
#else
    return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

} // namespace

// What the kernel needs of its lane type: four voices in FloatLanes, or one voice in a float.
template <>
struct ObLaneKind<FloatLanes> {
    static constexpr int kLanes = 4;
    using Mask = ObMaskLanes;
    static FloatLanes splat(float v) noexcept { return obLanes(v); }
    static FloatLanes fromList(const float* x) noexcept { return FloatLanes{x[0], x[1], x[2], x[3]}; }
    static Mask maskFromList(const bool* x) noexcept {
        return Mask{x[0] ? -1 : 0, x[1] ? -1 : 0, x[2] ? -1 : 0, x[3] ? -1 : 0};
    }
    // Whole numbers toward zero, as floats (a float's conversion to int and back).
    static FloatLanes truncate(FloatLanes v) noexcept {
        return __builtin_convertvector(__builtin_convertvector(v, Mask), FloatLanes);
    }
    static float get(FloatLanes v, int k) noexcept { return v[k]; }
    static void set(FloatLanes& v, int k, float x) noexcept { v[k] = x; }
    static int getInt(Mask m, int k) noexcept { return m[k]; }
    static void setInt(Mask& m, int k, int x) noexcept { m[k] = x; }
    static Mask none() noexcept { return Mask{0, 0, 0, 0}; }
    static bool any(Mask m) noexcept { return obAny(m); }
    static FloatLanes clamp(FloatLanes v, float lo, float hi) noexcept { return obClampLanes(v, lo, hi); }
    static FloatLanes abs(FloatLanes v) noexcept { return obAbsLanes(v); }
    static FloatLanes select(Mask m, FloatLanes a, FloatLanes b) noexcept { return m != 0 ? a : b; }
    static Mask mask(Mask m) noexcept { return m; }
    // Sample i of four rows.
    static FloatLanes fromRows(const float* const* rows, int i) noexcept {
        return FloatLanes{rows[0][i], rows[1][i], rows[2][i], rows[3][i]};
    }
};

template <>
struct ObLaneKind<float> {
    static constexpr int kLanes = 1;
    // Masks and counts as integers (-1 true), as the vector form has them.
    using Mask = int32_t;
    static float splat(float v) noexcept { return v; }
    static float fromList(const float* x) noexcept { return x[0]; }
    static Mask maskFromList(const bool* x) noexcept { return x[0] ? -1 : 0; }
    static float truncate(float v) noexcept { return static_cast<float>(static_cast<int>(v)); }
    static float get(float v, int) noexcept { return v; }
    static void set(float& v, int, float x) noexcept { v = x; }
    static int getInt(Mask m, int) noexcept { return m; }
    static void setInt(Mask& m, int, int x) noexcept { m = x; }
    static Mask none() noexcept { return 0; }
    static bool any(Mask m) noexcept { return m != 0; }
    static float clamp(float v, float lo, float hi) noexcept { return v < lo ? lo : (hi < v ? hi : v); }
    static float abs(float v) noexcept { return std::fabs(v); }
    static float select(Mask m, float a, float b) noexcept { return m != 0 ? a : b; }
    static Mask mask(bool b) noexcept { return b ? -1 : 0; }
    static float fromRows(const float* const* rows, int i) noexcept { return rows[0][i]; }
};

namespace {

// One voice alone, or two to four side by side.
void renderNarrow(OBSynthVoice* const* voices, int count, const OBSynthLaneInputs& inputs, float* left, float* right,
                  int frames) noexcept {
    if (count == 1) {
        OBSynthVoiceLanes<float> lone(voices, 1);
        lone.load();
        lone.render(inputs, left, right, frames);
    } else {
        OBSynthVoiceLanes<FloatLanes> lanes(voices, count);
        lanes.load();
        lanes.render(inputs, left, right, frames);
    }
}

} // namespace

void OBSynthVoice::renderLanes(OBSynthVoice* const* voices, int count, const OBSynthLaneInputs& inputs, float* left,
                               float* right, int frames, bool wideKernel) noexcept {
    if (count <= 0)
        return;
    const int used = std::min(count, OBSynthLaneInputs::kMaxLanes);
    if (used <= 4) {
        renderNarrow(voices, used, inputs, left, right, frames);
    } else if (wideKernel && obSynthWideLanesAvailable()) {
        obSynthRenderWideLanes(voices, used, inputs, left, right, frames);
    } else {
        // The first four, then the rest from lane 4 of the inputs: each sample's voices are
        // still added in the order of the list.
        renderNarrow(voices, 4, inputs, left, right, frames);
        OBSynthLaneInputs rest = inputs;
        rest.rows += static_cast<std::size_t>(4) * static_cast<std::size_t>(inputs.length);
        renderNarrow(voices + 4, used - 4, rest, left, right, frames);
    }
    for (int k = 0; k < used; ++k) {
        OBSynthVoice& v = *voices[k];
        OBSynthSettings& s = *v.settings;
        if (v.noteNumber == s.lastNote) {
            s.glideFrequency = v.glideRatio * v.baseFrequency;
            s.glideNote = static_cast<float>(v.noteNumber) + v.glideOffset;
        }
    }
}

} // namespace Vantor::Q6Z::OBSynth
