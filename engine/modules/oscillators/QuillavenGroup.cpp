// Dvk::Osc::QuillavenOsc::Voice: several notes rendered side by side (renderGroup).
//
// One note's sample is a chain of serial recursions (the generators' feedback, the saturating
// state-variable filter, the ladder) that leaves the processor waiting on each step's latency.
// Notes do not depend on each other, so up to four of them run in the four lanes of a vector:
// every state below holds one value per note, the generators one vector per generator kind
// (saw 1, square 1, sine 1, saw 2, square 2, sine 2), the filters in double lanes
// (QuillavenGroupLanes.h). Each lane performs its note's operations of renderKernel
// (QuillavenVoice.cpp, QuillavenLanes.h) in the same order, so the samples are those of the
// note rendered alone, bit for bit. What may differ between the lanes' notes is held per lane:
// levels, increments and their smoothing, the generators each note steps, FM depth and kind,
// filter settings and mix levels, the steep decimation (those lanes' decimation runs per note
// beside the vector's half-band stage). What must agree makes the kernel: shaper and sub-steps
// (the one-note kernel the voice holds, laneKernelOf), and the saturation setting; a member
// without partners renders alone.

#include <algorithm>
#include <initializer_list>

#include "engine/modules/oscillators/QuillavenGroupLanes.h"
#include "engine/modules/oscillators/QuillavenLanes.h"
#include "engine/modules/oscillators/QuillavenVoice.h"

namespace Dvk::Osc {

using namespace Quillaven;

namespace {

// Every noise-free Quillaven voice's group key.
constexpr char kQuillavenGroupKey = 0;

// std::min(x, 0.5f) on every lane (NaN stays NaN, as there).
[[gnu::always_inline]] inline FloatLanes quillavenLimitLanes(FloatLanes x) noexcept {
    const FloatLanes half{0.5f, 0.5f, 0.5f, 0.5f};
    return selectLanes(half < x, half, x);
}

// One generator kind of every lane: the phase steps and wraps; an active lane shapes
// (modulation + feedback + phase) wrapped, an inactive one yields 0. No lane active: no shape.
template <bool Hiq>
[[gnu::always_inline]] inline FloatLanes quillavenShapeLanes(FloatLanes& phase, FloatLanes offset, FloatLanes increment,
                                                             FloatLanes modulation, FloatLanes feedback, IntLanes active,
                                                             bool anyActive) noexcept {
    phase = wrapPhaseLanes(phase + offset + increment);
    if (!anyActive)
        return FloatLanes{};
    return maskLanes(shapeLanes<Hiq>(wrapPhaseLanes(modulation + feedback + phase)), active);
}

IntLanes quillavenPartLanes(const unsigned (&parts)[kGroupLanes], unsigned part) noexcept {
    IntLanes mask{};
    for (int32_t k = 0; k < kGroupLanes; ++k) mask[k] = (parts[k] & part) != 0 ? -1 : 0;
    return mask;
}

} // namespace

const void* QuillavenOsc::Voice::getGroupKey() const noexcept {
    return value(kPreFilterNoise) != 0.0f ? nullptr : &kQuillavenGroupKey;
}

void QuillavenOsc::Voice::renderGroup(DvkVoice* const* voices, float* const* const* channels, int32_t count,
                                      int32_t frames) noexcept {
    count = std::min(count, kMaxGroup);
    Voice* members[kMaxGroup] = {};
    for (int32_t i = 0; i < count; ++i) {
        members[i] = static_cast<Voice*>(voices[i]);
        members[i]->chooseDecimation(); // may move a high note to two sub-steps: its kernel first
    }
    bool done[kMaxGroup] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (done[i])
            continue;
        Voice& first = *members[i];
        Voice* lanes[kGroupLanes] = {&first};
        float* const* io[kGroupLanes] = {channels[i]};
        int32_t n = 1;
        done[i] = true;
        const bool alone = first.getGroupKey() == nullptr;
        for (int32_t j = i + 1; j < count && n < kGroupLanes && !alone; ++j) {
            Voice& other = *members[j];
            if (done[j] || other.kernel != first.kernel || other.getGroupKey() == nullptr ||
                other.filter1Settings.nonlinear != first.filter1Settings.nonlinear)
                continue;
            lanes[n] = &other;
            io[n] = channels[j];
            ++n;
            done[j] = true;
        }
        const LaneKernel together = n > 1 ? laneKernelOf(first.kernel) : nullptr;
        if (together != nullptr) {
            together(lanes, io, n, frames);
        } else {
            for (int32_t k = 0; k < n; ++k) {
                float* own[2] = {io[k][0], io[k][1]};
                lanes[k]->render(own, own, 0, frames);
            }
        }
    }
}

QuillavenOsc::Voice::LaneKernel QuillavenOsc::Voice::laneKernelOf(Kernel kernel) noexcept {
    for (const bool h : {false, true})
        for (const int32_t n : {1, 2, 4})
            if (selectKernel(h, n) == kernel)
                return selectLaneKernel(h, n);
    return nullptr;
}

QuillavenOsc::Voice::LaneKernel QuillavenOsc::Voice::selectLaneKernel(bool hiqOn, int32_t n) noexcept {
    static constexpr LaneKernel kKernels[2][3] = {
        {&renderLanes<false, 1>, &renderLanes<false, 2>, &renderLanes<false, 4>},
        {&renderLanes<true, 1>, &renderLanes<true, 2>, &renderLanes<true, 4>},
    };
    // As selectKernel: only 1, 2 and 4 sub-steps exist.
    const int32_t column = n == 4 ? 2 : (n == 2 ? 1 : 0);
    return kKernels[hiqOn ? 1 : 0][column];
}

template <bool Hiq, int32_t N>
void QuillavenOsc::Voice::renderLanes(Voice* const* voices, float* const* const* channels, int32_t count,
                                      int32_t frames) noexcept {
    // Lanes past `count` hold zeros: silent, settled, stepping nothing, never stored.
    count = std::min(count, kGroupLanes);
    Block blocks[kGroupLanes] = {};
    FloatLanes osc1Out{}, osc2Out{}, ringOut{}, preSine1{}, preSine2{}, preRing{}, noiseIn{};
    DoubleLanes lowpass1Out{}, hipass1Out{}, bandpass1Out{}, lowpass2Out{}, preMixIn{}, bandPassIn{}, notchIn{};
    FloatLanes pm{}, fmOffset{}, c{}, dcCoefficient{}, sawSign1{}, sawSign2{};
    IntLanes modulatedLanes{};
    unsigned parts1[kGroupLanes] = {}, parts2[kGroupLanes] = {};
    bool steep[kGroupLanes] = {};
    bool settled = true;
    SmootherLanes smoother[kNumSmoothers];
    FloatLanes phaseSaw1{}, phaseSquare1{}, phaseSine1{}, phaseSaw2{}, phaseSquare2{}, phaseSine2{};
    FloatLanes feedbackSaw1{}, feedbackSquare1{}, feedbackSaw2{}, feedbackSquare2{};
    FloatLanes triangle1{}, triangle2{}, lastOsc2{}, dcLastIn{}, dcLastOut{};
    HalfBandLanes decimators[4];
    StateVariableLanes svf;
    LadderLanes ladder;
    for (int32_t k = 0; k < count; ++k) {
        Voice& v = *voices[k];
        const Block& b = blocks[k] = v.beginBlock();
        const Mix& m = b.mix;
        osc1Out[k] = m.osc1Out, osc2Out[k] = m.osc2Out, ringOut[k] = m.ringOut, noiseIn[k] = m.noiseIn;
        preSine1[k] = m.preSine1, preSine2[k] = m.preSine2, preRing[k] = m.preRing;
        lowpass1Out[k] = m.lowpass1Out, hipass1Out[k] = m.hipass1Out, bandpass1Out[k] = m.bandpass1Out;
        lowpass2Out[k] = m.lowpass2Out, preMixIn[k] = m.preMixIn, bandPassIn[k] = m.bandPassIn;
        notchIn[k] = m.notchIn;
        pm[k] = b.pmAmount, fmOffset[k] = b.fmAmount, modulatedLanes[k] = b.fm != 0.0f ? -1 : 0;
        c[k] = v.feedback, dcCoefficient[k] = v.dcCoefficient;
        sawSign1[k] = v.sawSign1, sawSign2[k] = v.sawSign2;
        parts1[k] = b.parts1, parts2[k] = b.parts2;
        steep[k] = v.steepDecimation;
        settled = settled && b.settled;
        for (int32_t s = 0; s < kNumSmoothers; ++s) {
            const ParameterSmoother& each = v.smoothers[s];
            smoother[s].load(k, each.current, each.target, each.coefficient, each.settled);
        }
        phaseSaw1[k] = v.osc1.saw.phase, phaseSquare1[k] = v.osc1.square.phase, phaseSine1[k] = v.osc1.sine.phase;
        phaseSaw2[k] = v.osc2.saw.phase, phaseSquare2[k] = v.osc2.square.phase, phaseSine2[k] = v.osc2.sine.phase;
        feedbackSaw1[k] = v.osc1.saw.feedback, feedbackSquare1[k] = v.osc1.square.feedback;
        feedbackSaw2[k] = v.osc2.saw.feedback, feedbackSquare2[k] = v.osc2.square.feedback;
        triangle1[k] = v.triangle1, triangle2[k] = v.triangle2, lastOsc2[k] = v.lastOsc2;
        dcLastIn[k] = v.dcLastIn, dcLastOut[k] = v.dcLastOut;
        for (int32_t d = 0; d < 4; ++d) decimators[d].load(k, v.decimators[d]);
        svf.load(k, v.svf);
        ladder.load(k, v.ladder);
    }
    const IntLanes saw1 = quillavenPartLanes(parts1, kSawPart), square1 = quillavenPartLanes(parts1, kSquarePart);
    const IntLanes sine1 = quillavenPartLanes(parts1, kSinePart), saw2 = quillavenPartLanes(parts2, kSawPart);
    const IntLanes square2 = quillavenPartLanes(parts2, kSquarePart), sine2 = quillavenPartLanes(parts2, kSinePart);
    const bool anySaw1 = Halvern::Dsp::anyLane(saw1), anySquare1 = Halvern::Dsp::anyLane(square1);
    const bool anySine1 = Halvern::Dsp::anyLane(sine1), anySaw2 = Halvern::Dsp::anyLane(saw2);
    const bool anySquare2 = Halvern::Dsp::anyLane(square2), anySine2 = Halvern::Dsp::anyLane(sine2);
    const bool modulated = Halvern::Dsp::anyLane(modulatedLanes);
    bool anySteep = false, allSteep = true;
    for (int32_t k = 0; k < count; ++k) {
        anySteep = anySteep || steep[k];
        allSteep = allSteep && steep[k];
    }
    constexpr FloatLanes kZero{};
    const FloatLanes oneMinusC = 1.0f - c;

    FloatLanes increment1{}, increment2{}, sineIncrement1{}, sineIncrement2{};
    FloatLanes levelSaw1{}, levelSquare1{}, levelSaw2{}, levelSquare2{};
    FloatLanes levelSine1{}, levelSine2{}, levelTriangle1{}, levelTriangle2{};
    // Each smoother steps once per sub-step (settled lanes give their targets), as renderKernel's;
    // the increments' pair and the levels' eight apart: a kind settled in every lane gives its
    // targets all block long and steps once, here (a settled step moves nothing).
    const auto stepIncrements = [&]() noexcept {
        const FloatLanes inc1 = smoother[kIncrement1].step();
        const FloatLanes inc2 = smoother[kIncrement2].step();
        increment1 = quillavenLimitLanes(inc1);
        increment2 = quillavenLimitLanes(inc2);
        sineIncrement1 = quillavenLimitLanes(0.5f * inc1);
        sineIncrement2 = quillavenLimitLanes(0.5f * inc2);
    };
    const auto stepLevels = [&]() noexcept {
        levelSquare1 = smoother[kSquare1].step();
        levelSaw1 = smoother[kSaw1].step() * sawSign1;
        levelTriangle1 = 2.0f * smoother[kTriangle1].step();
        levelSine1 = smoother[kSine1].step();
        levelSquare2 = smoother[kSquare2].step();
        levelSaw2 = smoother[kSaw2].step() * sawSign2;
        levelTriangle2 = 2.0f * smoother[kTriangle2].step();
        levelSine2 = smoother[kSine2].step();
    };
    const auto moving = [&](std::initializer_list<int32_t> kinds) noexcept {
        for (int32_t k : kinds)
            if (Halvern::Dsp::anyLane(~smoother[k].settled))
                return true;
        return false;
    };
    const bool incrementsMove = moving({kIncrement1, kIncrement2});
    const bool levelsMove =
        moving({kSquare1, kSaw1, kTriangle1, kSine1, kSquare2, kSaw2, kTriangle2, kSine2});
    if (!incrementsMove)
        stepIncrements();
    if (!levelsMove)
        stepLevels();

    // Frames in chunks: each chunk's outputs go into the notes' channels after it, note by note.
    constexpr int32_t kChunk = 64;
    FloatLanes outs[kChunk];
    // The generators' pass of a chunk leaves the decimated oscillators and the last sub-step's
    // sines here for the filters' pass (each pass keeps fewer states live).
    FloatLanes oscillators1[kChunk], oscillators2[kChunk], lastSines1[kChunk], lastSines2[kChunk];
    // The steep lanes' last-stage inputs (older and newer of oscillator 1, then of 2) per frame.
    FloatLanes steepPairs[kChunk][4];
    for (int32_t from = 0; from < frames; from += kChunk) {
    const int32_t to = std::min(frames, from + kChunk);
    for (int32_t i = from; i < to; ++i) {
        FloatLanes o1[N];
        FloatLanes o2[N];
        FloatLanes sines1{}, sines2{};
        for (int32_t n = 0; n < N; ++n) {
            if (incrementsMove)
                stepIncrements();
            if (levelsMove)
                stepLevels();
            FloatLanes modulation{}, offset{};
            if (modulated) {
                modulation = maskLanes(pm * lastOsc2, modulatedLanes);
                offset = maskLanes(fmOffset * lastOsc2, modulatedLanes);
            }
            // The sines (their feedback state stays 0), then saw and square; oscillator 2 takes
            // exact zeros for modulation and offset, as in the one-note lanes.
            phaseSine1 = wrapPhaseLanes(phaseSine1 + offset + sineIncrement1);
            sines1 = anySine1 ? maskLanes(shapeLanes<Hiq>(wrapPhaseLanes(kZero + modulation + phaseSine1)), sine1)
                              : kZero;
            phaseSine2 = wrapPhaseLanes(phaseSine2 + kZero + sineIncrement2);
            sines2 =
                anySine2 ? maskLanes(shapeLanes<Hiq>(wrapPhaseLanes(kZero + kZero + phaseSine2)), sine2) : kZero;

            const FloatLanes ySaw1 =
                quillavenShapeLanes<Hiq>(phaseSaw1, offset, increment1, modulation, feedbackSaw1, saw1, anySaw1);
            const FloatLanes ySquare1 = quillavenShapeLanes<Hiq>(phaseSquare1, offset, increment1, modulation,
                                                                 feedbackSquare1, square1, anySquare1);
            const FloatLanes ySaw2 =
                quillavenShapeLanes<Hiq>(phaseSaw2, kZero, increment2, kZero, feedbackSaw2, saw2, anySaw2);
            const FloatLanes ySquare2 =
                quillavenShapeLanes<Hiq>(phaseSquare2, kZero, increment2, kZero, feedbackSquare2, square2, anySquare2);
            // Saw: (1 - c) x state + c x y (the one-note lanes' (c x y) x (0 x y + 1), exact for
            // the finite y a shaper gives); square: (1 - c) x state + (c x y) x (-1 x y + 0).
            if (anySaw1)
                feedbackSaw1 = selectLanes(saw1, oneMinusC * feedbackSaw1 + c * ySaw1, feedbackSaw1);
            if (anySquare1)
                feedbackSquare1 = selectLanes(
                    square1, oneMinusC * feedbackSquare1 + (c * ySquare1) * (-1.0f * ySquare1 + 0.0f), feedbackSquare1);
            if (anySaw2)
                feedbackSaw2 = selectLanes(saw2, oneMinusC * feedbackSaw2 + c * ySaw2, feedbackSaw2);
            if (anySquare2)
                feedbackSquare2 = selectLanes(
                    square2, oneMinusC * feedbackSquare2 + (c * ySquare2) * (-1.0f * ySquare2 + 0.0f), feedbackSquare2);
            if (anySquare1)
                triangle1 = selectLanes(square1, (1.0f - increment1) * triangle1 + increment1 * ySquare1, triangle1);
            if (anySquare2)
                triangle2 = selectLanes(square2, (1.0f - increment2) * triangle2 + increment2 * ySquare2, triangle2);
            o1[n] = (ySaw1 * levelSaw1 + ySquare1 * levelSquare1) + sines1 * levelSine1 + triangle1 * levelTriangle1;
            o2[n] = (ySaw2 * levelSaw2 + ySquare2 * levelSquare2) + sines2 * levelSine2 + triangle2 * levelTriangle2;
            lastOsc2 = o2[n];
        }

        // Decimation: the half-band stages in the vector; the steep lanes' last stage runs per
        // note after the pass, on the pairs kept here (no call inside the generators' loop).
        FloatLanes a = o1[0];
        FloatLanes b = o2[0];
        if constexpr (N == 2) {
            if (!allSteep) {
                a = decimators[1].process(o1[0], o1[1]);
                b = decimators[3].process(o2[0], o2[1]);
            }
            if (anySteep) {
                steepPairs[i - from][0] = o1[0], steepPairs[i - from][1] = o1[1];
                steepPairs[i - from][2] = o2[0], steepPairs[i - from][3] = o2[1];
            }
        } else if constexpr (N == 4) {
            const FloatLanes a0 = decimators[1].process(o1[0], o1[1]);
            const FloatLanes a1 = decimators[1].process(o1[2], o1[3]);
            const FloatLanes b0 = decimators[3].process(o2[0], o2[1]);
            const FloatLanes b1 = decimators[3].process(o2[2], o2[3]);
            if (!allSteep) {
                a = decimators[0].process(a0, a1);
                b = decimators[2].process(b0, b1);
            }
            if (anySteep) {
                steepPairs[i - from][0] = a0, steepPairs[i - from][1] = a1;
                steepPairs[i - from][2] = b0, steepPairs[i - from][3] = b1;
            }
        }
        oscillators1[i - from] = a;
        oscillators2[i - from] = b;
        lastSines1[i - from] = sines1;
        lastSines2[i - from] = sines2;
    }
    if (N > 1 && anySteep)
        for (int32_t k = 0; k < count; ++k) {
            if (!steep[k])
                continue;
            Voice& v = *voices[k];
            for (int32_t i = from; i < to; ++i) {
                const FloatLanes(&p)[4] = steepPairs[i - from];
                DecimatingFir::processPair(v.steepDecimators[0], p[0][k], p[1][k], oscillators1[i - from][k],
                                           v.steepDecimators[1], p[2][k], p[3][k], oscillators2[i - from][k]);
            }
        }
    for (int32_t i = from; i < to; ++i) {
        const FloatLanes a = oscillators1[i - from];
        const FloatLanes b = oscillators2[i - from];
        const FloatLanes sines1 = lastSines1[i - from];
        const FloatLanes sines2 = lastSines2[i - from];
        // The filters and the mix (renderKernel's quillavenFilterAndMix; no lane draws noise).
        const FloatLanes ring = a * b;
        const FloatLanes pre = kZero * noiseIn + (ring * ringOut + (b * osc2Out + a * osc1Out));
        DoubleLanes preWide, highPass, bp, lowPass, y2;
        widenLanes(pre, preWide);
        svf.process(0.5 * preWide, highPass, bp, lowPass);
        const DoubleLanes mix1 = highPass * hipass1Out + lowPass * lowpass1Out;
        ladder.process(bp * bandPassIn + (mix1 * notchIn + preWide * preMixIn), y2);
        const FloatLanes raw =
            ring * preRing +
            (sines2 * preSine2 + (sines1 * preSine1 + narrowLanes(y2 * lowpass2Out + (bp * bandpass1Out + mix1))));
        const FloatLanes out = raw - dcLastIn + dcCoefficient * dcLastOut;
        dcLastIn = raw;
        dcLastOut = out;
        outs[i - from] = out;
    }
    for (int32_t k = 0; k < count; ++k) {
        Voice& v = *voices[k];
        float* left = channels[k][0];
        float* right = channels[k][1];
        const float gainLeft = blocks[k].gainLeft;
        const float gainRight = blocks[k].gainRight;
        if (v.fadeInRemaining <= 0) {
            // No fade-in: its gain is 1 (gain x 1 x out is gain x out).
            for (int32_t i = from; i < to; ++i) {
                left[i] += gainLeft * outs[i - from][k];
                right[i] += gainRight * outs[i - from][k];
            }
        } else {
            for (int32_t i = from; i < to; ++i) {
                const float gain = v.nextFadeInGain();
                left[i] += gainLeft * gain * outs[i - from][k];
                right[i] += gainRight * gain * outs[i - from][k];
            }
        }
    }
    }

    for (int32_t k = 0; k < count; ++k) {
        Voice& v = *voices[k];
        v.osc1.saw.phase = phaseSaw1[k], v.osc1.square.phase = phaseSquare1[k], v.osc1.sine.phase = phaseSine1[k];
        v.osc2.saw.phase = phaseSaw2[k], v.osc2.square.phase = phaseSquare2[k], v.osc2.sine.phase = phaseSine2[k];
        v.osc1.saw.feedback = feedbackSaw1[k], v.osc1.square.feedback = feedbackSquare1[k];
        v.osc2.saw.feedback = feedbackSaw2[k], v.osc2.square.feedback = feedbackSquare2[k];
        // The increments of the last sub-step (frames > 0, or stepped once when settled).
        if (settled || frames > 0) {
            v.osc1.saw.increment = v.osc1.square.increment = increment1[k];
            v.osc2.saw.increment = v.osc2.square.increment = increment2[k];
            v.osc1.sine.increment = sineIncrement1[k];
            v.osc2.sine.increment = sineIncrement2[k];
        }
        for (int32_t s = 0; s < kNumSmoothers; ++s) {
            v.smoothers[s].current = smoother[s].current[k];
            v.smoothers[s].settleAtBlockEnd();
        }
        v.triangle1 = triangle1[k], v.triangle2 = triangle2[k], v.lastOsc2 = lastOsc2[k];
        v.dcLastIn = dcLastIn[k];
        v.dcLastOut = (dcLastOut[k] + 1e-24f) - 1e-24f; // flush denormals of the decaying blocker
        // A steep note's last half-band stage stands unused (and unchanged) for the note.
        for (int32_t d = 0; d < 4; ++d) {
            const bool last = d == 0 || d == 2 ? N == 4 : N == 2;
            if (!(steep[k] && last))
                decimators[d].store(k, v.decimators[d]);
        }
        svf.store(k, v.svf);
        ladder.store(k, v.ladder);
    }
}

} // namespace Dvk::Osc
