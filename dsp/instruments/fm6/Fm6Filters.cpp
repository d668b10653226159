/*
 * Each lane's audio goes through a limited, resonant input into four one-pole stages, whose
 * outputs are mixed by tap weights and then blended with a saturated copy. fm6FiltersStart must
 * come first, because it clears everything and sets the fixed poles; fm6FiltersSetup then writes
 * one lane's targets and gains. The step and run calls load the whole block into an Fm6FilterRun,
 * advance it and store its states back, so results carry over between calls. Only the cutoff is
 * smoothed per sample, while the other settings take effect at once.
 */
#include "dsp/instruments/fm6/Fm6Filters.h"

#include "dsp/core/kernels/VSimd.h"
#include "dsp/effects/saturation/FourStageTapTable.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::FM6 {

namespace {

using FilterLanes = Halvern::Dsp::VSimd<float, 4>;

FilterLanes fm6FilterLoad(const float* p) noexcept {
    return FilterLanes::load(p);
}

FilterLanes fm6Clamp(FilterLanes x, float lo, float hi) noexcept {
    return Halvern::Dsp::vmin(Halvern::Dsp::vmax(x, FilterLanes(lo)), FilterLanes(hi));
}

} // namespace

// Evaluates the quadratic 1 - 1.8323 theta + 0.83067 theta^2 instead of calling exp, with theta =
// pi hz / rate. For 8000 Hz at 48000, c is 1/3, theta about 0.524 and the pole about 0.268.
float fm6OnePolePole(float hz, float rate, bool limitTop) noexcept {
    // The floor keeps the pole below 1 (about 0.9994 at 2e-4), so a filter state still decays. The
    // 10 Hz pole meets it once the rate passes 100000.
    float c = std::max(2.0f * hz / rate, 2e-4f);
    if (limitTop)
        c = std::min(c, 0.999f);
    const float theta = c * 3.14159265f * 0.5f;
    return 1.0f + theta * (0.83067f * theta - 1.8323f);
}

// Call this before fm6FiltersSetup, since the reset wipes every lane's settings, including wet.
// After a setup the cutoff glides from 0.01 to its new target.
void fm6FiltersStart(Fm6Filters& f, float rate) noexcept {
    f = Fm6Filters{};
    std::fill(std::begin(f.cutoffTarget), std::end(f.cutoffTarget), 0.01f);
    std::fill(std::begin(f.cutoff), std::end(f.cutoff), 0.01f);
    f.p10 = fm6OnePolePole(10.0f, rate, false);
    f.p8k = fm6OnePolePole(8000.0f, rate, true);
    f.p120 = fm6OnePolePole(120.0f, rate, true);
}

void fm6FiltersSetup(Fm6Filters& f, int lane, int type, float cutoffHz, float resonance, float drive,
                     float rate) noexcept {
    // An off lane only loses its wet share. Its other settings stay and its states keep running,
    // so switching back on does not start from cleared states.
    if (type <= 0 || type > kFourStageResponseCount) {
        f.wet[lane] = 0.0f;
        return;
    }
    // Cutoff is normalised to the rate: 1000 Hz at 48000 gives 0.0406. The bounds keep it above 0
    // and below 1, the range the stage terms are built for.
    f.cutoffTarget[lane] = std::min(0.99f, std::max(4e-6f, 1.95f * cutoffHz / rate));
    const float q = 0.8f * resonance;
    // The parabola rises fast and flattens: resonance 0.5 gives q 0.4 and shape 0.64, resonance 1
    // gives q 0.8 and shape 0.96, so feedback tops out at 1.056.
    const float shape = (2.0f - q) * q;
    f.feedback[lane] = 1.1f * shape;
    // Drive moves the balance: at 0 the clean gain is 4 and the saturation gain 0, at 0.5 they are
    // 2.25 and 25, at 1 they are 0.5 and 100.
    f.cleanGain[lane] = 4.0f - 3.5f * drive;
    f.saturationGain[lane] = 100.0f * drive * drive;
    // With drive and resonance at 0 this is 0.0625, which the clean gain 4 and the output factor
    // 4.15 bring back to about 1.04. Resonance raises it by up to 1.96 times.
    f.inputGain[lane] = (drive + 1.0f) * 0.0625f * (1.0f + shape);
    // Option 0 means off, so the responses start at option 1 and the table index is one lower.
    const FourStageTaps taps = fourStageTaps(type - 1);
    for (int t = 0; t < 5; ++t)
        f.taps[t][lane] = taps[static_cast<std::size_t>(t)];
    f.wet[lane] = 1.0f;
    // Values too small to matter are flushed to 0 (no denormal slow-down in the states).
    for (float* state :
         {f.stage[0], f.stage[1], f.stage[2], f.stage[3], f.feedbackState, f.lowpassState, f.highpassState})
        state[lane] = (state[lane] + 1e-18f) - 1e-18f;
}

namespace {

using L = FilterLanes;

// The terms of one cutoff value `a`: the stage gains r and w, and the resonance scale k.
struct Fm6CutoffTerms {
    L r, w, k;
};

// For a = 0.5, g is 1.4258, so r is 0.7129 and w is -0.4258, and k is 1.2656. Over 0..1, g peaks
// near 1.99, so w stays above -1 and the stages remain stable. k falls from 4.5 at a = 0 to 0.6 at
// a = 1, which evens out the resonance over the cutoff range.
Fm6CutoffTerms fm6TermsOf(L a) noexcept {
    const L g = a * (L(3.1416f) - L(1.16f) * a * a);
    const L oneMinus = L(1.0f) - a;
    const L om2 = oneMinus * oneMinus;
    return {g * L(0.5f), L(1.0f) - g,
            (L(1.0f) - om2 * om2) * (L(1.8f) - L(1.2f) * a) + L(4.5f) * om2 * om2 * oneMinus};
}

// Covers 5% of the remaining distance per sample, about 64% after 20 samples. In float the step
// finally rounds to nothing, and fm6FiltersRun takes that as settled.
L fm6CutoffStep(L a, L target) noexcept {
    return a + (target - a) * L(0.05f);
}

// The states and settings of one voice's filters, held in registers over a run.
struct Fm6FilterRun {
    L cutoff, cutoffTarget, inputGain, feedback, taps[5], saturationGain, cleanGain, wet;
    L stage[4], stage4Last, feedbackState, mixLast, lowpassState, saturatedLast, highpassState;
    L k1, p10, lowpassGain, p8k, highpassGain, p120;

    // The halved gains belong to one-pole filters that take the sum or difference of two
    // neighbouring inputs: (1 - p) / 2 gives the low-pass unity gain at 0 Hz, (1 + p) / 2 gives
    // the high-passes unity gain at the top of the band.
    explicit Fm6FilterRun(const Fm6Filters& f) noexcept
        : cutoff(L::load(f.cutoff)), cutoffTarget(L::load(f.cutoffTarget)), inputGain(L::load(f.inputGain)),
          feedback(L::load(f.feedback)),
          taps{L::load(f.taps[0]), L::load(f.taps[1]), L::load(f.taps[2]), L::load(f.taps[3]), L::load(f.taps[4])},
          saturationGain(L::load(f.saturationGain)), cleanGain(L::load(f.cleanGain)), wet(L::load(f.wet)),
          stage{L::load(f.stage[0]), L::load(f.stage[1]), L::load(f.stage[2]), L::load(f.stage[3])},
          stage4Last(L::load(f.stage4Last)), feedbackState(L::load(f.feedbackState)), mixLast(L::load(f.mixLast)),
          lowpassState(L::load(f.lowpassState)), saturatedLast(L::load(f.saturatedLast)),
          highpassState(L::load(f.highpassState)), k1((1.0f + f.p10) * 0.5f), p10(f.p10),
          lowpassGain((1.0f - f.p8k) * 0.5f), p8k(f.p8k), highpassGain((1.0f + f.p120) * 0.5f), p120(f.p120) {}

    // Writes back only what a step changes. Targets, gains, taps and wet are read-only during a
    // run.
    void store(Fm6Filters& f) const noexcept {
        cutoff.store(f.cutoff);
        for (int s = 0; s < 4; ++s)
            stage[s].store(f.stage[s]);
        stage4Last.store(f.stage4Last);
        feedbackState.store(f.feedbackState);
        mixLast.store(f.mixLast);
        lowpassState.store(f.lowpassState);
        saturatedLast.store(f.saturatedLast);
        highpassState.store(f.highpassState);
    }

    // One sample with the cutoff terms `c`; the same operations, in the same order, as
    // fm6FiltersStep.
    [[gnu::always_inline]] L step(L x, const Fm6CutoffTerms& c) noexcept {
        // The 0.5 offset makes the limits lopsided: u ends within -0.5..0.7. The feedback is the
        // state left by the previous sample, so the loop has one sample of delay. The 1e-10 keeps
        // a silent input from decaying into denormals.
        L u = fm6Clamp(inputGain * x + L(1e-10f) - L(0.85f) * feedback * c.k * feedbackState + L(0.5f), 0.0f, 1.2f) -
              L(0.5f);
        // Bends the limited input further: 0.7 becomes 0.504 and -0.5 becomes -0.3.
        u = u + u * u * (L(0.3f) - u);
        const L y1 = stage[0] + c.r * u;
        const L y2 = stage[1] + c.r * y1;
        const L y3 = stage[2] + c.r * y2;
        const L y4 = stage[3] + c.r * y3;
        // Together with the y lines this makes each stage r (1 + z^-1) / (1 - w z^-1): gain 1 at 0
        // Hz and a zero at half the rate. The y values must be taken from the old states first.
        stage[0] = c.w * y1 + c.r * u;
        stage[1] = c.w * y2 + c.r * y1;
        stage[2] = c.w * y3 + c.r * y2;
        stage[3] = c.w * y4 + c.r * y3;
        const L h = taps[0] * u + taps[1] * y1 + taps[2] * y2 + taps[3] * y3 + taps[4] * y4;
        // The fourth stage is high-passed at 10 Hz before it is fed back, so a constant offset
        // does not circulate in the resonance loop. The difference needs the previous y4, hence
        // the update after it.
        feedbackState = k1 * (y4 - stage4Last) + p10 * feedbackState;
        stage4Last = y4;
        lowpassState = lowpassGain * (h + mixLast) + p8k * lowpassState;
        mixLast = h;
        // The small bias makes the saturation uneven for positive and negative swings.
        const L o = fm6Clamp(saturationGain * lowpassState - L(0.05f), -1.0f, 1.0f);
        // The cubic has slope 0 at o = 1 and o = -1, so it joins the clamp without a corner. The
        // 0.018 nearly cancels the bias: with no signal o is -0.05 and m about 0.00002.
        const L m = o * (L(0.36f) - L(0.12f) * o * o) + L(0.018f);
        highpassState = highpassGain * (m - saturatedLast) + p120 * highpassState;
        saturatedLast = m;
        // With wet 0 this gives x back, with wet 1 only the filtered sum remains.
        return x + wet * (L(4.15f) * (cleanGain * h + highpassState) - x);
    }
};

// Compares exactly, in all four lanes, so one lane still moving keeps the terms updating for all.
bool fm6AllEqual(L a, L b) noexcept {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

} // namespace

void fm6FiltersStep(Fm6Filters& f, float* io) noexcept {
    Fm6FilterRun run(f);
    run.cutoff = fm6CutoffStep(run.cutoff, run.cutoffTarget);
    const L out = run.step(fm6FilterLoad(io), fm6TermsOf(run.cutoff));
    run.store(f);
    out.store(io);
}

void fm6FiltersRun(Fm6Filters& f, float* bus1, float* bus2, int count) noexcept {
    Fm6FilterRun run(f);
    int n = 0;
    // Until the cutoff settles, its terms follow it sample by sample.
    for (; n < count; ++n) {
        const L next = fm6CutoffStep(run.cutoff, run.cutoffTarget);
        // Leaves before sample n is processed, so the settled loop below picks up that same sample
        // and none is skipped or run twice.
        if (fm6AllEqual(next, run.cutoff))
            break;
        run.cutoff = next;
        const L out = run.step(L::fromNative(Halvern::Dsp::stereoLanes(bus1[n], bus2[n])), fm6TermsOf(next));
        bus1[n] = out[0];
        bus2[n] = out[1];
    }
    if (n < count) {
        // Settled: the target does not move within a run, so neither does the cutoff.
        const Fm6CutoffTerms terms = fm6TermsOf(run.cutoff);
        for (; n < count; ++n) {
            const L out = run.step(L::fromNative(Halvern::Dsp::stereoLanes(bus1[n], bus2[n])), terms);
            bus1[n] = out[0];
            bus2[n] = out[1];
        }
    }
    run.store(f);
}

// The lanes never mix, so each one runs through the whole step alone. A change to the arithmetic
// of Fm6FilterRun::step, fm6TermsOf or fm6CutoffStep has to be made here too, in the same order of
// operations, or rounding makes the two forms drift apart.
void fm6FiltersStepReference(Fm6Filters& f, float* io) noexcept {
    for (int i = 0; i < Fm6Filters::kLanes; ++i) {
        const float x = io[i];
        const float a = f.cutoff[i] + (f.cutoffTarget[i] - f.cutoff[i]) * 0.05f;
        f.cutoff[i] = a;
        const float g = a * (3.1416f - 1.16f * a * a);
        const float r = g * 0.5f;
        const float w = 1.0f - g;
        const float oneMinus = 1.0f - a;
        const float om2 = oneMinus * oneMinus;
        const float k = (1.0f - om2 * om2) * (1.8f - 1.2f * a) + 4.5f * om2 * om2 * oneMinus;
        float u = std::clamp(f.inputGain[i] * x + 1e-10f - 0.85f * f.feedback[i] * k * f.feedbackState[i] + 0.5f, 0.0f,
                             1.2f) -
                  0.5f;
        u = u + u * u * (0.3f - u);
        const float y1 = f.stage[0][i] + r * u;
        const float y2 = f.stage[1][i] + r * y1;
        const float y3 = f.stage[2][i] + r * y2;
        const float y4 = f.stage[3][i] + r * y3;
        f.stage[0][i] = w * y1 + r * u;
        f.stage[1][i] = w * y2 + r * y1;
        f.stage[2][i] = w * y3 + r * y2;
        f.stage[3][i] = w * y4 + r * y3;
        const float h =
            f.taps[0][i] * u + f.taps[1][i] * y1 + f.taps[2][i] * y2 + f.taps[3][i] * y3 + f.taps[4][i] * y4;
        f.feedbackState[i] = (1.0f + f.p10) * 0.5f * (y4 - f.stage4Last[i]) + f.p10 * f.feedbackState[i];
        f.stage4Last[i] = y4;
        const float l = (1.0f - f.p8k) * 0.5f * (h + f.mixLast[i]) + f.p8k * f.lowpassState[i];
        f.lowpassState[i] = l;
        f.mixLast[i] = h;
        const float o = std::clamp(f.saturationGain[i] * l - 0.05f, -1.0f, 1.0f);
        const float m = o * (0.36f - 0.12f * o * o) + 0.018f;
        const float hp = (1.0f + f.p120) * 0.5f * (m - f.saturatedLast[i]) + f.p120 * f.highpassState[i];
        f.highpassState[i] = hp;
        f.saturatedLast[i] = m;
        io[i] = x + f.wet[i] * (4.15f * (f.cleanGain[i] * h + hp) - x);
    }
}

} // namespace Vantor::Q6Z::FM6
