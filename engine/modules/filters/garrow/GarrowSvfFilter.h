#pragma once
// Dvk::Filter::DvkGarrowSVFFilter ("@GRLFSVF", "Garrow SVF Filter"): the stereo two-integrator
// zero-delay-feedback state-variable filter of the Garrow family (GarrowFilterFrame.h), modes
// "LPF2", "HPF2", "BPF2", "BSF2" (high-pass + low-pass), "ANM_LPF2" (low-pass + sigma s1). Both
// integrator loops run through a saturation: tanh with "SEM" on, else the cubic
// c (1 - (4/27) c^2) of the input held to +-1.5 (reaching +-1 with zero slope).
//
// The saturators shape the band-pass and low-pass outputs as they are, but what they take off a
// state is taken once per sample: left alone, a higher rate would take it off more often per
// second and the filter would lose level (about 1 dB at 96 kHz on a resonant sweep). A state
// therefore keeps the share 1 - 44100 / rate of what its saturator removed, so it loses the same
// amount per second at every rate; at 44.1 kHz and below it takes the saturated value as it is.
//
// Parameters 5 "Cutoff", 6 "Rez" (Q = (r - 1) 2.7555554 + 0.707 of r = 1 + 9 v; above Q 24.9
// the damping leaves the feedback), 7 "SEM" ("OFF"/"ON", at the next block, keeping the
// states), 8 "Output".
//
// Threading: see GarrowFilterFrame.h.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dsp/core/kernels/LibraryTanh.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/garrow/GarrowFilterFrame.h"

namespace Dvk::Filter {

// Several notes' SVF voices rendered side by side, four filter channels to a vector
// (GarrowSvfGroup.cpp).
struct GarrowSvfGroup {
    static void render(DvkPlugin::DvkVoice* const* voices, float* const* const* channels, int32_t count,
                       int32_t frames) noexcept;
};

struct GarrowSvfKernel : GarrowKernelBase {
    using Lanes = GarrowLanes;
    using Group = GarrowSvfGroup;
    static constexpr int kNumModes = 5;
    // 0: cubic, 1: tanh ("SEM"), 2: tanh with both channels alike (one tanh for the two: the
    // block's inputs and the states are equal bit for bit in both lanes, so they stay equal).
    static constexpr int kNumVariants = 3;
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
    int variantFor(const float* left, const float* right, int32_t frames) const noexcept {
        if (!sem)
            return 0;
        const bool alike = lanesAlike(s1) && lanesAlike(s2) &&
                           std::memcmp(left, right, sizeof(float) * static_cast<size_t>(frames)) == 0;
        return alike ? 2 : 1;
    }
    static bool lanesAlike(Lanes v) noexcept {
        const float left = v[0];
        const float right = v[1];
        return std::memcmp(&left, &right, sizeof left) == 0;
    }
    void update(float cutoffHz, float resonance) noexcept;

    // Four lanes' coefficients (update's values, one per lane).
    struct LaneCoefficients {
        Lanes g, rho, sigma, alpha0, keep;
    };

    // One sample of the filter on four lanes, each lane with its own coefficients and states:
    // the one-note kernel gives its coefficients to every lane (its two channels in lanes 0
    // and 1), the group one filter channel of a note to each lane (GarrowSvfGroup.cpp).
    // `Saturation::apply` is the integrators' saturation on four lanes.
    template <int Mode, typename Saturation>
    [[gnu::always_inline]] static Lanes step(const LaneCoefficients& c, Lanes& state1, Lanes& state2, Lanes x) noexcept {
        const Lanes hp = c.alpha0 * (x - c.rho * state1 - state2);
        const Lanes i1 = c.g * hp;
        const Lanes v1 = state1 + i1;
        const Lanes bp = Saturation::apply(v1);
        const Lanes i2 = c.g * bp;
        const Lanes v2 = state2 + i2;
        const Lanes lp = Saturation::apply(v2);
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
        state1 = i1 + (bp + c.keep * (v1 - bp));
        state2 = i2 + (lp + c.keep * (v2 - lp));
        return y;
    }

    template <int Variant>
    struct Saturation {
        [[gnu::always_inline]] static Lanes apply(Lanes v) noexcept { return saturate<Variant>(v); }
    };

    template <int Mode, int Variant>
    Lanes process(Lanes x) noexcept {
        return step<Mode, Saturation<Variant>>({Lanes(g), Lanes(rho), Lanes(sigma), Lanes(alpha0), Lanes(keep)}, s1, s2,
                                               x);
    }

    template <int Variant>
    static Lanes saturate(Lanes v) noexcept {
        if constexpr (Variant == 2) {
            Lanes out(0.0f);
            const float y = Halvern::Dsp::libraryTanh(v[0]);
            out.set(0, y);
            out.set(1, y);
            return out;
        } else if constexpr (Variant == 1) {
            Lanes out(0.0f);
            // std::tanh bit for bit, inline (libraryTanh).
            out.set(0, Halvern::Dsp::libraryTanh(v[0]));
            out.set(1, Halvern::Dsp::libraryTanh(v[1]));
            return out;
        } else {
            using namespace Halvern::Dsp;
            const Lanes c = vmin(Lanes(1.5f), vmax(Lanes(-1.5f), v));
            return c * (Lanes(1.0f) - Lanes(0.14814815f) * c * c);
        }
    }

    bool sem = false;
    Lanes s1{};
    Lanes s2{};
    float g = 0.0f;
    float rho = 1.0f;
    float sigma = 1.0f;
    float alpha0 = 1.0f;
    // The share of the saturators' reduction the states give back: max(0, 1 - 44100 / rate).
    float keep = 0.0f;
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
