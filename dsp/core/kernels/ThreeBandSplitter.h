#pragma once
// Halvern::Dsp::ThreeBandSplitter: three bands from two fourth-order Linkwitz-Riley crossovers
// (squared Butterworth sections), the low band passed through the allpass of the high
// crossover so that low + mid + high sum to a flat magnitude (the input through two allpasses):
//   low = AP_high(LP_low(x)), mid = LP_high(HP_low(x)), high = HP_high(HP_low(x)).
// Filters, in order: 0 HP low, 1 LP low, 2 HP high, 3 LP high (on 0), 4 HP high and 5 LP high
// (on 1, summed: the allpass). Crossovers are normalised cutoffs (cycles per sample), held to
// 0 .. 0.499 here and to 0.0001 .. 0.49 by the filters' design; the state is kept.
//
// Threading: a plain value object owned by one voice; no allocation, no locking.

#include <cstdint>

#include "dsp/core/kernels/ButterFilter.h"

namespace Halvern::Dsp {

class ThreeBandSplitter {
public:
    struct Bands {
        float high = 0.0f, mid = 0.0f, low = 0.0f;
    };

    ThreeBandSplitter() noexcept {
        for (int i : {0, 2, 4}) {
            filters[i].highPass = true;
            filters[i].setParameters(0.12f, 0.0f);
        }
    }

    void setLowCrossover(float cutoff, bool approximate) noexcept { design(0, 2, cutoff, approximate); }
    void setHighCrossover(float cutoff, bool approximate) noexcept { design(2, 6, cutoff, approximate); }

    // One channel's sample (channel 0 left, 1 right).
    Bands processSample(float x, int32_t channel) noexcept {
        const float u = filters[0].processSample(x, channel);
        const float w = filters[1].processSample(x, channel);
        Bands out;
        out.high = filters[2].processSample(u, channel);
        out.mid = filters[3].processSample(u, channel);
        out.low = filters[4].processSample(w, channel) + filters[5].processSample(w, channel);
        return out;
    }

    void reset() noexcept {
        for (auto& filter : filters)
            filter.clear();
    }

    ButterFilter<float, float, 2> filters[6];

private:
    void design(int first, int end, float cutoff, bool approximate) noexcept {
        if (!(cutoff > 0.0f))
            cutoff = 0.0f;
        if (cutoff > 0.499f)
            cutoff = 0.499f;
        for (int i = first; i < end; ++i) {
            filters[i].normalisedCutoff = cutoff;
            filters[i].resonance = 0.0f;
            filters[i].computeCoefficients(approximate);
        }
    }
};

} // namespace Halvern::Dsp
