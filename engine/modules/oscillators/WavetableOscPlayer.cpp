#include "engine/modules/oscillators/WavetableOscPlayer.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/core/kernels/LaneMask.h"
#include "dsp/core/kernels/TableTaps.h"
#include "dsp/core/kernels/WideTableTaps.h"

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
using Halvern::Dsp::readTableTaps;

// The table's samples at the four lanes' indices; with `SingleLane` only lane 0 reads (the others
// hold 0).
template <bool SingleLane>
inline Lane4 gather(const float* x, LaneInt4 index) noexcept {
    if constexpr (SingleLane)
        return Lane4{x[index[0]], 0.0f, 0.0f, 0.0f};
    else
        return Lane4{x[index[0]], x[index[1]], x[index[2]], x[index[3]]};
}

// The interpolation from the taps around each lane's position: x0 at i, x1 at i + 1, xm1 at i - 1
// and x2 at i + 2 (the outer two unused by the linear one). F is Lane4 or, in code compiled for
// AVX, WideFloatLanes (taken and given by reference: see WideFloatLanes.h).
template <int Interpolation, class F>
[[gnu::always_inline]] inline void interpolateTapsInto(const F& xm1, const F& x0, const F& x1, const F& x2,
                                                       const F& t, F& out) noexcept {
    if constexpr (Interpolation == 0) {
        (void)xm1;
        (void)x2;
        out = x0 + (x1 - x0) * t;
    } else if constexpr (Interpolation == 1) {
        // 4-point Catmull-Rom.
        out = x0 + 0.5f * t *
                       ((x1 - xm1) +
                        t * ((2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2) + t * (3.0f * (x0 - x1) + x2 - xm1)));
    } else {
        // 4-point, second order, around the midpoint of the two inner samples.
        const F z = t - 0.5f;
        const F e1 = x0 + x1;
        const F e2 = xm1 + x2;
        out = ((e2 - e1) * 0.5f * z + (x1 - x0)) * z + (0.625f * e1 - 0.125f * e2);
    }
}

template <int Interpolation>
inline Lane4 interpolateTaps(Lane4 xm1, Lane4 x0, Lane4 x1, Lane4 x2, Lane4 t) noexcept {
    Lane4 out;
    interpolateTapsInto<Interpolation>(xm1, x0, x1, x2, t, out);
    return out;
}

// The interpolation of x at (i, t) for every lane; indices wrapped with `mask`.
template <int Interpolation, class F, class Int>
[[gnu::always_inline]] inline void interpolateInto(const float* x, const Int& i, int32_t mask, const F& t,
                                                   F& out) noexcept {
    if constexpr (Interpolation == 0) {
        F taps[2];
        readTableTaps<0, 2>(x, mask, i, taps);
        interpolateTapsInto<0>(F{}, taps[0], taps[1], F{}, t, out);
    } else {
        F taps[4];
        readTableTaps<-1, 4>(x, mask, i, taps);
        interpolateTapsInto<Interpolation>(taps[0], taps[1], taps[2], taps[3], t, out);
    }
}

template <int Interpolation>
inline Lane4 interpolate(const float* x, LaneInt4 i, int32_t mask, Lane4 t) noexcept {
    Lane4 out;
    interpolateInto<Interpolation>(x, i, mask, t, out);
    return out;
}

// The same for lane 0 alone (the other lanes read 0).
template <int Interpolation>
inline Lane4 interpolateLane0(const float* x, LaneInt4 i, int32_t mask, Lane4 t) noexcept {
    const LaneInt4 masks{mask, mask, mask, mask};
    const Lane4 x0 = gather<true>(x, i & masks);
    const Lane4 x1 = gather<true>(x, (i + 1) & masks);
    if constexpr (Interpolation == 0)
        return interpolateTaps<0>(Lane4{}, x0, x1, Lane4{}, t);
    else
        return interpolateTaps<Interpolation>(gather<true>(x, (i - 1) & masks), x0, x1,
                                              gather<true>(x, (i + 2) & masks), t);
}

// Read positions u >= 0 as index (floor) and fraction.
inline LaneInt4 wavetableOscPlayerIndexOf(Lane4 u) noexcept { return __builtin_convertvector(u, LaneInt4); }
inline Lane4 fractionOf(Lane4 u, LaneInt4 i) noexcept { return u - __builtin_convertvector(i, Lane4); }

// What every kernel takes from the player and its table when it starts and hands back when it
// ends: the table, the lane phases and the increment's glide.
struct KernelState {
    const float* x = nullptr;
    float size = 0.0f;
    Lane4 sizes{};
    int32_t mask = 0;
    float target = 0.0f;
    float k = 0.0f;
    float smoothed = 0.0f;
    Lane4 phases{};

    // False when the player has no table (the kernel adds nothing).
    bool open(const WavetableTablePlayer& p) noexcept {
        const Table* table = p.table();
        if (table == nullptr)
            return false;
        x = table->samples();
        size = static_cast<float>(table->size);
        sizes = lanes(size);
        mask = static_cast<int32_t>(table->mask);
        target = p.targetIncrement;
        k = p.smoothingCoefficient;
        smoothed = p.smoothedIncrement;
        phases = p.lanePhases;
        return true;
    }
    void close(WavetableTablePlayer& p) const noexcept {
        p.lanePhases = phases >= sizes ? phases - sizes : phases;
        p.smoothedIncrement = smoothed;
    }
    // One step of the increment's glide; the lanes' increments.
    inline Lane4 glide(const Lane4& detune) noexcept {
        smoothed = target + (smoothed - target) * k;
        return smoothed * detune;
    }
    // The phase offsets of this sub-sample (a moving offset takes its step).
    template <bool PhaseSettled>
    inline Lane4 offsetNow(WavetableDezipper& phase) noexcept {
        if constexpr (PhaseSettled) {
            return phase.target;
        } else {
            if (!phase.settled)
                phase.step();
            return phase.value();
        }
    }
    // The read positions of this sub-sample, then every lane's phase moved on by w.
    template <bool PhaseSettled>
    inline Lane4 positionsThenAdvance(WavetableDezipper& phase, Lane4 w) noexcept {
        const Lane4 u = offsetNow<PhaseSettled>(phase) * size + phases;
        phases += w;
        // A lane reaches the table's end once per cycle: the branch keeps the wrap's compare and
        // select off the chain from one phase to the next.
        const LaneInt4 wraps = phases >= sizes;
        if (__builtin_expect(Halvern::Dsp::anyLane(wraps), 0))
            phases = wraps ? phases - sizes : phases;
        return u;
    }
    // Four sub-samples of positionsThenAdvance at once (u[0..3]) when no lane's phase reaches the
    // table's end within them; false, with nothing changed, otherwise. With no lane of w below 0 a
    // phase never falls from one step to the next (a rounded sum is never below its larger
    // term), so the fourth step alone tells.
    template <bool PhaseSettled>
    inline bool positionsOfFour(WavetableDezipper& phase, Lane4 w, Lane4* u) noexcept {
        const Lane4 p1 = phases + w;
        const Lane4 p2 = p1 + w;
        const Lane4 p3 = p2 + w;
        const Lane4 p4 = p3 + w;
        if (Halvern::Dsp::anyLane(p4 >= sizes))
            return false;
        u[0] = offsetNow<PhaseSettled>(phase) * size + phases;
        u[1] = offsetNow<PhaseSettled>(phase) * size + p1;
        u[2] = offsetNow<PhaseSettled>(phase) * size + p2;
        u[3] = offsetNow<PhaseSettled>(phase) * size + p3;
        phases = p4;
        return true;
    }
};

// The one-sample kernel's body. With `WidePairs` (factors 2 and 4, inside a function compiled for
// AVX) each pair of sub-samples is read and interpolated in one eight-lane vector, the first
// sub-sample's four lanes in its low half and the second's in its high half: the positions are
// placed one sub-sample after the other as always, and every vector lane takes the same
// operations as in the four-lane form, so the same values.
template <int Interpolation, int Factor, bool LevelsSettled, bool PhaseSettled, bool WidePairs>
[[gnu::always_inline]] inline void renderKernelBody(WavetableTablePlayer& p, float* left, float* right,
                                                    WavetableDezipper& leftLevel, WavetableDezipper& rightLevel,
                                                    WavetableDezipper& phase, const Lane4& detune,
                                                    int32_t count) noexcept {
    static_assert(!WidePairs || Factor % 2 == 0, "pairs of sub-samples");
    KernelState s;
    if (!s.open(p))
        return;
    for (int32_t j = 0; j < count; ++j) {
        const Lane4 w = s.glide(detune);
        Lane4 sub[Factor];
        if constexpr (WidePairs) {
            using Wide = Halvern::Dsp::WideFloatLanes;
            using WideInt = Halvern::Dsp::WideIntLanes;
            for (int f = 0; f < Factor; f += 2) {
                const Lane4 u0 = s.positionsThenAdvance<PhaseSettled>(phase, w);
                const Lane4 u1 = s.positionsThenAdvance<PhaseSettled>(phase, w);
                const Wide u = __builtin_shufflevector(u0, u1, 0, 1, 2, 3, 4, 5, 6, 7);
                const WideInt i = __builtin_convertvector(u, WideInt); // u >= 0: floor
                const Wide t = u - __builtin_convertvector(i, Wide);
                Wide y;
                interpolateInto<Interpolation>(s.x, i, s.mask, t, y);
                sub[f] = __builtin_shufflevector(y, y, 0, 1, 2, 3);
                sub[f + 1] = __builtin_shufflevector(y, y, 4, 5, 6, 7);
            }
        } else {
            for (int f = 0; f < Factor; ++f) {
                const Lane4 u = s.positionsThenAdvance<PhaseSettled>(phase, w);
                const LaneInt4 i = wavetableOscPlayerIndexOf(u); // u >= 0: floor
                sub[f] = interpolate<Interpolation>(s.x, i, s.mask, fractionOf(u, i));
            }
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
    s.close(p);
}

template <int Interpolation, int Factor, bool LevelsSettled, bool PhaseSettled>
void renderKernel(WavetableTablePlayer& p, float* left, float* right, WavetableDezipper& leftLevel,
                  WavetableDezipper& rightLevel, WavetableDezipper& phase, const Lane4& detune,
                  int32_t count) noexcept {
    renderKernelBody<Interpolation, Factor, LevelsSettled, PhaseSettled, false>(p, left, right, leftLevel, rightLevel,
                                                                                phase, detune, count);
}

// The same with each pair of sub-samples in one eight-lane vector, compiled for AVX (run only
// where wideLanesAvailable(): the player's wideReads).
template <int Interpolation, int Factor, bool LevelsSettled, bool PhaseSettled>
ZORV_WIDE_LANES_TARGET void renderKernelWide(WavetableTablePlayer& p, float* left, float* right,
                                             WavetableDezipper& leftLevel, WavetableDezipper& rightLevel,
                                             WavetableDezipper& phase, const Lane4& detune, int32_t count) noexcept {
    renderKernelBody<Interpolation, Factor, LevelsSettled, PhaseSettled, true>(p, left, right, leftLevel, rightLevel,
                                                                               phase, detune, count);
}

// The kernel of a specialisation: the wide pairs for factors 2 and 4 where `wide`, else the
// four-lane one.
template <int Interpolation, int Factor, bool LevelsSettled, bool PhaseSettled>
inline void renderKernelOf(bool wide, WavetableTablePlayer& p, float* left, float* right, WavetableDezipper& leftLevel,
                           WavetableDezipper& rightLevel, WavetableDezipper& phase, const Lane4& detune,
                           int32_t count) noexcept {
    if constexpr (Factor > 1) {
        if (wide) {
            renderKernelWide<Interpolation, Factor, LevelsSettled, PhaseSettled>(p, left, right, leftLevel,
                                                                                 rightLevel, phase, detune, count);
            return;
        }
    }
    renderKernel<Interpolation, Factor, LevelsSettled, PhaseSettled>(p, left, right, leftLevel, rightLevel, phase,
                                                                     detune, count);
}

inline Lane4 loadLanes(const float* p) noexcept { return Halvern::Dsp::loadLanesUnaligned(p); }
inline void storeLanes(float* p, Lane4 v) noexcept { std::memcpy(p, &v, sizeof v); }

// Lane 0's reads of the lane-0 kernel and their shares of the outputs, W = 4 or 8 samples a step
// (F: Lane4 or WideFloatLanes), one sample per vector lane, from lane 0's kept read positions
// (`firsts`), where no product is zero: the same operations per sample as the one-sample kernel.
// Returns the samples done, a multiple of W; it stops before a step with a zero product (the
// caller's four-sample loop decides that step's zeros).
template <class F, int Interpolation>
[[gnu::always_inline]] inline int32_t addLane0Reads(const float* x, int32_t mask, const float* firsts, float gainLeft,
                                                    float gainRight, float* l, float* r, int32_t n) noexcept {
    using Int = typename Halvern::Dsp::LanesOf<F>::Mask;
    constexpr int32_t W = Halvern::Dsp::LanesOf<F>::kCount;
    int32_t j = 0;
    for (; j + W <= n; j += W) {
        F u, toLeft, toRight, y;
        std::memcpy(&u, firsts + j, sizeof u);
        const Int i = __builtin_convertvector(u, Int); // u >= 0: floor
        const F t = u - __builtin_convertvector(i, F);
        interpolateInto<Interpolation>(x, i, mask, t, y);
        const F yl = gainLeft * y;
        const F yr = gainRight * y;
        if (Halvern::Dsp::anyLane((yl == F{}) | (yr == F{})))
            break;
        std::memcpy(&toLeft, l + j, sizeof toLeft);
        std::memcpy(&toRight, r + j, sizeof toRight);
        toLeft += yl;
        toRight += yr;
        std::memcpy(l + j, &toLeft, sizeof toLeft);
        std::memcpy(r + j, &toRight, sizeof toRight);
    }
    return j;
}

// The eight-sample form, compiled for AVX (run only where wideLanesAvailable()).
template <int Interpolation>
ZORV_WIDE_LANES_TARGET int32_t addLane0ReadsWide(const float* x, int32_t mask, const float* firsts, float gainLeft,
                                                 float gainRight, float* l, float* r, int32_t n) noexcept {
    return addLane0Reads<Halvern::Dsp::WideFloatLanes, Interpolation>(x, mask, firsts, gainLeft, gainRight, l, r, n);
}

// Lane 0 of four vectors, in one vector (a's first).
[[gnu::always_inline]] inline Lane4 lane0Of(Lane4 a, Lane4 b, Lane4 c, Lane4 d) noexcept {
    return __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 4, 0, 4), __builtin_shufflevector(c, d, 0, 4, 0, 4),
                                   0, 1, 4, 5);
}

// Lane 0's read positions of the lane-0 kernel with the increment and the phase offsets held,
// eight samples a step (compiled for AVX, run only where wideLanesAvailable()): every lane's phase
// moves on by w from sample to sample as in the four-sample steps, lane 0's phases go to one
// vector and take lane 0's offset product (`offset`) in one add. No lane of w is below 0, so the
// eighth phase alone tells whether a phase reaches the table's end: there it stops, leaving that
// step to the caller. Returns the samples placed (a multiple of eight).
ZORV_WIDE_LANES_TARGET int32_t placeLane0Wide(Lane4& phases, const Lane4& w, const Lane4& sizes, float offset,
                                              float* firsts, int32_t n) noexcept {
    using Wide = Halvern::Dsp::WideFloatLanes;
    const Wide offsets{offset, offset, offset, offset, offset, offset, offset, offset};
    Lane4 p0 = phases;
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const Lane4 p1 = p0 + w;
        const Lane4 p2 = p1 + w;
        const Lane4 p3 = p2 + w;
        const Lane4 p4 = p3 + w;
        const Lane4 p5 = p4 + w;
        const Lane4 p6 = p5 + w;
        const Lane4 p7 = p6 + w;
        const Lane4 p8 = p7 + w;
        if (Halvern::Dsp::anyLane(p8 >= sizes))
            break;
        const Lane4 first = lane0Of(p0, p1, p2, p3);
        const Lane4 second = lane0Of(p4, p5, p6, p7);
        const Wide eight = offsets + __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7);
        std::memcpy(firsts + j, &eight, sizeof eight);
        p0 = p8;
    }
    phases = p0;
    return j;
}

// The lane-0 kernel of a voice without unison (factor 1, settled levels that silence lanes
// 1..3), in two passes over chunks of the block. The first pass runs what carries from sample to
// sample (the increment's glide, the phase offsets, every lane's phase; with the glide arrived,
// four samples at a time between wraps) and keeps lane 0's read position of each sample; the
// second reads and interpolates four consecutive samples of lane 0 at once,
// one sample per vector lane (the same operations per sample, so the same values), where the
// one-sample kernel used one vector lane of four.
// Lanes 1..3 read as signed zeros (only lane 0 gathers), and a + (+-0) is a for every a but a
// zero: lane 0 alone is the sum, without the shuffles of a horizontal add. A zero lane-0 product
// is rare (a zero crossing met exactly): that sample takes the full sum of the four lanes from its
// kept position, which decides the zero's sign the same way as always.
template <int Interpolation, bool PhaseSettled>
void renderLane0Kernel(WavetableTablePlayer& p, float* left, float* right, WavetableDezipper& leftLevel,
                       WavetableDezipper& rightLevel, WavetableDezipper& phase, const Lane4& detune,
                       int32_t count) noexcept {
    KernelState s;
    if (!s.open(p))
        return;
    const Lane4 gl = leftLevel.target;
    const Lane4 gr = rightLevel.target;

    constexpr int32_t kChunk = 64;
    float firsts[kChunk]; // lane 0's read position per sample of the chunk
    // The one-sample kernel's lane-0 read for sample j of the chunk. Lanes 1..3 gather nothing:
    // they read +0 whatever their positions (each interpolation of zeros at a finite fraction
    // ends in a sum with +0), so lane 0's position alone is kept.
    const auto readLane0 = [&](int32_t j) noexcept {
        const Lane4 u{firsts[j], 0.0f, 0.0f, 0.0f};
        const LaneInt4 i = wavetableOscPlayerIndexOf(u);
        return interpolateLane0<Interpolation>(s.x, i, s.mask, fractionOf(u, i));
    };
    // The one-sample kernel's sum for sample j of the chunk.
    const auto laneSum = [&](int32_t j, const Lane4& gains) noexcept { return sumLanes(gains * readLane0(j)); };

    // The positions of n samples: with `glides` true the increment's glide steps at every
    // sample, else the increment holds `smoothed` throughout, and while it does not fall the
    // samples go four at a time between the phases' wraps (with the phase offsets held, lane 0's
    // offset product taken once: the same sums).
    const auto place = [&](int32_t n, auto glides) noexcept {
        Lane4 w = s.smoothed * detune;
        int32_t j = 0;
        if constexpr (!decltype(glides)::value) {
            if (!Halvern::Dsp::anyLane(w < lanes(0.0f))) {
                [[maybe_unused]] const Lane4 offsets = lanes(phase.target[0] * s.size);
                for (; j + 4 <= n; j += 4) {
                    if constexpr (PhaseSettled) {
                        if (p.wideReads) {
                            j += placeLane0Wide(s.phases, w, s.sizes, offsets[0], firsts + j, n - j);
                            if (j + 4 > n)
                                break;
                        }
                        const Lane4 p1 = s.phases + w;
                        const Lane4 p2 = p1 + w;
                        const Lane4 p3 = p2 + w;
                        const Lane4 p4 = p3 + w;
                        if (!Halvern::Dsp::anyLane(p4 >= s.sizes)) {
                            const Lane4 four = offsets + lane0Of(s.phases, p1, p2, p3);
                            std::memcpy(firsts + j, &four, sizeof four);
                            s.phases = p4;
                            continue;
                        }
                        for (int32_t q = 0; q < 4; ++q)
                            firsts[j + q] = s.positionsThenAdvance<PhaseSettled>(phase, w)[0];
                    } else {
                        Lane4 u[4];
                        if (!s.positionsOfFour<PhaseSettled>(phase, w, u)) {
                            for (int32_t q = 0; q < 4; ++q)
                                u[q] = s.positionsThenAdvance<PhaseSettled>(phase, w);
                        }
                        const Lane4 four = lane0Of(u[0], u[1], u[2], u[3]);
                        std::memcpy(firsts + j, &four, sizeof four);
                    }
                }
            }
        }
        for (; j < n; ++j) {
            if constexpr (decltype(glides)::value)
                w = s.glide(detune);
            firsts[j] = s.positionsThenAdvance<PhaseSettled>(phase, w)[0];
        }
    };

    for (int32_t start = 0; start < count; start += kChunk) {
        const int32_t n = count - start < kChunk ? count - start : kChunk;
        // A glide that has arrived: its step is a pure function of the value, so once one step
        // returns the same bits as the step before, every later step does too; the chunk then
        // runs without the glide's chain from sample to sample (the same values).
        const float next = s.target + (s.smoothed - s.target) * s.k;
        const float after = s.target + (next - s.target) * s.k;
        if (std::memcmp(&next, &after, sizeof(float)) == 0) {
            s.smoothed = next;
            place(n, std::false_type{});
        } else {
            place(n, std::true_type{});
        }
        float* l = left + start;
        float* r = right + start;
        int32_t j = p.wideReads ? addLane0ReadsWide<Interpolation>(s.x, s.mask, firsts, gl[0], gr[0], l, r, n) : 0;
        for (; j + 4 <= n; j += 4) {
            const Lane4 u = loadLanes(firsts + j);
            const LaneInt4 i = wavetableOscPlayerIndexOf(u); // u >= 0: floor
            const Lane4 y = interpolate<Interpolation>(s.x, i, s.mask, fractionOf(u, i));
            const Lane4 yl = gl[0] * y;
            const Lane4 yr = gr[0] * y;
            if (!Halvern::Dsp::anyLane((yl == lanes(0.0f)) | (yr == lanes(0.0f)))) {
                storeLanes(l + j, loadLanes(l + j) + yl);
                storeLanes(r + j, loadLanes(r + j) + yr);
                continue;
            }
            for (int32_t q = 0; q < 4; ++q) {
                l[j + q] += yl[q] != 0.0f ? yl[q] : laneSum(j + q, gl);
                r[j + q] += yr[q] != 0.0f ? yr[q] : laneSum(j + q, gr);
            }
        }
        for (; j < n; ++j) {
            const Lane4 y = readLane0(j);
            const Lane4 yl = gl * y;
            const Lane4 yr = gr * y;
            l[j] += yl[0] != 0.0f ? yl[0] : sumLanes(yl);
            r[j] += yr[0] != 0.0f ? yr[0] : sumLanes(yr);
        }
    }
    s.close(p);
}

inline bool silentBeyondLane0(const Lane4& gains) noexcept {
    return gains[1] == 0.0f && gains[2] == 0.0f && gains[3] == 0.0f;
}

template <int Interpolation, int Factor>
void wavetableOscPlayerRenderBlock(WavetableTablePlayer& p, float* left, float* right, WavetableDezipper& leftLevel,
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
    const bool wide = p.wideReads;
    if (levels) {
        if (phase.settled)
            renderKernelOf<Interpolation, Factor, true, true>(wide, p, left, right, leftLevel, rightLevel, phase, detune,
                                                              count);
        else
            renderKernelOf<Interpolation, Factor, true, false>(wide, p, left, right, leftLevel, rightLevel, phase,
                                                               detune, count);
    } else {
        if (phase.settled)
            renderKernelOf<Interpolation, Factor, false, true>(wide, p, left, right, leftLevel, rightLevel, phase,
                                                               detune, count);
        else
            renderKernelOf<Interpolation, Factor, false, false>(wide, p, left, right, leftLevel, rightLevel, phase,
                                                                detune, count);
    }
}

using Kernel = WavetableTablePlayer::Kernel;

const Kernel kDispatchers[3][3] = {
    {wavetableOscPlayerRenderBlock<0, 1>, wavetableOscPlayerRenderBlock<0, 2>, wavetableOscPlayerRenderBlock<0, 4>},
    {wavetableOscPlayerRenderBlock<1, 1>, wavetableOscPlayerRenderBlock<1, 2>, wavetableOscPlayerRenderBlock<1, 4>},
    {wavetableOscPlayerRenderBlock<2, 1>, wavetableOscPlayerRenderBlock<2, 2>, wavetableOscPlayerRenderBlock<2, 4>},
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
