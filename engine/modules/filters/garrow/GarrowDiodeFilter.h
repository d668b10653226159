#pragma once
// Dvk::Filter::DvkGarrowDiodeFilter ("@GRLFDiode", "Garrow Diode Filter"): the stereo four-pole
// diode ladder of the Garrow family (GarrowFilterFrame.h): four coupled zero-delay-feedback
// one-pole stages (each feeding the next and fed back by it), global resonance feedback
// (K = (Q - 1) 17/9, 0 .. 17) and a bass compensation. Output after any stage, plain ("LPF1" ..
// "LPF4") or analog-matched ("ANM_LPF1" .. "ANM_LPF4", travelling down the ladder). Linear:
// nothing limits the output.
//
// Parameters 5 "Cutoff", 6 "Rez", 7 "Bass Comp" (raw, from the next block), 8 "Output".
//
// Threading: see GarrowFilterFrame.h.

#include <cstdint>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/garrow/GarrowLadder.h"
#include "engine/modules/filters/garrow/GarrowLadderPeak.h"

namespace Dvk::Filter {

struct GarrowDiodeKernel : GarrowLadderKernel<GarrowDiodeKernel> {
    // Swept by an envelope at high resonance, the ladder turns the difference between a
    // straight glide's path at 44.1 kHz and at 192 kHz into side lines: it glides along the
    // curve of the last three ticks (GarrowGlideCurve.h).
    static constexpr bool kCurvedGlide = true;
    // The stages' fixed input gains.
    static constexpr float kA0[4] = {1.0f, 0.5f, 0.5f, 0.5f};

    static float feedbackOf(float resonance) noexcept { return (resonance - 1.0f) * 1.8888888f; }

    // Prewarped at the resonant peak r fc of the analog model for this feedback, so the peak
    // lands at the same frequency at every rate (GarrowLadderPeak.h): tan(pi r fc / rate) / r.
    float warp(float cutoffHz, float feedback) const noexcept {
        const float r = GarrowDiodePeak::ratio(feedback);
        return prewarp(r * cutoffHz) / r;
    }
    void update(float cutoffHz, float resonance) noexcept;
    void setCoefficients(float warped, float cutoffHz, float feedback) noexcept;

    template <int Mode, int Variant>
    Lanes process(Lanes x) noexcept {
        constexpr bool matched = Mode >= 4;
        constexpr int out = Mode % 4;
        // The stage loops unrolled: states, feedback terms and coefficients stay in registers.
        Lanes fb[5];
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s)
            fb[s] = Lanes(beta[s]) * state[s];
        fb[4] = Lanes(0.0f);
        const Lanes sigma = Lanes(sg[0]) * fb[0] + Lanes(sg[1]) * fb[1] + Lanes(sg[2]) * fb[2] + Lanes(sg[3]) * fb[3];
        Lanes p = Lanes(alpha0) * (Lanes(bassComp * k + 1.0f) * x - Lanes(k) * sigma);
        Lanes result(0.0f);
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s) {
            const Lanes in = (Lanes(gamma[s]) * p + fb[s + 1]) + Lanes(eps[s]) * fb[s];
            const Lanes v = Lanes(alpha) * (Lanes(kA0[s]) * in - state[s]);
            Lanes y = state[s] + v;
            state[s] = y + v;
            if (matched && (s < 3 || out == 3))
                y = y + Lanes(alpha) * (in - y);
            if (s == out)
                result = y;
            p = y;
        }
        return result;
    }

    Lanes state[4] = {};
    float alpha = 0.0f;  // every stage's integrator gain, g / (1 + g)
    float beta[4] = {};
    float gamma[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float eps[4] = {};
    float alpha0 = 1.0f;
    float bigGamma = 0.0f;
    float sg[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float bassComp = 0.0f;
    float k = 1.0f;
};

class DvkGarrowDiodeFilter : public GarrowLadderModule<GarrowDiodeKernel> {
public:
    static constexpr std::string_view kTypeId = "@GRLFDiode";

    using GarrowLadderModule::GarrowLadderModule;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkGarrowDiodeFilter>(); }
};

} // namespace Dvk::Filter
