#pragma once
// Dvk::Osc::SingleCycleFeedbackLanes: the single-cycle voice's feedback at four times the rate
// without unison for several notes side by side, one note a lane (the voice's renderGroup,
// SingleCycleGroup.cpp): four lanes (FloatLanes) or, in code compiled for AVX, eight
// (WideFloatLanes). A sub-step of every lane does what singleCycleLaneSample does for its note
// (SingleCycleVoice.cpp): the phase step, its wrap and the read position in double precision,
// the offset with the feedback, the split of the position and the interpolation in single
// precision, operation for operation in the same order (SSE and AVX lane arithmetic is IEEE
// arithmetic; no fused multiply-adds on these targets), so every lane's values are those of its
// note alone, bit for bit. Each lane reads its own note's table.
//
// Threading: plain values on the stack of one render (audio thread).

#include <cstdint>
#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/LaneMask.h"
#include "dsp/core/kernels/TableTaps.h"
#include "dsp/core/kernels/WideFloatLanes.h"
#include "engine/modules/oscillators/SingleCycleInterpolation.h"

namespace Dvk::Osc {

// The double-precision and the index vectors beside a lane width.
template <class F>
struct SingleCycleLaneTypes;

template <>
struct SingleCycleLaneTypes<Halvern::Dsp::FloatLanes> {
    typedef double Doubles __attribute__((vector_size(32)));
    using Ints = Halvern::Dsp::IntLanes;
};

template <>
struct SingleCycleLaneTypes<Halvern::Dsp::WideFloatLanes> {
    typedef double Doubles __attribute__((vector_size(64))); // AVX code only
    using Ints = Halvern::Dsp::WideIntLanes;
};

template <class F>
struct SingleCycleFeedbackLanes {
    using Doubles = typename SingleCycleLaneTypes<F>::Doubles;
    using Ints = typename SingleCycleLaneTypes<F>::Ints;
    static constexpr int32_t kLanes = Halvern::Dsp::LanesOf<F>::kCount;

    const float* tables[kLanes] = {}; // each lane's table (valid for the render)
    int32_t masks[kLanes] = {};
    Doubles sizes{};
    Doubles phases{};
    Doubles increments{}; // a sub-step's: a quarter of the lane's increment
    F outputs{};          // each lane's last read
    F feedback{};         // "Feedback" q as q^2 / 2

    // A phase or read position moved back into [0, size) after a step (singleCycleWrap).
    [[gnu::always_inline]] void wrap(Doubles& x) const noexcept {
        const Doubles zero{};
        x = x < zero ? x + sizes : (x >= sizes ? x - sizes : x);
    }

    // taps[k] lane s = tables[s][(i[s] + First + k) & masks[s]], k = 0 .. Count - 1: where every
    // lane's taps lie inside its table, each lane's are one four-float load per four taps and a
    // turn makes them the tap vectors (as readTableTaps, with a table per lane); else each tap
    // through its lane's mask.
    template <int32_t First, int32_t Count>
    [[gnu::always_inline]] void readTaps(const Ints& i, F (&taps)[Count]) const noexcept {
        constexpr int32_t kGroups = (Count + 3) / 4;
        // (The index arithmetic wraps as the one-note read's does, whatever the position.)
        const Ints first = i + First;
        int32_t at[kLanes];
        std::memcpy(at, &first, sizeof at);
        bool inside = true;
        for (int32_t s = 0; s < kLanes; ++s)
            inside &= at[s] >= 0 && at[s] <= masks[s] - (4 * kGroups - 1);
        if (inside) {
            for (int32_t g = 0; g < kGroups; ++g) {
                Halvern::Dsp::FloatLanes rows[kLanes];
#pragma GCC unroll 8
                for (int32_t s = 0; s < kLanes; ++s)
                    rows[s] = Halvern::Dsp::loadLanesUnaligned(tables[s] + at[s] + 4 * g);
                F columns[4];
                Halvern::Dsp::sampleLanes(rows, columns);
                for (int32_t k = 0; k < 4 && 4 * g + k < Count; ++k)
                    taps[4 * g + k] = columns[k];
            }
            return;
        }
        for (int32_t k = 0; k < Count; ++k)
            for (int32_t s = 0; s < kLanes; ++s)
                taps[k][s] = tables[s][(static_cast<uint32_t>(at[s]) + static_cast<uint32_t>(k)) &
                                       static_cast<uint32_t>(masks[s])];
    }

    // One sub-step of every lane at phase offsets `phi`: the phase moves on, the read position is
    // the offset plus the last output's feedback, in cycles, plus the moved phase; the read
    // becomes the lane's output, and `sum` the output added to 0 (as the one-note mix starts).
    template <int32_t Mode>
    [[gnu::always_inline]] void step(const F& phi, F& sum) noexcept {
        using namespace SingleCycleInterpolation;
        const Doubles moved = phases + increments;
        phases = moved;
        wrap(phases);
        const F shift = phi + outputs * feedback;
        Doubles position = __builtin_convertvector(shift, Doubles) * sizes + moved;
        wrap(position);
        const F p = __builtin_convertvector(position, F);
        const Ints index = __builtin_convertvector(p, Ints);
        const F t = p - __builtin_convertvector(index, F);
        F taps[kTaps<Mode>];
        readTaps<kFirstTap<Mode>, kTaps<Mode>>(index, taps);
        combineInto<Mode>(taps, t, outputs);
        sum = F{} + outputs;
    }
};

} // namespace Dvk::Osc
