#include "dsp/effects/reverbs/TankChunkPasses.h"

#include <cstring>
#include <type_traits>

#include <pmmintrin.h>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/RunLanes.h"
#include "dsp/core/kernels/WideFloatLanes.h"

namespace Vantor::Q6Z::TankChunkPasses {

void Gains::set(int stage, const float (&g)[kSections]) noexcept {
    float p = g[0];
    for (int k = 1; k < kSections; ++k)
        p *= g[k];
    for (int l = 0; l < kMostLanes; ++l) {
        for (int k = 0; k < kSections; ++k) {
            negative[stage][k][l] = -g[k];
            positive[stage][k][l] = g[k];
        }
        product[stage][l] = p;
    }
}

namespace tank_lanes {

using Halvern::Dsp::FloatLanes;
using Halvern::Dsp::WideFloatLanes;
using namespace Halvern::Dsp::run_lanes;

// Added to every stage input, as the stages add it (in every lane of a vector).
constexpr float kStageOffsets[kMostLanes] = {1e-18f, 1e-18f, 1e-18f, 1e-18f, 1e-18f, 1e-18f, 1e-18f, 1e-18f};

// F is float (one sample), FloatLanes (four) or WideFloatLanes (eight). The helpers take and
// give vectors through references, as RunLanes.h's do.

// rows[n - 1 - j - l][s] = v[s][l]: lane l of the four stages' vectors (sample j + l of the
// backward arrays) into the row of its sample.
template <class F>
[[gnu::always_inline]] inline void storeRows(const F (&v)[kStages], float (*rows)[kStages], int n, int j) noexcept {
    if constexpr (std::is_same_v<F, float>) {
        for (int s = 0; s < kStages; ++s)
            rows[n - 1 - j][s] = v[s];
    } else if constexpr (std::is_same_v<F, FloatLanes>) {
        const FloatLanes t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
        const FloatLanes t1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
        const FloatLanes t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
        const FloatLanes t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
        const FloatLanes r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        const FloatLanes r1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        const FloatLanes r2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        const FloatLanes r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
        storeRun(rows[n - 1 - j], r0);
        storeRun(rows[n - 2 - j], r1);
        storeRun(rows[n - 3 - j], r2);
        storeRun(rows[n - 4 - j], r3);
    } else {
        // Lanes l and l + 4 of each stage side by side in the halves, turned 4 x 4 in each half;
        // then the rows of neighbouring samples paired for the stores (samples rise as l falls).
        const WideFloatLanes t0 = __builtin_shufflevector(v[0], v[1], 0, 8, 1, 9, 4, 12, 5, 13);
        const WideFloatLanes t1 = __builtin_shufflevector(v[0], v[1], 2, 10, 3, 11, 6, 14, 7, 15);
        const WideFloatLanes t2 = __builtin_shufflevector(v[2], v[3], 0, 8, 1, 9, 4, 12, 5, 13);
        const WideFloatLanes t3 = __builtin_shufflevector(v[2], v[3], 2, 10, 3, 11, 6, 14, 7, 15);
        const WideFloatLanes r0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);   // l 0 | 4
        const WideFloatLanes r1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15); // l 1 | 5
        const WideFloatLanes r2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);   // l 2 | 6
        const WideFloatLanes r3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15); // l 3 | 7
        const WideFloatLanes p76 = __builtin_shufflevector(r3, r2, 4, 5, 6, 7, 12, 13, 14, 15);
        const WideFloatLanes p54 = __builtin_shufflevector(r1, r0, 4, 5, 6, 7, 12, 13, 14, 15);
        const WideFloatLanes p32 = __builtin_shufflevector(r3, r2, 0, 1, 2, 3, 8, 9, 10, 11);
        const WideFloatLanes p10 = __builtin_shufflevector(r1, r0, 0, 1, 2, 3, 8, 9, 10, 11);
        storeRun(rows[n - 8 - j], p76);
        storeRun(rows[n - 6 - j], p54);
        storeRun(rows[n - 4 - j], p32);
        storeRun(rows[n - 2 - j], p10);
    }
}

// The way back: stage[s][j + l] = rows[n - 1 - j - l][s] for the lanes of F, for every j from
// `j` on in steps of the width; returns where it stopped.
template <class F>
[[gnu::always_inline]] inline int stagesFromRows(const float (*rows)[kStages], float (*stage)[kMostFrames], int n,
                                                 int j) noexcept {
    constexpr int W = kWidth<F>;
    for (; j + W <= n; j += W) {
        if constexpr (std::is_same_v<F, float>) {
            for (int s = 0; s < kStages; ++s)
                stage[s][j] = rows[n - 1 - j][s];
        } else if constexpr (std::is_same_v<F, FloatLanes>) {
            FloatLanes r0, r1, r2, r3;
            loadRun(r0, rows[n - 1 - j]);
            loadRun(r1, rows[n - 2 - j]);
            loadRun(r2, rows[n - 3 - j]);
            loadRun(r3, rows[n - 4 - j]);
            const FloatLanes t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
            const FloatLanes t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
            const FloatLanes t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
            const FloatLanes t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
            storeRun(stage[0] + j, FloatLanes(__builtin_shufflevector(t0, t2, 0, 1, 4, 5)));
            storeRun(stage[1] + j, FloatLanes(__builtin_shufflevector(t0, t2, 2, 3, 6, 7)));
            storeRun(stage[2] + j, FloatLanes(__builtin_shufflevector(t1, t3, 0, 1, 4, 5)));
            storeRun(stage[3] + j, FloatLanes(__builtin_shufflevector(t1, t3, 2, 3, 6, 7)));
        } else {
            // The rows of samples n - 8 - j .. n - 1 - j in pairs (lanes 7 | 6, 5 | 4, 3 | 2, 1 | 0),
            // regrouped as lanes l | l + 4 and turned 4 x 4 in each half.
            WideFloatLanes p76, p54, p32, p10;
            loadRun(p76, rows[n - 8 - j]);
            loadRun(p54, rows[n - 6 - j]);
            loadRun(p32, rows[n - 4 - j]);
            loadRun(p10, rows[n - 2 - j]);
            const WideFloatLanes r0 = __builtin_shufflevector(p10, p54, 4, 5, 6, 7, 12, 13, 14, 15);
            const WideFloatLanes r1 = __builtin_shufflevector(p10, p54, 0, 1, 2, 3, 8, 9, 10, 11);
            const WideFloatLanes r2 = __builtin_shufflevector(p32, p76, 4, 5, 6, 7, 12, 13, 14, 15);
            const WideFloatLanes r3 = __builtin_shufflevector(p32, p76, 0, 1, 2, 3, 8, 9, 10, 11);
            const WideFloatLanes t0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
            const WideFloatLanes t1 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
            const WideFloatLanes t2 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
            const WideFloatLanes t3 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
            storeRun(stage[0] + j, WideFloatLanes(__builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13)));
            storeRun(stage[1] + j, WideFloatLanes(__builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15)));
            storeRun(stage[2] + j, WideFloatLanes(__builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13)));
            storeRun(stage[3] + j, WideFloatLanes(__builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15)));
        }
    }
    return j;
}

// out[j] = the input of sample n - 1 - j plus the stages' offset: from `in` forward in time
// (Reversed) or backwards.
template <class F, bool Reversed = true>
[[gnu::always_inline]] inline int reversedWithOffsetLanes(const float* in, int n, float* out, int j) noexcept {
    constexpr int W = kWidth<F>;
    F bias;
    loadRun(bias, kStageOffsets);
    for (; j + W <= n; j += W) {
        F v;
        if constexpr (Reversed) {
            loadRun(v, in + n - j - W);
            reverse(v);
        } else {
            loadRun(v, in + j);
        }
        v += bias;
        storeRun(out + j, v);
    }
    return j;
}

// The stages' biased inputs of the chunk, from the first sample `from` of the backward arrays.
template <class F>
[[gnu::always_inline]] inline int biasedInputLanes(const float* left, const float* right,
                                                   const float* const (&backward)[2], int n, Scratch& scratch,
                                                   int from) noexcept {
    if (backward[0] != nullptr && backward[1] != nullptr) {
        reversedWithOffsetLanes<F, false>(backward[0], n, scratch.biased[0], from);
        return reversedWithOffsetLanes<F, false>(backward[1], n, scratch.biased[1], from);
    }
    reversedWithOffsetLanes<F>(left, n, scratch.biased[0], from);
    return reversedWithOffsetLanes<F>(right, n, scratch.biased[1], from);
}

// Each stage's chain on its reads with a silent input (the first section passes its read: read
// - g × 0), then y = read + (-g) y, which is read - g y bit for bit (the product's sign is exact)
// with the read as an operand of the sum; plus P × input. The four stages' values of the same
// samples go into their rows together.
template <class F>
[[gnu::always_inline]] inline int readPassLanes(const Run& run, const Gains& gains, Scratch& scratch,
                                                int j) noexcept {
    constexpr int W = kWidth<F>;
    const int n = run.n;
    for (; j + W <= n; j += W) {
        F v[kStages];
#pragma GCC unroll 4
        for (int s = 0; s < kStages; ++s) {
            const float* const* reads = run.reads[s];
            F y, read, g;
            loadRun(y, reads[0] + j);
#pragma GCC unroll 5
            for (int k = 1; k < kSections; ++k) {
                loadRun(read, reads[k] + j);
                loadRun(g, gains.negative[s][k]);
                y = g * y + read;
            }
            F x;
            loadRun(x, scratch.biased[s & 1] + j);
            loadRun(g, gains.product[s]);
            v[s] = y + g * x;
        }
        storeRows(v, scratch.starts, n, j);
    }
    return j;
}

// One sample of the network on whole vectors, one stage a lane: the feedback matrix by shuffles
// and signs, the crossovers, the feed, and each stage's output as its chain's start plus the
// product of its gains times the feed.
[[gnu::always_inline]] inline void networkLanes(Network& network, const Gains& gains, Scratch& scratch,
                                                int n) noexcept {
    const auto all = [](float x) { return FloatLanes{x, x, x, x}; };
    const auto lanes = [](const float (&x)[kStages]) { return FloatLanes{x[0], x[1], x[2], x[3]}; };
    const FloatLanes lowC = all(network.lowC), lowA = all(network.lowA);
    const FloatLanes highC = all(network.highC), highA = all(network.highA);
    const FloatLanes main = all(network.mainGain), lowOffset = all(network.lowOffset);
    const FloatLanes highOffset = all(network.highOffset);
    const FloatLanes product{gains.product[0][0], gains.product[1][0], gains.product[2][0], gains.product[3][0]};
    const FloatLanes firstSigns{1.0f, 1.0f, -1.0f, 1.0f}, secondSigns{-1.0f, -1.0f, -1.0f, 1.0f};
    FloatLanes out = lanes(network.out), lo = lanes(network.low), hi = lanes(network.high);
    FloatLanes prev = lanes(network.previous);
    // Unrolled by four: the recursion still runs frame by frame.
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i) {
        // (o0 - o1, o2 - o3, -o2 - o3, o0 + o1): each a sum with a value times -1 (exact).
        const FloatLanes feedback = __builtin_shufflevector(out, out, 0, 2, 2, 0) * firstSigns +
                                    __builtin_shufflevector(out, out, 1, 3, 3, 1) * secondSigns;
        lo = lowC * lo + lowA * (feedback + prev);
        hi = highC * hi + highA * (feedback - prev);
        prev = feedback;
        const FloatLanes feed = feedback * main + lo * lowOffset + hi * highOffset;
        storeRun(scratch.feeds[i], feed);
        storeRun(scratch.outs[i], out);
        FloatLanes start;
        loadRun(start, scratch.starts[i]);
        out = start + product * feed;
    }
    for (int s = 0; s < kStages; ++s) {
        network.out[s] = out[s];
        network.low[s] = lo[s];
        network.high[s] = hi[s];
        network.previous[s] = prev[s];
    }
}

// Stage S's six sections, samples i, i + 1, ... in the order of time (j falling), from the feed
// plus the input: returns the samples done. The gains are read where they lie (operands of the
// products), the stage's arrays at fixed places in the scratch.
template <class F, int S>
[[gnu::always_inline]] inline int writeStageLanes(const Run& run, const Gains& gains, Scratch& scratch,
                                                  int i) noexcept {
    constexpr int W = kWidth<F>;
    const int n = run.n;
    const float* const r0 = run.reads[S][0];
    const float* const r1 = run.reads[S][1];
    const float* const r2 = run.reads[S][2];
    const float* const r3 = run.reads[S][3];
    const float* const r4 = run.reads[S][4];
    const float* const r5 = run.reads[S][5];
    float* const w0 = run.writes[S][0];
    float* const w1 = run.writes[S][1];
    float* const w2 = run.writes[S][2];
    float* const w3 = run.writes[S][3];
    float* const w4 = run.writes[S][4];
    float* const w5 = run.writes[S][5];
    const float* const reads[kSections] = {r0, r1, r2, r3, r4, r5};
    float* const writes[kSections] = {w0, w1, w2, w3, w4, w5};
    for (; i + W <= n; i += W) {
        const int j = n - i - W;
        F x, in;
        loadRun(x, scratch.stageFeed[S] + j);
        loadRun(in, scratch.biased[S & 1] + j);
        x += in;
#pragma GCC unroll 6
        for (int k = 0; k < kSections; ++k) {
            F y, g;
            loadRun(y, reads[k] + j);
            loadRun(g, gains.negative[S][k]);
            y = g * x + y;
            loadRun(g, gains.positive[S][k]);
            const F written = x + g * y;
            storeRun(writes[k] + j, written);
            x = y;
            if (k == 2)
                storeRun(scratch.mid[S] + j, x);
        }
    }
    return i;
}

// The four stages in turn (each its samples in the order of time; a section meets only its own
// line).
template <class F>
[[gnu::always_inline]] inline int writeStagesLanes(const Run& run, const Gains& gains, Scratch& scratch,
                                                   int i) noexcept {
    writeStageLanes<F, 0>(run, gains, scratch, i);
    writeStageLanes<F, 1>(run, gains, scratch, i);
    writeStageLanes<F, 2>(run, gains, scratch, i);
    return writeStageLanes<F, 3>(run, gains, scratch, i);
}

// The tank's output, samples i, i + 1, ... (left and right forward in time).
template <class F>
[[gnu::always_inline]] inline int outputLanes(const Network& network, const Scratch& scratch, float* left,
                                              float* right, int n, int i) noexcept {
    constexpr int W = kWidth<F>;
    F o, t;
    // The gains in every lane, from a vector of them.
    {
        const float outGains[kMostLanes] = {network.outGain, network.outGain, network.outGain, network.outGain,
                                            network.outGain, network.outGain, network.outGain, network.outGain};
        const float tapGains[kMostLanes] = {network.tapGain, network.tapGain, network.tapGain, network.tapGain,
                                            network.tapGain, network.tapGain, network.tapGain, network.tapGain};
        loadRun(o, outGains);
        loadRun(t, tapGains);
    }
    for (; i + W <= n; i += W) {
        const int j = n - i - W;
        F sides[2];
        for (int c = 0; c < 2; ++c) {
            F a, b, m0, m1;
            loadRun(a, scratch.stageOut[c] + j);
            loadRun(b, scratch.stageOut[c + 2] + j);
            loadRun(m0, scratch.mid[c] + j);
            loadRun(m1, scratch.mid[c + 2] + j);
            sides[c] = (a + b) * o + (m0 + m1) * t;
            reverse(sides[c]);
        }
        storeRun(left + i, sides[0]);
        storeRun(right + i, sides[1]);
    }
    return i;
}

// ---- the eight-sample forms, compiled for AVX (run only where wideAvailable()) ---------------

ZORV_WIDE_LANES_TARGET int readWide(const Run& run, const Gains& gains, Scratch& scratch, const float* left,
                                    const float* right, const float* const (&backward)[2]) noexcept {
    biasedInputLanes<WideFloatLanes>(left, right, backward, run.n, scratch, 0);
    return readPassLanes<WideFloatLanes>(run, gains, scratch, 0);
}

// The network's step with the two crossovers side by side in the halves of an eight-lane vector
// (low-pass, high-pass) and the previous feedback signals as (s, -s): s + prev and s - prev are
// then one sum (s - prev is s + (-prev) bit for bit), the same operations on every value as
// networkLanes'.
ZORV_WIDE_LANES_TARGET void networkPairedCrossovers(Network& network, const Gains& gains, Scratch& scratch,
                                                    int n) noexcept {
    // (Written out: a helper returning an eight-lane vector would not take the AVX target.)
    const auto lanes = [](const float (&x)[kStages]) { return FloatLanes{x[0], x[1], x[2], x[3]}; };
    const float cL = network.lowC, cH = network.highC, aL = network.lowA, aH = network.highA;
    const float oL = network.lowOffset, oH = network.highOffset;
    const WideFloatLanes c{cL, cL, cL, cL, cH, cH, cH, cH}, a{aL, aL, aL, aL, aH, aH, aH, aH};
    const WideFloatLanes offsets{oL, oL, oL, oL, oH, oH, oH, oH};
    const WideFloatLanes signs{1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    const FloatLanes main{network.mainGain, network.mainGain, network.mainGain, network.mainGain};
    const FloatLanes product{gains.product[0][0], gains.product[1][0], gains.product[2][0], gains.product[3][0]};
    const FloatLanes turnSigns{-1.0f, 1.0f, 1.0f, -1.0f};
    FloatLanes out = lanes(network.out);
    const FloatLanes low = lanes(network.low), high = lanes(network.high), previous = lanes(network.previous);
    WideFloatLanes crossovers = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    WideFloatLanes before = __builtin_shufflevector(previous, previous, 0, 1, 2, 3, 0, 1, 2, 3) * signs;
    // Unrolled by four: the recursion still runs frame by frame.
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i) {
        // (o0 - o1, o2 - o3, -o2 - o3, o0 - (-o1)): one horizontal difference of the outputs and
        // their halves turned with two signs; a - b is a + (-b) bit for bit, the values of
        // networkLanes' sums.
        const FloatLanes turned = __builtin_shufflevector(out, out, 2, 3, 0, 1) * turnSigns;
        const FloatLanes feedback = reinterpret_cast<FloatLanes>(
            _mm_hsub_ps(reinterpret_cast<__m128>(out), reinterpret_cast<__m128>(turned)));
        const WideFloatLanes both = __builtin_shufflevector(feedback, feedback, 0, 1, 2, 3, 0, 1, 2, 3);
        crossovers = c * crossovers + a * (both + before);
        before = both * signs;
        const WideFloatLanes weighted = crossovers * offsets;
        const FloatLanes feed = feedback * main + __builtin_shufflevector(weighted, weighted, 0, 1, 2, 3) +
                                __builtin_shufflevector(weighted, weighted, 4, 5, 6, 7);
        storeRun(scratch.feeds[i], feed);
        storeRun(scratch.outs[i], out);
        FloatLanes start;
        loadRun(start, scratch.starts[i]);
        out = start + product * feed;
    }
    for (int s = 0; s < kStages; ++s) {
        network.out[s] = out[s];
        network.low[s] = crossovers[s];
        network.high[s] = crossovers[s + 4];
        network.previous[s] = before[s];
    }
}

// The network and the turns of its rows into the stages' arrays.
ZORV_WIDE_LANES_TARGET void networkWide(Network& network, const Gains& gains, Scratch& scratch, int n) noexcept {
    networkPairedCrossovers(network, gains, scratch, n);
    stagesFromRows<WideFloatLanes>(scratch.feeds, scratch.stageFeed, n, 0);
    stagesFromRows<WideFloatLanes>(scratch.outs, scratch.stageOut, n, 0);
}

ZORV_WIDE_LANES_TARGET int writeWide(const Run& run, const Gains& gains, Scratch& scratch) noexcept {
    return writeStagesLanes<WideFloatLanes>(run, gains, scratch, 0);
}

ZORV_WIDE_LANES_TARGET int outputWide(const Network& network, const Scratch& scratch, float* left, float* right,
                                      int n) noexcept {
    return outputLanes<WideFloatLanes>(network, scratch, left, right, n, 0);
}

} // namespace tank_lanes

bool wideAvailable() noexcept {
    return Halvern::Dsp::wideLanesAvailable();
}

void runChunk(const Run& run, const Gains& gains, Network& network, Scratch& scratch, float* left, float* right,
              bool wide, const float* const (&backward)[2]) noexcept {
    using namespace tank_lanes;
    const int n = run.n;
    // Each step's wide form runs the longest run of whole eights; four and one finish it.
    int from = wide ? readWide(run, gains, scratch, left, right, backward) : 0;
    if (from < n) {
        biasedInputLanes<float>(left, right, backward, n, scratch,
                                biasedInputLanes<FloatLanes>(left, right, backward, n, scratch, from));
        readPassLanes<float>(run, gains, scratch, readPassLanes<FloatLanes>(run, gains, scratch, from));
    }
    if (wide) {
        networkWide(network, gains, scratch, n);
        from = n - n % kMostLanes;
    } else {
        networkLanes(network, gains, scratch, n);
        from = 0;
    }
    if (from < n) {
        stagesFromRows<float>(scratch.feeds, scratch.stageFeed, n,
                              stagesFromRows<FloatLanes>(scratch.feeds, scratch.stageFeed, n, from));
        stagesFromRows<float>(scratch.outs, scratch.stageOut, n,
                              stagesFromRows<FloatLanes>(scratch.outs, scratch.stageOut, n, from));
    }
    // Every stage's later samples after its earlier ones.
    from = wide ? writeWide(run, gains, scratch) : 0;
    if (from < n)
        writeStagesLanes<float>(run, gains, scratch, writeStagesLanes<FloatLanes>(run, gains, scratch, from));
    from = wide ? outputWide(network, scratch, left, right, n) : 0;
    if (from < n)
        outputLanes<float>(network, scratch, left, right, n,
                           outputLanes<FloatLanes>(network, scratch, left, right, n, from));
}

} // namespace Vantor::Q6Z::TankChunkPasses
