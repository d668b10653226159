#pragma once
// The two stereo filters of a ModernAnalogV2 voice, as one per-voice section.
//
// Filter 1 has 18 modes: 0..7 ladder (LadderFilter, with the "Analog" input and output gains),
// 8 "Sallen LP12" and 9 "Sallen HP6" (SallenKeyPair outputs 1 and 5), 10 a saturating state
// variable filter whose mode m crossfades low (0), notch (0.5) and high (1) with a band-pass mix
// b, 11 a comb (delay 1/g samples, at most 3999, damped and limited feedback), 12 an eight-stage
// allpass phaser, 13..16 peaking bells with Q 1, 2, 4, 8 and 17 an inverted bell (SmoothedBiquad).
// Filter 2 has 12 modes: 0..9 the hybrid saturating kernel (SaturationVcfKernel, responses
// LP24..HP6) and 10, 11 Sallen-Key low/high-pass followed by a knee clipper.
//
// Routing: a bus of 22 values per sample (0 silent, 1/2 mixer, 3/4 filter 1's output of this
// sample for filter 2 (the ladder-and-hybrid steps hand it over without the bus), 5/6 filter 2's
// output of the previous sample, 8..17 the sources, 18..21 the outputs).
// Filter 1 runs first, so fed from filter 2 it hears it one sample late; filter 2 fed from filter
// 1 hears it in the same sample. Cutoffs are computed once per control period (natural-log Hz,
// smoothed toward the parameter), the families keep the mode they started with.
//
// Each sample runs one step, chosen at the start and each control period: a ladder (modes 0..7)
// with the hybrid kernel (filter 2's modes 0..9) has steps of their own, written out for each
// pair of one-tap low-passes (LP24..LP6 of each) and for any mode of either (built for the
// baseline processor and for AVX), which run a filter's one channel while its channels are the
// same and, parted, the ladders as a pair and the hybrid kernels in the lanes of
// SaturationVcfLanes; every other family takes the general step. The steps give the same
// samples (but that a zero may come out +0 where the general one gives -0).
//
// Threading: a plain value owned by one voice and used by the thread that renders it; nothing
// allocates (the comb buffers are members), locks or throws.

#include "dsp/core/helpers/SallenKeyPair.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/saturation/SaturationVcfKernel.h"
#include "dsp/effects/saturation/SaturationVcfLanes.h"
#include "dsp/parts/common/LadderFilter.h"

#include <array>
#include <cstdint>

namespace Vantor::Q6Z::ModernAnalog {

// The limiter both the comb and the phaser use on their feedback path.
struct ModernFeedbackLimiter {
    float gain = 1.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float process(float y) noexcept;
};

// One channel of the comb: 4000-sample line, damping state, limiter.
struct ModernCombChannel {
    static constexpr int kLength = 4000;
    std::array<float, kLength> buffer{};
    int write = 0;
    float damping = 0.0f;
    ModernFeedbackLimiter limiter;
    float process(float x, float delay, float feedback, float dampingCoefficient) noexcept;
};

// One channel of the phaser: two chains of four first-order allpasses with feedback.
struct ModernPhaserChannel {
    float stageIn[8] = {};
    float stageOut[8] = {};
    float dc = 0.0f;
    float feedbackSignal = 0.0f;
    ModernFeedbackLimiter limiter;
    float process(float x, float a, float feedback, float dcCoefficient) noexcept;
};

struct ModernFilterStart {
    int32_t mode1 = 0;
    int32_t mode2 = 0;
    // Index of "Overdrive|Distort 1|Distort 2" (or the "Soft|Medium|Hard" character).
    int32_t distortion2 = 0;
    bool analog1 = true;
    int32_t input1 = 1;
    int32_t input2 = 4;
    float rate = 44100.0f;
    // Every sample on the step that serves every setting, never on one made for the settings
    // (the tests compare the two).
    bool generalStep = false;
};

// The terms of one filter's cutoff: ln F = key × keyTrack + (velocity − 1) × velocityAmount +
// (smoothed cutoff × 7.6009 + ln 20) + envelopeAmount × envelope + offsets.
struct ModernCutoffTerms {
    float key = 0.0f;
    float keyTrack = 0.0f;
    float velocity = 1.0f;
    float velocityAmount = 0.0f;
    float envelope = 0.0f;
    // The "Filt Env" value (0..1) and its inversion; the section turns it into the amount.
    float envelopeDepth = 0.0f;
    bool envelopeInvert = false;
    float offsets = 0.0f;
};

class ModernAnalogFilterSection {
public:
    // The bus the mixer, the oscillators and the filters share within a sample: what each index
    // holds. 3..6 are the filters' outputs as the other filter and the feedback read them back;
    // 18..21 the filters' outputs after their output levels, for the post mix and the feedback.
    enum Bus {
        kSilent = 0,
        kMixerL = 1,
        kMixerR = 2,
        kFilter1L = 3,
        kFilter1R = 4,
        kFilter2L = 5,
        kFilter2R = 6,
        kOsc1L = 8,
        kOsc1R = 9,
        kSub1 = 10,
        kNoiseL = 11,
        kNoiseR = 12,
        kRing = 13,
        kRingWide = 14,
        kOsc2L = 15,
        kOsc2R = 16,
        kSub2 = 17,
        kFilter1OutL = 18,
        kFilter1OutR = 19,
        kFilter2OutL = 20,
        kFilter2OutR = 21,
        kBusSize
    };
    static constexpr float kLogTwenty = 2.9957323f;
    static constexpr float kCutoffRange = 7.6009f;

    // The bus pair of input choice `choice` for filter 1 (or 2).
    static std::array<int, 2> route(int filter, int choice) noexcept;
    // Natural-log cutoff in Hz of the terms with the smoothed normalised cutoff c.
    static float cutoffLog(const ModernCutoffTerms& terms, float c) noexcept;

    // Voice start: families, kernels, comb buffers, routing; the smoothed cutoffs take their
    // targets on the first control period.
    void start(const ModernFilterStart& setup) noexcept;
    // Block start: the smoothing speed of the cutoffs and the hybrid kernels' block state.
    void beginBlock(float target1, float target2) noexcept;
    // One control period: the cutoffs, then each family's coefficients. svfMode and bandMix
    // are filter 1's "SVF Mode" and "SVF BPX"; drive2 is "Filter2Dist".
    void control(const ModernCutoffTerms& terms1, const ModernCutoffTerms& terms2, float reso1, float reso2,
                 float svfMode, float bandMix, float drive2) noexcept;
    // Whether either filter reads a bus in first..last (the routing of the voice's start).
    bool readsBus(int first, int last) const noexcept {
        for (const int b : {in1[0], in1[1], in2[0], in2[1]})
            if (b >= first && b <= last)
                return true;
        return false;
    }
    // The start click c ("Filt1 Click") on filter 1's state.
    void click(float c) noexcept;
    // One sample: reads the bus, writes 5/6 and 18..21 (and 3/4 where the step reads them back).
    // level1/level2 are the output levels ("FilterOut1"/"FilterOut2" ramps). The step is chosen
    // at the start and at each control period for the families and settings in force, so no
    // sample asks for them.
    void process(float level1, float level2) noexcept;

    std::array<float, kBusSize> bus{};
    float g1 = 0.1f, g2 = 0.1f;
    float logF1 = 0.0f, logF2 = 0.0f;
    float cutoff1 = 1.0f, cutoff2 = 1.0f;
    // Public for the tests: the comb delay in samples and the bell's gain A.
    float combDelay = 1.0f;
    float bellGain = 1.0f;

private:
    using Step = void (*)(ModernAnalogFilterSection&, float, float) noexcept;
    // Every family and setting.
    static void processAny(ModernAnalogFilterSection& section, float level1, float level2) noexcept;
    // Filter 1 a ladder, filter 2 the hybrid kernel of a voice type (fastStepApplies): L the
    // ladder's one-tap low-pass mode (0..3) or kAnyLadderMode, H the hybrid kernel's one-tap
    // low-pass response (0..3) or SaturationVcfKernel::kAppliedTaps. While a filter's channels
    // are the same its one channel takes the step written for it; parted, the ladders run as a
    // pair and the hybrid kernels in lanes. Built twice, for the baseline processor and for AVX
    // (the same operations: no fused ones).
    static constexpr int kAnyLadderMode = -1;
    template <int L, int H>
    static void ladderHybrid(ModernAnalogFilterSection& section, float level1, float level2) noexcept;
    template <int L, int H>
    static void processLadderHybrid(ModernAnalogFilterSection& section, float level1, float level2) noexcept;
    template <int L, int H>
    static void processLadderHybridAvx(ModernAnalogFilterSection& section, float level1, float level2) noexcept;
    void chooseStep() noexcept;
    void process1(float inL, float inR, float& outL, float& outR, float level) noexcept;
    void process2(float inL, float inR, float& outL, float& outR, float level) noexcept;
    // One channel of each filter (the bell excepted: it runs both channels at once).
    float process1Channel(int channel, float x, float level) noexcept;
    float process2Channel(int channel, float x, float level) noexcept;
    // Filter 1's right channel takes up the left one's state.
    void copyLeftState1() noexcept;
    // Filter 1's parted ladders (ladder-and-hybrid steps).
    void partedLadders(float inL, float inR, float& outL, float& outR, float level) noexcept;
    // Filter 2's channels part: the right kernel takes up the left one's state.
    void partChannels2() noexcept;
    // Filter 2's channels that run on their own kernels (the lanes run on the left one's).
    int channels2() const noexcept { return sameChannels2 || hybridInLanes ? 1 : 2; }
    float knee(float u) const noexcept;

    ModernFilterStart setup;
    Step step = &processAny;
    std::array<int, 2> in1{}, in2{};
    bool firstControl = true;
    // Whether each filter's inputs have been the same bits in both channels since the start (the
    // right channel's state is then the left one's and is not kept up).
    bool sameChannels1 = true, sameChannels2 = true;
    // Whether filter 2 reads filter 1's output of the same sample (input choice 4).
    bool serial = false;
    float target[2] = {1.0f, 1.0f};
    float smoothing = 1.0f;
    float smoothing2 = 1.0f;
    float rate = 44100.0f;
    // Filter 1.
    LadderFilter ladder[2];
    // The cutoff and resonance the ladders' coefficients were last worked out for.
    bool ladderKnown = false;
    float ladderCutoff = 0.0f, ladderResonance = 0.0f;
    SallenKeyPair sallen1[2];
    float analogIn = 1.0f, analogOut = 1.0f;
    float svfA1 = 0.0f, svfA2 = 0.0f, svfA3 = 0.0f, svfK = 2.0f, svfM = 0.0f, svfB = 0.0f;
    float svfBand[2] = {}, svfLow[2] = {};
    ModernCombChannel comb[2];
    float combFeedback = 0.0f, combDamping = 0.0f;
    ModernPhaserChannel phaser[2];
    float phaserA = 0.0f, phaserFeedback = 0.0f, phaserDc = 0.0f;
    SmoothedBiquad bell;
    float bellQ = 1.0f, bellScale = 2.0f;
    bool bellInverted = false;
    // Filter 2.
    SaturationVcfKernel hybrid[2];
    // The cubed cutoff the hybrid kernels' cut-off was last set from.
    bool hybridKnown = false;
    float hybridCubedCutoff = 0.0f;
    // The parted hybrid kernels' state in vector lanes while a ladder-and-hybrid step runs them
    // (hybrid[0] keeps the coefficients and the glide; both kernels' own states rest meanwhile).
    SaturationVcfLanes hybridLanes;
    bool hybridInLanes = false;
    SallenKeyPair sallen2[2];
    float drive = 0.05f, kneeWidth = 0.8f, outputGain = 1.0f;
    float kneeA = 0.0f, kneeB = 0.0f, kneeC = 0.0f;
    float previous2[2] = {};
};

} // namespace Vantor::Q6Z::ModernAnalog
