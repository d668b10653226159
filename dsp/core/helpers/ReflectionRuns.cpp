#include "dsp/core/helpers/ReflectionRuns.h"

#include <cstring>
#include <type_traits>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/RunLanes.h"
#include "dsp/core/kernels/WideFloatLanes.h"

namespace Vantor::Q6Z::ReflectionRuns {

namespace reflection_lanes {

using Halvern::Dsp::FloatLanes;
using Halvern::Dsp::WideFloatLanes;
using namespace Halvern::Dsp::run_lanes;

// F is float (one sample), FloatLanes (four) or WideFloatLanes (eight), as RunLanes.h says.
// Each of the loops runs from sample i in steps of its width and returns where it stopped.
template <class F>
[[gnu::always_inline]] inline int storeBackwardLanes(const float* in, int n, float* top, int i) noexcept {
    constexpr int W = kWidth<F>;
    for (; i + W <= n; i += W) {
        F v;
        loadRun(v, in + i);
        reverse(v);
        storeRun(top - i - (W - 1), v);
    }
    return i;
}

template <class F>
[[gnu::always_inline]] inline int loadBackwardLanes(const float* top, int n, float* out, int i) noexcept {
    constexpr int W = kWidth<F>;
    for (; i + W <= n; i += W) {
        F v;
        loadRun(v, top - i - (W - 1));
        reverse(v);
        storeRun(out + i, v);
    }
    return i;
}

template <class F>
[[gnu::always_inline]] inline int sumTapsLanes(const float* const taps[kTaps], const float gains[kTaps], int n,
                                               float* out, int i) noexcept {
    constexpr int W = kWidth<F>;
    F g[kTaps];
    // The tap pointers copied: the stores below could otherwise be taken to change them.
    const float* from[kTaps];
    for (int k = 0; k < kTaps; ++k) {
        splat(g[k], gains[k]);
        from[k] = taps[k];
    }
    for (; i + W <= n; i += W) {
        // The taps read backwards, so the sum's lanes run backwards too and are turned once.
        F sum{};
#pragma GCC unroll 8
        for (int k = 0; k < kTaps; ++k) {
            F x;
            loadRun(x, from[k] - i - (W - 1));
            sum += x * g[k];
        }
        reverse(sum);
        storeRun(out + i, sum);
    }
    return i;
}

// The eight-sample forms, compiled for AVX (run only where wideAvailable()).
ZORV_WIDE_LANES_TARGET int storeBackwardWide(const float* in, int n, float* top) noexcept {
    return storeBackwardLanes<WideFloatLanes>(in, n, top, 0);
}

ZORV_WIDE_LANES_TARGET int loadBackwardWide(const float* top, int n, float* out) noexcept {
    return loadBackwardLanes<WideFloatLanes>(top, n, out, 0);
}

ZORV_WIDE_LANES_TARGET int sumTapsWide(const float* const taps[kTaps], const float gains[kTaps], int n,
                                       float* out) noexcept {
    return sumTapsLanes<WideFloatLanes>(taps, gains, n, out, 0);
}

} // namespace reflection_lanes

using reflection_lanes::FloatLanes;

bool wideAvailable() noexcept {
    return Halvern::Dsp::wideLanesAvailable();
}

void storeBackward(const float* in, int n, float* top, bool wide) noexcept {
    using namespace reflection_lanes;
    const int i = wide ? storeBackwardWide(in, n, top) : 0;
    storeBackwardLanes<float>(in, n, top, storeBackwardLanes<FloatLanes>(in, n, top, i));
}

void loadBackward(const float* top, int n, float* out, bool wide) noexcept {
    using namespace reflection_lanes;
    const int i = wide ? loadBackwardWide(top, n, out) : 0;
    loadBackwardLanes<float>(top, n, out, loadBackwardLanes<FloatLanes>(top, n, out, i));
}

void sumTaps(const float* const taps[kTaps], const float gains[kTaps], int n, float* out, bool wide) noexcept {
    using namespace reflection_lanes;
    const int i = wide ? sumTapsWide(taps, gains, n, out) : 0;
    if (i < n)
        sumTapsLanes<float>(taps, gains, n, out, sumTapsLanes<FloatLanes>(taps, gains, n, out, i));
}

} // namespace Vantor::Q6Z::ReflectionRuns
