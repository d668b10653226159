#pragma once
// Dvk::Filter::DvkGarrowSVFFilter ("@GRLFSVF", "Garrow SVF Filter"): the stereo two-integrator
// zero-delay-feedback state-variable filter of the Garrow family (GarrowFilterFrame.h), modes
// "LPF2", "HPF2", "BPF2", "BSF2" (high-pass + low-pass), "ANM_LPF2" (low-pass + sigma s1). Both
// integrator loops run through a saturation: with "SEM" on tanh (lanes 0 and 1; lanes 2 and 3
// held at 0), else the cubic c (1 - (4/27) c^2) of the input held to +-1.5 (reaching +-1 with
// zero slope).
//
// Coefficients (update, r = 1 + 9 "Rez"): Q = (r - 1) 2.7555554 + 0.707;
// g = tan(6.2831855 fc halfPeriod) in single precision; alpha0 = 1 / (g g + (g d + 1)) with the
// damping d below; rho = g above Q 24.9 (the damping leaves the feedback), else d + g;
// sigma = 1 / (g (rate 0.5 / fc)^2).
//
// One frame: hp = alpha0 (x - rho s1 - s2); i1 = g hp; v1 = s1 + i1; bp = sat(v1); i2 = g bp;
// v2 = s2 + i2; lp = sat(v2); the mode's output (ANM_LPF2 with s1 as it was before the frame);
// s1 = i1 + bp + keep (v1 - bp); s2 = i2 + lp + keep (v2 - lp).
//
// Two terms keep the filter sounding the same at every sample rate, where the plain design
// (d = 1 / Q, keep = 0) changes with the rate:
// - The damping d is 1 / Q prewarped so that the ring decays at the analogue rate, the poles at
//   radius exp(-theta / Q) with theta = pi fc / rate: d = tanh(theta / Q) (1 + g^2) / g, never
//   below 1 / Q. With 1 / Q the bilinear transform narrows the resonance by
//   sin(2 theta) / (2 theta): a resonant note rings 9 % longer at 5 kHz and 25 % at 8 kHz at
//   44.1 kHz than at 192 kHz. For cutoffs well below the rate d is 1 / Q.
// - The saturators shape the band-pass and low-pass outputs as they are, but what they take off
//   a state is taken once per sample: a higher rate takes it off more often per second, and a
//   driven filter loses level with the rate (1.3 dB and 1.6 dB of peak at 96 kHz in a resonant
//   sweep). A state therefore keeps the share keep = max(0, 1 - 44100 / rate) of what its
//   saturator removed, so it loses the same amount per second at every rate; at 44.1 kHz and
//   below keep is 0 and the states take the saturated values as they are.
//
// Parameters 5 "Cutoff", 6 "Rez", 7 "SEM" ("OFF"/"ON": the curve, at the next block, keeping the
// states and without a recomputation), 8 "Output".
//
// Threading: see GarrowFilterFrame.h.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "dsp/core/kernels/LibraryTanh.h"
#include "dsp/core/kernels/LibraryTanhLanes.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/garrow/GarrowFilterFrame.h"

namespace Dvk::Filter {

// Several notes' SVF voices rendered side by side, four filter channels to a vector
// (GarrowSvfGroup.cpp): a lane per note whose two channels and states are alike, else one per
// channel, each lane with its own coefficients and the same arithmetic as the voice's own render.
struct GarrowSvfGroup {
    static void render(DvkPlugin::DvkVoice* const* voices, float* const* const* channels, int32_t count,
                       int32_t frames) noexcept;
};

struct GarrowSvfKernel : GarrowKernelBase {
    using Lanes = GarrowLanes;
    using Group = GarrowSvfGroup;
    static constexpr int kNumModes = 5;
    // 0: the cubic, 1: tanh ("SEM").
    static constexpr int kNumVariants = 2;
    static constexpr int32_t kRezIndex = 6;
    static constexpr int32_t kSemIndex = 7;
    static constexpr int32_t kOutputIndex = 8;
    static constexpr std::string_view kModeNames[kNumModes] = {"LPF2", "HPF2", "BPF2", "BSF2", "ANM_LPF2"};

    static float qOf(float resonance) noexcept { return (resonance - 1.0f) * 2.7555554f + 0.707f; }

    void clear() noexcept { s1 = s2 = Lanes(0.0f); }
    void setOwn(int32_t index, float value) noexcept {
        if (index == kSemIndex)
            sem = value > 0.5f;
    }
    int variant() const noexcept { return sem ? 1 : 0; }
    // The rate, with the share of the saturators' reduction the states keep (keep, and
    // saturatedShare = 1 - keep).
    void setRate(float rate) noexcept;
    void update(float cutoffHz, float resonance) noexcept;
    // The damping the filter runs on for Q, the warped cutoff g and theta = pi fc / rate:
    // tanh(theta / Q) (1 + g^2) / g, the analogue damping 1 / Q prewarped so that the poles lie at
    // radius exp(-theta / Q); never below 1 / Q (a cutoff of 0 or past the Nyquist frequency
    // keeps 1 / Q).
    static float prewarpedDamping(float q, float g, float theta) noexcept;

    // tanh of lanes 0 and 1 (the library's own, bit for bit, written out inline; lanes 2 and 3
    // held at 0), or the cubic.
    template <int Variant>
    [[gnu::always_inline]] static Lanes saturate(Lanes v) noexcept {
        if constexpr (Variant == 0)
            return cubic(v);
        else
            return Lanes::fromNative(
                Halvern::Dsp::FloatLanes{Halvern::Dsp::libraryTanh(v[0]), Halvern::Dsp::libraryTanh(v[1]), 0.0f, 0.0f});
    }

    // The coefficients of each lane (broadcast for one note, a lane's own in a group).
    struct LaneCoefficients {
        Lanes g, rho, sigma, alpha0, keep, saturatedShare;
    };
    LaneCoefficients coefficients() const noexcept {
        return {Lanes(g), Lanes(rho), Lanes(sigma), Lanes(alpha0), Lanes(keep), Lanes(saturatedShare)};
    }

    // One frame on states s1, s2; `Saturate` is the curve on all four lanes. A state takes
    // i + sat(v) + keep (v - sat(v)), summed as (i + keep v) + (1 - keep) sat(v): the same value,
    // with only a product and a sum after the saturator on the loop's path.
    template <int Mode, class Saturate>
    [[gnu::always_inline]] static Lanes frame(Lanes x, Lanes& state1, Lanes& state2, const LaneCoefficients& c,
                                              Saturate saturate) noexcept {
        const Lanes hp = c.alpha0 * (x - c.rho * state1 - state2);
        const Lanes i1 = c.g * hp;
        const Lanes v1 = state1 + i1;
        const Lanes bp = saturate(v1);
        const Lanes i2 = c.g * bp;
        const Lanes v2 = state2 + i2;
        const Lanes lp = saturate(v2);
        Lanes y;
        if constexpr (Mode == 0)
            y = lp;
        else if constexpr (Mode == 1)
            y = hp;
        else if constexpr (Mode == 2)
            y = bp;
        else if constexpr (Mode == 3)
            y = hp + lp;
        else
            y = lp + c.sigma * state1;
        state1 = (i1 + c.keep * v1) + c.saturatedShare * bp;
        state2 = (i2 + c.keep * v2) + c.saturatedShare * lp;
        return y;
    }

    template <int Mode, int Variant>
    Lanes process(Lanes x) noexcept {
        return frame<Mode>(x, s1, s2, coefficients(), [](Lanes v) { return saturate<Variant>(v); });
    }

    // The cubic c (1 - (4/27) c^2) of v held to +-1.5.
    static Lanes cubic(Lanes v) noexcept {
        using namespace Halvern::Dsp;
        const Lanes c = vmin(Lanes(1.5f), vmax(Lanes(-1.5f), v));
        return c * (Lanes(1.0f) - Lanes(0.14814815f) * c * c);
    }

    bool sem = false;
    Lanes s1{};
    Lanes s2{};
    float g = 0.0f;
    float rho = 1.0f;
    float sigma = 1.0f;
    float alpha0 = 1.0f;
    // The share of what a saturator removes that its state keeps: max(0, 1 - 44100 / rate).
    float keep = 0.0f;
    float saturatedShare = 1.0f;
};

class DvkGarrowSVFFilter : public GarrowFilterModule<GarrowSvfKernel> {
public:
    enum Parameter : int32_t { kCutoff = 5, kRez = 6, kSem = 7, kOutput = 8, kNumParameters = 9 };
    static constexpr std::string_view kTypeId = "@GRLFSVF";
    static const ParameterTable kParameterTable;

    using GarrowFilterModule::GarrowFilterModule;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkGarrowSVFFilter>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
};

} // namespace Dvk::Filter
