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
// without partners renders alone. The generators' and the filters' passes run with AVX where the
// processor has it (chosen at start: the same operations; the filters' four double lanes in one
// register, the generators' in three-operand forms).

#include <algorithm>
#include <initializer_list>

#include "dsp/core/kernels/ProcessorFeatures.h"
#include "engine/modules/oscillators/QuillavenGroupLanes.h"
#include "engine/modules/oscillators/QuillavenLanes.h"
#include "engine/modules/oscillators/QuillavenVoice.h"

namespace Dvk::Osc {

using namespace Quillaven;

namespace {

using QuillavenVoice = QuillavenOsc::Voice;

// Every noise-free Quillaven voice's group key.
constexpr char kQuillavenGroupKey = 0;

// Frames per chunk: the generators' pass, the steep lanes' decimation, the filters' pass and
// the output run chunk by chunk (each pass keeps fewer states live than one loop would).
constexpr int32_t kQuillavenChunk = 64;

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

// What the block holds still, per lane (lanes past `count` zero).
struct QuillavenLaneSettings {
    int32_t count = 0;
    QuillavenVoice::Block blocks[kGroupLanes] = {};
    FloatLanes osc1Out{}, osc2Out{}, ringOut{}, preSine1{}, preSine2{}, preRing{}, noiseIn{};
    DoubleLanes lowpass1Out{}, hipass1Out{}, bandpass1Out{}, lowpass2Out{}, preMixIn{}, bandPassIn{}, notchIn{};
    FloatLanes pm{}, fmOffset{}, c{}, oneMinusC{}, dcCoefficient{}, sawSign1{}, sawSign2{};
    IntLanes modulatedLanes{}, saw1{}, square1{}, sine1{}, saw2{}, square2{}, sine2{};
    bool anySaw1 = false, anySquare1 = false, anySine1 = false, anySaw2 = false, anySquare2 = false, anySine2 = false;
    bool modulated = false;
    bool steep[kGroupLanes] = {};
    bool anySteep = false, allSteep = true;
    bool settled = true; // every smoother of every lane
};

// The smoothers of every lane, stepped as renderKernel's: once per sub-step (settled lanes give
// their targets); the increments' pair and the levels' eight apart, as a kind settled in every
// lane gives its targets all block long and steps once, at the start (a settled step moves
// nothing).
struct QuillavenLaneSmoothing {
    SmootherLanes smoother[QuillavenVoice::kNumSmoothers];
    bool incrementsMove = false, levelsMove = false;
    FloatLanes increment1{}, increment2{}, sineIncrement1{}, sineIncrement2{};
    FloatLanes levelSaw1{}, levelSquare1{}, levelSaw2{}, levelSquare2{};
    FloatLanes levelSine1{}, levelSine2{}, levelTriangle1{}, levelTriangle2{};

    [[gnu::always_inline]] void stepIncrements() noexcept {
        const FloatLanes inc1 = smoother[QuillavenVoice::kIncrement1].step();
        const FloatLanes inc2 = smoother[QuillavenVoice::kIncrement2].step();
        increment1 = quillavenLimitLanes(inc1);
        increment2 = quillavenLimitLanes(inc2);
        sineIncrement1 = quillavenLimitLanes(0.5f * inc1);
        sineIncrement2 = quillavenLimitLanes(0.5f * inc2);
    }
    [[gnu::always_inline]] void stepLevels(const QuillavenLaneSettings& s) noexcept {
        using V = QuillavenVoice;
        levelSquare1 = smoother[V::kSquare1].step();
        levelSaw1 = smoother[V::kSaw1].step() * s.sawSign1;
        levelTriangle1 = 2.0f * smoother[V::kTriangle1].step();
        levelSine1 = smoother[V::kSine1].step();
        levelSquare2 = smoother[V::kSquare2].step();
        levelSaw2 = smoother[V::kSaw2].step() * s.sawSign2;
        levelTriangle2 = 2.0f * smoother[V::kTriangle2].step();
        levelSine2 = smoother[V::kSine2].step();
    }
    bool moving(std::initializer_list<int32_t> kinds) const noexcept {
        for (int32_t k : kinds)
            if (Halvern::Dsp::anyLane(~smoother[k].settled))
                return true;
        return false;
    }
    void begin(const QuillavenLaneSettings& s) noexcept {
        using V = QuillavenVoice;
        incrementsMove = moving({V::kIncrement1, V::kIncrement2});
        levelsMove = moving({V::kSquare1, V::kSaw1, V::kTriangle1, V::kSine1, V::kSquare2, V::kSaw2, V::kTriangle2,
                             V::kSine2});
        if (!incrementsMove)
            stepIncrements();
        if (!levelsMove)
            stepLevels(s);
    }
};

// The generators' states of every lane.
struct QuillavenLaneGenerators {
    FloatLanes phaseSaw1{}, phaseSquare1{}, phaseSine1{}, phaseSaw2{}, phaseSquare2{}, phaseSine2{};
    FloatLanes feedbackSaw1{}, feedbackSquare1{}, feedbackSaw2{}, feedbackSquare2{};
    FloatLanes triangle1{}, triangle2{}, lastOsc2{};
    HalfBandLanes decimators[4];
};

// The filters' and the DC blocker's states of every lane.
struct QuillavenLaneFilters {
    StateVariableLanes svf;
    LadderLanes ladder;
    FloatLanes dcLastIn{}, dcLastOut{};
};

// A chunk's values between the passes, per frame.
struct QuillavenLaneChunk {
    FloatLanes oscillators1[kQuillavenChunk]; // decimated oscillator 1, 2
    FloatLanes oscillators2[kQuillavenChunk];
    FloatLanes sines1[kQuillavenChunk]; // the last sub-step's sines
    FloatLanes sines2[kQuillavenChunk];
    FloatLanes steepPairs[kQuillavenChunk][4]; // the steep lanes' last-stage inputs: 1 older, newer; 2
    FloatLanes outs[kQuillavenChunk];          // after the DC blocker
};

// The block's start: each lane's settings and states from its voice (after beginBlock).
void quillavenLoadLanes(QuillavenVoice* const* voices, int32_t count, QuillavenLaneSettings& s,
                        QuillavenLaneSmoothing& sm, QuillavenLaneGenerators& g, QuillavenLaneFilters& f) noexcept {
    s.count = count;
    unsigned parts1[kGroupLanes] = {}, parts2[kGroupLanes] = {};
    for (int32_t k = 0; k < count; ++k) {
        QuillavenVoice& v = *voices[k];
        const QuillavenVoice::Block& b = s.blocks[k] = v.beginBlock();
        const QuillavenVoice::Mix& m = b.mix;
        s.osc1Out[k] = m.osc1Out, s.osc2Out[k] = m.osc2Out, s.ringOut[k] = m.ringOut, s.noiseIn[k] = m.noiseIn;
        s.preSine1[k] = m.preSine1, s.preSine2[k] = m.preSine2, s.preRing[k] = m.preRing;
        s.lowpass1Out[k] = m.lowpass1Out, s.hipass1Out[k] = m.hipass1Out, s.bandpass1Out[k] = m.bandpass1Out;
        s.lowpass2Out[k] = m.lowpass2Out, s.preMixIn[k] = m.preMixIn, s.bandPassIn[k] = m.bandPassIn;
        s.notchIn[k] = m.notchIn;
        s.pm[k] = b.pmAmount, s.fmOffset[k] = b.fmAmount, s.modulatedLanes[k] = b.fm != 0.0f ? -1 : 0;
        s.c[k] = v.feedback, s.dcCoefficient[k] = v.dcCoefficient;
        s.sawSign1[k] = v.sawSign1, s.sawSign2[k] = v.sawSign2;
        parts1[k] = b.parts1, parts2[k] = b.parts2;
        s.steep[k] = v.steepDecimation;
        s.anySteep = s.anySteep || v.steepDecimation;
        s.allSteep = s.allSteep && v.steepDecimation;
        s.settled = s.settled && b.settled;
        for (int32_t i = 0; i < QuillavenVoice::kNumSmoothers; ++i) {
            const QuillavenVoice::ParameterSmoother& each = v.smoothers[i];
            sm.smoother[i].load(k, each.current, each.target, each.coefficient, each.settled);
        }
        g.phaseSaw1[k] = v.osc1.saw.phase, g.phaseSquare1[k] = v.osc1.square.phase;
        g.phaseSine1[k] = v.osc1.sine.phase, g.phaseSaw2[k] = v.osc2.saw.phase;
        g.phaseSquare2[k] = v.osc2.square.phase, g.phaseSine2[k] = v.osc2.sine.phase;
        g.feedbackSaw1[k] = v.osc1.saw.feedback, g.feedbackSquare1[k] = v.osc1.square.feedback;
        g.feedbackSaw2[k] = v.osc2.saw.feedback, g.feedbackSquare2[k] = v.osc2.square.feedback;
        g.triangle1[k] = v.triangle1, g.triangle2[k] = v.triangle2, g.lastOsc2[k] = v.lastOsc2;
        for (int32_t d = 0; d < 4; ++d) g.decimators[d].load(k, v.decimators[d]);
        f.dcLastIn[k] = v.dcLastIn, f.dcLastOut[k] = v.dcLastOut;
        f.svf.load(k, v.svf);
        f.ladder.load(k, v.ladder);
    }
    s.oneMinusC = 1.0f - s.c;
    s.saw1 = quillavenPartLanes(parts1, kSawPart), s.square1 = quillavenPartLanes(parts1, kSquarePart);
    s.sine1 = quillavenPartLanes(parts1, kSinePart), s.saw2 = quillavenPartLanes(parts2, kSawPart);
    s.square2 = quillavenPartLanes(parts2, kSquarePart), s.sine2 = quillavenPartLanes(parts2, kSinePart);
    s.anySaw1 = Halvern::Dsp::anyLane(s.saw1), s.anySquare1 = Halvern::Dsp::anyLane(s.square1);
    s.anySine1 = Halvern::Dsp::anyLane(s.sine1), s.anySaw2 = Halvern::Dsp::anyLane(s.saw2);
    s.anySquare2 = Halvern::Dsp::anyLane(s.square2), s.anySine2 = Halvern::Dsp::anyLane(s.sine2);
    s.modulated = Halvern::Dsp::anyLane(s.modulatedLanes);
    sm.begin(s);
}

// One sub-step of every lane's generators (renderKernel's, with QuillavenLanes.h's step):
// oscillator 1's and 2's outputs.
template <bool Hiq>
[[gnu::always_inline]] inline void quillavenStepLanes(QuillavenLaneGenerators& g, const QuillavenLaneSmoothing& sm,
                                                      const QuillavenLaneSettings& s, FloatLanes& o1, FloatLanes& o2,
                                                      FloatLanes& sines1, FloatLanes& sines2) noexcept {
    constexpr FloatLanes kZero{};
    FloatLanes modulation{}, offset{};
    if (s.modulated) {
        modulation = maskLanes(s.pm * g.lastOsc2, s.modulatedLanes);
        offset = maskLanes(s.fmOffset * g.lastOsc2, s.modulatedLanes);
    }
    // The sines (their feedback state stays 0), then saw and square; oscillator 2 takes exact
    // zeros for modulation and offset, as in the one-note lanes.
    g.phaseSine1 = wrapPhaseLanes(g.phaseSine1 + offset + sm.sineIncrement1);
    sines1 = s.anySine1 ? maskLanes(shapeLanes<Hiq>(wrapPhaseLanes(kZero + modulation + g.phaseSine1)), s.sine1)
                        : kZero;
    g.phaseSine2 = wrapPhaseLanes(g.phaseSine2 + kZero + sm.sineIncrement2);
    sines2 =
        s.anySine2 ? maskLanes(shapeLanes<Hiq>(wrapPhaseLanes(kZero + kZero + g.phaseSine2)), s.sine2) : kZero;
    const FloatLanes ySaw1 =
        quillavenShapeLanes<Hiq>(g.phaseSaw1, offset, sm.increment1, modulation, g.feedbackSaw1, s.saw1, s.anySaw1);
    const FloatLanes ySquare1 = quillavenShapeLanes<Hiq>(g.phaseSquare1, offset, sm.increment1, modulation,
                                                         g.feedbackSquare1, s.square1, s.anySquare1);
    const FloatLanes ySaw2 =
        quillavenShapeLanes<Hiq>(g.phaseSaw2, kZero, sm.increment2, kZero, g.feedbackSaw2, s.saw2, s.anySaw2);
    const FloatLanes ySquare2 = quillavenShapeLanes<Hiq>(g.phaseSquare2, kZero, sm.increment2, kZero,
                                                         g.feedbackSquare2, s.square2, s.anySquare2);
    // Saw: (1 - c) x state + c x y (the one-note lanes' (c x y) x (0 x y + 1), exact for the
    // finite y a shaper gives); square: (1 - c) x state + (c x y) x (-1 x y + 0).
    const FloatLanes c = s.c, oneMinusC = s.oneMinusC;
    if (s.anySaw1)
        g.feedbackSaw1 = selectLanes(s.saw1, oneMinusC * g.feedbackSaw1 + c * ySaw1, g.feedbackSaw1);
    if (s.anySquare1)
        g.feedbackSquare1 = selectLanes(
            s.square1, oneMinusC * g.feedbackSquare1 + (c * ySquare1) * (-1.0f * ySquare1 + 0.0f), g.feedbackSquare1);
    if (s.anySaw2)
        g.feedbackSaw2 = selectLanes(s.saw2, oneMinusC * g.feedbackSaw2 + c * ySaw2, g.feedbackSaw2);
    if (s.anySquare2)
        g.feedbackSquare2 = selectLanes(
            s.square2, oneMinusC * g.feedbackSquare2 + (c * ySquare2) * (-1.0f * ySquare2 + 0.0f), g.feedbackSquare2);
    if (s.anySquare1)
        g.triangle1 =
            selectLanes(s.square1, (1.0f - sm.increment1) * g.triangle1 + sm.increment1 * ySquare1, g.triangle1);
    if (s.anySquare2)
        g.triangle2 =
            selectLanes(s.square2, (1.0f - sm.increment2) * g.triangle2 + sm.increment2 * ySquare2, g.triangle2);
    o1 = (ySaw1 * sm.levelSaw1 + ySquare1 * sm.levelSquare1) + sines1 * sm.levelSine1 + g.triangle1 * sm.levelTriangle1;
    o2 = (ySaw2 * sm.levelSaw2 + ySquare2 * sm.levelSquare2) + sines2 * sm.levelSine2 + g.triangle2 * sm.levelTriangle2;
    g.lastOsc2 = o2;
}

// The generators and the half-band decimation of `frames` frames into the chunk; the steep
// lanes' last-stage inputs kept for quillavenSteepLanes. (States on local copies: registers.)
template <bool Hiq, int32_t N>
[[gnu::always_inline]] inline void quillavenGeneratorPassBody(QuillavenLaneGenerators& generators,
                                                              QuillavenLaneSmoothing& smoothing,
                                                              const QuillavenLaneSettings& s, QuillavenLaneChunk& chunk,
                                                              int32_t frames) noexcept {
    QuillavenLaneGenerators g = generators;
    QuillavenLaneSmoothing sm = smoothing;
    for (int32_t i = 0; i < frames; ++i) {
        FloatLanes o1[N];
        FloatLanes o2[N];
        FloatLanes sines1{}, sines2{};
        for (int32_t n = 0; n < N; ++n) {
            if (sm.incrementsMove)
                sm.stepIncrements();
            if (sm.levelsMove)
                sm.stepLevels(s);
            quillavenStepLanes<Hiq>(g, sm, s, o1[n], o2[n], sines1, sines2);
        }
        FloatLanes a = o1[0];
        FloatLanes b = o2[0];
        if constexpr (N == 2) {
            if (!s.allSteep) {
                a = g.decimators[1].process(o1[0], o1[1]);
                b = g.decimators[3].process(o2[0], o2[1]);
            }
            if (s.anySteep) {
                chunk.steepPairs[i][0] = o1[0], chunk.steepPairs[i][1] = o1[1];
                chunk.steepPairs[i][2] = o2[0], chunk.steepPairs[i][3] = o2[1];
            }
        } else if constexpr (N == 4) {
            const FloatLanes a0 = g.decimators[1].process(o1[0], o1[1]);
            const FloatLanes a1 = g.decimators[1].process(o1[2], o1[3]);
            const FloatLanes b0 = g.decimators[3].process(o2[0], o2[1]);
            const FloatLanes b1 = g.decimators[3].process(o2[2], o2[3]);
            if (!s.allSteep) {
                a = g.decimators[0].process(a0, a1);
                b = g.decimators[2].process(b0, b1);
            }
            if (s.anySteep) {
                chunk.steepPairs[i][0] = a0, chunk.steepPairs[i][1] = a1;
                chunk.steepPairs[i][2] = b0, chunk.steepPairs[i][3] = b1;
            }
        }
        chunk.oscillators1[i] = a;
        chunk.oscillators2[i] = b;
        chunk.sines1[i] = sines1;
        chunk.sines2[i] = sines2;
    }
    generators = g;
    smoothing = sm;
}

// The generators' pass as the build's target compiles it, and with AVX (chosen with the filters'
// pass below): the same four-float operations in the three-operand forms.
template <bool Hiq, int32_t N>
void quillavenGeneratorPassNarrow(QuillavenLaneGenerators& generators, QuillavenLaneSmoothing& smoothing,
                                  const QuillavenLaneSettings& s, QuillavenLaneChunk& chunk, int32_t frames) noexcept {
    quillavenGeneratorPassBody<Hiq, N>(generators, smoothing, s, chunk, frames);
}

#if defined(__x86_64__) || defined(__i386__)
template <bool Hiq, int32_t N>
__attribute__((target("avx"))) void quillavenGeneratorPassWide(QuillavenLaneGenerators& generators,
                                                               QuillavenLaneSmoothing& smoothing,
                                                               const QuillavenLaneSettings& s,
                                                               QuillavenLaneChunk& chunk, int32_t frames) noexcept {
    quillavenGeneratorPassBody<Hiq, N>(generators, smoothing, s, chunk, frames);
}
#endif

// The steep lanes' last decimation stage, note by note over the chunk: each oscillator's pairs
// of the chunk gathered, then one run of its decimator (DecimatingFir::processRun: the same
// sums as the calls frame by frame, two outputs a pass over the taps with AVX, and no call per
// frame).
void quillavenSteepLanes(QuillavenVoice* const* voices, const QuillavenLaneSettings& s, QuillavenLaneChunk& chunk,
                         int32_t frames) noexcept {
    static_assert(kQuillavenChunk <= DecimatingFir::kMaxRun, "a chunk is one run");
    float pairs1[2 * kQuillavenChunk];
    float pairs2[2 * kQuillavenChunk];
    float out1[kQuillavenChunk];
    float out2[kQuillavenChunk];
    for (int32_t k = 0; k < s.count; ++k) {
        if (!s.steep[k])
            continue;
        QuillavenVoice& v = *voices[k];
        for (int32_t i = 0; i < frames; ++i) {
            const FloatLanes(&p)[4] = chunk.steepPairs[i];
            pairs1[2 * i] = p[0][k];
            pairs1[2 * i + 1] = p[1][k];
            pairs2[2 * i] = p[2][k];
            pairs2[2 * i + 1] = p[3][k];
        }
        v.steepDecimators[0].processRun(pairs1, out1, frames);
        v.steepDecimators[1].processRun(pairs2, out2, frames);
        for (int32_t i = 0; i < frames; ++i) {
            chunk.oscillators1[i][k] = out1[i];
            chunk.oscillators2[i][k] = out2[i];
        }
    }
}

// The filters, the mix and the DC blocker of the chunk (renderKernel's quillavenFilterAndMix;
// no lane draws noise).
[[gnu::always_inline]] inline void quillavenFilterPassBody(QuillavenLaneFilters& filters, const QuillavenLaneSettings& s, QuillavenLaneChunk& chunk,
                         int32_t frames) noexcept {
    constexpr FloatLanes kZero{};
    QuillavenLaneFilters f = filters;
    for (int32_t i = 0; i < frames; ++i) {
        const FloatLanes a = chunk.oscillators1[i];
        const FloatLanes b = chunk.oscillators2[i];
        const FloatLanes ring = a * b;
        const FloatLanes pre = kZero * s.noiseIn + (ring * s.ringOut + (b * s.osc2Out + a * s.osc1Out));
        DoubleLanes preWide, highPass, bp, lowPass, y2;
        widenLanes(pre, preWide);
        f.svf.process(0.5 * preWide, highPass, bp, lowPass);
        const DoubleLanes mix1 = highPass * s.hipass1Out + lowPass * s.lowpass1Out;
        f.ladder.process(bp * s.bandPassIn + (mix1 * s.notchIn + preWide * s.preMixIn), y2);
        const FloatLanes raw =
            ring * s.preRing +
            (chunk.sines2[i] * s.preSine2 +
             (chunk.sines1[i] * s.preSine1 + narrowLanes(y2 * s.lowpass2Out + (bp * s.bandpass1Out + mix1))));
        // The DC blocker, as the single voice's: the waveforms carry a mean of their own, without
        // which each lane's output sits off zero.
        const FloatLanes out = raw - f.dcLastIn + s.dcCoefficient * f.dcLastOut;
        f.dcLastIn = raw;
        f.dcLastOut = out;
        chunk.outs[i] = out;
    }
    filters = f;
}

// The filter pass as the build's target compiles it (the double lanes in two SSE2 registers).
void quillavenFilterPassNarrow(QuillavenLaneFilters& filters, const QuillavenLaneSettings& s,
                               QuillavenLaneChunk& chunk, int32_t frames) noexcept {
    quillavenFilterPassBody(filters, s, chunk, frames);
}

#if defined(__x86_64__) || defined(__i386__)
#define ZORV_QUILLAVEN_WIDE_FILTERS 1
// The same with AVX: a note's four double lanes in one register, the same operations (AVX
// alone, no FMA: a fused product would round differently).
__attribute__((target("avx"))) void quillavenFilterPassWide(QuillavenLaneFilters& filters,
                                                            const QuillavenLaneSettings& s,
                                                            QuillavenLaneChunk& chunk, int32_t frames) noexcept {
    quillavenFilterPassBody(filters, s, chunk, frames);
}
#else
#define ZORV_QUILLAVEN_WIDE_FILTERS 0
#endif

// Decided while the program starts (before any audio thread runs), then only read.
const bool kQuillavenWideFilters = ZORV_QUILLAVEN_WIDE_FILTERS && Halvern::Dsp::hasAvx();

void quillavenFilterPass(QuillavenLaneFilters& filters, const QuillavenLaneSettings& s, QuillavenLaneChunk& chunk,
                         int32_t frames) noexcept {
#if ZORV_QUILLAVEN_WIDE_FILTERS
    if (kQuillavenWideFilters) {
        quillavenFilterPassWide(filters, s, chunk, frames);
        return;
    }
#endif
    quillavenFilterPassNarrow(filters, s, chunk, frames);
}

// The chunk into each note's channels from frame `at` on, through its level, pan and fade-in.
void quillavenOutputLanes(QuillavenVoice* const* voices, const QuillavenLaneSettings& s,
                          float* const* const* channels, const QuillavenLaneChunk& chunk, int32_t at,
                          int32_t frames) noexcept {
    for (int32_t k = 0; k < s.count; ++k) {
        QuillavenVoice& v = *voices[k];
        float* left = channels[k][0] + at;
        float* right = channels[k][1] + at;
        const float gainLeft = s.blocks[k].gainLeft;
        const float gainRight = s.blocks[k].gainRight;
        if (v.fadeInRemaining <= 0) {
            // No fade-in: its gain is 1 (gain x 1 x out is gain x out).
            for (int32_t i = 0; i < frames; ++i) {
                left[i] += gainLeft * chunk.outs[i][k];
                right[i] += gainRight * chunk.outs[i][k];
            }
        } else {
            for (int32_t i = 0; i < frames; ++i) {
                const float gain = v.nextFadeInGain();
                left[i] += gainLeft * gain * chunk.outs[i][k];
                right[i] += gainRight * gain * chunk.outs[i][k];
            }
        }
    }
}

// The block's end: each lane's states back into its voice, the smoothers settled.
template <int32_t N>
void quillavenStoreLanes(QuillavenVoice* const* voices, const QuillavenLaneSettings& s,
                         const QuillavenLaneSmoothing& sm, const QuillavenLaneGenerators& g,
                         const QuillavenLaneFilters& f, int32_t frames) noexcept {
    for (int32_t k = 0; k < s.count; ++k) {
        QuillavenVoice& v = *voices[k];
        v.osc1.saw.phase = g.phaseSaw1[k], v.osc1.square.phase = g.phaseSquare1[k];
        v.osc1.sine.phase = g.phaseSine1[k], v.osc2.saw.phase = g.phaseSaw2[k];
        v.osc2.square.phase = g.phaseSquare2[k], v.osc2.sine.phase = g.phaseSine2[k];
        v.osc1.saw.feedback = g.feedbackSaw1[k], v.osc1.square.feedback = g.feedbackSquare1[k];
        v.osc2.saw.feedback = g.feedbackSaw2[k], v.osc2.square.feedback = g.feedbackSquare2[k];
        // The increments of the last sub-step (frames > 0, or stepped once when settled).
        if (s.settled || frames > 0) {
            v.osc1.saw.increment = v.osc1.square.increment = sm.increment1[k];
            v.osc2.saw.increment = v.osc2.square.increment = sm.increment2[k];
            v.osc1.sine.increment = sm.sineIncrement1[k];
            v.osc2.sine.increment = sm.sineIncrement2[k];
        }
        for (int32_t i = 0; i < QuillavenVoice::kNumSmoothers; ++i) {
            v.smoothers[i].current = sm.smoother[i].current[k];
            v.smoothers[i].settleAtBlockEnd();
        }
        v.triangle1 = g.triangle1[k], v.triangle2 = g.triangle2[k], v.lastOsc2 = g.lastOsc2[k];
        v.dcLastIn = f.dcLastIn[k];
        v.dcLastOut = (f.dcLastOut[k] + 1e-24f) - 1e-24f; // flush denormals of the decaying blocker
        // A steep note's last half-band stage stands unused (and unchanged) for the note.
        for (int32_t d = 0; d < 4; ++d) {
            const bool last = d == 0 || d == 2 ? N == 4 : N == 2;
            if (!(s.steep[k] && last))
                g.decimators[d].store(k, v.decimators[d]);
        }
        f.svf.store(k, v.svf);
        f.ladder.store(k, v.ladder);
    }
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
    QuillavenLaneSettings settings;
    QuillavenLaneSmoothing smoothing;
    QuillavenLaneGenerators generators;
    QuillavenLaneFilters filters;
    QuillavenLaneChunk chunk;
    quillavenLoadLanes(voices, std::min(count, kGroupLanes), settings, smoothing, generators, filters);
    for (int32_t at = 0; at < frames; at += kQuillavenChunk) {
        const int32_t n = std::min(frames - at, kQuillavenChunk);
#if ZORV_QUILLAVEN_WIDE_FILTERS
        if (kQuillavenWideFilters)
            quillavenGeneratorPassWide<Hiq, N>(generators, smoothing, settings, chunk, n);
        else
#endif
            quillavenGeneratorPassNarrow<Hiq, N>(generators, smoothing, settings, chunk, n);
        if (N > 1 && settings.anySteep)
            quillavenSteepLanes(voices, settings, chunk, n);
        quillavenFilterPass(filters, settings, chunk, n);
        quillavenOutputLanes(voices, settings, channels, chunk, at, n);
    }
    quillavenStoreLanes<N>(voices, settings, smoothing, generators, filters, frames);
}

} // namespace Dvk::Osc

#undef ZORV_QUILLAVEN_WIDE_FILTERS
