#include "engine/modules/oscillators/WavetableOscPlayer.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace Dvk::Osc {

// ---- dezipper -------------------------------------------------------------------------------

void WavetableDezipper::retarget(Lane4 v) noexcept {
    Lane4 d = v - current;
    d = d < lanes(0.0f) ? -d : d;
    threshold = d * 0.001f;
    const LaneInt4 same = v == current;
    settledMask = same ? lanes(1.0f) : lanes(0.0f);
    target = v;
    settled = same[0] != 0 && same[1] != 0 && same[2] != 0 && same[3] != 0;
}

void WavetableDezipper::jump() noexcept {
    current = target;
    settledMask = lanes(1.0f);
    settled = true;
}

// ---- kernels --------------------------------------------------------------------------------

namespace {

using Table = WavetableTablePlayer::Table;

// The table's samples at the four lanes' indices; with `SingleLane` only lane 0 reads (the others
// hold 0).
template <bool SingleLane>
inline Lane4 gather(const float* x, LaneInt4 index) noexcept {
    if constexpr (SingleLane)
        return Lane4{x[index[0]], 0.0f, 0.0f, 0.0f};
    else
        return Lane4{x[index[0]], x[index[1]], x[index[2]], x[index[3]]};
}

// The interpolation of x at (i, t) for all four lanes (lane 0 alone with `SingleLane`); indices
// wrapped with `mask`.
template <int Interpolation, bool SingleLane>
inline Lane4 interpolate(const float* x, LaneInt4 i, LaneInt4 mask, Lane4 t) noexcept {
    const auto gather = [x](LaneInt4 index) noexcept { return Dvk::Osc::gather<SingleLane>(x, index); };
    const Lane4 x0 = gather(i & mask);
    const Lane4 x1 = gather((i + 1) & mask);
    if constexpr (Interpolation == 0) {
        return x0 + (x1 - x0) * t;
    } else {
        const Lane4 xm1 = gather((i - 1) & mask);
        const Lane4 x2 = gather((i + 2) & mask);
        if constexpr (Interpolation == 1) {
            // 4-point Catmull-Rom.
            return x0 + 0.5f * t *
                            ((x1 - xm1) +
                             t * ((2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2) +
                                  t * (3.0f * (x0 - x1) + x2 - xm1)));
        } else {
            // 4-point, second order, around the midpoint of the two inner samples.
            const Lane4 z = t - 0.5f;
            const Lane4 e1 = x0 + x1;
            const Lane4 e2 = xm1 + x2;
            return ((e2 - e1) * 0.5f * z + (x1 - x0)) * z + (0.625f * e1 - 0.125f * e2);
        }
    }
}

template <int Interpolation, int Factor, bool LevelsSettled, bool PhaseSettled>
void renderKernel(WavetableTablePlayer& p, float* left, float* right, WavetableDezipper& leftLevel,
                  WavetableDezipper& rightLevel, WavetableDezipper& phase, const Lane4& detune,
                  int32_t count) noexcept {
    const Table* table = p.table();
    if (table == nullptr)
        return;
    const float* x = table->samples();
    const float size = static_cast<float>(table->size);
    const Lane4 sizes = lanes(size);
    const int32_t m = static_cast<int32_t>(table->mask);
    const LaneInt4 mask{m, m, m, m};
    const float target = p.targetIncrement;
    const float k = p.smoothingCoefficient;
    float smoothed = p.smoothedIncrement;
    Lane4 phases = p.lanePhases;

    for (int32_t j = 0; j < count; ++j) {
        smoothed = target + (smoothed - target) * k;
        const Lane4 w = smoothed * detune;
        Lane4 sub[Factor];
        for (int s = 0; s < Factor; ++s) {
            Lane4 offset;
            if constexpr (PhaseSettled) {
                offset = phase.target;
            } else {
                if (!phase.settled)
                    phase.step();
                offset = phase.value();
            }
            const Lane4 u = offset * size + phases;
            const LaneInt4 i = __builtin_convertvector(u, LaneInt4); // u >= 0: floor
            const Lane4 t = u - __builtin_convertvector(i, Lane4);
            sub[s] = interpolate<Interpolation, false>(x, i, mask, t);
            phases += w;
            phases = phases >= sizes ? phases - sizes : phases;
        }
        Lane4 y;
        if constexpr (Factor == 1) {
            y = sub[0];
        } else if constexpr (Factor == 2) {
            y = p.highRateStage.step(sub[0], sub[1]);
        } else {
            const Lane4 a = p.highRateStage.step(sub[0], sub[1]);
            const Lane4 b = p.highRateStage.step(sub[2], sub[3]);
            y = p.lowRateStage.step(a, b);
        }
        Lane4 gl, gr;
        if constexpr (LevelsSettled) {
            gl = leftLevel.target;
            gr = rightLevel.target;
        } else {
            if (!leftLevel.settled)
                leftLevel.step();
            gl = leftLevel.value();
            if (!rightLevel.settled)
                rightLevel.step();
            gr = rightLevel.value();
        }
        const Lane4 yl = gl * y;
        const Lane4 yr = gr * y;
        left[j] += sumLanes(yl);
        right[j] += sumLanes(yr);
    }
    p.lanePhases = phases >= sizes ? phases - sizes : phases;
    p.smoothedIncrement = smoothed;
}

// The lane-0 kernel of a voice without unison (factor 1, settled levels that silence lanes
// 1..3), in two passes over chunks of the block. The first pass runs what carries from sample to
// sample (the increment's glide, the phase offsets, every lane's phase) and keeps each sample's
// read positions; the second reads and interpolates four consecutive samples of lane 0 at once,
// one sample per vector lane (the same operations per sample, so the same values), where the
// one-sample kernel used one vector lane of four.
// Lanes 1..3 read as signed zeros (only lane 0 gathers), and a + (+-0) is a for every a but a
// zero: lane 0 alone is the sum, without the shuffles of a horizontal add. A zero lane-0 product
// is rare (a zero crossing met exactly): that sample takes the full sum of the four lanes from its
// kept positions, which decides the zero's sign the same way as always.
template <int Interpolation, bool PhaseSettled>
void renderLane0Kernel(WavetableTablePlayer& p, float* left, float* right, WavetableDezipper& leftLevel,
                       WavetableDezipper& rightLevel, WavetableDezipper& phase, const Lane4& detune,
                       int32_t count) noexcept {
    const Table* table = p.table();
    if (table == nullptr)
        return;
    const float* x = table->samples();
    const float size = static_cast<float>(table->size);
    const Lane4 sizes = lanes(size);
    const int32_t m = static_cast<int32_t>(table->mask);
    const LaneInt4 mask{m, m, m, m};
    const float target = p.targetIncrement;
    const float k = p.smoothingCoefficient;
    float smoothed = p.smoothedIncrement;
    Lane4 phases = p.lanePhases;
    const Lane4 gl = leftLevel.target;
    const Lane4 gr = rightLevel.target;

    constexpr int32_t kChunk = 64;
    Lane4 positions[kChunk];  // every lane's read position per sample of the chunk
    // The one-sample kernel's sum for sample j of the chunk, from its kept positions.
    const auto laneSum = [&](int32_t j, const Lane4& gains) noexcept {
        const Lane4 u = positions[j];
        const LaneInt4 i = __builtin_convertvector(u, LaneInt4);
        const Lane4 t = u - __builtin_convertvector(i, Lane4);
        return sumLanes(gains * interpolate<Interpolation, true>(x, i, mask, t));
    };

    // The positions of n samples: with `glides` true the increment's glide steps at every
    // sample, else the increment holds `smoothed` throughout.
    const auto place = [&](int32_t n, auto glides) noexcept {
        Lane4 w = smoothed * detune;
        for (int32_t j = 0; j < n; ++j) {
            if constexpr (decltype(glides)::value) {
                smoothed = target + (smoothed - target) * k;
                w = smoothed * detune;
            }
            Lane4 offset;
            if constexpr (PhaseSettled) {
                offset = phase.target;
            } else {
                if (!phase.settled)
                    phase.step();
                offset = phase.value();
            }
            positions[j] = offset * size + phases;
            phases += w;
            phases = phases >= sizes ? phases - sizes : phases;
        }
    };

    for (int32_t start = 0; start < count; start += kChunk) {
        const int32_t n = count - start < kChunk ? count - start : kChunk;
        // A glide that has arrived: its step is a pure function of the value, so once one step
        // returns the same bits as the step before, every later step does too; the chunk then
        // runs without the glide's chain from sample to sample (the same values).
        const float next = target + (smoothed - target) * k;
        const float after = target + (next - target) * k;
        if (std::memcmp(&next, &after, sizeof(float)) == 0) {
            smoothed = next;
            place(n, std::false_type{});
        } else {
            place(n, std::true_type{});
        }
        float* l = left + start;
        float* r = right + start;
        int32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            const Lane4 u{positions[j][0], positions[j + 1][0], positions[j + 2][0], positions[j + 3][0]};
            const LaneInt4 i = __builtin_convertvector(u, LaneInt4); // u >= 0: floor
            const Lane4 t = u - __builtin_convertvector(i, Lane4);
            const Lane4 y = interpolate<Interpolation, false>(x, i, mask, t);
            const Lane4 yl = gl[0] * y;
            const Lane4 yr = gr[0] * y;
            for (int32_t q = 0; q < 4; ++q) {
                l[j + q] += yl[q] != 0.0f ? yl[q] : laneSum(j + q, gl);
                r[j + q] += yr[q] != 0.0f ? yr[q] : laneSum(j + q, gr);
            }
        }
        for (; j < n; ++j) {
            const Lane4 u = positions[j];
            const LaneInt4 i = __builtin_convertvector(u, LaneInt4);
            const Lane4 t = u - __builtin_convertvector(i, Lane4);
            const Lane4 y = interpolate<Interpolation, true>(x, i, mask, t);
            const Lane4 yl = gl * y;
            const Lane4 yr = gr * y;
            l[j] += yl[0] != 0.0f ? yl[0] : sumLanes(yl);
            r[j] += yr[0] != 0.0f ? yr[0] : sumLanes(yr);
        }
    }
    p.lanePhases = phases >= sizes ? phases - sizes : phases;
    p.smoothedIncrement = smoothed;
}

inline bool silentBeyondLane0(const Lane4& gains) noexcept {
    return gains[1] == 0.0f && gains[2] == 0.0f && gains[3] == 0.0f;
}

template <int Interpolation, int Factor>
void renderBlock(WavetableTablePlayer& p, float* left, float* right, WavetableDezipper& leftLevel,
                 WavetableDezipper& rightLevel, WavetableDezipper& phase, const Lane4& detune,
                 int32_t count) noexcept {
    const bool levels = leftLevel.settled && rightLevel.settled;
    if constexpr (Factor == 1) {
        // Settled levels that silence lanes 1..3 on both sides (no unison): lane 0 alone reads the
        // table. The other lanes' phases still advance, and their products were zeros in the sums,
        // so the output is the same.
        if (levels && silentBeyondLane0(leftLevel.target) && silentBeyondLane0(rightLevel.target)) {
            if (phase.settled)
                renderLane0Kernel<Interpolation, true>(p, left, right, leftLevel, rightLevel, phase, detune, count);
            else
                renderLane0Kernel<Interpolation, false>(p, left, right, leftLevel, rightLevel, phase, detune, count);
            return;
        }
    }
    if (levels) {
        if (phase.settled)
            renderKernel<Interpolation, Factor, true, true>(p, left, right, leftLevel, rightLevel, phase, detune, count);
        else
            renderKernel<Interpolation, Factor, true, false>(p, left, right, leftLevel, rightLevel, phase, detune, count);
    } else {
        if (phase.settled)
            renderKernel<Interpolation, Factor, false, true>(p, left, right, leftLevel, rightLevel, phase, detune, count);
        else
            renderKernel<Interpolation, Factor, false, false>(p, left, right, leftLevel, rightLevel, phase, detune, count);
    }
}

using Kernel = WavetableTablePlayer::Kernel;

const Kernel kDispatchers[3][3] = {
    {renderBlock<0, 1>, renderBlock<0, 2>, renderBlock<0, 4>},
    {renderBlock<1, 1>, renderBlock<1, 2>, renderBlock<1, 4>},
    {renderBlock<2, 1>, renderBlock<2, 2>, renderBlock<2, 4>},
};

template <int Interpolation, int Factor>
constexpr Kernel kSpecialisations[2][2] = {
    {renderKernel<Interpolation, Factor, false, false>, renderKernel<Interpolation, Factor, false, true>},
    {renderKernel<Interpolation, Factor, true, false>, renderKernel<Interpolation, Factor, true, true>},
};

const Kernel (*const kAllSpecialisations[3][3])[2][2] = {
    {&kSpecialisations<0, 1>, &kSpecialisations<0, 2>, &kSpecialisations<0, 4>},
    {&kSpecialisations<1, 1>, &kSpecialisations<1, 2>, &kSpecialisations<1, 4>},
    {&kSpecialisations<2, 1>, &kSpecialisations<2, 2>, &kSpecialisations<2, 4>},
};

bool validChoice(int64_t interpolation, int64_t oversampleAmount) noexcept {
    return interpolation >= 0 && interpolation < WavetableTablePlayer::kNumInterpolations && oversampleAmount >= 0 &&
           oversampleAmount <= WavetableTablePlayer::kMaxOversamplingAmount;
}

} // namespace

// ---- player ---------------------------------------------------------------------------------

float WavetableTablePlayer::incrementSmoothing(float sampleRate) noexcept {
    return std::exp(-6.2831855f / (0.020000001f * sampleRate));
}

WavetableTablePlayer::Kernel WavetableTablePlayer::dispatcher(int64_t interpolation,
                                                              int64_t oversampleAmount) noexcept {
    return validChoice(interpolation, oversampleAmount) ? kDispatchers[interpolation][oversampleAmount] : nullptr;
}

WavetableTablePlayer::Kernel WavetableTablePlayer::specialisation(int64_t interpolation, int64_t oversampleAmount,
                                                                  bool levelsSettled, bool phaseSettled) noexcept {
    if (!validChoice(interpolation, oversampleAmount))
        return nullptr;
    return (*kAllSpecialisations[interpolation][oversampleAmount])[levelsSettled ? 1 : 0][phaseSettled ? 1 : 0];
}

const WavetableTablePlayer::Table* WavetableTablePlayer::table() const noexcept {
    if (definition == nullptr)
        return nullptr;
    const Table* t = definition->getTableForNote(note);
    return t != nullptr && t->size != 0 && t->samples() != nullptr ? t : nullptr;
}

uint64_t WavetableTablePlayer::tableSize() const noexcept {
    const Table* t = table();
    return t != nullptr ? t->size : 0;
}

void WavetableTablePlayer::updateIncrement(float normalisedFrequency) noexcept {
    const uint64_t size = tableSize();
    if (size == 0)
        return;
    float f = normalisedFrequency;
    if (!(f > 0.0f))
        f = 0.0f;
    else if (f > 0.5f)
        f = 0.5f;
    targetIncrement = f * static_cast<float>(size);
}

void WavetableTablePlayer::bind(const WavetableDefinition* row, uint8_t playedNote,
                                float normalisedFrequency) noexcept {
    definition = row;
    lanePhases = Lane4{};
    smoothedIncrement = targetIncrement;
    note = playedNote;
    lowRateStage.clear();
    highRateStage.clear();
    updateIncrement(normalisedFrequency);
}

} // namespace Dvk::Osc
