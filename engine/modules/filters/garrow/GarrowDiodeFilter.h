#pragma once
// Dvk::Filter::DvkGarrowDiodeFilter ("@GRLFDiode", "Garrow Diode Filter"): the stereo four-pole
// diode ladder of the Garrow family (GarrowFilterFrame.h): four coupled zero-delay-feedback
// one-pole stages (each feeding the next and fed back by it), global resonance feedback
// (K = (Q - 1) 17/9, 0 .. 17) and a bass compensation. Output after any stage, plain ("LPF1" ..
// "LPF4") or analog-matched ("ANM_LPF1" .. "ANM_LPF4", travelling down the ladder). Linear:
// nothing limits the output.
//
// Below 88.2 kHz the ladder runs at twice the rate (variant 1; at 88.2 kHz and above, variant 0
// at the rate). The bilinear transform squeezes the response towards half the rate in each of
// the four stages: at 44.1 kHz a ladder settled low held a C8's second, third and fourth
// harmonics 4, 11 and 25 dB under the 192 kHz render's (a resonant sweep into a drive filled the
// notches between the drive's products that the 192 kHz render has). Measured against the
// cheaper or finer choices, on the model with Acid Bass's settings (1.05 kHz, "Rez" 0.6):
// - at twice the rate the squeeze is that of 88.2 kHz: 0.6, 1.6 and 3.9 dB under (48 kHz:
//   0.5, 1.2 and 2.8);
// - three or four times the rate gain another 1.5 to 3 dB on the fourth harmonic, for one or two
//   more passes of the stages a sample while the cutoff glides;
// - a correction after the ladder at the rate cannot bring the harmonics up without turning
//   their phase (a causal boost towards half the rate leads), and the stages' outputs matched
//   within the loop move the resonant peak.
// The input's sample between two at the rate is the cubic through the last four inputs at the
// midpoint (no look-ahead, so no latency; its gain at half the rate is 1, so it boosts nothing);
// the output is the second pass's. For a linear filter this up and down path is itself linear
// and time-invariant at the rate (what the images of the input become folds back onto the
// frequency it came from), so it folds nothing: it only shapes the response, by the
// interpolation's error (a phase lag of about 20 degrees at a C8's fourth harmonic at 44.1 kHz,
// under 10 below 13 kHz). The coefficients are those of twice the rate (prewarped there), one
// set per sample at the rate, for both passes. While they change every sample (a glide) the
// passes run one after the other; once they have held for a sample, as their sums
// (GarrowLadderTwice.h), in half the time the ladder took at the rate.
//
// Parameters 5 "Cutoff", 6 "Rez", 7 "Bass Comp" (raw, from the next block), 8 "Output".
//
// Threading: see GarrowFilterFrame.h.

#include <cstdint>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/garrow/GarrowLadder.h"
#include "engine/modules/filters/garrow/GarrowLadderPeak.h"
#include "engine/modules/filters/garrow/GarrowLadderTwice.h"

namespace Dvk::Filter {

struct GarrowDiodeKernel : GarrowLadderKernel<GarrowDiodeKernel> {
    // Swept by an envelope at high resonance, the ladder turns the difference between a
    // straight glide's path at 44.1 kHz and at 192 kHz into side lines: it glides along the
    // curve of the last three ticks (GarrowGlideCurve.h).
    static constexpr bool kCurvedGlide = true;
    // The stages' fixed input gains.
    static constexpr float kA0[4] = {1.0f, 0.5f, 0.5f, 0.5f};

    // Variant 1: twice the rate (below kOversampledBelow).
    static constexpr int kNumVariants = 2;
    static constexpr float kOversampledBelow = 88200.0f;

    static float feedbackOf(float resonance) noexcept { return (resonance - 1.0f) * 1.8888888f; }

    // The rate; below kOversampledBelow the coefficients are prewarped at twice it.
    void setRate(float rate) noexcept {
        GarrowKernelBase::setRate(rate);
        oversampled = rate < kOversampledBelow;
        if (oversampled)
            halfPeriod = 0.25f / rate;
    }
    int variant() const noexcept { return oversampled ? 1 : 0; }
    void clear() noexcept {
        GarrowLadderKernel::clear();
        for (Lanes& h : history)
            h = Lanes(0.0f);
    }

    // Prewarped at the resonant peak r fc of the analog model for this feedback, so the peak
    // lands at the same frequency at every rate (GarrowLadderPeak.h): tan(pi r fc / rate) / r.
    float warp(float cutoffHz, float feedback) const noexcept {
        const float r = GarrowDiodePeak::ratio(feedback);
        return prewarp(r * cutoffHz) / r;
    }
    void update(float cutoffHz, float resonance) noexcept;
    void setCoefficients(float warped, float cutoffHz, float feedback) noexcept;

    // "Bass Comp" also sets the input's gain, so it changes the two passes' sums.
    void setOwn(int32_t index, float value) noexcept {
        GarrowLadderKernel::setOwn(index, value);
        twiceMode = -1;
    }

    // One sample at the rate. At twice the rate (Variant 1) two passes: the interpolated sample
    // before it, then the sample; the passes themselves while the coefficients change every
    // sample (a glide), their sums (GarrowLadderTwice.h) once they have held for a sample.
    template <int Mode, int Variant>
    Lanes process(Lanes x) noexcept {
        if constexpr (Variant == 1) {
            const Lanes mid = Lanes(0.3125f) * x + Lanes(0.9375f) * history[0] - Lanes(0.3125f) * history[1] +
                              Lanes(0.0625f) * history[2];
            history[2] = history[1];
            history[1] = history[0];
            history[0] = x;
            if (twiceMode != Mode) {
                if (fresh) {
                    fresh = false;
                    pass<Mode>(state, mid, state);
                    return pass<Mode>(state, x, state);
                }
                twice.build([this](const Lanes(&s)[4], Lanes u, Lanes(&next)[4]) noexcept { return pass<Mode>(s, u, next); });
                twiceMode = Mode;
            }
            return twice.step(state, mid, x);
        } else {
            return pass<Mode>(state, x, state);
        }
    }

    // One pass of the four stages from the states `s` and the input `x`: the output; the new
    // states into `next` (which may be `s`: each state is read before its own is written).
    // A stage's input is gamma p + c (p the stage before's output, c its neighbours' feedback
    // terms), its output y = s + alpha (a0 (gamma p + c) - s), its state y + (y - s): y is
    // affine in p, base + gain p, with base from the states alone. Summed that way the chain from
    // one stage to the next is a product and a sum (in the plain order four more steps a stage:
    // the ladder's time is that chain).
    template <int Mode>
    Lanes pass(const Lanes (&s)[4], Lanes x, Lanes (&next)[4]) const noexcept {
        constexpr bool matched = Mode >= 4;
        constexpr int out = Mode % 4;
        // The stage loops unrolled: states, feedback terms and coefficients stay in registers.
        Lanes fb[5];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            fb[i] = Lanes(beta[i]) * s[i];
        fb[4] = Lanes(0.0f);
        const Lanes sigma = Lanes(sg[0]) * fb[0] + Lanes(sg[1]) * fb[1] + Lanes(sg[2]) * fb[2] + Lanes(sg[3]) * fb[3];
        Lanes p = Lanes(alpha0) * (Lanes(bassComp * k + 1.0f) * x - Lanes(k) * sigma);
        Lanes result(0.0f);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const Lanes c = fb[i + 1] + Lanes(eps[i]) * fb[i];
            const Lanes base = Lanes(keep) * s[i] + Lanes(feed[i]) * c;
            Lanes y = base + Lanes(gain[i]) * p;
            next[i] = y + (y - s[i]);
            // Matched: y + alpha (gamma p + c - y), affine in p too.
            if (matched && (i < 3 || out == 3))
                y = (Lanes(keep) * base + Lanes(alpha) * c) + Lanes(matchedGain[i]) * p;
            if (i == out)
                result = y;
            p = y;
        }
        return result;
    }

    Lanes state[4] = {};
    float alpha = 0.0f;  // every stage's integrator gain, g / (1 + g)
    // The stages' affine terms (pass): 1 - alpha, alpha a0, alpha a0 gamma, and the matched
    // output's (1 - alpha) alpha a0 gamma + alpha gamma.
    float keep = 1.0f;
    float feed[4] = {};
    float gain[4] = {};
    float matchedGain[4] = {};
    float beta[4] = {};
    float gamma[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float eps[4] = {};
    float alpha0 = 1.0f;
    float bigGamma = 0.0f;
    float sg[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float bassComp = 0.0f;
    float k = 1.0f;
    // The last three inputs, newest first (for the interpolated samples at twice the rate).
    Lanes history[3] = {};
    bool oversampled = false;
    // The two passes' sums (GarrowLadderTwice.h), the mode they were built for (-1: none; the coefficients changed),
    // and whether the coefficients changed since the last sample.
    GarrowLadderTwice twice;
    int twiceMode = -1;
    bool fresh = true;
};

class DvkGarrowDiodeFilter : public GarrowLadderModule<GarrowDiodeKernel> {
public:
    static constexpr std::string_view kTypeId = "@GRLFDiode";

    using GarrowLadderModule::GarrowLadderModule;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkGarrowDiodeFilter>(); }
};

} // namespace Dvk::Filter
