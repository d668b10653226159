#pragma once
// Vantor::Q6Z::OBSynth::OBSynthVoiceLanes<V>: the samples of up to OBSynthVoiceLanes::kMaxLanes voices
// side by side, the kernel of OBSynthVoice::renderLanes. Every per-voice value of the sample loop
// lives in a vector V (lane k: voice k) and every step is the lone voice's operation in the same
// order, applied lane by lane (no fused operations), so each lane gives the very samples that
// voice gives alone, whatever the width. What only some voices do at a sample (a control tick, a
// glide or pan ramp, a new pitch factor) runs for those lanes alone. Lanes past `count` carry a
// copy of voice 0 and are never written back or heard. V is float for a lone voice (its three
// oscillators then share one FloatLanes), FloatLanes for four voices, or the wide kernel's
// eight-lane vector (OBSynthWideLanes.cpp, built for AVX and chosen at start where the
// processor has it).
// ObLaneKind<V> gives what the kernel needs of its lane type; each kernel's file defines the
// kinds it uses, so code built for one instruction set is never shared with another's.
//
// Threading: the state of one renderLanes call, on the synth's audio thread only.

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/instruments/obsynth/OBSynthFilter.h"
#include "dsp/instruments/obsynth/OBSynthOscillatorLanes.h"
#include "dsp/instruments/obsynth/OBSynthVoice.h"

#include <cmath>

namespace Vantor::Q6Z::OBSynth {

template <class V>
struct ObLaneKind;

// The lane state of one renderLanes call: loaded from the voices, stepped sample by sample,
// stored back to the voices that were rendered.
template <class V>
struct OBSynthVoiceLanes {
    static constexpr int kMaxLanes = 8;
    using FloatLanes = Halvern::Dsp::FloatLanes;
    using Voice = OBSynthVoice;
    using K = ObLaneKind<V>;
    using Mask = typename K::Mask;
    using FilterLanes = OBSynthFilter<V>;

    OBSynthVoice* const* voices;
    int count;
    const OBSynthSettings& s;
    OBSynthVoice* lane[kMaxLanes];

    // Block terms.
    V smoothing, filterCoefficient[4], gain, fltEnvDepth, env3DepthAll, widthBase1, widthBase2, widthCal1, widthCal2,
        modeFactor, bandFactor, globalLfoGain, voiceLfoGain, pitchCal, cutoffCal, touchCutoff, touchResonance,
        wheelDetune, shape1, shape2, subShape, drift, rate;
    bool sync = false;
    // The synth-wide depths and wheel terms in lanes, read once a call (nothing in the sample
    // loop changes them): the loop's products take them whole.
    V env3Depth[OBSynthRows::kEnv3TargetCount], xmodDepth[OBSynthRows::kXModTargetCount],
        globalLfoDepth[OBSynthRows::kGlfoTargetCount], voiceLfoDepth[OBSynthRows::kVlfoTargetCount];
    V env3FilterMode, keyTrackCutoff, bendSemitones, wheelCutoff, wheelResonance, wheelFilterMode, wheelBandPass,
        wheelWidth1, wheelWidth2, unisonWheelFactor, unisonDetune, subPhase;
    // Each input's row of every lane (lanes past `count` read voice 0's), set by render.
    const float* inputRows[OBSynthLaneInputs::kInputCount][kMaxLanes] = {};
    // Voice state.
    V wheel, mixerCurrent[4], mixerTarget[4], filterCurrent[4], filterTarget[4], incCurrent[2], incTarget[2];
    Mask mixerSmoothing, filterSmoothing, incSmoothing;
    // The control countdowns as floats (whole numbers up to the control period, exact): the
    // wide kernel's processor may lack eight-lane integer arithmetic.
    V counter;
    V glideRatio, glideOffset, driftX, driftY, driftZ, driftStep, pitchOffset[2], pitchValue[2];
    V previousOut[4], filterKey[3], noteNumber, unisonOffset, velocityPitch[2], panCurrent, keyPan;
    typename FilterLanes::Coefficients filterTerms;
    FilterLanes filter;
    // The oscillators: of every lane in vectors, or of a lone voice in the lanes of one vector.
    V bankPhase[3]{}, bankTriangle[3]{};
    OBSynthVoiceOscillators single;
    bool gliding = false, panning = false;

    OBSynthVoiceLanes(OBSynthVoice* const* list, int n) noexcept : voices(list), count(n), s(*list[0]->settings) {
        for (int k = 0; k < kMaxLanes; ++k)
            lane[k] = list[k < n ? k : 0];
    }

    // Sample i of an input in every lane.
    V input(int which, int i) const noexcept { return K::fromRows(inputRows[which], i); }

    // Lane k of a vector from a member of each voice.
    template <class F>
    V gather(F&& f) const noexcept {
        float x[K::kLanes];
        for (int k = 0; k < K::kLanes; ++k)
            x[k] = f(*lane[k]);
        return K::fromList(x);
    }
    template <class F>
    Mask gatherMask(F&& f) const noexcept {
        bool x[K::kLanes];
        for (int k = 0; k < K::kLanes; ++k)
            x[k] = f(*lane[k]);
        return K::maskFromList(x);
    }

    void loadBlockTerms() noexcept {
        Voice::BlockTerms b[K::kLanes];
        for (int k = 0; k < K::kLanes; ++k)
            b[k] = lane[k]->blockTerms();
        auto terms = [&b](float Voice::BlockTerms::*field) {
            float x[K::kLanes];
            for (int k = 0; k < K::kLanes; ++k)
                x[k] = b[k].*field;
            return K::fromList(x);
        };
        smoothing = terms(&Voice::BlockTerms::smoothing);
        for (int j = 0; j < 4; ++j) {
            float x[K::kLanes];
            for (int k = 0; k < K::kLanes; ++k)
                x[k] = b[k].filterCoefficient[j];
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
        for (int j = 0; j < OBSynthRows::kEnv3TargetCount; ++j)
            env3Depth[j] = K::splat(s.env3Depth[j]);
        for (int j = 0; j < OBSynthRows::kXModTargetCount; ++j)
            xmodDepth[j] = K::splat(s.xmodDepth[j]);
        for (int j = 0; j < OBSynthRows::kGlfoTargetCount; ++j)
            globalLfoDepth[j] = K::splat(s.globalLfoDepth[j]);
        for (int j = 0; j < OBSynthRows::kVlfoTargetCount; ++j)
            voiceLfoDepth[j] = K::splat(s.voiceLfoDepth[j]);
        env3FilterMode = K::splat(s.env3FilterMode);
        keyTrackCutoff = K::splat(s.keyTrackCutoff);
        bendSemitones = K::splat(s.bendSemitones);
        wheelCutoff = K::splat(s.wheelCutoff);
        wheelResonance = K::splat(s.wheelResonance);
        wheelFilterMode = K::splat(s.wheelFilterMode);
        wheelBandPass = K::splat(s.wheelBandPass);
        wheelWidth1 = K::splat(s.wheelWidth1);
        wheelWidth2 = K::splat(s.wheelWidth2);
        unisonWheelFactor = K::splat(s.unisonWheelFactor);
        unisonDetune = K::splat(s.unisonDetune);
        subPhase = K::splat(s.subPhase);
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
    // The current values of lane k from its voice.
    void loadCurrents(int k) noexcept {
        const Voice& v = *lane[k];
        for (int j = 0; j < 4; ++j) {
            K::set(mixerCurrent[j], k, v.mixerCurrent[j]);
            K::set(filterCurrent[j], k, v.filterCurrent[j]);
        }
        for (int j = 0; j < 2; ++j)
            K::set(incCurrent[j], k, v.incCurrent[j]);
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
        counter = gather([](const Voice& v) { return static_cast<float>(v.controlCounter); });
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
        if constexpr (K::kLanes == 1) {
            single.phase = FloatLanes{lane[0]->oscillatorPhase[0], lane[0]->oscillatorPhase[1],
                                      lane[0]->oscillatorPhase[2], 0.0f};
            single.triangle = FloatLanes{lane[0]->oscillatorTriangle[0], lane[0]->oscillatorTriangle[1],
                                         lane[0]->oscillatorTriangle[2], 0.0f};
        } else {
            for (int j = 0; j < 3; ++j) {
                bankPhase[j] = gather([j](const Voice& v) { return v.oscillatorPhase[j]; });
                bankTriangle[j] = gather([j](const Voice& v) { return v.oscillatorTriangle[j]; });
            }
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
            v.controlCounter = static_cast<int>(K::get(counter, k));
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
                if constexpr (K::kLanes == 1) {
                    v.oscillatorPhase[j] = single.phase[j];
                    v.oscillatorTriangle[j] = single.triangle[j];
                } else {
                    v.oscillatorPhase[j] = K::get(bankPhase[j], k);
                    v.oscillatorTriangle[j] = K::get(bankTriangle[j], k);
                }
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
            K::set(counter, k, static_cast<float>(Voice::kControlPeriod));
            if (k >= count)
                continue;
            storeCurrents(k);
            lane[k]->refreshControls();
            lane[k]->applyEnvelopeChanges();
            loadTargets(k);
            loadCurrents(k); // the refresh may have snapped them to their targets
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
        const Mask moved = K::mask(x != pitchOffset[o]);
        if (!K::any(moved))
            return;
        for (int k = 0; k < K::kLanes; ++k)
            if (K::getInt(moved, k) != 0) {
                K::set(pitchOffset[o], k, K::get(x, k));
                K::set(pitchValue[o], k, std::exp2(4.0f * K::get(x, k)));
            }
    }

    // One smoothing step of the lanes that smooth; the snap to the target within 1e-6 belongs
    // to the control refresh (OBSynthVoice::refreshControls), not to every sample.
    static void smooth(V& current, V target, V coefficient, Mask on) noexcept {
        const V next = current + (target - current) * coefficient;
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
        const V* e3 = env3Depth;
        const V* gl = globalLfoDepth;
        const V* vl = voiceLfoDepth;
        const V* xm = xmodDepth;
        Step st;
        const V env3 = input(OBSynthLaneInputs::kEnv3, i) * env3DepthAll;
        wheel = ((0.8f * wheel + wheelTarget) + 1.0f) - 1.0f;
        counter -= 1.0f;
        const Mask due = K::mask(counter <= 0.0f);
        if (K::any(due))
            controlTicks(due);
        const V glfo = K::splat(s.globalLfo[i]) * globalLfoGain * (1.0f + (env3 - 1.0f) * e3[T::kEnv3Lfo]);
        const V vlfo = input(OBSynthLaneInputs::kVoiceLfo, i) * voiceLfoGain;
        if (gliding)
            glideStep();
        const V dx = driftStep * (-driftY - driftZ);
        const V dy = driftStep * (driftX + 0.15f * driftY);
        const V dz = driftStep * (0.2f + driftZ * (driftX - 10.0f));
        driftX += dx;
        driftY += dy;
        driftZ += dz;

        // Increments.
        const V unison = K::clamp(wheelDetune * wheel * unisonWheelFactor + unisonDetune, 0.0f, 2.0f);
        const V common = unison * unisonOffset + pitchCal;
        pitchFactors(0, e3[T::kEnv3Osc1Pitch] * env3 + vl[T::kVlfoOsc1Pitch] * vlfo + gl[T::kGlfoOsc1Pitch] * glfo +
                            xm[T::kXModOsc1Pitch] * previousOut[1] + common + velocityPitch[0]);
        pitchFactors(1, e3[T::kEnv3Osc2Pitch] * env3 + vl[T::kVlfoOsc2Pitch] * vlfo + gl[T::kGlfoOsc2Pitch] * glfo +
                            common + velocityPitch[1]);
        if (K::any(incSmoothing)) {
            smooth(incCurrent[0], incTarget[0], smoothing, incSmoothing);
            smooth(incCurrent[1], incTarget[1], smoothing, incSmoothing);
            incSmoothing &= K::mask(incCurrent[0] != incTarget[0]) | K::mask(incCurrent[1] != incTarget[1]);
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
                moving |= K::mask(mixerCurrent[j] != mixerTarget[j]);
            }
            mixerSmoothing &= moving;
        }
        if (K::any(filterSmoothing)) {
            Mask moving = K::none();
            for (int j = 0; j < 4; ++j) {
                smooth(filterCurrent[j], filterTarget[j], filterCoefficient[j], filterSmoothing);
                moving |= K::mask(filterCurrent[j] != filterTarget[j]);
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
        const V* e3 = env3Depth;
        const V* gl = globalLfoDepth;
        const V* vl = voiceLfoDepth;
        const V* xm = xmodDepth;
        const V env3 = st.env3, glfo = st.glfo, vlfo = st.vlfo;
        const V inc0 = st.inc[0], inc1 = st.inc[1], inc2 = st.inc[2];
        // Shapes and widths.
        const V p1 = clamp01(shape1 + xm[T::kXModOsc1Shape] * previousOut[1] + gl[T::kGlfoOsc1Shape] * glfo +
                             vl[T::kVlfoOsc1Shape] * vlfo + e3[T::kEnv3Osc1Shape] * env3);
        const V p2 = clamp01(shape2 + gl[T::kGlfoOsc2Shape] * glfo + vl[T::kVlfoOsc2Shape] * vlfo +
                             e3[T::kEnv3Osc2Shape] * env3);
        const V w1 = p1 > 0.5f ? K::clamp(xm[T::kXModOsc1PW] * previousOut[1] + gl[T::kGlfoOsc1PW] * glfo +
                                              vl[T::kVlfoOsc1PW] * vlfo + wheelWidth1 * wheel + widthCal1 +
                                              e3[T::kEnv3Osc1PW] * env3 + widthBase1,
                                          0.0f, 0.95f)
                               : widthBase1;
        const V w2 = p2 > 0.5f
                         ? K::clamp(gl[T::kGlfoOsc2PW] * glfo + vl[T::kVlfoOsc2PW] * vlfo + wheelWidth2 * wheel +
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
            const V increment[3] = {inc0, inc1, inc2};
            const V shape[3] = {p1, p2, subShape};
            const V width[3] = {w1, w2, K::splat(0.5f)};
            const V offset[3] = {phase0, phase1, subPhase};
            OscillatorLanes::bankStep<V>(increment, shape, width, offset, sync, bankPhase, bankTriangle, osc);
        }
    }

    // The mixer, the filter and the amp: one amplified sample of each lane.
    [[gnu::always_inline]] V voiceSample(const Step& st, const OBSynthLaneInputs& in, int i, const V* osc) noexcept {
        namespace T = OBSynthRows;
        const V* e3 = env3Depth;
        const V* gl = globalLfoDepth;
        const V* vl = voiceLfoDepth;
        const V* xm = xmodDepth;
        const V env3 = st.env3, glfo = st.glfo, vlfo = st.vlfo;
        // Mixer.
        const V noise = input(OBSynthLaneInputs::kNoise, i);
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
            (noteNumber - 27.48682f - 12.0f + bendSemitones + glideOffset) / 107.58942f * keyTrackCutoff;
        const V cutoff =
            clamp01(filterCurrent[0] + fltEnvDepth * input(OBSynthLaneInputs::kFilterEnvelope, i) + xm[T::kXModCutoff] * osc2 +
                    gl[T::kGlfoCutoff] * glfo + vl[T::kVlfoCutoff] * vlfo + wheelCutoff * wheel +
                    e3[T::kEnv3Cutoff] * env3 + touchCutoff + keyTrack + cutoffCal);
        // Each lane's table (its voice's calibration column) at the position, the two entries
        // read lane by lane and the interpolation in vectors (the same operations).
        const V at = 100.0f * cutoff;
        const V whole = K::truncate(at);
        float below[K::kLanes], above[K::kLanes];
        for (int k = 0; k < K::kLanes; ++k) {
            const int j = static_cast<int>(K::get(whole, k));
            const float* table = lane[k]->cutoffTable;
            below[k] = table[j];
            above[k] = table[j + 1];
        }
        const V low = K::fromList(below);
        const V hz = low + (K::fromList(above) - low) * (at - whole);
        const V fc = K::clamp(hz, 40.0f, 20000.0f) / rate;
        const V resonance = clamp01(filterCurrent[1] + e3[T::kEnv3Resonance] * env3 + vl[T::kVlfoResonance] * vlfo +
                                    wheelResonance * wheel + touchResonance);
        const V mode =
            clamp01(modeFactor + env3FilterMode * env3 + xm[T::kXModFilterMode] * osc2 +
                    gl[T::kGlfoFilterMode] * glfo + vl[T::kVlfoFilterMode] * vlfo + wheelFilterMode * wheel);
        const V band = clamp01(filterCurrent[2] * bandFactor + xm[T::kXModBandPass] * osc2 +
                               gl[T::kGlfoBandPass] * glfo + vl[T::kVlfoBandPass] * vlfo + wheelBandPass * wheel);
        const V x = mix + (0.5f - fc) * noise * 0.0001f * resonance * resonance + ((i & 1) != 0 ? -1e-24f : 1e-24f);
        // The filter's terms are worked out again only when a lane's controls move (the
        // lanes that stood still get the same terms again).
        if (K::any(K::mask(fc != filterKey[0]) | K::mask(resonance != filterKey[1]) |
                   K::mask(filterCurrent[3] != filterKey[2]))) {
            filterKey[0] = fc;
            filterKey[1] = resonance;
            filterKey[2] = filterCurrent[3];
            filterTerms = FilterLanes::coefficients(fc, resonance, filterCurrent[3]);
        }
        const V y = filter.process(x, filterTerms, mode, band, filterCurrent[3]);
        return y * gain * input(OBSynthLaneInputs::kAmp, i);
    }

    void render(const OBSynthLaneInputs& in, float* left, float* right, int frames) noexcept {
        namespace T = OBSynthRows;
        const V* gl = globalLfoDepth;
        const V* vl = voiceLfoDepth;
        const float wheelTarget = 0.2f * s.scaledModWheel;
        for (int t = 0; t < OBSynthLaneInputs::kInputCount; ++t)
            for (int k = 0; k < K::kLanes; ++k)
                inputRows[t][k] = in.row(t, k < count ? k : 0);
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
            if (count == K::kLanes) {
                for (int k = 0; k < K::kLanes; ++k) {
                    l += K::get(outLeft, k);
                    r += K::get(outRight, k);
                }
            } else {
                for (int k = 0; k < count; ++k) {
                    l += K::get(outLeft, k);
                    r += K::get(outRight, k);
                }
            }
            left[i] = l;
            right[i] = r;
        }
        float lastLefts[K::kLanes], lastRights[K::kLanes];
        for (int k = 0; k < K::kLanes; ++k) {
            lastLefts[k] = K::get(outLeft, k);
            lastRights[k] = K::get(outRight, k);
        }
        store(lastLefts, lastRights);
    }
};

} // namespace Vantor::Q6Z::OBSynth
