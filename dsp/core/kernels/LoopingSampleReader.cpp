#include "dsp/core/kernels/LoopingSampleReader.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/kernels/AddScaled.h"
#include "dsp/core/kernels/BandLimitedRead.h"
#include "dsp/core/kernels/PolyphaseRun.h"

namespace Halvern::Dsp {

namespace {

using Reader = LoopingSampleReader;

enum class Seam { oneShot, loop, pingPong };
enum class Blend { none, linear, equalPower };
// Adding into the outputs, writing them (every frame of the block), or adding through the
// caller's second pair of gains (the Outer gains).
enum class Out { add, replace, addScaled };

struct Outer {
    float left = 1.0f;
    float right = 1.0f;
};

// The last index a read may touch: the last guard frame.
inline int64_t lastReadable(const Reader& r) noexcept {
    return static_cast<int64_t>(r.frames) + 3;
}

inline int64_t clampIndex(int64_t i, int64_t last) noexcept {
    return i < 0 ? 0 : (i > last ? last : i);
}

template <Seam S>
inline int64_t neighbourOf(const Reader& r, int64_t i) noexcept {
    if constexpr (S == Seam::oneShot)
        return i == static_cast<int64_t>(r.frames) - 1 ? i : i + 1;
    else if constexpr (S == Seam::loop)
        return i == r.loopEnd ? r.loopStart : i + 1;
    else
        return i == r.loopEnd ? r.loopEnd - 1 : i + 1;
}

// The octave copy a read at the reader's step takes: level k (1 ..) and its scale 2^-k.
inline void octaveFor(const Reader& r, int32_t& k, double& scale) noexcept {
    k = 1;
    scale = 0.5;
    while (k < r.octaves.levels && r.step * scale >= 2.0) {
        ++k;
        scale *= 0.5;
    }
}

// Whether a read's taps behind the reader's frame 0 may take the copies' pre-roll (OctaveCopies.h):
// the frames read straight begin at the sample's own start (nothing behind it has played), where
// the kernel on the sample reads the first frame held, as the pre-roll holds it.
inline bool preRolled(const Reader& r, int64_t lo) noexcept {
    return lo == 0 && r.octaveOrigin == 0 && r.octaves.preRoll > 0;
}

// The band-limited value(s) at position p from octave copy k (OctaveCopies.h; scale 2^-k), when
// every sample frame behind its taps lies within lo .. hi (the frames read straight), or before
// the sample's start within the copy's pre-roll (preRolled); false otherwise.
template <bool Stereo>
inline bool readOctave(const Reader& r, double p, int32_t k, double scale, int64_t lo, int64_t hi, float& left,
                       float& right) noexcept {
    const OctaveView& o = r.octaves;
    if (Stereo && o.stride < 2)
        return false;
    const double step = r.step * scale;
    const double q = (p + static_cast<double>(r.octaveOrigin)) * scale;
    const double reach = BandLimited::kHalfWidth * std::min(std::max(step, 1.0), BandLimited::kMaxStretch);
    if (!(q >= 0.0))
        return false;
    const int64_t first = BandLimited::ceilToInt(q - reach);
    const int64_t last = BandLimited::floorToInt(q + reach);
    const int64_t n = o.frames[k - 1];
    const bool before = preRolled(r, lo);
    const int64_t low = before ? -o.preRoll : 0;
    if (first < low || last >= n)
        return false;
    // A copy's frame j stands for sample frames 2^k j +- 2 x kHalfWidth x (2^k - 1).
    const int64_t factor = int64_t{1} << k;
    const int64_t margin = 2 * BandLimited::kHalfWidth * factor;
    if ((!before && first * factor - r.octaveOrigin - margin < lo) || last * factor - r.octaveOrigin + margin > hi)
        return false;
    const float* base = o.data[k - 1];
    auto at = [&](int64_t j) noexcept { return base + o.stride * std::clamp<int64_t>(j, low, n - 1); };
    BandLimited::read<Stereo>(q, step, base, o.stride, low, n - 1, at, left, right);
    return true;
}

// Whether a read's taps behind a forward loop's start read the loop's end (LoopingSampleReader.h,
// `wrapped`): a plain loop (no crossfade) that has wrapped.
inline bool loopsBehind(const Reader& r, int32_t seamLength) noexcept {
    return r.wrapped && !r.reverse && seamLength == 0;
}

// The seam block of the reader's loop (OctaveCopies.h; the one whose points are the reader's
// loop's), or null.
inline const SeamView* seamOf(const Reader& r) noexcept {
    const OctaveView& o = r.octaves;
    const int64_t start = r.loopStart + r.octaveOrigin;
    const int64_t end = r.loopEnd + r.octaveOrigin;
    for (int32_t i = 0; i < o.seamCount; ++i)
        if (o.seams[i].loopStart == start && o.seams[i].loopEnd == end)
            return &o.seams[i];
    return nullptr;
}

// Where a read at p may take level k (scale 2^-k, its step `step` there) of a seam block: the
// offset that takes p to the block's frames, q = (p + offset) x 2^-k, and the whole parts of q
// whose taps (`reach` frames either way, with the filters of the levels below behind them) lie
// within the block. The block holds the looped signal, which a read takes at p or, once the
// reader has wrapped, one loop length further on (a read just after the wrap). Before the first
// wrap the frames behind the loop start are the ones before it, not the loop's end: a read whose
// taps reach behind the start does not take the block then. False where p takes neither.
struct SeamPlace {
    const float* base = nullptr;
    int64_t offset = 0;
    int64_t wholeLo = 0;
    int64_t wholeHi = -1;
    int64_t frames = 0;
};

inline bool seamPlace(const Reader& r, const SeamView& seam, double p, int32_t k, double scale, double reach,
                      SeamPlace& place) noexcept {
    const int64_t factor = int64_t{1} << k;
    const int64_t margin = 2 * BandLimited::kHalfWidth * factor;
    const int64_t origin = seam.origin[k - 1];
    const auto whole = static_cast<int64_t>(std::ceil(reach));
    place.base = seam.data[k - 1];
    place.frames = seam.frames[k - 1];
    place.wholeHi = place.frames - 1 - whole;
    place.wholeLo = whole;
    if (!r.wrapped) // block frames j with origin + j x 2^k - margin >= the loop start
        place.wholeLo = std::max(whole, (seam.loopStart - origin + margin + factor - 1) / factor + whole);
    const int64_t period = seam.loopEnd - seam.loopStart + 1;
    for (int32_t pass = 0; pass < (r.wrapped ? 2 : 1); ++pass) {
        place.offset = r.octaveOrigin + pass * period - origin;
        const double q = (p + static_cast<double>(place.offset)) * scale;
        if (q >= static_cast<double>(place.wholeLo) && q < static_cast<double>(place.wholeHi))
            return true;
    }
    return false;
}

// The band-limited value(s) at position p from the seam block at level k (scale 2^-k) of the
// reader's loop, for a forward loop without a crossfade (seamPlace); false where it does not
// serve the read.
template <bool Stereo>
inline bool readSeam(const Reader& r, double p, int32_t k, double scale, float& left, float& right) noexcept {
    const OctaveView& o = r.octaves;
    const SeamView* seam = o.seamCount > 0 && (!Stereo || o.stride >= 2) ? seamOf(r) : nullptr;
    if (seam == nullptr)
        return false;
    const double step = r.step * scale;
    const double reach = BandLimited::kHalfWidth * std::min(std::max(step, 1.0), BandLimited::kMaxStretch);
    SeamPlace place;
    if (!seamPlace(r, *seam, p, k, scale, reach + 1.0, place))
        return false;
    const int64_t n = place.frames;
    auto frameAt = [&](int64_t j) noexcept { return place.base + o.stride * std::clamp<int64_t>(j, 0, n - 1); };
    const double q = (p + static_cast<double>(place.offset)) * scale;
    BandLimited::read<Stereo>(q, step, place.base, o.stride, 0, n - 1, frameAt, left, right);
    return true;
}

// The frames lo .. hi a band-limited read at a position in the loop (or not) reads straight: the
// frames that play in order around it, without a seam between.
template <Seam S>
inline void straightFrames(const Reader& r, bool inLoop, int32_t seamLength, int64_t& lo, int64_t& hi) noexcept {
    const int64_t last = lastReadable(r);
    const int64_t start = r.loopStart;
    const int64_t end = r.loopEnd;
    lo = 0;
    hi = last;
    if constexpr (S == Seam::loop) {
        if (inLoop && (r.reverse || loopsBehind(r, seamLength)))
            lo = start;
        if (!r.reverse)
            hi = std::min(end, last);
    } else if constexpr (S == Seam::pingPong) {
        lo = inLoop ? start : 0;
        hi = std::min(end, last);
    }
}

// The band-limited value(s) at position p (BandLimitedRead.h). At a step of 2 or more the read
// takes the octave copy that brings the step under 2; where that copy's taps (with its filters'
// reach behind them) would cross a seam, edge or play-range end, the seam block of a plain
// forward loop at that level (readSeam), then the next copy down, whose reach is half as long,
// and so on (a step of 2 or more on a copy reads the per-tap kernel, at half the taps of the copy
// above's full-rate read), and only then the sample itself. The kernel's taps beyond the seam
// read the frames that play after it: a loop's frames from its start on (less the crossfade's
// `seamLength`, as the wrap jumps), a ping-pong loop's mirrored ones; a wrapped plain loop's taps
// behind its start its end's; every index is clamped into the data and its guard frames.
template <Seam S, bool Stereo>
inline void readBandLimited(const Reader& r, double p, int32_t seamLength, float& left, float& right) noexcept {
    const int64_t last = lastReadable(r);
    const int64_t start = r.loopStart;
    const int64_t end = r.loopEnd;
    const bool inLoop = p >= static_cast<double>(start);
    int64_t lo = 0;
    int64_t hi = last;
    straightFrames<S>(r, inLoop, seamLength, lo, hi);
    if (r.step >= 2.0 && r.octaves.levels > 0) {
        const bool seams = S == Seam::loop && !r.reverse && seamLength == 0 && inLoop;
        int32_t k = 1;
        double scale = 0.5;
        octaveFor(r, k, scale);
        for (; k >= 1; --k, scale *= 2.0)
            if (readOctave<Stereo>(r, p, k, scale, lo, hi, left, right) ||
                (seams && readSeam<Stereo>(r, p, k, scale, left, right)))
                return;
    }
    const bool behind = inLoop && loopsBehind(r, seamLength);
    const int64_t forwardJump = std::max<int64_t>(1, end - start - seamLength + 1);
    const int64_t reverseJump = std::max<int64_t>(1, end - start - seamLength);
    auto at = [&](int64_t j) noexcept {
        int64_t k = j;
        if constexpr (S == Seam::loop) {
            // One jump back (or on) takes a tap that close to the seam into the loop, unless the
            // loop is shorter than the kernel's reach; a division only then.
            if (!r.reverse && k > end)
                k -= k - end <= forwardJump ? forwardJump : forwardJump * ((k - end + forwardJump - 1) / forwardJump);
            else if (behind && k < start)
                k += start - k <= forwardJump ? forwardJump
                                              : forwardJump * ((start - k + forwardJump - 1) / forwardJump);
            else if (r.reverse && inLoop && k < start)
                k += start - k <= reverseJump ? reverseJump
                                              : reverseJump * ((start - k + reverseJump - 1) / reverseJump);
        } else if constexpr (S == Seam::pingPong) {
            if (k > end)
                k = 2 * end - k;
            if (inLoop && k < start)
                k = 2 * start - k;
        }
        return r.data + r.frameStride * clampIndex(k, last);
    };
    BandLimited::read<Stereo>(p, r.step, r.data, r.frameStride, lo, hi, at, left, right);
}

// The interpolated value(s) at position p (mono: both sides the same); with `Sinc` band-limited.
template <Seam S, bool Stereo, bool Sinc = false>
inline void readAt(const Reader& r, double p, float& left, float& right, int32_t seamLength = 0) noexcept {
    if constexpr (Sinc) {
        readBandLimited<S, Stereo>(r, p, seamLength, left, right);
        return;
    }
    const int64_t last = lastReadable(r);
    int64_t i = 0;
    float frac = 0.0f;
    if (!(p >= 0.0)) {
        i = 0;  // before the data (or not a number): the first frame
    } else if (p >= static_cast<double>(last)) {
        i = last;
    } else {
        i = static_cast<int64_t>(p);
        frac = static_cast<float>(p - static_cast<double>(i));
    }
    const int64_t n = clampIndex(neighbourOf<S>(r, i), last);
    if constexpr (Stereo) {
        const float* a = r.data + r.frameStride * i;
        const float* b = r.data + r.frameStride * n;
        left = a[0] + (b[0] - a[0]) * frac;
        right = a[1] + (b[1] - a[1]) * frac;
    } else {
        const float a = r.data[i];
        left = a + (r.data[n] - a) * frac;
        right = left;
    }
}

template <Blend B>
inline float blend(float v, float u, float w) noexcept {
    if constexpr (B == Blend::equalPower)
        return equalPowerBlend(v, u, w);
    else
        return v + (u - v) * w;
}

// The crossfade length a block uses: at most loopEnd - loopStart - 1, so every wrap moves.
struct Crossfade {
    int32_t length = 0;
    float inverse = 1.0f;
};

inline Crossfade crossfadeOf(const Reader& r) noexcept {
    const int32_t limit = std::max(0, r.loopEnd - r.loopStart - 1);
    Crossfade c;
    c.length = std::clamp(r.crossfadeLength, 0, limit);
    c.inverse = c.length == r.crossfadeLength ? r.crossfadeInverse
                                               : (c.length > 0 ? 1.0f / static_cast<float>(c.length) : 1.0f);
    return c;
}

// After a step of loop or ping-pong reading: a loop wraps a position past its seam, a ping-pong
// loop turns.
template <Seam S, Blend B>
inline void afterStep(Reader& r, const Crossfade& x) noexcept {
    const int32_t length = B == Blend::none ? 0 : x.length;
    const double start = static_cast<double>(r.loopStart);
    const double end = static_cast<double>(r.loopEnd);
    if (r.reverse) {
        if constexpr (S == Seam::loop) {
            if (r.position < start) {
                const double jump = std::max(1.0, end - start - length);
                r.position += jump * std::ceil((start - r.position) / jump);
                if (r.position < start)  // rounding of a huge step
                    r.position = start;
            }
        } else if (r.position < start) {
            r.reverse = false;
        }
    } else if constexpr (S == Seam::loop) {
        const double limit = end + 1.0;
        if (r.position >= limit) {
            const double jump = std::max(1.0, end - start - length + 1.0);
            r.position -= jump * (std::floor((r.position - limit) / jump) + 1.0);
            if (r.position >= limit)
                r.position = start;
            r.wrapped = true;
        }
    } else if (r.position > end) {
        r.reverse = true;
    }
}

// One frame of loop or ping-pong reading: read (and blend) at the current position, step, then
// wrap (loop) or turn (ping-pong).
template <Seam S, Blend B, bool Stereo, bool Sinc = false>
inline void stepFrame(Reader& r, const Crossfade& x, float& left, float& right) noexcept {
    const double p = r.position;
    const int32_t length = B == Blend::none ? 0 : x.length;
    readAt<S, Stereo, Sinc>(r, p, left, right, length);
    const double start = static_cast<double>(r.loopStart);
    const double end = static_cast<double>(r.loopEnd);
    if (r.reverse) {
        if constexpr (B != Blend::none) {
            if (p >= start && p < start + length) {
                const float o = static_cast<float>(start + length - p);
                float ul = 0.0f, ur = 0.0f;
                readAt<S, Stereo, Sinc>(r, end - static_cast<double>(o), ul, ur, length);
                const float w = o * x.inverse;
                left = blend<B>(left, ul, w);
                right = blend<B>(right, ur, w);
            }
        }
        r.position -= r.step;
    } else {
        if constexpr (B != Blend::none) {
            if (p >= end - length && p <= end) {
                const float d = static_cast<float>(p - (end - length));
                float ul = 0.0f, ur = 0.0f;
                readAt<S, Stereo, Sinc>(r, start + static_cast<double>(d), ul, ur, length);
                const float w = d * x.inverse;
                left = blend<B>(left, ul, w);
                right = blend<B>(right, ur, w);
            }
        }
        r.position += r.step;
    }
    afterStep<S, B>(r, x);
}

template <Out O>
inline void addFrame(float* outLeft, float* outRight, int32_t k, float l, float rt, LevelSmoother& s,
                     float targetLeft, float targetRight, Outer outer = {}) noexcept {
    s.left = s.coefficient * (s.left - targetLeft) + targetLeft;
    s.right = s.coefficient * (s.right - targetRight) + targetRight;
    if constexpr (O == Out::addScaled) {
        outLeft[k] += (l * s.left) * outer.left;
        outRight[k] += (rt * s.right) * outer.right;
    } else if constexpr (O == Out::replace) {
        outLeft[k] = l * s.left;
        outRight[k] = rt * s.right;
    } else {
        outLeft[k] += l * s.left;
        outRight[k] += rt * s.right;
    }
}

inline void finishBlock(Reader& r, LevelSmoother& s, float l, float rt) noexcept {
    // Adding and subtracting 1 flushes gains that decayed into denormals to zero.
    s.left = (s.left + 1.0f) - 1.0f;
    s.right = (s.right + 1.0f) - 1.0f;
    r.lastLeft = l;
    r.lastRight = rt;
}

template <Out O, bool Stereo>
bool oneShotBlock(Reader& r, float* outLeft, float* outRight, LevelSmoother& s, int32_t frames, float tl,
                  float tr) noexcept {
    const double endPosition = static_cast<double>(r.frames) - 1.0;
    float l = 0.0f, rt = 0.0f;
    for (int32_t k = 0; k < frames; ++k) {
        const double next = r.reverse ? r.position - r.step : r.position + r.step;
        if (r.reverse ? !(next > 0.0) : !(next < endPosition)) {
            r.position = next;
            if constexpr (O == Out::replace) {
                // The frames after the sample's end are silent.
                for (; k < frames; ++k) {
                    outLeft[k] = 0.0f;
                    outRight[k] = 0.0f;
                }
            }
            return false;
        }
        readAt<Seam::oneShot, Stereo>(r, r.position, l, rt);
        addFrame<O>(outLeft, outRight, k, l, rt, s, tl, tr);
        r.position = next;
    }
    finishBlock(r, s, l, rt);
    return true;
}

// The gain a smoother without smoothing (coefficient 0) applies to every frame of a block, when
// that gain is the same for every frame: 0 x (g - t) + t is t for any finite g and finite t other
// than -0 (whose sign the first frame may keep and the second drops). The block then skips the
// per-frame update, a chain of dependent operations that would bound the whole loop's speed.
inline bool constantGain(float current, float target, float& gain) noexcept {
    if (!std::isfinite(current) || !std::isfinite(target) || (target == 0.0f && std::signbit(target)))
        return false;
    gain = 0.0f * (current - target) + target;
    return true;
}

// Adds (or writes) a piece of read frames at its gains into both channels, four frames a vector
// operation (addScaled's products and sums; replacing, the same products).
template <Out O>
[[gnu::always_inline]] inline void mixPiece(const float* pieceLeft, const float* right, float* toLeft, float* toRight,
                                            int32_t n, float gainLeft, float gainRight, Outer outer) noexcept {
    const FloatLanes gl = {gainLeft, gainLeft, gainLeft, gainLeft};
    const FloatLanes gr = {gainRight, gainRight, gainRight, gainRight};
    int32_t k = 0;
    if constexpr (O == Out::addScaled) {
        const FloatLanes ol = {outer.left, outer.left, outer.left, outer.left};
        const FloatLanes orr = {outer.right, outer.right, outer.right, outer.right};
        for (; k + 4 <= n; k += 4) {
            storeLanes(toLeft + k, loadLanes(toLeft + k) + (loadLanes(pieceLeft + k) * gl) * ol);
            storeLanes(toRight + k, loadLanes(toRight + k) + (loadLanes(right + k) * gr) * orr);
        }
        for (; k < n; ++k) {
            toLeft[k] += (pieceLeft[k] * gainLeft) * outer.left;
            toRight[k] += (right[k] * gainRight) * outer.right;
        }
    } else if constexpr (O == Out::replace) {
        for (; k + 4 <= n; k += 4) {
            storeLanes(toLeft + k, loadLanes(pieceLeft + k) * gl);
            storeLanes(toRight + k, loadLanes(right + k) * gr);
        }
        for (; k < n; ++k) {
            toLeft[k] = pieceLeft[k] * gainLeft;
            toRight[k] = right[k] * gainRight;
        }
    } else {
        for (; k + 4 <= n; k += 4) {
            storeLanes(toLeft + k, loadLanes(toLeft + k) + loadLanes(pieceLeft + k) * gl);
            storeLanes(toRight + k, loadLanes(toRight + k) + loadLanes(right + k) * gr);
        }
        for (; k < n; ++k) {
            toLeft[k] += pieceLeft[k] * gainLeft;
            toRight[k] += right[k] * gainRight;
        }
    }
}

// A forward loop block at constant gains. Inside the loop body, ahead of the loop end and its
// crossfade, every frame reads s[i] and s[i + 1] (no seam, no clamp): those frames take a
// straight path; the frames at the seam (and any position outside the data) take the general
// step. The position advances by the same additions as the general step. The frames are read
// into a piece of up to kPiece values per channel first and then added at their gain four at a
// time, so the serial reading loop carries as little as it can; the output is the same to the
// bit as the frame-by-frame loop's.
constexpr int32_t kPiece = 64;

template <Out O, Blend B, bool Stereo>
void forwardLoopRun(Reader& r, const Crossfade& x, float* outLeft, float* outRight, int32_t frames, float gainLeft,
                    float gainRight, float& l, float& rt, Outer outer) noexcept {
    const int32_t length = B == Blend::none ? 0 : x.length;
    const double start = static_cast<double>(r.loopStart);
    const double end = static_cast<double>(r.loopEnd);
    const double limit = end + 1.0;
    const double jump = std::max(1.0, end - start - length + 1.0);
    // Straight frames: 0 <= p < loopEnd - length and i + 1 within the data and its guard frames.
    const double straightEnd = std::min(end - static_cast<double>(length), static_cast<double>(lastReadable(r)));
    const float* data = r.data;
    const int64_t stride = r.frameStride;
    const double step = r.step;
    double p = r.position;
    float pieceLeft[kPiece];
    float pieceRight[kPiece];
    // A rising position that starts inside the straight range stays at or above 0, and while it
    // stays below straightEnd it stays below the wrap limit: the straight frames run four at a
    // time with one range test (on the fourth position, the largest) and the wrap test after the
    // run. Every position is still the previous one plus the step, as in the general step.
    const bool rising = step >= 0.0;
    auto readStraight = [&](int32_t k, double at) noexcept {
        const auto i = static_cast<int64_t>(at);
        const float frac = static_cast<float>(at - static_cast<double>(i));
        if constexpr (Stereo) {
            const float* a = data + stride * i;
            const float* b = a + stride;
            pieceLeft[k] = a[0] + (b[0] - a[0]) * frac;
            pieceRight[k] = a[1] + (b[1] - a[1]) * frac;
        } else {
            const float a = data[i];
            pieceLeft[k] = a + (data[i + 1] - a) * frac;
        }
    };
    auto readStraightEach = [&](int32_t k, double p0, double p1, double p2, double p3) noexcept {
        readStraight(k, p0);
        readStraight(k + 1, p1);
        readStraight(k + 2, p2);
        readStraight(k + 3, p3);
    };
    // Mono, four straight frames side by side: the four fractions from one pair of vector
    // conversions, each frame's two neighbours one 8-byte load, the interpolations one vector
    // operation each. The same fractions (the position less its truncation, rounded to float) and
    // the same products and sums as readStraight, while every index fits in 32 bits.
    const bool indexFits = straightEnd <= 2147483647.0;
    auto readStraightFour = [&](int32_t k, double p0, double p1, double p2, double p3) noexcept {
        const __m128d low = _mm_set_pd(p1, p0), high = _mm_set_pd(p3, p2);
        const __m128d lowWhole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(low));
        const __m128d highWhole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(high));
        const __m128 frac = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(low, lowWhole)),
                                          _mm_cvtpd_ps(_mm_sub_pd(high, highWhole)));
        const auto pairAt = [data](double at) noexcept {
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + static_cast<int64_t>(at))));
        };
        const __m128 first = _mm_movelh_ps(pairAt(p0), pairAt(p1));  // a0 b0 a1 b1
        const __m128 second = _mm_movelh_ps(pairAt(p2), pairAt(p3)); // a2 b2 a3 b3
        const __m128 a = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 b = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(pieceLeft + k, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), frac)));
    };
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(kPiece, frames - done);
        for (int32_t k = 0; k < n;) {
            if (rising && p >= 0.0 && p < straightEnd) {
                // The run of fours, made once for each way of reading four frames (the choice
                // stays out of the loop).
                auto runFours = [&](auto readFour) noexcept {
                    for (; k + 4 <= n; k += 4) {
                        const double p1 = p + step;
                        const double p2 = p1 + step;
                        const double p3 = p2 + step;
                        if (!(p3 < straightEnd))
                            break;
                        readFour(k, p, p1, p2, p3);
                        p = p3 + step;
                        if (!(p < straightEnd)) {
                            k += 4;
                            break;
                        }
                    }
                };
                if constexpr (!Stereo) {
                    if (indexFits)
                        runFours(readStraightFour);
                    else
                        runFours(readStraightEach);
                } else {
                    runFours(readStraightEach);
                }
                // The frames left of the run (the seam ahead, or the piece's end), one by one.
                for (; k < n && p < straightEnd; ++k) {
                    readStraight(k, p);
                    p += step;
                }
                if (p >= limit) {
                    p -= jump * (std::floor((p - limit) / jump) + 1.0);
                    if (p >= limit)
                        p = start;
                    r.wrapped = true;
                }
                continue;
            }
            r.position = p;
            float a = 0.0f, b = 0.0f;
            stepFrame<Seam::loop, B, Stereo>(r, x, a, b);
            p = r.position;
            pieceLeft[k] = a;
            if constexpr (Stereo)
                pieceRight[k] = b;
            ++k;
        }
        const float* right = Stereo ? pieceRight : pieceLeft;  // mono: both sides read the same
        mixPiece<O>(pieceLeft, right, outLeft + done, outRight + done, n, gainLeft, gainRight, outer);
        l = pieceLeft[n - 1];
        rt = right[n - 1];
        done += n;
    }
    r.position = p;
}

// The octave copy a run at the reader's step reads (octaveFor) and the step there; false above 2,
// where the read takes the per-tap kernel.
inline bool runLevel(const Reader& r, int32_t& k, double& scale, double& step) noexcept {
    octaveFor(r, k, scale); // sets k and scale from 1 and 0.5 up
    step = r.step * scale;
    return !(step > 2.0);
}

// Where the next run of band-limited reads may go (PolyphaseRun.h) for the reader as it stands:
// the source its reads take at its step (the octave copy readOctave would take, or the sample
// itself at a step up to 2), the whole parts of the source position whose taps lie within the
// frames read straight, and the positions clear of every crossfade, seam and end. False where
// no run applies (a step above 2 with no copy to take, frames of more than two floats); those
// reads take the frame-by-frame path, as do the frames outside the limits.
template <Seam S, Blend B, bool Stereo>
bool runWindow(const Reader& r, const Crossfade& x, BandLimited::RunSource& source,
               BandLimited::RunLimits& limits) noexcept {
    constexpr double kEndless = std::numeric_limits<double>::infinity();
    const double start = static_cast<double>(r.loopStart);
    const double end = static_cast<double>(r.loopEnd);
    const double length = B == Blend::none ? 0.0 : static_cast<double>(x.length);
    limits = {-kEndless, kEndless, -kEndless, kEndless};
    if constexpr (S == Seam::oneShot) {
        if (r.reverse)
            limits.nextLow = 0.0;
        else
            limits.nextHigh = static_cast<double>(r.frames) - 1.0;
    } else if (r.reverse) {
        limits.low = start + length; // in the loop (its straight frames from the start on), before the crossfade
    } else {
        limits.low = S == Seam::pingPong ? start : -kEndless;
        limits.high = B == Blend::none ? end + 1.0 : end - length;
    }
    int64_t lo = 0, hi = 0;
    straightFrames<S>(r, true, static_cast<int32_t>(length), lo, hi);
    constexpr int64_t kChannels = Stereo ? 2 : 1;
    const OctaveView& o = r.octaves;
    if (r.step >= 2.0 && o.levels > 0 && o.stride >= kChannels) {
        if (o.stride != kChannels)
            return false;
        int32_t k = 0;
        double scale = 0.0, step = 0.0;
        if (!runLevel(r, k, scale, step))
            return false;
        // Whole parts that keep readOctave's every check (its reach and the copies' margins)
        // with room to spare, and the band's rows (up to half + 7 taps past the whole part) inside.
        const auto reach = static_cast<int64_t>(std::ceil(BandLimited::kHalfWidth * std::max(step, 1.0))) + 8;
        const int64_t factor = int64_t{1} << k;
        const int64_t margin = 2 * BandLimited::kHalfWidth * factor;
        const int64_t low = lo + r.octaveOrigin + margin;
        const int64_t high = hi + r.octaveOrigin - margin;
        source.base = o.data[k - 1];
        source.stride = o.stride;
        source.band = &BandLimited::polyphaseBand(BandLimited::bandFor(std::max(step, 1.0)));
        source.origin = static_cast<double>(r.octaveOrigin);
        source.scale = scale;
        source.wholeLo = preRolled(r, lo) ? reach - o.preRoll : std::max(reach, (low + factor - 1) / factor + reach);
        source.wholeHi = std::min(o.frames[k - 1] - 1 - reach, (high >= 0 ? high / factor : -1) - reach - 1);
        return true;
    }
    if (r.step > 2.0 || r.frameStride != kChannels)
        return false;
    const BandLimited::PolyphaseBand& band = BandLimited::polyphaseBand(BandLimited::bandFor(std::max(r.step, 1.0)));
    source.base = r.data;
    source.stride = kChannels;
    source.band = &band;
    source.origin = 0.0;
    source.scale = 1.0;
    source.wholeLo = lo + band.half - 1;
    source.wholeHi = hi + band.half - band.length;
    return true;
}

// The run over a seam block (seamPlace) for a plain forward loop's reads near its seam, at the
// level runWindow would read (a step up to 2 there), positions from the loop start up to `high`
// (excluded; runWindow's limit); false where none applies at the reader's position.
template <bool Stereo>
bool seamWindow(const Reader& r, double high, BandLimited::RunSource& source, BandLimited::RunLimits& limits) noexcept {
    constexpr int64_t kChannels = Stereo ? 2 : 1;
    const OctaveView& o = r.octaves;
    if (r.reverse || r.step < 2.0 || o.levels == 0 || o.seamCount == 0 || o.stride != kChannels)
        return false;
    const SeamView* seam = seamOf(r);
    if (seam == nullptr)
        return false;
    int32_t k = 0;
    double scale = 0.0, step = 0.0;
    if (!runLevel(r, k, scale, step))
        return false;
    // The band's rows reach half + 7 taps past the whole part; 8 frames to spare, as runWindow.
    SeamPlace place;
    if (!seamPlace(r, *seam, r.position, k, scale, BandLimited::kHalfWidth * std::max(step, 1.0) + 8.0, place))
        return false;
    constexpr double kEndless = std::numeric_limits<double>::infinity();
    limits = {static_cast<double>(r.loopStart), high, -kEndless, kEndless};
    source.base = place.base;
    source.stride = o.stride;
    source.band = &BandLimited::polyphaseBand(BandLimited::bandFor(std::max(step, 1.0)));
    source.origin = static_cast<double>(place.offset);
    source.scale = scale;
    source.wholeLo = place.wholeLo;
    source.wholeHi = place.wholeHi;
    return true;
}

// Reads up to `count` frames of a band-limited block into the pieces as runs where they apply
// and frame by frame elsewhere; answers the frames read (fewer where a one-shot read ends: then
// `ended`).
template <Seam S, Blend B, bool Stereo>
int32_t readSincPiece(Reader& r, const Crossfade& x, float* pieceLeft, float* pieceRight, int32_t count,
                      bool& ended) noexcept {
    const BandLimited::RunReader run = BandLimited::runReader(Stereo);
    BandLimited::RunSource source;
    BandLimited::RunLimits limits;
    bool windowReverse = !r.reverse;
    bool windowWrapped = r.wrapped;
    bool window = false;
    int32_t k = 0;
    while (k < count) {
        // The window follows the direction and, once a plain loop wraps, the frames behind its start.
        if (windowReverse != r.reverse || windowWrapped != r.wrapped) {
            window = runWindow<S, B, Stereo>(r, x, source, limits);
            windowReverse = r.reverse;
            windowWrapped = r.wrapped;
        }
        if (window) {
            double p = r.position;
            const int32_t done = run(source, limits, p, r.reverse ? -r.step : r.step, count - k, pieceLeft + k,
                                     pieceRight + k);
            if (done > 0) {
                r.position = p;
                if constexpr (S != Seam::oneShot)
                    afterStep<S, B>(r, x);
                k += done;
                continue;
            }
        }
        if constexpr (S == Seam::loop) {
            // Near a plain loop's seam: a run over its seam block where the reader has one.
            BandLimited::RunSource seamSource;
            BandLimited::RunLimits seamLimits;
            const double high = static_cast<double>(r.loopEnd) + (B == Blend::none ? 1.0 : 0.0);
            if ((B == Blend::none || x.length == 0) && seamWindow<Stereo>(r, high, seamSource, seamLimits)) {
                double p = r.position;
                const int32_t done = run(seamSource, seamLimits, p, r.step, count - k, pieceLeft + k, pieceRight + k);
                if (done > 0) {
                    r.position = p;
                    afterStep<S, B>(r, x);
                    k += done;
                    continue;
                }
            }
        }
        float a = 0.0f, b = 0.0f;
        if constexpr (S == Seam::oneShot) {
            const double next = r.reverse ? r.position - r.step : r.position + r.step;
            if (r.reverse ? !(next > 0.0) : !(next < static_cast<double>(r.frames) - 1.0)) {
                r.position = next;
                ended = true;
                return k;
            }
            readAt<Seam::oneShot, Stereo, true>(r, r.position, a, b);
            r.position = next;
        } else {
            stepFrame<S, B, Stereo, true>(r, x, a, b);
        }
        pieceLeft[k] = a;
        pieceRight[k] = b;
        ++k;
    }
    return k;
}

// A band-limited block: pieces of up to kPiece frames read (readSincPiece) and then added (or
// written) at their gains, four at a time where the gains hold (mixPiece), frame by frame through
// the smoother otherwise; the same values as frame-by-frame reading. A one-shot read that ends
// writes zeros over the rest of a writing block and answers false.
template <Out O, Seam S, Blend B, bool Stereo>
bool sincBlock(Reader& r, float* outLeft, float* outRight, LevelSmoother& s, int32_t frames, float tl, float tr,
               Outer outer) noexcept {
    const Crossfade x = crossfadeOf(r);
    float gainLeft = 0.0f, gainRight = 0.0f;
    const bool constant = s.coefficient == 0.0f && constantGain(s.left, tl, gainLeft) &&
                          constantGain(s.right, tr, gainRight);
    float pieceLeft[kPiece];
    float pieceRight[kPiece];
    float l = 0.0f, rt = 0.0f;
    for (int32_t done = 0; done < frames;) {
        bool ended = false;
        const int32_t n = readSincPiece<S, B, Stereo>(r, x, pieceLeft, pieceRight, std::min(kPiece, frames - done),
                                                      ended);
        const float* right = Stereo ? pieceRight : pieceLeft; // mono: both sides read the same
        if (constant) {
            mixPiece<O>(pieceLeft, right, outLeft + done, outRight + done, n, gainLeft, gainRight, outer);
            if (n > 0) {
                s.left = gainLeft;
                s.right = gainRight;
            }
        } else {
            for (int32_t k = 0; k < n; ++k)
                addFrame<O>(outLeft + done, outRight + done, k, pieceLeft[k], right[k], s, tl, tr, outer);
        }
        done += n;
        if (ended) {
            if constexpr (O == Out::replace) {
                // The frames after the sample's end are silent.
                for (; done < frames; ++done) {
                    outLeft[done] = 0.0f;
                    outRight[done] = 0.0f;
                }
            }
            return false;
        }
        l = pieceLeft[n - 1];
        rt = right[n - 1];
    }
    finishBlock(r, s, l, rt);
    return true;
}

template <Out O, Seam S, Blend B, bool Stereo, bool Sinc = false>
void loopBlock(Reader& r, float* outLeft, float* outRight, LevelSmoother& s, int32_t frames, float tl,
               float tr, Outer outer = {}) noexcept {
    if constexpr (Sinc) {
        sincBlock<O, S, B, Stereo>(r, outLeft, outRight, s, frames, tl, tr, outer);
        return;
    }
    const Crossfade x = crossfadeOf(r);
    float l = 0.0f, rt = 0.0f;
    if constexpr (S == Seam::loop) {
        float gainLeft = 0.0f, gainRight = 0.0f;
        if (!r.reverse && s.coefficient == 0.0f && constantGain(s.left, tl, gainLeft) &&
            constantGain(s.right, tr, gainRight)) {
            forwardLoopRun<O, B, Stereo>(r, x, outLeft, outRight, frames, gainLeft, gainRight, l, rt, outer);
            s.left = gainLeft;
            s.right = gainRight;
            finishBlock(r, s, l, rt);
            return;
        }
    }
    for (int32_t k = 0; k < frames; ++k) {
        stepFrame<S, B, Stereo, Sinc>(r, x, l, rt);
        addFrame<O>(outLeft, outRight, k, l, rt, s, tl, tr, outer);
    }
    finishBlock(r, s, l, rt);
}

// The common entry of every block renderer: no data renders nothing (a writing renderer writes
// silence), an empty block stores 0 as the last values.
template <Out O, typename Body>
inline bool loopingSampleReaderRenderBlock(Reader& r, float* outLeft, float* outRight, int32_t frames,
                                           Body body) noexcept {
    if (r.data == nullptr) {
        if constexpr (O == Out::replace) {
            for (int32_t k = 0; k < frames; ++k) {
                outLeft[k] = 0.0f;
                outRight[k] = 0.0f;
            }
        }
        return false;
    }
    if (frames <= 0) {
        r.lastLeft = 0.0f;
        r.lastRight = 0.0f;
        return true;
    }
    return body();
}

template <Seam S, Blend B, Out O = Out::add, bool Sinc = false>
bool renderLooping(Reader& r, float* outLeft, float* outRight, LevelSmoother& s, int32_t frames, float tl,
                   float tr, Outer outer = {}) noexcept {
    return loopingSampleReaderRenderBlock<O>(r, outLeft, outRight, frames, [&]() noexcept {
        if (r.stereo)
            loopBlock<O, S, B, true, Sinc>(r, outLeft, outRight, s, frames, tl, tr, outer);
        else
            loopBlock<O, S, B, false, Sinc>(r, outLeft, outRight, s, frames, tl, tr, outer);
        return true;
    });
}

// The scaled loop renderers (selectScaledSampleRenderer's family).
template <Blend B>
bool addScaledLoop(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr, float outerLeft,
                   float outerRight) noexcept {
    return renderLooping<Seam::loop, B, Out::addScaled>(r, l, rt, s, n, tl, tr, Outer{outerLeft, outerRight});
}

template <Out O, bool Sinc = false>
bool renderOneShotTo(Reader& r, float* outLeft, float* outRight, LevelSmoother& s, int32_t frames, float tl,
                     float tr) noexcept {
    return loopingSampleReaderRenderBlock<O>(r, outLeft, outRight, frames, [&]() noexcept {
        constexpr Seam kOneShot = Seam::oneShot;
        if constexpr (Sinc)
            return r.stereo ? sincBlock<O, kOneShot, Blend::none, true>(r, outLeft, outRight, s, frames, tl, tr, {})
                            : sincBlock<O, kOneShot, Blend::none, false>(r, outLeft, outRight, s, frames, tl, tr, {});
        else
            return r.stereo ? oneShotBlock<O, true>(r, outLeft, outRight, s, frames, tl, tr)
                            : oneShotBlock<O, false>(r, outLeft, outRight, s, frames, tl, tr);
    });
}

// The band-limited renderers (a reader that asks for them, at a step above 1).
template <Seam S, Blend B, Out O>
bool bandLimitedLoop(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr) noexcept {
    return renderLooping<S, B, O, true>(r, l, rt, s, n, tl, tr);
}
template <Out O>
bool bandLimitedOneShot(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr) noexcept {
    return renderOneShotTo<O, true>(r, l, rt, s, n, tl, tr);
}
template <Blend B>
bool addScaledLoopBandLimited(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr,
                              float outerLeft, float outerRight) noexcept {
    return renderLooping<Seam::loop, B, Out::addScaled, true>(r, l, rt, s, n, tl, tr, Outer{outerLeft, outerRight});
}

template <Out O>
SampleBlockRenderer selectBandLimited(int32_t loopMode, bool plain, bool linear) noexcept {
    switch (loopMode) {
    case 0:
        return plain ? &bandLimitedLoop<Seam::loop, Blend::none, O>
                     : (linear ? &bandLimitedLoop<Seam::loop, Blend::linear, O>
                               : &bandLimitedLoop<Seam::loop, Blend::equalPower, O>);
    case 1:
        return plain ? &bandLimitedLoop<Seam::pingPong, Blend::none, O>
                     : (linear ? &bandLimitedLoop<Seam::pingPong, Blend::linear, O>
                               : &bandLimitedLoop<Seam::pingPong, Blend::equalPower, O>);
    case 2: return &bandLimitedOneShot<O>;
    default: return nullptr;
    }
}

inline bool readsBandLimited(const Reader& r) noexcept {
    return r.bandLimited && r.step > std::max(1.0, r.bandLimitAbove);
}

// The replacing renderers (selectSampleRenderer's second family).
bool replaceOneShot(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr) noexcept {
    return renderOneShotTo<Out::replace>(r, l, rt, s, n, tl, tr);
}
bool replaceLoop(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr) noexcept {
    return renderLooping<Seam::loop, Blend::none, Out::replace>(r, l, rt, s, n, tl, tr);
}
bool replaceLoopLinear(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr) noexcept {
    return renderLooping<Seam::loop, Blend::linear, Out::replace>(r, l, rt, s, n, tl, tr);
}
bool replaceLoopEqualPower(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl,
                           float tr) noexcept {
    return renderLooping<Seam::loop, Blend::equalPower, Out::replace>(r, l, rt, s, n, tl, tr);
}
bool replacePingPong(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr) noexcept {
    return renderLooping<Seam::pingPong, Blend::none, Out::replace>(r, l, rt, s, n, tl, tr);
}
bool replacePingPongLinear(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl,
                           float tr) noexcept {
    return renderLooping<Seam::pingPong, Blend::linear, Out::replace>(r, l, rt, s, n, tl, tr);
}
bool replacePingPongEqualPower(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl,
                               float tr) noexcept {
    return renderLooping<Seam::pingPong, Blend::equalPower, Out::replace>(r, l, rt, s, n, tl, tr);
}

template <Seam S, Blend B>
bool readMono(Reader& r, float& value) noexcept {
    float other = 0.0f;
    stepFrame<S, B, false>(r, crossfadeOf(r), value, other);
    return true;
}

template <Seam S, Blend B>
bool readStereo(Reader& r, float& left, float& right) noexcept {
    stepFrame<S, B, true>(r, crossfadeOf(r), left, right);
    return true;
}

} // namespace

void LoopingSampleReader::setCrossfadeFromFraction(float fraction) noexcept {
    crossfadeFraction = fraction;
    crossfadeLength = static_cast<int32_t>(static_cast<float>(loopEnd - loopStart) * fraction * 0.5f);
    crossfadeInverse = crossfadeLength != 0 ? 1.0f / static_cast<float>(crossfadeLength) : 1.0f;
}

double plainReadLimit(double ceiling) noexcept {
    if (!(ceiling > 0.0))
        return 1e9;  // silence folds nothing
    return ceiling <= 0.03 ? std::max(1.0, 0.5 / ceiling) : 1.0;
}

float equalPowerBlend(float v, float u, float w) noexcept {
    const float theta = w * 1.5707964f;
    const float t2 = theta * theta;
    const float sine = theta * (1.0f - t2 / 6.0f * (1.0f - 0.05f * t2));
    const float cosine = 1.0f - t2 / 2.0f * (1.0f - t2 / 12.0f);
    return v * cosine + u * sine;
}

bool renderOneShot(Reader& r, float* outLeft, float* outRight, LevelSmoother& s, int32_t frames, float tl,
                   float tr) noexcept {
    return renderOneShotTo<Out::add>(r, outLeft, outRight, s, frames, tl, tr);
}

bool renderLoop(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr) noexcept {
    return renderLooping<Seam::loop, Blend::none>(r, l, rt, s, n, tl, tr);
}
bool renderLoopLinear(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr) noexcept {
    return renderLooping<Seam::loop, Blend::linear>(r, l, rt, s, n, tl, tr);
}
bool renderLoopEqualPower(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr) noexcept {
    return renderLooping<Seam::loop, Blend::equalPower>(r, l, rt, s, n, tl, tr);
}
bool renderPingPong(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl, float tr) noexcept {
    return renderLooping<Seam::pingPong, Blend::none>(r, l, rt, s, n, tl, tr);
}
bool renderPingPongLinear(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl,
                          float tr) noexcept {
    return renderLooping<Seam::pingPong, Blend::linear>(r, l, rt, s, n, tl, tr);
}
bool renderPingPongEqualPower(Reader& r, float* l, float* rt, LevelSmoother& s, int32_t n, float tl,
                              float tr) noexcept {
    return renderLooping<Seam::pingPong, Blend::equalPower>(r, l, rt, s, n, tl, tr);
}

SampleBlockRenderer selectSampleRenderer(int32_t loopMode, const Reader& reader, BlockOutput output) noexcept {
    const bool plain = reader.crossfadeLength == 0 || reader.crossfadeShape == 0;
    const bool linear = reader.crossfadeShape == 1;
    if (readsBandLimited(reader))
        return output == BlockOutput::replace ? selectBandLimited<Out::replace>(loopMode, plain, linear)
                                              : selectBandLimited<Out::add>(loopMode, plain, linear);
    if (output == BlockOutput::replace) {
        switch (loopMode) {
        case 0: return plain ? &replaceLoop : (linear ? &replaceLoopLinear : &replaceLoopEqualPower);
        case 1: return plain ? &replacePingPong : (linear ? &replacePingPongLinear : &replacePingPongEqualPower);
        case 2: return &replaceOneShot;
        default: return nullptr;
        }
    }
    switch (loopMode) {
    case 0: return plain ? &renderLoop : (linear ? &renderLoopLinear : &renderLoopEqualPower);
    case 1: return plain ? &renderPingPong : (linear ? &renderPingPongLinear : &renderPingPongEqualPower);
    case 2: return &renderOneShot;
    default: return nullptr;
    }
}

ScaledBlockRenderer selectScaledSampleRenderer(int32_t loopMode, const Reader& reader) noexcept {
    if (loopMode != 0)
        return nullptr;
    const bool plain = reader.crossfadeLength == 0 || reader.crossfadeShape == 0;
    const bool linear = reader.crossfadeShape == 1;
    if (readsBandLimited(reader))
        return plain ? &addScaledLoopBandLimited<Blend::none>
                     : (linear ? &addScaledLoopBandLimited<Blend::linear>
                               : &addScaledLoopBandLimited<Blend::equalPower>);
    return plain ? &addScaledLoop<Blend::none>
                 : (linear ? &addScaledLoop<Blend::linear> : &addScaledLoop<Blend::equalPower>);
}

bool readFrameMono(Reader& r, float& v) noexcept { return readMono<Seam::loop, Blend::linear>(r, v); }
bool readFrameStereo(Reader& r, float& l, float& rt) noexcept {
    return readStereo<Seam::loop, Blend::linear>(r, l, rt);
}
bool readFrameMonoEqualPower(Reader& r, float& v) noexcept {
    return readMono<Seam::loop, Blend::equalPower>(r, v);
}
bool readFrameStereoEqualPower(Reader& r, float& l, float& rt) noexcept {
    return readStereo<Seam::loop, Blend::equalPower>(r, l, rt);
}
bool readFramePingPongMono(Reader& r, float& v) noexcept { return readMono<Seam::pingPong, Blend::linear>(r, v); }
bool readFramePingPongStereo(Reader& r, float& l, float& rt) noexcept {
    return readStereo<Seam::pingPong, Blend::linear>(r, l, rt);
}
bool readFramePingPongMonoEqualPower(Reader& r, float& v) noexcept {
    return readMono<Seam::pingPong, Blend::equalPower>(r, v);
}
bool readFramePingPongStereoEqualPower(Reader& r, float& l, float& rt) noexcept {
    return readStereo<Seam::pingPong, Blend::equalPower>(r, l, rt);
}

} // namespace Halvern::Dsp
