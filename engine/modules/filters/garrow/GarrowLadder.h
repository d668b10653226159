#pragma once
// What the two four-pole ladders of the Garrow family (GarrowMoogFilter.h, GarrowDiodeFilter.h)
// share: the kernel's frame (`GarrowLadderKernel`: eight outputs, after any stage plain ("LPF1"
// .. "LPF4") or analog-matched ("ANM_LPF1" .. "ANM_LPF4"), clearing the four stage states,
// taking the bass compensation) and the module (`GarrowLadderModule`: parameters
// 5 "Cutoff", 6 "Rez", 7 "Bass Comp" (raw, from the next block), 8 "Output"). Each ladder keeps
// its own coefficients, their update and its sample loop.
//
// Threading: see GarrowFilterFrame.h.

#include <cstdint>
#include <iterator>
#include <string_view>

#include "engine/modules/filters/garrow/GarrowFilterFrame.h"

namespace Dvk::Filter {

// A ladder kernel derives from GarrowLadderKernel<itself> and holds `state[4]` (the stage
// states) and `bassComp` among its own members, in the order its sample loop reads best.
template <class Kernel>
struct GarrowLadderKernel : GarrowKernelBase {
    using Lanes = GarrowLanes;
    static constexpr int kNumModes = 8;
    static constexpr int kNumVariants = 1;
    static constexpr int32_t kRezIndex = 6;
    static constexpr int32_t kBassCompIndex = 7;
    static constexpr int32_t kOutputIndex = 8;
    static constexpr int64_t kInitialMode = 3;  // "LPF4" until the voice's parameters arrive
    static constexpr std::string_view kModeNames[kNumModes] = {"LPF1",     "LPF2",     "LPF3",     "LPF4",
                                                               "ANM_LPF1", "ANM_LPF2", "ANM_LPF3", "ANM_LPF4"};

    void clear() noexcept {
        for (Lanes& z : static_cast<Kernel&>(*this).state)
            z = Lanes(0.0f);
    }
    void setOwn(int32_t index, float value) noexcept {
        if (index == kBassCompIndex)
            static_cast<Kernel&>(*this).bassComp = value;
    }
    int variant() const noexcept { return 0; }
};

template <class Kernel>
class GarrowLadderModule : public GarrowFilterModule<Kernel> {
public:
    enum Parameter : int32_t { kCutoff = 5, kRez = 6, kBassComp = 7, kOutput = 8, kNumParameters = 9 };
    static constexpr ParameterSpec kSpecs[] = {
        ParameterSpec::custom("Cutoff", 0.5f, &GarrowLaws::cutoffText),
        ParameterSpec::percent("Rez", 0.0f),
        ParameterSpec::percent("Bass Comp", 0.0f),
        ParameterSpec::custom("Output", 0.0f, &GarrowFilterModule<Kernel>::outputText),
    };
    static_assert(DvkEffect::kNumEffectParameters + std::size(kSpecs) == kNumParameters);
    static const ParameterTable kParameterTable;

    using GarrowFilterModule<Kernel>::GarrowFilterModule;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
};

template <class Kernel>
const ParameterTable GarrowLadderModule<Kernel>::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kSpecs, &DvkEffect::kParameterTable);

} // namespace Dvk::Filter
