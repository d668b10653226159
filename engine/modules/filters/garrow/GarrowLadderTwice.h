#pragma once
// Dvk::Filter::GarrowLadderTwice: two passes of a linear four-state ladder (GarrowDiodeFilter.h,
// at twice the rate) as one step at the rate, from the sums the passes come to.
//
// A pass takes the states s to M s + b u and gives c s + d u for its input u; two passes, fed
// `mid` and then `x`, take them to M^2 s + M b mid + b x and give c M s + c b mid + d x. Run pass
// by pass, their chain of dependent steps doubles a ladder's time (the stages' chain is what a
// sample costs); as these sums a sample is one short chain (each new state four products summed
// in pairs). Building them (`build`) takes four passes of the ladder's own and the coefficients'
// spread to every lane, so a ladder whose coefficients change every sample runs its passes
// instead. Each coefficient is kept in every lane: no broadcast in the sample loop.
//
// Threading: plain values, owned by one kernel (see GarrowFilterFrame.h).

#include "engine/modules/filters/garrow/GarrowFilterFrame.h"

namespace Dvk::Filter {

struct GarrowLadderTwice {
    using Lanes = GarrowLanes;

    Lanes states[4][4];  // M^2, row by row
    Lanes statesFromMid[4], statesFromX[4];
    Lanes out[4];  // c M
    Lanes outFromMid, outFromX;

    // The sums of `pass(s, u, next)` (the output; the new states into `next`) from passes from
    // each state alone (state j at 1 in lane j: M and c by lanes), from those (M^2 and c M), from
    // the input alone (b and d in every lane) and from b (M b and c b).
    template <class Pass>
    void build(Pass pass) noexcept {
        Lanes unit[4];
        for (int j = 0; j < 4; ++j) {
            unit[j] = Lanes(0.0f);
            unit[j].set(j, 1.0f);
        }
        const Lanes none[4] = {};
        Lanes m[4], m2[4], b[4];
        pass(unit, Lanes(0.0f), m);
        const Lanes cm = pass(m, Lanes(0.0f), m2);
        outFromX = pass(none, Lanes(1.0f), b);
        outFromMid = pass(b, Lanes(0.0f), statesFromMid);
        for (int i = 0; i < 4; ++i) {
            statesFromX[i] = b[i];
            for (int j = 0; j < 4; ++j)
                states[i][j] = Lanes(m2[i][j]);
            out[i] = Lanes(cm[i]);
        }
    }

    // The two passes from the states `s` (updated) for the inputs `mid` and `x`: the output.
    Lanes step(Lanes (&s)[4], Lanes mid, Lanes x) const noexcept {
        const Lanes s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const Lanes inputs = statesFromMid[i] * mid + statesFromX[i] * x;
            s[i] = (inputs + (states[i][0] * s0 + states[i][1] * s1)) + (states[i][2] * s2 + states[i][3] * s3);
        }
        const Lanes inputs = outFromMid * mid + outFromX * x;
        return (inputs + (out[0] * s0 + out[1] * s1)) + (out[2] * s2 + out[3] * s3);
    }
};

} // namespace Dvk::Filter
