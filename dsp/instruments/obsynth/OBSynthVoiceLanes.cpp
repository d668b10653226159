// OBSynthVoice::renderLanes: the samples of up to four voices side by side. Every per-voice value
// of the sample loop lives in a four-lane vector (lane k: voice k) and every step is the lone
// voice's operation in the same order, applied lane by lane (SSE vectors, no fused operations),
// so each lane gives the very samples that voice gives alone. What only some voices do at a
// sample (a control tick, a glide or pan ramp, a new pitch factor) runs for those lanes alone.
// Lanes past `count` carry a copy of voice 0 and are never written back or heard. A lone voice
// runs the same steps on plain floats (OBSynthVoiceLanes<float>): four lanes would cost it what
// four voices cost.
#include "dsp/instruments/obsynth/OBSynthVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// What the kernel needs of its lane type: four voices in FloatLanes, or one voice in a float.
template <class V>
struct ObLaneKind;

template <>
struct ObLaneKind<FloatLanes> {
    static constexpr int kLanes = 4;
    using Mask = ObMaskLanes;
    static FloatLanes splat(float v) noexcept { return obLanes(v); }
    static FloatLanes fromList(const float* x) noexcept { return FloatLanes{x[0], x[1], x[2], x[3]}; }
    static Mask maskFromList(const bool* x) noexcept {
        return Mask{x[0] ? -1 : 0, x[1] ? -1 : 0, x[2] ? -1 : 0, x[3] ? -1 : 0};
    }
    static Mask countFromList(const int* x) noexcept { return Mask{x[0], x[1], x[2], x[3]}; }
    static float get(FloatLanes v, int k) noexcept { return v[k]; }
    static void set(FloatLanes& v, int k, float x) noexcept { v[k] = x; }
    static int getInt(Mask m, int k) noexcept { return m[k]; }
    static void setInt(Mask& m, int k, int x) noexcept { m[k] = x; }
    static Mask none() noexcept { return Mask{0, 0, 0, 0}; }
    static bool any(Mask m) noexcept { return obAny(m); }
    static FloatLanes clamp(FloatLanes v, float lo, float hi) noexcept { return obClampLanes(v, lo, hi); }
    static FloatLanes abs(FloatLanes v) noexcept { return obAbsLanes(v); }
    static FloatLanes select(Mask m, FloatLanes a, FloatLanes b) noexcept { return m != 0 ? a : b; }
    static FloatLanes toLanes(FloatLanes v) noexcept { return v; }
    static FloatLanes fromLanes(FloatLanes v) noexcept { return v; }
};

template <>
struct ObLaneKind<float> {
    static constexpr int kLanes = 1;
    // Masks and counts as integers (-1 true), as the vector form has them.
    using Mask = int32_t;
    static float splat(float v) noexcept { return v; }
    static float fromList(const float* x) noexcept { return x[0]; }
    static Mask maskFromList(const bool* x) noexcept { return x[0] ? -1 : 0; }
    static Mask countFromList(const int* x) noexcept { return x[0]; }
    static float get(float v, int) noexcept { return v; }
    static void set(float& v, int, float x) noexcept { v = x; }
    static int getInt(Mask m, int) noexcept { return m; }
    static void setInt(Mask& m, int, int x) noexcept { m = x; }
    static Mask none() noexcept { return 0; }
    static bool any(Mask m) noexcept { return m != 0; }
    static float clamp(float v, float lo, float hi) noexcept { return v < lo ? lo : (hi < v ? hi : v); }
    static float abs(float v) noexcept { return std::fabs(v); }
    static float select(Mask m, float a, float b) noexcept { return m != 0 ? a : b; }
    static FloatLanes toLanes(float v) noexcept { return obLanes(v); }
    static float fromLanes(FloatLanes v) noexcept { return v[0]; }
};

// A comparison's mask in the kind's form (vectors give -1 lanes, a float comparison a bool).
inline ObMaskLanes obMask(ObMaskLanes m) noexcept {
    return m;
}
inline int32_t obMask(bool b) noexcept {
    return b ? -1 : 0;
}

} // namespace

// The lane state of one renderLanes call: loaded from the voices, stepped sample by sample,
// stored back to the voices that were rendered.
template <class V>
struct OBSynthVoiceLanes {
    using Voice = OBSynthVoice;
    using K = ObLaneKind<V>;
    using Mask = typename K::Mask;
    using FilterLanes = OBSynthFilter<V>;

    OBSynthVoice* const* voices;
    int count;
    const OBSynthSettings& s;
    OBSynthVoice* lane[4];

    // Block terms.
    V smoothing, filterCoefficient[4], gain, fltEnvDepth, env3DepthAll, widthBase1, widthBase2, widthCal1, widthCal2,
        modeFactor, bandFactor, globalLfoGain, voiceLfoGain, pitchCal, cutoffCal, touchCutoff, touchResonance,
        wheelDetune, shape1, shape2, subShape, drift, rate;
    bool sync = false;
    // Voice state.
    V wheel, mixerCurrent[4], mixerTarget[4], filterCurrent[4], filterTarget[4], incCurrent[2], incTarget[2];
    Mask mixerSmoothing, filterSmoothing, incSmoothing, counter;
    V glideRatio, glideOffset, driftX, driftY, driftZ, driftStep, pitchOffset[2], pitchValue[2];
    V previousOut[4], filterKey[3], noteNumber, unisonOffset, velocityPitch[2], panCurrent, keyPan;
    typename FilterLanes::Coefficients filterTerms;
    FilterLanes filter;
    OBSynthOscillatorBank bank;     // four voices
    OBSynthVoiceOscillators single; // a lone voice
    bool gliding = false, panning = false;

    OBSynthVoiceLanes(OBSynthVoice* const* list, int n) noexcept : voices(list), count(n), s(*list[0]->settings) {
        for (int k = 0; k < 4; ++k)
            lane[k] = list[k < n ? k : 0];
    }

    // Lane k of a vector from a member of each voice.
    template <class F>
    V gather(F&& f) const noexcept {
        const float x[4] = {f(*lane[0]), f(*lane[1]), f(*lane[2]), f(*lane[3])};
        return K::fromList(x);
    }
    template <class F>
    Mask gatherMask(F&& f) const noexcept {
        const bool x[4] = {f(*lane[0]), f(*lane[1]), f(*lane[2]), f(*lane[3])};
        return K::maskFromList(x);
    }

    void loadBlockTerms() noexcept {
        Voice::BlockTerms b[4];
        for (int k = 0; k < 4; ++k)
            b[k] = lane[k]->blockTerms();
        auto terms = [&b](float Voice::BlockTerms::*field) {
            const float x[4] = {b[0].*field, b[1].*field, b[2].*field, b[3].*field};
            return K::fromList(x);
        };
        smoothing = terms(&Voice::BlockTerms::smoothing);
        for (int j = 0; j < 4; ++j) {
            const float x[4] = {b[0].filterCoefficient[j], b[1].filterCoefficient[j], b[2].filterCoefficient[j],
                                b[3].filterCoefficient[j]};
            filterCoefficient[j] = K::fromList(x);
        }
        gain = terms(&Voice::BlockTerms::gain);
        fltEnvDepth = terms(&Voice::BlockTerms::fltEnvDepth);
        env3DepthAll = terms(&Voice::BlockTerms::env3DepthAll);
        widthBase1 = terms(&Voice::BlockTerms::widthBase1);
        widthBase2 = terms(&Voice::BlockTerms::widthBase2);
        widthCal1 = terms(&Voice::BlockTerms::widthCal1);
        widthCal2 = terms(&Voice::BlockTerms::widthCal2);
        modeFactor = terms(&Voice::BlockTerms::modeFactor);
        bandFactor = terms(&Voice::BlockTerms::bandFactor);
        globalLfoGain = terms(&Voice::BlockTerms::globalLfoGain);
        voiceLfoGain = terms(&Voice::BlockTerms::voiceLfoGain);
        pitchCal = terms(&Voice::BlockTerms::pitchCal);
        cutoffCal = terms(&Voice::BlockTerms::cutoffCal);
        touchCutoff = terms(&Voice::BlockTerms::touchCutoff);
        touchResonance = terms(&Voice::BlockTerms::touchResonance);
        wheelDetune = terms(&Voice::BlockTerms::wheelDetune);
        shape1 = terms(&Voice::BlockTerms::shape1);
        shape2 = terms(&Voice::BlockTerms::shape2);
        subShape = terms(&Voice::BlockTerms::subShape);
        drift = terms(&Voice::BlockTerms::drift);
        rate = terms(&Voice::BlockTerms::rate);
        sync = b[0].sync; // a synth-wide row: the same for every voice
    }

    // The targets and smoothing flags refreshControls sets, for every lane or lane k alone.
    void loadTargets() noexcept {
        for (int j = 0; j < 4; ++j) {
            mixerTarget[j] = gather([j](const Voice& v) { return v.mixerTarget[j]; });
            filterTarget[j] = gather([j](const Voice& v) { return v.filterTarget[j]; });
        }
        for (int j = 0; j < 2; ++j)
            incTarget[j] = gather([j](const Voice& v) { return v.incTarget[j]; });
        mixerSmoothing = gatherMask([](const Voice& v) { return v.mixerSmoothing; });
        filterSmoothing = gatherMask([](const Voice& v) { return v.filterSmoothing; });
        incSmoothing = gatherMask([](const Voice& v) { return v.incSmoothing; });
    }
    void loadTargets(int k) noexcept {
        const Voice& v = *lane[k];
        for (int j = 0; j < 4; ++j) {
            K::set(mixerTarget[j], k, v.mixerTarget[j]);
            K::set(filterTarget[j], k, v.filterTarget[j]);
        }
        for (int j = 0; j < 2; ++j)
            K::set(incTarget[j], k, v.incTarget[j]);
        K::setInt(mixerSmoothing, k, v.mixerSmoothing ? -1 : 0);
        K::setInt(filterSmoothing, k, v.filterSmoothing ? -1 : 0);
        K::setInt(incSmoothing, k, v.incSmoothing ? -1 : 0);
    }
    // What refreshControls reads of lane k: the current values (and the targets it compares).
    void storeCurrents(int k) noexcept {
        Voice& v = *lane[k];
        for (int j = 0; j < 4; ++j) {
            v.mixerCurrent[j] = K::get(mixerCurrent[j], k);
            v.filterCurrent[j] = K::get(filterCurrent[j], k);
        }
        for (int j = 0; j < 2; ++j)
            v.incCurrent[j] = K::get(incCurrent[j], k);
    }

    void load() noexcept {
        loadBlockTerms();
        wheel = gather([](const Voice& v) { return v.smoothedWheel; });
        for (int j = 0; j < 4; ++j) {
            mixerCurrent[j] = gather([j](const Voice& v) { return v.mixerCurrent[j]; });
            filterCurrent[j] = gather([j](const Voice& v) { return v.filterCurrent[j]; });
            previousOut[j] = gather([j](const Voice& v) { return v.previousOut[j]; });
        }
        for (int j = 0; j < 2; ++j) {
            incCurrent[j] = gather([j](const Voice& v) { return v.incCurrent[j]; });
            pitchOffset[j] = gather([j](const Voice& v) { return v.pitchOffset[j]; });
            pitchValue[j] = gather([j](const Voice& v) { return v.pitchValue[j]; });
            velocityPitch[j] = gather([j](const Voice& v) { return v.velocityPitch[j]; });
        }
        loadTargets();
        const int counts[4] = {lane[0]->controlCounter, lane[1]->controlCounter, lane[2]->controlCounter,
                               lane[3]->controlCounter};
        counter = K::countFromList(counts);
        glideRatio = gather([](const Voice& v) { return v.glideRatio; });
        glideOffset = gather([](const Voice& v) { return v.glideOffset; });
        driftX = gather([](const Voice& v) { return v.driftX; });
        driftY = gather([](const Voice& v) { return v.driftY; });
        driftZ = gather([](const Voice& v) { return v.driftZ; });
        driftStep = gather([](const Voice& v) { return v.driftStep; });
        for (int j = 0; j < 3; ++j)
            filterKey[j] = gather([j](const Voice& v) { return v.filterKey[j]; });
        filterTerms.a1 = gather([](const Voice& v) { return v.filterTerms.a1; });
        filterTerms.a2 = gather([](const Voice& v) { return v.filterTerms.a2; });
        filterTerms.a3 = gather([](const Voice& v) { return v.filterTerms.a3; });
        filterTerms.r = gather([](const Voice& v) { return v.filterTerms.r; });
        filter.s1 = gather([](const Voice& v) { return v.filter.s1; });
        filter.s2 = gather([](const Voice& v) { return v.filter.s2; });
        filter.s3 = gather([](const Voice& v) { return v.filter.s3; });
        filter.s4 = gather([](const Voice& v) { return v.filter.s4; });
        single.phase =
            FloatLanes{lane[0]->oscillatorPhase[0], lane[0]->oscillatorPhase[1], lane[0]->oscillatorPhase[2], 0.0f};
        single.triangle = FloatLanes{lane[0]->oscillatorTriangle[0], lane[0]->oscillatorTriangle[1],
                                     lane[0]->oscillatorTriangle[2], 0.0f};
        for (int j = 0; j < 3; ++j) {
            bank.phase[j] = FloatLanes{lane[0]->oscillatorPhase[j], lane[1]->oscillatorPhase[j],
                                       lane[2]->oscillatorPhase[j], lane[3]->oscillatorPhase[j]};
            bank.triangle[j] = FloatLanes{lane[0]->oscillatorTriangle[j], lane[1]->oscillatorTriangle[j],
                                          lane[2]->oscillatorTriangle[j], lane[3]->oscillatorTriangle[j]};
        }
        noteNumber = gather([](const Voice& v) { return static_cast<float>(v.noteNumber); });
        unisonOffset = gather([](const Voice& v) { return v.unisonOffset; });
        panCurrent = gather([](const Voice& v) { return v.panCurrent; });
        keyPan = gather([](const Voice& v) { return v.keyPan; });
        refreshRamps();
    }

    void store(const float* lastLeft, const float* lastRight) noexcept {
        for (int k = 0; k < count; ++k) {
            Voice& v = *lane[k];
            v.smoothedWheel = K::get(wheel, k);
            storeCurrents(k);
            for (int j = 0; j < 4; ++j)
                v.previousOut[j] = K::get(previousOut[j], k);
            for (int j = 0; j < 2; ++j) {
                v.pitchOffset[j] = K::get(pitchOffset[j], k);
                v.pitchValue[j] = K::get(pitchValue[j], k);
            }
            v.mixerSmoothing = K::getInt(mixerSmoothing, k) != 0;
            v.filterSmoothing = K::getInt(filterSmoothing, k) != 0;
            v.incSmoothing = K::getInt(incSmoothing, k) != 0;
            v.controlCounter = K::getInt(counter, k);
            v.glideRatio = K::get(glideRatio, k);
            v.glideOffset = K::get(glideOffset, k);
            v.driftX = K::get(driftX, k);
            v.driftY = K::get(driftY, k);
            v.driftZ = K::get(driftZ, k);
            for (int j = 0; j < 3; ++j)
                v.filterKey[j] = K::get(filterKey[j], k);
            v.filterTerms = {K::get(filterTerms.a1, k), K::get(filterTerms.a2, k), K::get(filterTerms.a3, k),
                             K::get(filterTerms.r, k)};
            v.filter.s1 = K::get(filter.s1, k);
            v.filter.s2 = K::get(filter.s2, k);
            v.filter.s3 = K::get(filter.s3, k);
            v.filter.s4 = K::get(filter.s4, k);
            for (int j = 0; j < 3; ++j) {
                v.oscillatorPhase[j] = K::kLanes == 1 ? single.phase[j] : bank.phase[j][k];
                v.oscillatorTriangle[j] = K::kLanes == 1 ? single.triangle[j] : bank.triangle[j][k];
            }
            v.panCurrent = K::get(panCurrent, k);
            v.lastOutputLeft = lastLeft[k];
            v.lastOutputRight = lastRight[k];
        }
    }

    // Whether any rendered voice still runs a glide or a pan ramp.
    void refreshRamps() noexcept {
        gliding = panning = false;
        for (int k = 0; k < count; ++k) {
            gliding = gliding || lane[k]->glideRemaining >= 0;
            panning = panning || lane[k]->panRemaining >= 0;
        }
    }

    // The control tick of the lanes whose countdown ran out (refreshControls and the envelope
    // changes, on the voice with its current values). Lanes past `count` only restart their
    // countdown.
    void controlTicks(Mask due) noexcept {
        for (int k = 0; k < K::kLanes; ++k) {
            if (K::getInt(due, k) == 0)
                continue;
            K::setInt(counter, k, Voice::kControlPeriod);
            if (k >= count)
                continue;
            storeCurrents(k);
            lane[k]->refreshControls();
            lane[k]->applyEnvelopeChanges();
            loadTargets(k);
        }
    }

    void glideStep() noexcept {
        for (int k = 0; k < count; ++k) {
            Voice& v = *lane[k];
            if (v.glideRemaining >= 0) {
                K::set(glideRatio, k, 1.0f - v.glideRatioStep * static_cast<float>(v.glideRemaining));
                K::set(glideOffset, k, -static_cast<float>(v.glideRemaining) * v.glideOffsetStep);
                --v.glideRemaining;
            }
        }
        refreshRamps();
    }

    void panStep() noexcept {
        for (int k = 0; k < count; ++k) {
            Voice& v = *lane[k];
            if (v.panRemaining >= 0) {
                K::set(panCurrent, k, v.panTarget - static_cast<float>(v.panRemaining) * v.panStep);
                --v.panRemaining;
            }
        }
        refreshRamps();
    }

    // 2^(4 x) for the lanes whose offset moved (the others keep their last factor).
    void pitchFactors(int o, V x) noexcept {
        const Mask moved = obMask(x != pitchOffset[o]);
        if (!K::any(moved))
            return;
        for (int k = 0; k < K::kLanes; ++k)
            if (K::getInt(moved, k) != 0) {
                K::set(pitchOffset[o], k, K::get(x, k));
                K::set(pitchValue[o], k, std::exp2(4.0f * K::get(x, k)));
            }
    }

    static void smooth(V& current, V target, V coefficient, Mask on) noexcept {
        V next = current + (target - current) * coefficient;
        next = K::select(obMask(K::abs(next - target) < 1e-6f), target, next);
        current = K::select(on, next, current);
    }

    // x < 0 ? 0 : (x > 1 ? 1 : x) (NaN stays NaN, as in the scalar form).
    static V clamp01(V x) noexcept { return K::clamp(x, 0.0f, 1.0f); }

    // A sample's modulator values and the oscillators' increments.
    struct Step {
        V env3, glfo, vlfo, inc[3];
    };

    // The modulators (with the control ticks and ramps), the increments and the smoothing.
    [[gnu::always_inline]] Step modulate(const OBSynthLaneInputs& in, int i, float wheelTarget) noexcept {
        namespace T = OBSynthRows;
        const float* e3 = s.env3Depth;
        const float* gl = s.globalLfoDepth;
        const float* vl = s.voiceLfoDepth;
        const float* xm = s.xmodDepth;
        Step st;
        const V env3 = K::fromLanes(in.env3[i]) * env3DepthAll;
        wheel = ((0.8f * wheel + wheelTarget) + 1.0f) - 1.0f;
        counter -= 1;
        const Mask due = obMask(counter <= 0);
        if (K::any(due))
            controlTicks(due);
        const V glfo = K::splat(s.globalLfo[i]) * globalLfoGain * (1.0f + (env3 - 1.0f) * e3[T::kEnv3Lfo]);
        const V vlfo = K::fromLanes(in.voiceLfo[i]) * voiceLfoGain;
        if (gliding)
            glideStep();
        const V dx = driftStep * (-driftY - driftZ);
        const V dy = driftStep * (driftX + 0.15f * driftY);
        const V dz = driftStep * (0.2f + driftZ * (driftX - 10.0f));
        driftX += dx;
        driftY += dy;
        driftZ += dz;

        // Increments.
        const V unison = K::clamp(wheelDetune * wheel * s.unisonWheelFactor + s.unisonDetune, 0.0f, 2.0f);
        const V common = unison * unisonOffset + pitchCal;
        pitchFactors(0, e3[T::kEnv3Osc1Pitch] * env3 + vl[T::kVlfoOsc1Pitch] * vlfo + gl[T::kGlfoOsc1Pitch] * glfo +
                            xm[T::kXModOsc1Pitch] * previousOut[1] + common + velocityPitch[0]);
        pitchFactors(1, e3[T::kEnv3Osc2Pitch] * env3 + vl[T::kVlfoOsc2Pitch] * vlfo + gl[T::kGlfoOsc2Pitch] * glfo +
                            common + velocityPitch[1]);
        if (K::any(incSmoothing)) {
            smooth(incCurrent[0], incTarget[0], smoothing, incSmoothing);
            smooth(incCurrent[1], incTarget[1], smoothing, incSmoothing);
            incSmoothing &= obMask(incCurrent[0] != incTarget[0]) | obMask(incCurrent[1] != incTarget[1]);
        }
        const V xs = 0.05757f * driftX * drift;
        const V ys = 0.06028f * driftY * drift;
        st.inc[0] = pitchValue[0] * incCurrent[0] * (1.0f + xs) * glideRatio;
        st.inc[1] = pitchValue[1] * incCurrent[1] * (1.0f + ys) * glideRatio;
        st.inc[2] = 0.5f * pitchValue[0] * incCurrent[0] * (1.0f + xs) * glideRatio;

        // Smoothing of the mixer and filter controls.
        if (K::any(mixerSmoothing)) {
            Mask moving = K::none();
            for (int j = 0; j < 4; ++j) {
                smooth(mixerCurrent[j], mixerTarget[j], smoothing, mixerSmoothing);
                moving |= obMask(mixerCurrent[j] != mixerTarget[j]);
            }
            mixerSmoothing &= moving;
        }
        if (K::any(filterSmoothing)) {
            Mask moving = K::none();
            for (int j = 0; j < 4; ++j) {
                smooth(filterCurrent[j], filterTarget[j], filterCoefficient[j], filterSmoothing);
                moving |= obMask(filterCurrent[j] != filterTarget[j]);
            }
            filterSmoothing &= moving;
        }

        st.env3 = env3;
        st.glfo = glfo;
        st.vlfo = vlfo;
        return st;
    }

    // The shapes, widths and phase offsets, and the oscillators.
    [[gnu::always_inline]] void oscillate(const Step& st, V* osc) noexcept {
        namespace T = OBSynthRows;
        const float* e3 = s.env3Depth;
        const float* gl = s.globalLfoDepth;
        const float* vl = s.voiceLfoDepth;
        const float* xm = s.xmodDepth;
        const V env3 = st.env3, glfo = st.glfo, vlfo = st.vlfo;
        const V inc0 = st.inc[0], inc1 = st.inc[1], inc2 = st.inc[2];
        // Shapes and widths.
        const V p1 = clamp01(shape1 + xm[T::kXModOsc1Shape] * previousOut[1] + gl[T::kGlfoOsc1Shape] * glfo +
                             vl[T::kVlfoOsc1Shape] * vlfo + e3[T::kEnv3Osc1Shape] * env3);
        const V p2 = clamp01(shape2 + gl[T::kGlfoOsc2Shape] * glfo + vl[T::kVlfoOsc2Shape] * vlfo +
                             e3[T::kEnv3Osc2Shape] * env3);
        const V w1 = p1 > 0.5f ? K::clamp(xm[T::kXModOsc1PW] * previousOut[1] + gl[T::kGlfoOsc1PW] * glfo +
                                              vl[T::kVlfoOsc1PW] * vlfo + s.wheelWidth1 * wheel + widthCal1 +
                                              e3[T::kEnv3Osc1PW] * env3 + widthBase1,
                                          0.0f, 0.95f)
                               : widthBase1;
        const V w2 = p2 > 0.5f
                         ? K::clamp(gl[T::kGlfoOsc2PW] * glfo + vl[T::kVlfoOsc2PW] * vlfo + s.wheelWidth2 * wheel +
                                        widthCal2 + e3[T::kEnv3Osc2PW] * env3 + widthBase2,
                                    0.0f, 0.95f)
                         : widthBase2;
        const V phase0 = xm[T::kXModOsc1Phase] * previousOut[1];
        const V phase1 = xm[T::kXModOsc2Phase] * previousOut[0];

        // The oscillators of all lanes (a lone voice's three in the lanes of one vector).
        if constexpr (K::kLanes == 1) {
            const FloatLanes out =
                single.process(FloatLanes{K::get(inc0, 0), K::get(inc1, 0), K::get(inc2, 0), 0.0f},
                               FloatLanes{K::get(p1, 0), K::get(p2, 0), K::get(subShape, 0), 0.5f},
                               FloatLanes{K::get(w1, 0), K::get(w2, 0), 0.5f, 0.5f},
                               FloatLanes{K::get(phase0, 0), K::get(phase1, 0), s.subPhase, 0.5f}, sync);
            for (int j = 0; j < 3; ++j)
                osc[j] = K::splat(out[j]);
        } else {
            OBSynthOscillatorInputs bankIn;
            bankIn.sync = sync;
            bankIn.increment[0] = K::toLanes(inc0);
            bankIn.increment[1] = K::toLanes(inc1);
            bankIn.increment[2] = K::toLanes(inc2);
            bankIn.shape[0] = K::toLanes(p1);
            bankIn.shape[1] = K::toLanes(p2);
            bankIn.shape[2] = K::toLanes(subShape);
            bankIn.width[0] = K::toLanes(w1);
            bankIn.width[1] = K::toLanes(w2);
            bankIn.width[2] = obLanes(0.5f);
            bankIn.phaseOffset[0] = K::toLanes(phase0);
            bankIn.phaseOffset[1] = K::toLanes(phase1);
            bankIn.phaseOffset[2] = obLanes(s.subPhase);
            FloatLanes out[3];
            bank.process(bankIn, out);
            for (int j = 0; j < 3; ++j)
                osc[j] = K::fromLanes(out[j]);
        }
    }

    // The mixer, the filter and the amp: one amplified sample of each lane.
    [[gnu::always_inline]] V voiceSample(const Step& st, const OBSynthLaneInputs& in, int i, const V* osc) noexcept {
        namespace T = OBSynthRows;
        const float* e3 = s.env3Depth;
        const float* gl = s.globalLfoDepth;
        const float* vl = s.voiceLfoDepth;
        const float* xm = s.xmodDepth;
        const V env3 = st.env3, glfo = st.glfo, vlfo = st.vlfo;
        // Mixer.
        const V noise = K::fromLanes(in.noise[i]);
        const V t[4] = {osc[0] * (1.0f + (osc[1] - 1.0f) * xm[T::kXModOsc1Level]), osc[1], osc[2], noise};
        V mix = K::splat(0.0f);
        for (int j = 0; j < 4; ++j) {
            const V terms = 1.0f + env3 * e3[T::kEnv3Osc1Level + j] + glfo * gl[T::kGlfoOsc1Level + j] +
                            vlfo * vl[T::kVlfoOsc1Level + j];
            const V level = terms * mixerCurrent[j];
            mix += (0.0f < level ? level : K::splat(0.0f)) * t[j];
        }
        mix *= 0.066666f;
        for (int j = 0; j < 4; ++j)
            previousOut[j] = t[j];

        // Filter.
        const V osc2 = osc[1];
        const V keyTrack =
            (noteNumber - 27.48682f - 12.0f + s.bendSemitones + glideOffset) / 107.58942f * s.keyTrackCutoff;
        const V cutoff =
            clamp01(filterCurrent[0] + fltEnvDepth * K::fromLanes(in.filterEnvelope[i]) + xm[T::kXModCutoff] * osc2 +
                    gl[T::kGlfoCutoff] * glfo + vl[T::kVlfoCutoff] * vlfo + s.wheelCutoff * wheel +
                    e3[T::kEnv3Cutoff] * env3 + touchCutoff + keyTrack + cutoffCal);
        const V at = 100.0f * cutoff;
        V hz = K::splat(0.0f);
        for (int k = 0; k < K::kLanes; ++k) {
            const float position = K::get(at, k);
            const int j = static_cast<int>(position);
            const float* table = lane[k]->cutoffTable;
            K::set(hz, k, table[j] + (table[j + 1] - table[j]) * (position - static_cast<float>(j)));
        }
        const V fc = K::clamp(hz, 40.0f, 20000.0f) / rate;
        const V resonance = clamp01(filterCurrent[1] + e3[T::kEnv3Resonance] * env3 + vl[T::kVlfoResonance] * vlfo +
                                    s.wheelResonance * wheel + touchResonance);
        const V mode =
            clamp01(modeFactor + s.env3FilterMode * env3 + xm[T::kXModFilterMode] * osc2 +
                    gl[T::kGlfoFilterMode] * glfo + vl[T::kVlfoFilterMode] * vlfo + s.wheelFilterMode * wheel);
        const V band = clamp01(filterCurrent[2] * bandFactor + xm[T::kXModBandPass] * osc2 +
                               gl[T::kGlfoBandPass] * glfo + vl[T::kVlfoBandPass] * vlfo + s.wheelBandPass * wheel);
        const V x = mix + (0.5f - fc) * noise * 0.0001f * resonance * resonance + ((i & 1) != 0 ? -1e-24f : 1e-24f);
        // The filter's terms are worked out again only when a lane's controls move (the
        // lanes that stood still get the same terms again).
        if (K::any(obMask(fc != filterKey[0]) | obMask(resonance != filterKey[1]) |
                   obMask(filterCurrent[3] != filterKey[2]))) {
            filterKey[0] = fc;
            filterKey[1] = resonance;
            filterKey[2] = filterCurrent[3];
            filterTerms = FilterLanes::coefficients(fc, resonance, filterCurrent[3]);
        }
        const V y = filter.process(x, filterTerms, mode, band, filterCurrent[3]);
        return y * gain * K::fromLanes(in.amp[i]);
    }

    void render(const OBSynthLaneInputs& in, float* left, float* right, int frames) noexcept {
        namespace T = OBSynthRows;
        const float* gl = s.globalLfoDepth;
        const float* vl = s.voiceLfoDepth;
        const float wheelTarget = 0.2f * s.scaledModWheel;
        V outLeft = K::splat(0.0f), outRight = K::splat(0.0f);
        for (int i = 0; i < frames; ++i) {
            const Step st = modulate(in, i, wheelTarget);
            V osc[3];
            oscillate(st, osc);
            const V a = voiceSample(st, in, i, osc);
            const V glfo = st.glfo, vlfo = st.vlfo;
            // Pan.
            if (panning)
                panStep();
            const V p = clamp01(gl[T::kGlfoPan] * glfo + keyPan + vl[T::kVlfoPan] * vlfo + panCurrent);
            const V panLeft = 1.0f + (p - 3.0f) * p * p * 0.5f;
            const V panRight = (3.0f - p * p) * p * 0.5f;
            outLeft = a * panLeft;
            outRight = a * panRight;
            float l = left[i], r = right[i];
            for (int k = 0; k < count; ++k) {
                l += K::get(outLeft, k);
                r += K::get(outRight, k);
            }
            left[i] = l;
            right[i] = r;
        }
        float lastLefts[4], lastRights[4];
        for (int k = 0; k < 4; ++k) {
            lastLefts[k] = K::get(outLeft, k);
            lastRights[k] = K::get(outRight, k);
        }
        store(lastLefts, lastRights);
    }
};

void OBSynthVoice::renderLanes(OBSynthVoice* const* voices, int count, const OBSynthLaneInputs& inputs, float* left,
                               float* right, int frames) noexcept {
    if (count <= 0)
        return;
    const int used = std::min(count, 4);
    if (used == 1) {
        OBSynthVoiceLanes<float> lone(voices, 1);
        lone.load();
        lone.render(inputs, left, right, frames);
    } else {
        OBSynthVoiceLanes<FloatLanes> lanes(voices, used);
        lanes.load();
        lanes.render(inputs, left, right, frames);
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
