#pragma once
// Dvk::Filter::DvkGarrowDiodeFilter ("@GRLFDiode", "Garrow Diode Filter"): the stereo four-pole
// diode ladder of the Garrow family (GarrowFilterFrame.h): four coupled zero-delay-feedback
// one-pole stages (each feeding the next and fed back by it), global resonance feedback
// (K = (Q - 1) 17/9, 0 .. 17) and a bass compensation. Output after any stage, plain ("LPF1" ..
// "LPF4") or analog-matched ("ANM_LPF1" .. "ANM_LPF4", travelling down the ladder). Linear:
// nothing limits the output.
//
// Coefficients (update, g = tan(pi fc / rate)): h = g / 2, d = g + 1; G4 = h / d,
// dA = d - h G4, G3 = h / dA, dB = d - h G3, G2 = h / dB, dC = d - G2 g, G1 = g / dC;
// Gamma = G4 G3 G2 G1, alpha0 = 1 / (Gamma K + 1); the feedback weights SG1..SG4 = G4 G3 G2,
// G4 G3, G4, 1; every stage's alpha = g / d, its beta 1 / dC, 1 / dB, 1 / dA, 1 / d, its gamma
// G1 G2 + 1, G3 G2 + 1, G4 G3 + 1, 1 and its eps G2, G3, G4, 0 (input gains a0 1, 1/2, 1/2, 1/2).
//
// One sample: fb_k = beta_k z_k (fb_5 = 0), sigma = sum SG_k fb_k, u = alpha0 ((BC K + 1) x -
// K sigma); stage k on p (u, then the stage before's output): in = (gamma p + fb_(k+1)) +
// eps fb_k, v = alpha (a0 in - z), y = z + v, z = y + v; matched, y + alpha (in - y) (stages
// 1..3 in every matched mode, stage 4 in "ANM_LPF4" only), which the next stage receives.
//
// Parameters 5 "Cutoff", 6 "Rez", 7 "Bass Comp" (raw, from the next block), 8 "Output".
//
// Threading: see GarrowFilterFrame.h.

#include <cstdint>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/garrow/GarrowLadder.h"

namespace Dvk::Filter {

struct GarrowDiodeKernel : GarrowLadderKernel<GarrowDiodeKernel> {
    // The stages' fixed input gains.
    static constexpr float kA0[4] = {1.0f, 0.5f, 0.5f, 0.5f};
    // Its sample is one long chain of dependent steps: notes render side by side (the frame's
    // renderInterleaved), their chains overlapping.
    static constexpr bool kInterleaved = true;

    static float feedbackOf(float resonance) noexcept { return (resonance - 1.0f) * 1.8888888f; }
    void update(float cutoffHz, float resonance) noexcept;

    template <int Mode, int Variant>
    Lanes process(Lanes x) noexcept {
        constexpr bool matched = Mode >= 4;
        constexpr int out = Mode % 4;  // the stage whose output is the result
        // The feedback outputs from the states the previous sample left.
        Lanes fb[5];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            fb[i] = Lanes(beta[i]) * state[i];
        fb[4] = Lanes(0.0f);
        const Lanes sigma = Lanes(sg[0]) * fb[0] + Lanes(sg[1]) * fb[1] + Lanes(sg[2]) * fb[2] + Lanes(sg[3]) * fb[3];
        Lanes p = Lanes(alpha0) * (Lanes(bassComp * k + 1.0f) * x - Lanes(k) * sigma);
        Lanes result(0.0f);
#pragma GCC unroll 4 // the stages unrolled: states and coefficients stay in registers
        for (int i = 0; i < 4; ++i) {
            const Lanes in = (Lanes(gamma[i]) * p + fb[i + 1]) + Lanes(eps[i]) * fb[i];
            const Lanes v = Lanes(alpha) * (Lanes(kA0[i]) * in - state[i]);
            Lanes y = state[i] + v;
            state[i] = y + v;
            if (matched && (i < 3 || out == 3))
                y = y + Lanes(alpha) * (in - y);
            if (i == out)
                result = y;
            p = y;
        }
        return result;
    }

    Lanes state[4] = {};
    float alpha = 0.0f;  // every stage's integrator gain, g / (g + 1)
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
