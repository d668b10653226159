#pragma once
// Dvk::Filter::DvkGarrowSVFFilter ("@GRLFSVF", "Garrow SVF Filter"): the stereo two-integrator
// zero-delay-feedback state-variable filter of the Garrow family (GarrowFilterFrame.h), modes
// "LPF2", "HPF2", "BPF2", "BSF2" (high-pass + low-pass), "ANM_LPF2" (low-pass + sigma s1). Both
// integrator loops run through a saturation: with "SEM" on tanh, taken as its mean over the span
// the integrator's output covers in the sample (GarrowSvfAveragedTanh.h: a loud resonance's
// harmonics past the Nyquist frequency fold 5 to 15 dB weaker, with no delay in the loop), else
// the cubic c (1 - (4/27) c^2) of the input held to +-1.5 (reaching +-1 with zero slope).
//
// The saturators shape the band-pass and low-pass outputs as they are, but what they take off a
// state is taken once per sample: left alone, a higher rate would take it off more often per
// second and the filter would lose level (about 1 dB at 96 kHz on a resonant sweep). A state
// therefore keeps the share 1 - 44100 / rate of what its saturator removed, so it loses the same
// amount per second at every rate; at 44.1 kHz and below it takes the saturated value as it is.
//
// A symmetric saturation of an asymmetric wave (a narrow pulse, a resonant peak on one side)
// takes more off one side than the other, so the saturated integrators hold an offset that the
// low-pass outputs pass on as DC. Two one-pole high-passes at kDcBlockHz in series on the
// filter's output (a third and a fourth state per channel, each stage's running mean) take it off
// in every mode; two stages, so that an offset a filter sweep moves over a few hundred
// milliseconds leaves no DC behind it either (one stage lets the offset's slope through).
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

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/garrow/GarrowFilterFrame.h"
#include "engine/modules/filters/garrow/GarrowSvfAveragedTanh.h"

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
    // 0: cubic, 1: tanh's mean over each integrator's step ("SEM").
    static constexpr int kNumVariants = 2;
    static constexpr int32_t kRezIndex = 6;
    static constexpr int32_t kSemIndex = 7;
    static constexpr int32_t kOutputIndex = 8;
    static constexpr std::string_view kModeNames[kNumModes] = {"LPF2", "HPF2", "BPF2", "BSF2", "ANM_LPF2"};

    static float qOf(float resonance) noexcept { return (resonance - 1.0f) * 2.7555554f + 0.707f; }
    // The feedback the frame glides: Q.
    static float feedbackOf(float resonance) noexcept { return qOf(resonance); }

    // The corner of each of the output's two DC-blocking stages (Hz): a 60 Hz fundamental loses
    // 0.34 dB, 100 Hz 0.12 dB, 30 Hz 1.3 dB. Lower corners leave the offset of a fast sweep
    // (Vocal Sweep's, 0.008 before the blocker) above 0.0005 for a window of 50 ms.
    static constexpr float kDcBlockHz = 12.0f;

    void clear() noexcept { s1 = s2 = s3 = s4 = Lanes(0.0f); }
    void setOwn(int32_t index, float value) noexcept {
        if (index == kSemIndex)
            sem = value > 0.5f;
    }
    int variant() const noexcept { return sem ? 1 : 0; }
    static bool lanesAlike(Lanes v) noexcept {
        const float left = v[0];
        const float right = v[1];
        return std::memcmp(&left, &right, sizeof left) == 0;
    }
    GarrowSvfKernel() noexcept { setRate(sampleRate); }
    void update(float cutoffHz, float resonance) noexcept;
    // The rate, with the coefficients that follow from it alone (keep, dcBlock).
    void setRate(float rate) noexcept;
    float warp(float cutoffHz, float /*q*/) const noexcept { return std::tan(6.2831855f * cutoffHz * halfPeriod); }
    void setCoefficients(float warped, float cutoffHz, float q) noexcept;

    // The damping (1 / Q) the filter runs on for a warped cutoff `g` and the cutoff's angle per
    // sample `theta` (pi fc / rate): the analogue filter's damping prewarped so that the ring
    // decays at the analogue rate, the poles at radius exp(-theta / Q): tanh(theta / Q) (1 + g^2) / g.
    // Unwarped, the bilinear transform narrows the resonance by sin(2 theta) / (2 theta) (6 % at a
    // tenth of the rate), so a sweep through a note rang longer at 44.1 kHz than at 192 kHz. The
    // tanh is the rational x (15 + x^2) / (15 + 6 x^2) (a glide computes it every sample): within
    // 1e-6 up to x = 0.3 (every resonant setting), 0.04 % at 1, 1 % at x = 2, where x is held (so
    // the poles stay inside, at radius under 0.99). Never below the analogue damping (a cutoff
    // past the Nyquist frequency, or of 0, keeps it). The same arithmetic on one float or four
    // lanes, so that grouped voices render as each alone.
    template <typename V>
    [[gnu::always_inline]] static V prewarpedDamping(V q, V g, V theta) noexcept {
        using Halvern::Dsp::vmax;
        using Halvern::Dsp::vmin;
        const V analogue = V(2.0f) * (V(1.0f) / (V(2.0f) * q));
        const V x = vmin(theta * analogue, V(2.0f));
        const V x2 = x * x;
        return vmax((x * (V(15.0f) + x2) * (V(1.0f) + g * g)) / ((V(15.0f) + V(6.0f) * x2) * g), analogue);
    }

    // Four lanes' coefficients (update's values, one per lane).
    struct LaneCoefficients {
        Lanes g, rho, sigma, alpha0, keep, dcBlock;
    };

    // One sample of the filter on four lanes, each lane with its own coefficients and states
    // (state3 and state4 the running means the DC blocker's stages take off):
    // the one-note kernel gives its coefficients to every lane (its two channels in lanes 0
    // and 1), the group one filter channel of a note to each lane (GarrowSvfGroup.cpp).
    // `Saturation::apply` is the integrators' saturation on four lanes.
    template <int Mode, typename Saturation>
    [[gnu::always_inline]] static Lanes step(const LaneCoefficients& c, Lanes& state1, Lanes& state2, Lanes& state3,
                                             Lanes& state4, Lanes x) noexcept {
        const Lanes hp = c.alpha0 * (x - c.rho * state1 - state2);
        const Lanes i1 = c.g * hp;
        const Lanes v1 = state1 + i1;
        const Lanes bp = Saturation::apply(v1, i1);
        const Lanes i2 = c.g * bp;
        const Lanes v2 = state2 + i2;
        const Lanes lp = Saturation::apply(v2, i2);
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
        const Lanes once = y - state3;
        state3 = state3 + c.dcBlock * once;
        const Lanes out = once - state4;
        state4 = state4 + c.dcBlock * out;
        return out;
    }

    // The integrators' saturation of an output `v` whose integrator moved by `i` (v - i the state
    // half a sample before, v + i half a sample after): the cubic of v, or tanh's mean over that
    // span (GarrowSvfAveragedTanh.h). The two channels' tanh(v) and tanh(i) in one four-lane
    // tanh; the mean's arithmetic is the grouped lanes' (GarrowSvfGroup.cpp), so the same values
    // give the same bits.
    template <int Variant>
    struct Saturation {
        [[gnu::always_inline]] static Lanes apply(Lanes v, Lanes i) noexcept {
            if constexpr (Variant == 0) {
                return cubic(v);
            } else {
                using Halvern::Dsp::FloatLanes;
                const Lanes both = GarrowSvfAveragedTanh::tanhOf(Lanes::fromNative(FloatLanes{v[0], v[1], i[0], i[1]}));
                return GarrowSvfAveragedTanh::mean<true>(i, Lanes::fromNative(FloatLanes{both[0], both[1], 0.0f, 0.0f}),
                                                         Lanes::fromNative(FloatLanes{both[2], both[3], 0.0f, 0.0f}));
            }
        }
    };

    template <int Mode, int Variant>
    Lanes process(Lanes x) noexcept {
        return step<Mode, Saturation<Variant>>(
            {Lanes(g), Lanes(rho), Lanes(sigma), Lanes(alpha0), Lanes(keep), Lanes(dcBlock)}, s1, s2, s3, s4, x);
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
    Lanes s3{};
    Lanes s4{};
    // pi / rate: the cutoff's angle per sample for each hertz.
    float piPeriod = 0.0f;
    float g = 0.0f;
    float rho = 1.0f;
    float sigma = 1.0f;
    float alpha0 = 1.0f;
    // The share of the saturators' reduction the states give back: max(0, 1 - 44100 / rate).
    float keep = 0.0f;
    // The DC blocker stages' step: 1 - exp(-2 pi kDcBlockHz / rate).
    float dcBlock = 0.0f;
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
