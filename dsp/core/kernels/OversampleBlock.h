#pragma once
// Halvern::Dsp::OversampleBlock<Levels>: the oversampling stages of Oversampling.h (Levels 1, 2
// and 3: Oversample2X, Oversample4X and Oversample8X) run over a block of one channel, level by
// level and four values at a time, instead of one input sample through every level at a time.
//
// The nested stages are a cascade: the outer level's midpoints and inputs (m0, x0, m1, x1, ...)
// are the input sequence of the level inside it, and each level's decimator takes the pairs its
// inner level returns in that same order. The block form therefore raises a chunk through every
// level into one buffer of sub-samples (time order; sub-sample k belongs to input frame
// k >> Levels), lets the owner run its operation over that buffer in place, and brings it down
// again level by level. The half-band decimator is written as the sum its registers build,
//   out(n) = f o(n-5) + g o(n-4) + h o(n-3) + c e(n-3) + h o(n-2) + g o(n-1) + f o(n),
// added left to right exactly as Decimator5's registers add it (o the earlier, e the later
// sample of each pair), over the history of the last five earlier and three later samples
// (zero after reset, as its registers are). Every value is thus the same expression over the
// same operands as in the per-sample stages: the block form's output is theirs bit for bit
// (no contraction into fused multiply-adds: the build targets plain x86-64 and does not
// reassociate). Where the processor has AVX the level loops run eight values to a vector
// (OversampleBlockWide), the same expressions, and finish with the four-value loops.
//
// Use, per chunk of at most kMaxFrames frames of one channel:
//   float* sub = OversampleBlock<3>::up(state, scratch, x, frames);  // frames << 3 values
//   ... the operation on sub[0 .. (frames << 3) - 1], in place ...
//   OversampleBlock<3>::down(state, scratch, y, frames);
// State is a channel's (in the owner's voice); Scratch is working memory only (the owner's stack;
// 7.7 KB for eight times), shared by the channels one after the other.
//
// Threading: plain values and functions; a State is used by one thread at a time.

#include <cstdint>
#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/OversampleBlockWide.h"
#include "dsp/core/kernels/Oversampling.h"

namespace Halvern::Dsp {

// What a level keeps between chunks: the last input (for the first midpoint) and the decimator's
// history, the last five earlier and three later samples of its pairs (oldest first).
struct OversampleLevelState {
    float previous = 0.0f;
    float odd[5] = {};
    float even[3] = {};
};

template <int Levels>
struct OversampleBlock {
    static_assert(Levels >= 1 && Levels <= 3, "two, four or eight times");
    static constexpr int32_t kMaxFrames = 64;
    static constexpr int32_t kFactor = 1 << Levels;
    static constexpr int32_t kMaxSub = kMaxFrames << Levels;

    struct State {
        OversampleLevelState levels[Levels];
        void reset() noexcept {
            for (OversampleLevelState& level : levels)
                level = OversampleLevelState{};
        }
    };

    struct Scratch {
        // Level l's output at twice its input's rate; the last one holds the sub-samples.
        float rate[Levels][kMaxSub];
        // A decimator's earlier and later samples after their history (5 and 3 values).
        float odd[kMaxSub / 2 + 5];
        float even[kMaxSub / 2 + 3];
    };

    // Raises `frames` (0 .. kMaxFrames) inputs through every level; returns the frames << Levels
    // sub-samples (in `scratch`).
    static float* up(State& state, Scratch& scratch, const float* x, int32_t frames) noexcept {
        const float* in = x;
        int32_t n = frames;
        for (int l = 0; l < Levels; ++l) {
            raise(state.levels[l].previous, in, n, scratch.rate[l]);
            in = scratch.rate[l];
            n *= 2;
        }
        return scratch.rate[Levels - 1];
    }

    // Brings the sub-samples (`up`'s buffer, shaped in place) down to `frames` outputs in `y`.
    static void down(State& state, Scratch& scratch, float* y, int32_t frames) noexcept {
        for (int l = Levels - 1; l >= 0; --l) {
            const int32_t n = frames << l; // this level's outputs
            float* out = l == 0 ? y : scratch.rate[l - 1];
            decimate(state.levels[l], scratch, scratch.rate[l], out, n);
        }
    }

private:
    // out(2i) = the midpoint before x(i), out(2i + 1) = x(i).
    static void raise(float& previous, const float* x, int32_t n, float* out) noexcept {
        // Whole eights with AVX where the processor has it, then fours, then one by one.
        int32_t i = OversampleBlockWide::raise(previous, x, n, out);
        if (n - i >= 4) {
            // The inputs before the first four are the previous one and three of them; later
            // ones are read one place back.
            FloatLanes p{previous, x[0], x[1], x[2]};
            for (; i + 4 <= n; i += 4) {
                if (i > 0)
                    p = loadLanes(x + i - 1);
                const FloatLanes v = loadLanes(x + i);
                const FloatLanes m = v + (v - p) * -0.5f;
                storeLanes(out + 2 * i, __builtin_shufflevector(m, v, 0, 4, 1, 5));
                storeLanes(out + 2 * i + 4, __builtin_shufflevector(m, v, 2, 6, 3, 7));
            }
        }
        if (i > 0)
            previous = x[i - 1];
        for (; i < n; ++i) {
            out[2 * i] = oversampleMidpoint(x[i], previous);
            out[2 * i + 1] = x[i];
            previous = x[i];
        }
    }

    // n outputs from the 2n values of w (earlier, later, earlier, ...).
    static void decimate(OversampleLevelState& level, Scratch& scratch, const float* w, float* out,
                         int32_t n) noexcept {
        using D = Decimator5<float>;
        float* o = scratch.odd;  // o[5 + i] is the earlier sample of pair i
        float* e = scratch.even; // e[3 + i] the later one
        std::memcpy(o, level.odd, sizeof level.odd);
        std::memcpy(e, level.even, sizeof level.even);
        int32_t i = OversampleBlockWide::split(w, o + 5, e + 3, n);
        for (; i + 4 <= n; i += 4) {
            const FloatLanes a = loadLanes(w + 2 * i);
            const FloatLanes b = loadLanes(w + 2 * i + 4);
            storeLanes(o + 5 + i, __builtin_shufflevector(a, b, 0, 2, 4, 6));
            storeLanes(e + 3 + i, __builtin_shufflevector(a, b, 1, 3, 5, 7));
        }
        for (; i < n; ++i) {
            o[5 + i] = w[2 * i];
            e[3 + i] = w[2 * i + 1];
        }
        i = OversampleBlockWide::halfBand(o, e, out, n);
        for (; i + 4 <= n; i += 4) {
            // o(n - k) = o[5 + i - k], e(n - 3) = e[i].
            const FloatLanes sum =
                ((((((D::kF * loadLanes(o + i) + D::kG * loadLanes(o + i + 1)) + D::kH * loadLanes(o + i + 2)) +
                    D::kCentre * loadLanes(e + i)) +
                   D::kH * loadLanes(o + i + 3)) +
                  D::kG * loadLanes(o + i + 4)) +
                 D::kF * loadLanes(o + i + 5));
            storeLanes(out + i, sum);
        }
        for (; i < n; ++i)
            out[i] =
                ((((((D::kF * o[i] + D::kG * o[i + 1]) + D::kH * o[i + 2]) + D::kCentre * e[i]) + D::kH * o[i + 3]) +
                  D::kG * o[i + 4]) +
                 D::kF * o[i + 5]);
        std::memcpy(level.odd, o + n, sizeof level.odd);
        std::memcpy(level.even, e + n, sizeof level.even);
    }
};

// The levels of a per-sample stage (0 for OversampleNone), for owners that name their stage by
// its per-sample type and run the block form of it.
template <typename Stage>
struct OversampleStageLevels;
template <typename T>
struct OversampleStageLevels<OversampleNone<T>> {
    static constexpr int kLevels = 0;
};
template <typename T, typename D>
struct OversampleStageLevels<Oversample2X<T, D>> {
    static constexpr int kLevels = 1;
};
template <typename Inner, typename T, typename D>
struct OversampleStageLevels<OversampleCombiner<Inner, T, D>> {
    static constexpr int kLevels = 1 + OversampleStageLevels<Inner>::kLevels;
};

} // namespace Halvern::Dsp
