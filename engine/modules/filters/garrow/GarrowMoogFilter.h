#pragma once
// Dvk::Filter::DvkGarrowMoogFilter ("@GRLFMoog", "Garrow Moog Filter"): the stereo four-pole
// ladder of the Garrow family (GarrowFilterFrame.h): four zero-delay-feedback one-pole stages,
// global resonance feedback from the four states solved without a unit delay (K = (Q - 1) 4/9,
// 0 .. 4, self-oscillating at 4) and a bass compensation. Output after any stage, plain
// ("LPF1".."LPF4") or analog-matched ("ANM_LPF1".."ANM_LPF4", each stage's output plus alpha times
// its own high-pass, travelling down the ladder). Linear: nothing limits the output.
//
// Parameters 5 "Cutoff", 6 "Rez", 7 "Bass Comp" (raw, from the next block), 8 "Output".
//
// Threading: see GarrowFilterFrame.h.

#include <cstdint>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/garrow/GarrowLadder.h"

namespace Dvk::Filter {

struct GarrowMoogKernel : GarrowLadderKernel<GarrowMoogKernel> {
    static float feedbackOf(float resonance) noexcept { return (resonance - 1.0f) * 0.44444445f; }

    // g = tan(pi fc / rate), G = g / (g + 1), alpha0 = 1 / (K G^4 + 1); the feedback gains
    // beta_4 = 1 / (g + 1), beta_3 = G beta_4, beta_2 = G beta_3, beta_1 = G beta_2; every
    // stage's alpha = G.
    void update(float cutoffHz, float resonance) noexcept;

    template <int Mode, int Variant>
    Lanes process(Lanes x) noexcept {
        constexpr bool matched = Mode >= 4;
        constexpr int out = Mode % 4;  // the stage whose output is the result
        const Lanes sigma = Lanes(beta[0]) * state[0] + Lanes(beta[1]) * state[1] + Lanes(beta[2]) * state[2] +
                            Lanes(beta[3]) * state[3];
        Lanes p = Lanes(alpha0) * (Lanes(bassComp * k + 1.0f) * x - Lanes(k) * sigma);
        Lanes result(0.0f);
#pragma GCC unroll 4 // the stages unrolled: states and coefficients stay in registers
        for (int s = 0; s < 4; ++s) {
            const Lanes v = Lanes(stageAlpha) * (p - state[s]);
            Lanes y = state[s] + v;
            state[s] = v + y;
            // Stages 1 to 3 always pass their matched value on in the matched modes; stage 4
            // matches only in the fourth one.
            if (matched && (s < 3 || out == 3))
                y = y + Lanes(stageAlpha) * (p - y);
            if (s == out)
                result = y;
            p = y;
        }
        return result;
    }

    Lanes state[4] = {};
    float stageAlpha = 0.0f;
    float beta[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float k = 1.0f;
    float bigG = 0.0f;
    float alpha0 = 1.0f;
    float bassComp = 1.0f;
    float g = 1.0f;
};

class DvkGarrowMoogFilter : public GarrowLadderModule<GarrowMoogKernel> {
public:
    static constexpr std::string_view kTypeId = "@GRLFMoog";

    using GarrowLadderModule::GarrowLadderModule;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkGarrowMoogFilter>(); }
};

} // namespace Dvk::Filter
