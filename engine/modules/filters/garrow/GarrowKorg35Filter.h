#pragma once
// Dvk::Filter::DvkGarrowKorg35Filter ("@GRLFKorg35", "Garrow Korg35 Filter"): the stereo two-pole
// Korg35-type filter of the Garrow family (GarrowFilterFrame.h): a low-pass and a high-pass
// network of three zero-delay-feedback one-pole stages each, resonance fed back through a stage
// of the opposite kind (K = (Q - 1) 0.14366667 + 0.707, 0.707 .. 2, self-oscillating at 2). Both
// networks run on every sample, so a mode change ("LPF2", "HPF2", "ANM_LPF2") never starts one
// from silence. Linear: nothing limits the output.
//
// Parameters 5 "Cutoff", 6 "Rez", 7 "Output".
//
// Threading: see GarrowFilterFrame.h.

#include <cstdint>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/garrow/GarrowFilterFrame.h"

namespace Dvk::Filter {

struct GarrowKorg35Kernel : GarrowKernelBase {
    using Lanes = GarrowLanes;
    static constexpr int kNumModes = 3;
    static constexpr int kNumVariants = 1;
    static constexpr int32_t kRezIndex = 6;
    static constexpr int32_t kOutputIndex = 7;
    static constexpr std::string_view kModeNames[kNumModes] = {"LPF2", "HPF2", "ANM_LPF2"};
    // The six one-pole stages, low-pass network first.
    enum Stage : int { kLowpass1, kLowpass2, kFeedbackHighpass, kHighpass1, kHighpass2, kFeedbackLowpass, kStages };

    static float feedbackOf(float resonance) noexcept { return (resonance - 1.0f) * 0.14366667f + 0.707f; }

    void clear() noexcept {
        for (Lanes& z : state)
            z = Lanes(0.0f);
    }
    void setOwn(int32_t /*index*/, float /*value*/) noexcept {}
    int variant() const noexcept { return 0; }
    // g = tan(pi fc / rate), h = 1 / (g + 1), G = g h, alpha0 = 1 / ((K G) G + (1 - K G)); the
    // betas of lowpass 2, the feedback highpass, highpass 2 and the feedback lowpass
    // (1 - G) K h, -h, -G h, h; the output scale 1 / K (1 when K is 0).
    void update(float cutoffHz, float resonance) noexcept;

    // One one-pole step of a stage on input s: its low-pass output.
    Lanes step(int stage, Lanes s) noexcept {
        const Lanes v = Lanes(bigG) * (s - state[stage]);
        const Lanes lp = state[stage] + v;
        state[stage] = v + lp;
        return lp;
    }
    Lanes feedbackOut(int stage) const noexcept { return Lanes(beta[stage]) * state[stage]; }

    template <int Mode, int Variant>
    Lanes process(Lanes x) noexcept {
        // Low-pass network.
        const Lanes lowFeedback = feedbackOut(kFeedbackHighpass) + feedbackOut(kLowpass2);
        const Lanes lp1 = step(kLowpass1, x);
        const Lanes a = lp1 + Lanes(bigG) * (x - lp1);
        const Lanes u = Lanes(alpha0) * (lowFeedback + a);
        const Lanes lp2 = step(kLowpass2, u);
        const Lanes y = Lanes(k) * lp2;
        step(kFeedbackHighpass, y);
        // High-pass network.
        const Lanes highFeedback = feedbackOut(kFeedbackLowpass) + feedbackOut(kHighpass2);
        const Lanes hp = x - step(kHighpass1, x);
        const Lanes w = ((highFeedback + hp) * Lanes(alpha0)) * Lanes(k);
        const Lanes hp2 = w - step(kHighpass2, w);
        step(kFeedbackLowpass, hp2);
        if constexpr (Mode == 0)
            return Lanes(inverseK) * y;
        else if constexpr (Mode == 1)
            return Lanes(inverseK) * w;
        else
            return Lanes(inverseK) * (Lanes(k) * (lp2 + Lanes(bigG) * (u - lp2)));
    }

    Lanes state[kStages] = {};
    float beta[kStages] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float k = 1.0f;
    float inverseK = 1.0f;
    float bigG = 0.0f;  // every stage's integrator gain
    float alpha0 = 1.0f;
    float g = 0.0f;
};

class DvkGarrowKorg35Filter : public GarrowFilterModule<GarrowKorg35Kernel> {
public:
    enum Parameter : int32_t { kCutoff = 5, kRez = 6, kOutput = 7, kNumParameters = 8 };
    static constexpr std::string_view kTypeId = "@GRLFKorg35";
    static const ParameterTable kParameterTable;

    using GarrowFilterModule::GarrowFilterModule;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkGarrowKorg35Filter>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
};

} // namespace Dvk::Filter
