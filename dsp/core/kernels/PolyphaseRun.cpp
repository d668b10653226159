/*
 * Builds the four-lane reader and chooses between it and the eight-lane one. Callers get a plain
 * function pointer with the dot product already compiled into the shared loop, so the indirect
 * call costs once per run, not per frame.
 */
#include "dsp/core/kernels/PolyphaseRun.h"

#include "dsp/core/kernels/ProcessorFeatures.h"

namespace Halvern::Dsp::BandLimited {

namespace {

template <bool Stereo>
struct NarrowDot {
    // Mono leaves r unwritten; runPolyphase passes a dummy there.
    [[gnu::always_inline]] void one(const RunTap& t, int32_t length, float& l, float& r) const noexcept {
        if constexpr (Stereo)
            dotStereo(t.a, t.x, length, l, r);
        else
            l = dotMono(t.a, t.x, length);
    }
    [[gnu::always_inline]] void two(const RunTap& t, const RunTap& u, int32_t length, float& l, float& r, float& l2,
                                    float& r2) const noexcept {
        one(t, length, l, r);
        one(u, length, l2, r2);
    }
    // Answering 0 with the position untouched leaves all clear frames to the loop's pairs.
    int32_t many(const RunSource&, double&, double, int32_t, float*) const noexcept { return 0; }
};

template <bool Stereo>
int32_t narrowRun(const RunSource& source, const RunLimits& limits, double& p, double delta, int32_t count, float* left,
                  float* right) noexcept {
    return runPolyphase<Stereo>(source, limits, p, delta, count, left, right, NarrowDot<Stereo>{});
}

} // namespace

RunReader narrowRunReader(bool stereo) noexcept {
    return stereo ? &narrowRun<true> : &narrowRun<false>;
}

RunReader runReader(bool stereo) noexcept {
    return hasAvx() ? wideRunReader(stereo) : narrowRunReader(stereo);
}

} // namespace Halvern::Dsp::BandLimited
