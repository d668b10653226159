#pragma once
// Dvk::Filter::DvkGarrowVa1Filter ("@GRLFVA1", "Garrow VA1 Filter"): the stereo one-pole
// zero-delay-feedback filter of the Garrow family (GarrowFilterFrame.h), modes "LPF1", "HPF1",
// "APF1", "ANM_LPF1"; no resonance. Parameters 5 "Cutoff", 6 "Output".
//
// Threading: see GarrowFilterFrame.h.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/garrow/GarrowFilterFrame.h"

namespace Dvk::Filter {

struct GarrowVa1Kernel : GarrowKernelBase {
    using Lanes = GarrowLanes;
    static constexpr int kNumModes = 4;
    static constexpr int kNumVariants = 1;
    static constexpr int32_t kRezIndex = -1;
    static constexpr int32_t kOutputIndex = 6;
    static constexpr std::string_view kModeNames[kNumModes] = {"LPF1", "HPF1", "APF1", "ANM_LPF1"};

    void clear() noexcept { s = Lanes(0.0f); }
    void setOwn(int32_t /*index*/, float /*value*/) noexcept {}
    int variant() const noexcept { return 0; }
    // alpha = g / (1 + g), g = tan(fc 6.2831855 halfPeriod) in single precision; recomputed when
    // the cutoff or the rate differs from the last recomputation's (the rate kept only for that
    // comparison: the coefficients use the half sample period alone).
    void update(float cutoffHz, float resonance) noexcept;

    template <int Mode, int Variant>
    Lanes process(Lanes x) noexcept {
        const Lanes v = (x - s) * Lanes(alpha);
        const Lanes lp = s + v;
        s = lp + v;
        if constexpr (Mode == 0)
            return lp;
        else if constexpr (Mode == 1)
            return x - lp;
        else if constexpr (Mode == 2)
            return lp - (x - lp);
        else
            return (x - lp) * Lanes(alpha) + lp;
    }

    Lanes s{};
    float alpha = 0.0f;
};

class DvkGarrowVa1Filter : public GarrowFilterModule<GarrowVa1Kernel> {
public:
    enum Parameter : int32_t { kCutoff = 5, kOutput = 6, kNumParameters = 7 };
    static constexpr std::string_view kTypeId = "@GRLFVA1";
    static const ParameterTable kParameterTable;

    using GarrowFilterModule::GarrowFilterModule;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkGarrowVa1Filter>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
};

} // namespace Dvk::Filter
