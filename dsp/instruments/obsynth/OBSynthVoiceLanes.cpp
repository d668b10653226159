// OBSynthVoice::renderLanes: the samples of up to four voices side by side. Every per-voice value
// of the sample loop lives in a four-lane vector (lane k: voice k) and every step is the lone
// voice's operation in the same order, applied lane by lane (SSE vectors, no fused operations),
// so each lane gives the very samples that voice gives alone. What only some voices do at a
// sample (a control tick, a glide or pan ramp, a new pitch factor) runs for those lanes alone.
// Lanes past `count` carry a copy of voice 0 and are never written back or heard.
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

// x < 0 ? 0 : (x > 1 ? 1 : x) (NaN stays NaN, as in the scalar form).
inline FloatLanes obClamp01Lanes(FloatLanes x) noexcept {
    return obClampLanes(x, 0.0f, 1.0f);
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

// The lane state of one renderLanes call: loaded from the voices, stepped sample by sample,
// stored back to the voices that were rendered.
struct OBSynthVoiceLanes {
    using Voice = OBSynthVoice;
    using FilterLanes = OBSynthFilter<FloatLanes>;

    OBSynthVoice* const* voices;
    int count;
    const OBSynthSettings& s;
    OBSynthVoice* lane[4];

    // Block terms.
    FloatLanes smoothing, filterCoefficient[4], gain, fltEnvDepth, env3DepthAll, widthBase1, widthBase2, widthCal1,
        widthCal2, modeFactor, bandFactor, globalLfoGain, voiceLfoGain, pitchCal, cutoffCal, touchCutoff,
        touchResonance, wheelDetune, shape1, shape2, subShape, drift, rate;
    bool sync = false;
    // Voice state.
    FloatLanes wheel, mixerCurrent[4], mixerTarget[4], filterCurrent[4], filterTarget[4], incCurrent[2], incTarget[2];
    ObMaskLanes mixerSmoothing, filterSmoothing, incSmoothing, counter;
    FloatLanes glideRatio, glideOffset, driftX, driftY, driftZ, driftStep, pitchOffset[2], pitchValue[2];
    FloatLanes previousOut[4], filterKey[3], noteNumber, unisonOffset, velocityPitch[2], panCurrent, keyPan;
    FilterLanes::Coefficients filterTerms;
    FilterLanes filter;
    OBSynthOscillatorBank bank;
    bool gliding = false, panning = false;

    OBSynthVoiceLanes(OBSynthVoice* const* list, int n) noexcept : voices(list), count(n), s(*list[0]->settings) {
        for (int k = 0; k < 4; ++k)
            lane[k] = list[k < n ? k : 0];
    }

    // Lane k of a vector from a member of each voice.
    template <class F>
    FloatLanes gather(F&& f) const noexcept {
        return FloatLanes{f(*lane[0]), f(*lane[1]), f(*lane[2]), f(*lane[3])};
    }
    template <class F>
    ObMaskLanes gatherMask(F&& f) const noexcept {
        return ObMaskLanes{f(*lane[0]) ? -1 : 0, f(*lane[1]) ? -1 : 0, f(*lane[2]) ? -1 : 0, f(*lane[3]) ? -1 : 0};
    }

    void loadBlockTerms() noexcept {
        Voice::BlockTerms b[4];
        for (int k = 0; k < 4; ++k)
            b[k] = lane[k]->blockTerms();
        auto terms = [&b](float Voice::BlockTerms::*field) {
            return FloatLanes{b[0].*field, b[1].*field, b[2].*field, b[3].*field};
        };
        smoothing = terms(&Voice::BlockTerms::smoothing);
        for (int j = 0; j < 4; ++j)
            filterCoefficient[j] = FloatLanes{b[0].filterCoefficient[j], b[1].filterCoefficient[j],
                                              b[2].filterCoefficient[j], b[3].filterCoefficient[j]};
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
            mixerTarget[j][k] = v.mixerTarget[j];
            filterTarget[j][k] = v.filterTarget[j];
        }
        for (int j = 0; j < 2; ++j)
            incTarget[j][k] = v.incTarget[j];
        mixerSmoothing[k] = v.mixerSmoothing ? -1 : 0;
        filterSmoothing[k] = v.filterSmoothing ? -1 : 0;
        incSmoothing[k] = v.incSmoothing ? -1 : 0;
    }
    // What refreshControls reads of lane k: the current values (and the targets it compares).
    void storeCurrents(int k) noexcept {
        Voice& v = *lane[k];
        for (int j = 0; j < 4; ++j) {
            v.mixerCurrent[j] = mixerCurrent[j][k];
            v.filterCurrent[j] = filterCurrent[j][k];
        }
        for (int j = 0; j < 2; ++j)
            v.incCurrent[j] = incCurrent[j][k];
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
        counter = ObMaskLanes{lane[0]->controlCounter, lane[1]->controlCounter, lane[2]->controlCounter,
                              lane[3]->controlCounter};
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
        for (int j = 0; j < 3; ++j) {
            bank.phase[j] = gather([j](const Voice& v) { return v.oscillatorPhase[j]; });
            bank.triangle[j] = gather([j](const Voice& v) { return v.oscillatorTriangle[j]; });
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
            v.smoothedWheel = wheel[k];
            storeCurrents(k);
            for (int j = 0; j < 4; ++j)
                v.previousOut[j] = previousOut[j][k];
            for (int j = 0; j < 2; ++j) {
                v.pitchOffset[j] = pitchOffset[j][k];
                v.pitchValue[j] = pitchValue[j][k];
            }
            v.mixerSmoothing = mixerSmoothing[k] != 0;
            v.filterSmoothing = filterSmoothing[k] != 0;
            v.incSmoothing = incSmoothing[k] != 0;
            v.controlCounter = counter[k];
            v.glideRatio = glideRatio[k];
            v.glideOffset = glideOffset[k];
            v.driftX = driftX[k];
            v.driftY = driftY[k];
            v.driftZ = driftZ[k];
            for (int j = 0; j < 3; ++j)
                v.filterKey[j] = filterKey[j][k];
            v.filterTerms = {filterTerms.a1[k], filterTerms.a2[k], filterTerms.a3[k], filterTerms.r[k]};
            v.filter.s1 = filter.s1[k];
            v.filter.s2 = filter.s2[k];
            v.filter.s3 = filter.s3[k];
            v.filter.s4 = filter.s4[k];
            for (int j = 0; j < 3; ++j) {
                v.oscillatorPhase[j] = bank.phase[j][k];
                v.oscillatorTriangle[j] = bank.triangle[j][k];
            }
            v.panCurrent = panCurrent[k];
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
    void controlTicks(ObMaskLanes due) noexcept {
        for (int k = 0; k < 4; ++k) {
            if (due[k] == 0)
                continue;
            counter[k] = Voice::kControlPeriod;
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
                glideRatio[k] = 1.0f - v.glideRatioStep * static_cast<float>(v.glideRemaining);
                glideOffset[k] = -static_cast<float>(v.glideRemaining) * v.glideOffsetStep;
                --v.glideRemaining;
            }
        }
        refreshRamps();
    }

    void panStep() noexcept {
        for (int k = 0; k < count; ++k) {
            Voice& v = *lane[k];
            if (v.panRemaining >= 0) {
                panCurrent[k] = v.panTarget - static_cast<float>(v.panRemaining) * v.panStep;
                --v.panRemaining;
            }
        }
        refreshRamps();
    }

    // 2^(4 x) for the lanes whose offset moved (the others keep their last factor).
    void pitchFactors(int o, FloatLanes x) noexcept {
        const ObMaskLanes moved = x != pitchOffset[o];
        if (!obAny(moved))
            return;
        for (int k = 0; k < 4; ++k)
            if (moved[k] != 0) {
                pitchOffset[o][k] = x[k];
                pitchValue[o][k] = std::exp2(4.0f * x[k]);
            }
    }

    static void smooth(FloatLanes& current, FloatLanes target, FloatLanes coefficient, ObMaskLanes on) noexcept {
        FloatLanes next = current + (target - current) * coefficient;
        next = obAbsLanes(next - target) < 1e-6f ? target : next;
        current = on != 0 ? next : current;
    }

    // A sample's modulator values and the oscillators' increments.
    struct Step {
        FloatLanes env3, glfo, vlfo, inc[3];
    };

    // The modulators (with the control ticks and ramps), the increments and the smoothing.
    [[gnu::always_inline]] Step modulate(const OBSynthLaneInputs& in, int i, float wheelTarget) noexcept {
        namespace T = OBSynthRows;
        const float* e3 = s.env3Depth;
        const float* gl = s.globalLfoDepth;
        const float* vl = s.voiceLfoDepth;
        const float* xm = s.xmodDepth;
        Step st;
        const FloatLanes env3 = in.env3[i] * env3DepthAll;
        wheel = ((0.8f * wheel + wheelTarget) + 1.0f) - 1.0f;
        counter -= 1;
        const ObMaskLanes due = counter <= 0;
        if (obAny(due))
            controlTicks(due);
        const FloatLanes glfo = obLanes(s.globalLfo[i]) * globalLfoGain * (1.0f + (env3 - 1.0f) * e3[T::kEnv3Lfo]);
        const FloatLanes vlfo = in.voiceLfo[i] * voiceLfoGain;
        if (gliding)
            glideStep();
        const FloatLanes dx = driftStep * (-driftY - driftZ);
        const FloatLanes dy = driftStep * (driftX + 0.15f * driftY);
        const FloatLanes dz = driftStep * (0.2f + driftZ * (driftX - 10.0f));
        driftX += dx;
        driftY += dy;
        driftZ += dz;

        // Increments.
        const FloatLanes unison = obClampLanes(wheelDetune * wheel * s.unisonWheelFactor + s.unisonDetune, 0.0f, 2.0f);
        const FloatLanes common = unison * unisonOffset + pitchCal;
        pitchFactors(0, e3[T::kEnv3Osc1Pitch] * env3 + vl[T::kVlfoOsc1Pitch] * vlfo + gl[T::kGlfoOsc1Pitch] * glfo +
                            xm[T::kXModOsc1Pitch] * previousOut[1] + common + velocityPitch[0]);
        pitchFactors(1, e3[T::kEnv3Osc2Pitch] * env3 + vl[T::kVlfoOsc2Pitch] * vlfo + gl[T::kGlfoOsc2Pitch] * glfo +
                            common + velocityPitch[1]);
        if (obAny(incSmoothing)) {
            smooth(incCurrent[0], incTarget[0], smoothing, incSmoothing);
            smooth(incCurrent[1], incTarget[1], smoothing, incSmoothing);
            incSmoothing &= (incCurrent[0] != incTarget[0]) | (incCurrent[1] != incTarget[1]);
        }
        const FloatLanes xs = 0.05757f * driftX * drift;
        const FloatLanes ys = 0.06028f * driftY * drift;
        st.inc[0] = pitchValue[0] * incCurrent[0] * (1.0f + xs) * glideRatio;
        st.inc[1] = pitchValue[1] * incCurrent[1] * (1.0f + ys) * glideRatio;
        st.inc[2] = 0.5f * pitchValue[0] * incCurrent[0] * (1.0f + xs) * glideRatio;

        // Smoothing of the mixer and filter controls.
        if (obAny(mixerSmoothing)) {
            ObMaskLanes moving = ObMaskLanes{0, 0, 0, 0};
            for (int j = 0; j < 4; ++j) {
                smooth(mixerCurrent[j], mixerTarget[j], smoothing, mixerSmoothing);
                moving |= mixerCurrent[j] != mixerTarget[j];
            }
            mixerSmoothing &= moving;
        }
        if (obAny(filterSmoothing)) {
            ObMaskLanes moving = ObMaskLanes{0, 0, 0, 0};
            for (int j = 0; j < 4; ++j) {
                smooth(filterCurrent[j], filterTarget[j], filterCoefficient[j], filterSmoothing);
                moving |= filterCurrent[j] != filterTarget[j];
            }
            filterSmoothing &= moving;
        }

        st.env3 = env3;
        st.glfo = glfo;
        st.vlfo = vlfo;
        return st;
    }

    // The shapes, widths and phase offsets, and the oscillators.
    [[gnu::always_inline]] void oscillate(const Step& st, FloatLanes* osc) noexcept {
        namespace T = OBSynthRows;
        const float* e3 = s.env3Depth;
        const float* gl = s.globalLfoDepth;
        const float* vl = s.voiceLfoDepth;
        const float* xm = s.xmodDepth;
        const FloatLanes env3 = st.env3, glfo = st.glfo, vlfo = st.vlfo;
        const FloatLanes inc0 = st.inc[0], inc1 = st.inc[1], inc2 = st.inc[2];
        // Shapes and widths.
        const FloatLanes p1 =
            obClamp01Lanes(shape1 + xm[T::kXModOsc1Shape] * previousOut[1] + gl[T::kGlfoOsc1Shape] * glfo +
                           vl[T::kVlfoOsc1Shape] * vlfo + e3[T::kEnv3Osc1Shape] * env3);
        const FloatLanes p2 = obClamp01Lanes(shape2 + gl[T::kGlfoOsc2Shape] * glfo + vl[T::kVlfoOsc2Shape] * vlfo +
                                             e3[T::kEnv3Osc2Shape] * env3);
        const FloatLanes w1 = p1 > 0.5f ? obClampLanes(xm[T::kXModOsc1PW] * previousOut[1] + gl[T::kGlfoOsc1PW] * glfo +
                                                           vl[T::kVlfoOsc1PW] * vlfo + s.wheelWidth1 * wheel +
                                                           widthCal1 + e3[T::kEnv3Osc1PW] * env3 + widthBase1,
                                                       0.0f, 0.95f)
                                        : widthBase1;
        const FloatLanes w2 =
            p2 > 0.5f ? obClampLanes(gl[T::kGlfoOsc2PW] * glfo + vl[T::kVlfoOsc2PW] * vlfo + s.wheelWidth2 * wheel +
                                         widthCal2 + e3[T::kEnv3Osc2PW] * env3 + widthBase2,
                                     0.0f, 0.95f)
                      : widthBase2;
        const FloatLanes phase0 = xm[T::kXModOsc1Phase] * previousOut[1];
        const FloatLanes phase1 = xm[T::kXModOsc2Phase] * previousOut[0];

        // The oscillators of all lanes.
        OBSynthOscillatorInputs bankIn;
        bankIn.sync = sync;
        bankIn.increment[0] = inc0;
        bankIn.increment[1] = inc1;
        bankIn.increment[2] = inc2;
        bankIn.shape[0] = p1;
        bankIn.shape[1] = p2;
        bankIn.shape[2] = subShape;
        bankIn.width[0] = w1;
        bankIn.width[1] = w2;
        bankIn.width[2] = obLanes(0.5f);
        bankIn.phaseOffset[0] = phase0;
        bankIn.phaseOffset[1] = phase1;
        bankIn.phaseOffset[2] = obLanes(s.subPhase);
        bank.process(bankIn, osc);
    }

    // The mixer, the filter and the amp: one amplified sample of each lane.
    [[gnu::always_inline]] FloatLanes voiceSample(const Step& st, const OBSynthLaneInputs& in, int i,
                                                  const FloatLanes* osc) noexcept {
        namespace T = OBSynthRows;
        const float* e3 = s.env3Depth;
        const float* gl = s.globalLfoDepth;
        const float* vl = s.voiceLfoDepth;
        const float* xm = s.xmodDepth;
        const FloatLanes env3 = st.env3, glfo = st.glfo, vlfo = st.vlfo;
        // Mixer.
        const FloatLanes noise = in.noise[i];
        const FloatLanes t[4] = {osc[0] * (1.0f + (osc[1] - 1.0f) * xm[T::kXModOsc1Level]), osc[1], osc[2], noise};
        FloatLanes mix = obLanes(0.0f);
        for (int j = 0; j < 4; ++j) {
            const FloatLanes terms = 1.0f + env3 * e3[T::kEnv3Osc1Level + j] + glfo * gl[T::kGlfoOsc1Level + j] +
                                     vlfo * vl[T::kVlfoOsc1Level + j];
            const FloatLanes level = terms * mixerCurrent[j];
            mix += (0.0f < level ? level : obLanes(0.0f)) * t[j];
        }
        mix *= 0.066666f;
        for (int j = 0; j < 4; ++j)
            previousOut[j] = t[j];

        // Filter.
        const FloatLanes osc2 = osc[1];
        const FloatLanes keyTrack =
            (noteNumber - 27.48682f - 12.0f + s.bendSemitones + glideOffset) / 107.58942f * s.keyTrackCutoff;
        const FloatLanes cutoff =
            obClamp01Lanes(filterCurrent[0] + fltEnvDepth * in.filterEnvelope[i] + xm[T::kXModCutoff] * osc2 +
                           gl[T::kGlfoCutoff] * glfo + vl[T::kVlfoCutoff] * vlfo + s.wheelCutoff * wheel +
                           e3[T::kEnv3Cutoff] * env3 + touchCutoff + keyTrack + cutoffCal);
        const FloatLanes at = 100.0f * cutoff;
        FloatLanes hz;
        for (int k = 0; k < 4; ++k) {
            const int j = static_cast<int>(at[k]);
            const float* table = lane[k]->cutoffTable;
            hz[k] = table[j] + (table[j + 1] - table[j]) * (at[k] - static_cast<float>(j));
        }
        const FloatLanes fc = obClampLanes(hz, 40.0f, 20000.0f) / rate;
        const FloatLanes resonance =
            obClamp01Lanes(filterCurrent[1] + e3[T::kEnv3Resonance] * env3 + vl[T::kVlfoResonance] * vlfo +
                           s.wheelResonance * wheel + touchResonance);
        const FloatLanes mode =
            obClamp01Lanes(modeFactor + s.env3FilterMode * env3 + xm[T::kXModFilterMode] * osc2 +
                           gl[T::kGlfoFilterMode] * glfo + vl[T::kVlfoFilterMode] * vlfo + s.wheelFilterMode * wheel);
        const FloatLanes band =
            obClamp01Lanes(filterCurrent[2] * bandFactor + xm[T::kXModBandPass] * osc2 + gl[T::kGlfoBandPass] * glfo +
                           vl[T::kVlfoBandPass] * vlfo + s.wheelBandPass * wheel);
        const FloatLanes x =
            mix + (0.5f - fc) * noise * 0.0001f * resonance * resonance + ((i & 1) != 0 ? -1e-24f : 1e-24f);
        // The filter's terms are worked out again only when a lane's controls move (the
        // lanes that stood still get the same terms again).
        if (obAny((fc != filterKey[0]) | (resonance != filterKey[1]) | (filterCurrent[3] != filterKey[2]))) {
            filterKey[0] = fc;
            filterKey[1] = resonance;
            filterKey[2] = filterCurrent[3];
            filterTerms = FilterLanes::coefficients(fc, resonance, filterCurrent[3]);
        }
        const FloatLanes y = filter.process(x, filterTerms, mode, band, filterCurrent[3]);
        return y * gain * in.amp[i];
    }

    void render(const OBSynthLaneInputs& in, float* left, float* right, int frames) noexcept {
        namespace T = OBSynthRows;
        const float* gl = s.globalLfoDepth;
        const float* vl = s.voiceLfoDepth;
        const float wheelTarget = 0.2f * s.scaledModWheel;
        FloatLanes outLeft = obLanes(0.0f), outRight = obLanes(0.0f);
        for (int i = 0; i < frames; ++i) {
            const Step st = modulate(in, i, wheelTarget);
            FloatLanes osc[3];
            oscillate(st, osc);
            const FloatLanes a = voiceSample(st, in, i, osc);
            const FloatLanes glfo = st.glfo, vlfo = st.vlfo;
            // Pan.
            if (panning)
                panStep();
            const FloatLanes p = obClamp01Lanes(gl[T::kGlfoPan] * glfo + keyPan + vl[T::kVlfoPan] * vlfo + panCurrent);
            const FloatLanes panLeft = 1.0f + (p - 3.0f) * p * p * 0.5f;
            const FloatLanes panRight = (3.0f - p * p) * p * 0.5f;
            outLeft = a * panLeft;
            outRight = a * panRight;
            float l = left[i], r = right[i];
            for (int k = 0; k < count; ++k) {
                l += outLeft[k];
                r += outRight[k];
            }
            left[i] = l;
            right[i] = r;
        }
        float lastLefts[4], lastRights[4];
        for (int k = 0; k < 4; ++k) {
            lastLefts[k] = outLeft[k];
            lastRights[k] = outRight[k];
        }
        store(lastLefts, lastRights);
    }
};

void OBSynthVoice::renderLanes(OBSynthVoice* const* voices, int count, const OBSynthLaneInputs& inputs, float* left,
                               float* right, int frames) noexcept {
    if (count <= 0)
        return;
    OBSynthVoiceLanes lanes(voices, std::min(count, 4));
    lanes.load();
    lanes.render(inputs, left, right, frames);
    for (int k = 0; k < lanes.count; ++k) {
        OBSynthVoice& v = *voices[k];
        OBSynthSettings& s = *v.settings;
        if (v.noteNumber == s.lastNote) {
            s.glideFrequency = v.glideRatio * v.baseFrequency;
            s.glideNote = static_cast<float>(v.noteNumber) + v.glideOffset;
        }
    }
}

} // namespace Vantor::Q6Z::OBSynth
