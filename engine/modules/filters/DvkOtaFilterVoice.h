#pragma once
// Dvk::Filter::DvkOtaFilter::Voice<Core>: one note's (or the shared) OTA filter over a
// Halvern::Dsp::DualSvfWithFeedback instance (N = 1, 2, 4; polynomial or exact sine).
//
// Cutoff (normalised to the processing rate) and resonance glide with their smoothers; while
// either glides the core's coefficients are set at every sample (from the glides' values at that
// sample), otherwise the stored ones run.
// "12dB" switches the output and the resonance scaling (x 0.7 at 24 dB) at once, without a
// glide. "Mode" and "Dry/Wet" are read at every block; a Mode value outside 0..1 (none arrives:
// the module holds every value to 0..1) is taken into the three modes, so the voice never stops
// rendering. A reset clears the filter and jumps both smoothers to their targets, so a new
// note starts at its cutoff and resonance with a clean state. Two equal input channels into
// lanes of equal state run as one lane copied to both (the stereo result, bit for bit).
//
// Threading: audio thread only (constructed by the voice manager on the main thread).

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "dsp/core/kernels/DualSvfWithFeedback.h"
#include "dsp/core/kernels/DualSvfWithFeedbackLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/KernelUnroll.h"
#include "dsp/core/kernels/SamplesEqual.h"
#include "dsp/core/kernels/WideFloatLanes.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/filters/DvkOtaFilter.h"
#include "engine/modules/filters/ExpSmoother.h"
#include "framework/core/Realtime.h"

namespace Dvk::Filter {

// The slope of a pass of the voice's lanes (Voice::Slope): 24 or 12 dB compiled in, or chosen at
// run time.
enum class OtaLaneSlope { db24, db12, runTime };

template <class Core>
class DvkOtaFilter::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(DvkOtaFilter* owner) : DvkVoice(owner), ota(owner) {}

    int32_t getNumChannels() const noexcept override { return 2; }

    void handleParameterChange(int32_t index, float value) noexcept override {
        if (index == kCutoff) {
            cutoffSmoother.setTarget(ota->cutoffToFrequency(value) * ota->getSamplePeriod());
        } else if (index == kRez) {
            rezSmoother.setTarget(twelveDb ? value : value * 0.7f);
        } else if (index == kTwelveDb) {
            twelveDb = value > 0.5f;
            handleParameterChange(kRez, parameter(kRez));
            rezSmoother.snap();
        }
    }

    void onSettingsChanged() noexcept override { reset(); }
    void updateVoice() noexcept override { reset(); }
    void applyInitialModulation() noexcept override {
        DvkVoice::applyInitialModulation();
        onContainerStarted();
    }
    void startContextual() noexcept override {
        DvkVoice::startContextual();
        onContainerStarted();
    }
    void onContainerStarted() noexcept { resetSmoothing(); }

    void reset() noexcept {
        monoInput = ota->isMonoInput();
        filter.clear();
        resetSmoothing();
    }

    void resetSmoothing() noexcept {
        const float rate = ota->getSampleRate();
        cutoffSmoother.coefficient = ExpSmoother::coefficientFor(ota->getCutoffSmoothingTimeMs(), rate);
        rezSmoother.coefficient = ExpSmoother::coefficientFor(ota->getRezSmoothingTimeMs(), rate);
        cutoffSmoother.snap();
        rezSmoother.snap();
        // Above 44.1 kHz the feedback lags what one sub-step lasts at 44.1 kHz and the
        // saturation takes per second what it takes there: the filter keeps the level it has at
        // 44.1 kHz, where nothing is adjusted. Before the coefficients, whose cutoff limit
        // follows the rate.
        filter.setRateCompensation(rate);
        filter.setCoefficients(cutoffSmoother.target, 2.0f - 2.0f * rezSmoother.target);
    }

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const float dw = parameter(kDryWetParameter);
        const int32_t mode = getNumModulationValues() > kMode ? modeOf(getModulationValue(kMode)) : 0;
        switch (mode * 2 + (twelveDb ? 1 : 0)) {
        case 0: run<Core::lowPass, false>(inputs, outputs, offset, frames, dw); break;
        case 1: run<Core::lowPass, true>(inputs, outputs, offset, frames, dw); break;
        case 2: run<Core::highPass, false>(inputs, outputs, offset, frames, dw); break;
        case 3: run<Core::highPass, true>(inputs, outputs, offset, frames, dw); break;
        case 4: run<Core::bandPass, false>(inputs, outputs, offset, frames, dw); break;
        default: run<Core::bandPass, true>(inputs, outputs, offset, frames, dw); break;
        }
        return true;
    }

    // Voices of one filter kind (oversampling, sine) render together: see renderGroup.
    const void* getGroupKey() const noexcept override {
        static const char kind = 0;
        return &kind;
    }

    // Up to kMaxGroup notes' filters in vectors of eight where the processor has AVX, else of
    // four (DualSvfWithFeedbackLanes, one lane per filter channel; see renderGroupIn): a single
    // filter is bound by its recursion's latency, a vector of them pays it once, and the
    // independent chains of two or three vectors overlap. A voice whose mode
    // and slope are those of the first such voice takes lanes: one when its block runs one lane
    // in the scalar path too (mono input, or two equal channels into equal lane states), else
    // one for each of its two channels (a stereo voice: two to a vector beside another's two);
    // every other voice renders on its own. Each lane does the scalar arithmetic (its glides,
    // its coefficient updates at every sample while a glide moves, its filter lane; a stereo
    // voice's two lanes compute the same glides and coefficients its one scalar set has), so the
    // samples are the same.
    void renderGroup(DvkVoice* const* voices, float* const* const* channels, int32_t count,
                     int32_t frames) noexcept override {
        renderGroupIn(Halvern::Dsp::wideLanesAvailable() ? LaneWidth::wide : LaneWidth::narrow, voices, channels,
                      count, frames);
    }

    // Vectors of four (narrow) or eight (wide: only where Halvern::Dsp::wideLanesAvailable()).
    // Every lane runs the same operations at either width, so the samples do not depend on it; a
    // group of four lanes or fewer runs narrow (one vector of four holds it).
    enum class LaneWidth { narrow, wide };

    // renderGroup in the given width.
    void renderGroupIn(LaneWidth width, DvkVoice* const* voices, float* const* const* channels, int32_t count,
                       int32_t frames) noexcept {
        // Only entries 0 .. numLanes - 1 and 0 .. numCopied - 1 are written and read (a group's
        // lanes fill the first ones; clearing all 32 cost more than the lanes' own set-up).
        LaneSource lanes[kMaxLanes];
        Voice* copied[kMaxGroup];
        int32_t numLanes = 0;
        int32_t numCopied = 0;
        int32_t laneKind = -1;
        for (int32_t i = 0; i < count && i < kMaxGroup; ++i) {
            auto* voice = static_cast<Voice*>(voices[i]);
            float* const* io = channels[i];
            const int32_t kind = voice->blockKind();
            if (laneKind >= 0 && kind != laneKind) {
                float* own[2] = {io[0], io[1]};
                voice->render(own, own, 0, frames);
                continue;
            }
            laneKind = kind;
            const float dw = voice->parameter(kDryWetParameter);
            const bool sameLanes = !voice->monoInput && voice->filter.lanesEqual() &&
                                   Halvern::Dsp::samplesEqual(io[0], io[1], frames);
            if (voice->monoInput || sameLanes) {
                lanes[numLanes++] = {voice, 0, io[0], io[0], io[1], dw};
                if (sameLanes)
                    copied[numCopied++] = voice;
            } else {
                // Each channel in its own lane, writing its own channel only (twice: the lane
                // store writes both outputs).
                lanes[numLanes++] = {voice, 0, io[0], io[0], io[0], dw};
                lanes[numLanes++] = {voice, 1, io[1], io[1], io[1], dw};
            }
        }
        if (numLanes == 1) {
            float* own[2] = {lanes[0].outL, lanes[0].outR};
            lanes[0].voice->render(own, own, 0, frames);
            return;
        }
        if (numLanes == 0)
            return;
        bool smoothing = false;
        for (int32_t l = 0; l < numLanes; ++l)
            smoothing = smoothing || !lanes[l].voice->cutoffSmoother.settled || !lanes[l].voice->rezSmoother.settled;
        const LaneRun run{lanes, numLanes, frames, smoothing, (laneKind & 1) != 0};
        if (width == LaneWidth::wide && numLanes > kLanesPerBank)
            runLanesOfKind<Wide>(laneKind, run);
        else
            runLanesOfKind<Narrow>(laneKind, run);
        for (int32_t c = 0; c < numCopied; ++c)
            copied[c]->filter.copyLane0ToLane1();
    }

    ExpSmoother cutoffSmoother;
    ExpSmoother rezSmoother;
    Core filter;
    bool monoInput = false;
    bool twelveDb = false;

private:
    float parameter(int32_t index) const noexcept {
        return getNumModulationValues() > index ? getModulationValue(index) : 0.0f;
    }

    // The block's mode and slope as one number (mode * 2 + 12 dB), as render chooses them.
    int32_t blockKind() const noexcept {
        const int32_t mode = getNumModulationValues() > kMode ? modeOf(getModulationValue(kMode)) : 0;
        return mode * 2 + (twelveDb ? 1 : 0);
    }

    // A lane of a group: a voice's filter channel (0, or 1 for a stereo voice's right), its input
    // and the outputs its samples go to (a mono lane's two channels; a stereo lane's own twice).
    struct LaneSource {
        Voice* voice;
        int32_t channel;
        const float* in;
        float* outL;
        float* outR;
        float dryWet;
    };
    static constexpr int32_t kMaxLanes = 2 * kMaxGroup;

    // A group's lanes and what they share: the block's length, whether any lane's glide moves (a
    // run-time choice inside one compiled pass: a branch once per four samples, see runPassIn)
    // and the slope (12 dB).
    struct LaneRun {
        const LaneSource* lanes;
        int32_t numLanes;
        int32_t frames;
        bool smoothing;
        bool twelve;
    };

    // The slope of a pass: compiled in (24 or 12 dB), or chosen at run time by a lane mask on the
    // output (a blend per sample and a register of the pass: with many notes up to about a tenth
    // slower, half the passes to compile). The instances the factory presets run (the polynomial
    // sine with N = 1, most of them and the initial preset, or N = 2, the module's default)
    // compile it in; the rarely used ones (N = 4, the exact sine) choose it at run time.
    using Slope = OtaLaneSlope;
    static constexpr bool kSlopeAtRunTime = !(Core::kApproximate && Core::kOversampling <= 2);

    using Narrow = Halvern::Dsp::FloatLanes;
    using Wide = Halvern::Dsp::WideFloatLanes;

    template <class F>
    static void runLanesOfKind(int32_t kind, const LaneRun& run) noexcept {
        if constexpr (kSlopeAtRunTime) {
            switch (kind / 2) {
            case 0: runLanes<F, Core::lowPass, Slope::runTime>(run); break;
            case 1: runLanes<F, Core::highPass, Slope::runTime>(run); break;
            default: runLanes<F, Core::bandPass, Slope::runTime>(run); break;
            }
            return;
        }
        switch (kind) {
        case 0: runLanes<F, Core::lowPass, Slope::db24>(run); break;
        case 1: runLanes<F, Core::lowPass, Slope::db12>(run); break;
        case 2: runLanes<F, Core::highPass, Slope::db24>(run); break;
        case 3: runLanes<F, Core::highPass, Slope::db12>(run); break;
        case 4: runLanes<F, Core::bandPass, Slope::db24>(run); break;
        default: runLanes<F, Core::bandPass, Slope::db12>(run); break;
        }
    }

    // The narrow and the wide instances of runLanesIn (the wide one compiled for AVX, the whole
    // path inlined into it or compiled so too: runPassWide).
    template <class F, int mode, Slope slope>
    static void runLanes(const LaneRun& run) noexcept {
        if constexpr (std::is_same_v<F, Wide>)
            runLanesWide<mode, slope>(run);
        else
            runLanesIn<Narrow, mode, slope>(run);
    }

    template <int mode, Slope slope>
    ZORV_WIDE_LANES_TARGET static void runLanesWide(const LaneRun& run) noexcept {
        runLanesIn<Wide, mode, slope>(run);
    }

    // The path of block () for numLanes (2 .. kMaxLanes) filter lanes, four or eight to a vector
    // (a bank of width W): lane l is lanes[l]'s filter channel and its voice's glides, in bank
    // l / W; the lanes of a partly filled last bank run a copy of its lane 0 and are dropped. A
    // lane's glide steps only while it moves, and its coefficients follow only while one of its
    // glides moves (smoothing: any lane's does), as in block (). A pass takes banks of either
    // width alike (two or three chains; wide banks measured best in passes of two as well).
    static constexpr int32_t kLanesPerBank = 4; // the narrow width
    // Banks run together in one pass (see runLanes): up to three wide ones in the instance with
    // N = 2 and the polynomial sine (the module's default), two otherwise. A pass of
    // three is the largest code of the filter (each pass instance unrolls count x 4 samples x N
    // sub-steps), and the other instances then cost less to compile; nine to twelve notes there
    // run a pass of two and one of one (about the same instructions, a little more latency).
    // Narrow banks run more than one at a time only where the processor has no AVX (a group of
    // more than four lanes runs wide elsewhere), so passes of two serve them.
    template <class F>
    static constexpr int32_t banksPerPass() noexcept {
        return std::is_same_v<F, Wide> && Core::kOversampling == 2 && Core::kApproximate ? 3 : 2;
    }
    template <class F>
    using Lanes = Halvern::Dsp::DualSvfWithFeedbackLanes<Core::kOversampling, Core::kApproximate, F>;

    // A vector's filter lanes, dry/wet and glides (vectors only, so that a pass keeps them in
    // registers), and its lanes' buffers.
    template <class F>
    struct BankState {
        using Mask = typename Lanes<F>::IntLanes;
        Lanes<F> filter;
        F dw;
        F cutCurrent, cutTarget, cutCoefficient;
        F rezCurrent, rezTarget, rezCoefficient;
        Mask cutMoves, rezMoves, gliding;
    };
    template <class F>
    struct Bank {
        static constexpr int32_t kWidth = Lanes<F>::kLanes;
        BankState<F> state;
        const float* in[kWidth];
        float* outL[kWidth];
        float* outR[kWidth];
        int32_t used; // lanes that belong to a voice (the others are dropped)
        // Every lane's glide moves (its coefficients are all worked out anew at each sample).
        bool allGliding;
    };

    template <class F, int mode, Slope slope>
    [[gnu::always_inline]] static void runLanesIn(const LaneRun& run) noexcept {
        const LaneSource* lanes = run.lanes;
        const int32_t numLanes = run.numLanes;
        const int32_t frames = run.frames;
        constexpr int32_t kWidth = Bank<F>::kWidth;
        Bank<F> banks[(kMaxLanes + kWidth - 1) / kWidth];
        const int32_t numBanks = (numLanes + kWidth - 1) / kWidth;
        for (int32_t b = 0; b < numBanks; ++b) {
            Bank<F>& bank = banks[b];
            bank.used = std::min(kWidth, numLanes - kWidth * b);
            bank.allGliding = true;
            for (int32_t lane = 0; lane < kWidth; ++lane) {
                const int32_t l = kWidth * b + (lane < bank.used ? lane : 0);
                const Voice& voice = *lanes[l].voice;
                bank.state.filter.load(voice.filter, lane, lanes[l].channel);
                bank.in[lane] = lanes[l].in;
                bank.outL[lane] = lanes[l].outL;
                bank.outR[lane] = lanes[l].outR;
                bank.state.dw[lane] = lanes[l].dryWet;
                bank.state.cutCurrent[lane] = voice.cutoffSmoother.current;
                bank.state.cutTarget[lane] = voice.cutoffSmoother.target;
                bank.state.cutCoefficient[lane] = voice.cutoffSmoother.coefficient;
                bank.state.cutMoves[lane] = voice.cutoffSmoother.settled ? 0 : -1;
                bank.state.rezCurrent[lane] = voice.rezSmoother.current;
                bank.state.rezTarget[lane] = voice.rezSmoother.target;
                bank.state.rezCoefficient[lane] = voice.rezSmoother.coefficient;
                bank.state.rezMoves[lane] = voice.rezSmoother.settled ? 0 : -1;
                bank.allGliding = bank.allGliding && !(voice.cutoffSmoother.settled && voice.rezSmoother.settled);
            }
            bank.state.gliding = bank.state.cutMoves | bank.state.rezMoves;
        }
        // Banks in passes of two (three when three are left and banksPerPass allows): the
        // recursions of the banks of a pass are independent chains the processor overlaps.
        for (int32_t b = 0; b < numBanks;) {
            const int32_t rest = numBanks - b;
            if constexpr (banksPerPass<F>() >= 3) {
                if (rest == 3) {
                    runPass<F, mode, slope, 3>(banks + b, frames, run.smoothing, run.twelve);
                    b += 3;
                    continue;
                }
            }
            if (rest >= 2) {
                runPass<F, mode, slope, 2>(banks + b, frames, run.smoothing, run.twelve);
                b += 2;
            } else {
                runPass<F, mode, slope, 1>(banks + b, frames, run.smoothing, run.twelve);
                b += 1;
            }
        }
        for (int32_t l = 0; l < numLanes; ++l) {
            const Bank<F>& bank = banks[l / kWidth];
            const int32_t lane = l % kWidth;
            Voice& voice = *lanes[l].voice;
            bank.state.filter.store(voice.filter, lane, lanes[l].channel);
            // A stereo voice's right lane holds the coefficients and glides of its left one.
            if (lanes[l].channel != 0)
                continue;
            voice.filter.g0 = bank.state.filter.g0[lane];
            voice.filter.g1 = bank.state.filter.g1[lane];
            voice.filter.g2 = bank.state.filter.g2[lane];
            voice.filter.k = bank.state.filter.k[lane];
            if (!voice.cutoffSmoother.settled) {
                voice.cutoffSmoother.current = bank.state.cutCurrent[lane];
                voice.cutoffSmoother.endBlock();
            }
            if (!voice.rezSmoother.settled) {
                voice.rezSmoother.current = bank.state.rezCurrent[lane];
                voice.rezSmoother.endBlock();
            }
        }
    }


    // One sample's glide step of every lane of a bank. A settled glide's value is its target
    // (ExpSmoother: settled only where current equals target), which the step leaves exactly as
    // it is, so every lane steps: the lanes whose glide moves, as block () steps them, and the
    // others to the same value.
    template <class F>
    [[gnu::always_inline]] static void glideStep(BankState<F>& bank) noexcept {
        bank.cutCurrent = bank.cutTarget + (bank.cutCurrent - bank.cutTarget) * bank.cutCoefficient;
        bank.rezCurrent = bank.rezTarget + (bank.rezCurrent - bank.rezTarget) * bank.rezCoefficient;
    }

    // The coefficients of the gliding lanes from their glides' values (block ()'s update: the
    // current value of a moving glide, the target of a settled one, which is its current value).
    template <class F>
    [[gnu::always_inline]] static void followGlides(BankState<F>& bank, bool allGliding) noexcept {
        typename Lanes<F>::Coefficients c;
        glideCoefficients(bank, allGliding, c);
        bank.filter.useCoefficients(c);
    }

    // The same into `out`, the bank's filter left as it is. The lanes that do not glide keep the
    // coefficients they came with (those of their last glide's last sample).
    template <class F>
    [[gnu::always_inline]] static void glideCoefficients(const BankState<F>& bank, bool allGliding,
                                                         typename Lanes<F>::Coefficients& out) noexcept {
        const F damping = 2.0f - 2.0f * bank.rezCurrent;
        if (allGliding)
            bank.filter.coefficientsFor(bank.cutCurrent, damping, out);
        else
            bank.filter.coefficientsFor(bank.cutCurrent, damping, bank.gliding, out);
    }

    // One sample of every lane of a bank through the filter and the dry/wet mix (block ()'s mono
    // sample; the glides move before it, see glideStep and followGlides).
    template <class F, int mode, bool compensatedStep>
    [[gnu::always_inline]] static void bankSample(BankState<F>& bank, const F& x, F& y,
                                                  const typename BankState<F>::Mask& twelve) noexcept {
        F filtered;
        bank.filter.template processSampleWith<mode, compensatedStep>(x, filtered, twelve);
        y = x + (filtered - x) * bank.dw;
    }

    // A pass of `count` banks: the narrow one, or the wide one compiled for AVX.
    template <class F, int mode, Slope slope, int count>
    [[gnu::always_inline]] static void runPass(Bank<F>* banks, int32_t frames, bool smoothing, bool twelve) noexcept {
        if constexpr (std::is_same_v<F, Wide>)
            runPassWide<mode, slope, count>(banks, frames, smoothing, twelve);
        else
            runPassNarrow<mode, slope, count>(banks, frames, smoothing, twelve);
    }

    template <int mode, Slope slope, int count>
    static void runPassNarrow(Bank<Narrow>* banks, int32_t frames, bool smoothing, bool twelve) noexcept {
        runPassIn<Narrow, mode, slope, count>(banks, frames, smoothing, twelve);
    }

    // Defined in DvkOtaFilterVoiceWidePass.h, which only the files that compile the instances
    // include: the default instance compiles its wide passes in a file of their own
    // (DvkOtaFilterVoice2PolyWide.cpp), side by side with the rest of it.
    template <int mode, Slope slope, int count>
    ZORV_WIDE_LANES_TARGET static void runPassWide(Bank<Wide>* banks, int32_t frames, bool smoothing,
                                                   bool twelve) noexcept;

    // `count` banks through the block, their states in locals (the output stores could alias
    // the banks as far as the compiler knows; every loop over banks, lanes or the four samples
    // unrolled, so the states stay in registers). Four samples at a time, the inputs and outputs
    // move as blocks of four samples of each lane turned between lanes and samples (whole vectors
    // in and out); the samples past the last multiple of four one by one.
    template <class F, int mode, Slope slope, int count>
    [[gnu::always_inline]] static void runPassIn(Bank<F>* banks, int32_t frames, bool smoothing, bool twelve) noexcept {
        // Every lane's owner runs at one rate: the plain or the compensated step for the whole
        // pass (a choice at every step would keep the banks' states in memory).
        if (!banks[0].state.filter.compensated) {
            runPassWith<F, mode, slope, count, false>(banks, frames, smoothing, twelve);
        } else if constexpr (count == 3) {
            // Passes of three (the largest code) run the plain step only.
            runPass<F, mode, slope, 2>(banks, frames, smoothing, twelve);
            runPass<F, mode, slope, 1>(banks + 2, frames, smoothing, twelve);
        } else {
            runPassWith<F, mode, slope, count, true>(banks, frames, smoothing, twelve);
        }
    }

    template <class F, int mode, Slope slope, int count, bool compensatedStep>
    [[gnu::always_inline]] static void runPassWith(Bank<F>* banks, int32_t frames, bool smoothing,
                                                   bool twelve) noexcept {
        using Halvern::Dsp::FloatLanes;
        using Mask = typename BankState<F>::Mask;
        constexpr int kWidth = Bank<F>::kWidth;
        constexpr int kBlock = 4; // samples turned at a time
        // The slope as a lane mask (a constant where it is compiled in: the output's select folds
        // away).
        const bool twelveDb = slope == Slope::runTime ? twelve : slope == Slope::db12;
        const Mask twelveMask = Mask{} - static_cast<int32_t>(twelveDb);
        BankState<F> state[count];
        ZORV_KERNEL_UNROLL(4)
        for (int b = 0; b < count; ++b)
            state[b] = banks[b].state;
        int32_t i = 0;
        for (; i + kBlock <= frames; i += kBlock) {
            F x[count][kBlock];
            ZORV_KERNEL_UNROLL(4)
            for (int b = 0; b < count; ++b) {
                FloatLanes rows[kWidth];
                ZORV_KERNEL_UNROLL(8)
                for (int lane = 0; lane < kWidth; ++lane)
                    rows[lane] = Halvern::Dsp::loadLanes(banks[b].in[lane] + i);
                Halvern::Dsp::sampleLanes(rows, x[b]);
            }
            F y[count][kBlock];
            if (smoothing) {
                // The glides do not depend on the filter: the four samples' glide steps and
                // coefficients are worked out first (so that the recursion below keeps its state
                // in registers), then each sample runs on its own coefficients.
                typename Lanes<F>::Coefficients coefficients[count][kBlock];
                ZORV_KERNEL_UNROLL(4)
                for (int s = 0; s < kBlock; ++s) {
                    ZORV_KERNEL_UNROLL(4)
                    for (int b = 0; b < count; ++b) {
                        glideStep(state[b]);
                        glideCoefficients(state[b], banks[b].allGliding, coefficients[b][s]);
                    }
                }
                ZORV_KERNEL_UNROLL(4)
                for (int s = 0; s < kBlock; ++s) {
                    ZORV_KERNEL_UNROLL(4)
                    for (int b = 0; b < count; ++b) {
                        state[b].filter.useCoefficients(coefficients[b][s]);
                        bankSample<F, mode, compensatedStep>(state[b], x[b][s], y[b][s], twelveMask);
                    }
                }
            } else {
                ZORV_KERNEL_UNROLL(4)
                for (int s = 0; s < kBlock; ++s) {
                    ZORV_KERNEL_UNROLL(4)
                    for (int b = 0; b < count; ++b)
                        bankSample<F, mode, compensatedStep>(state[b], x[b][s], y[b][s], twelveMask);
                }
            }
            ZORV_KERNEL_UNROLL(4)
            for (int b = 0; b < count; ++b) {
                FloatLanes rows[kWidth];
                Halvern::Dsp::rowLanes(y[b], rows);
                ZORV_KERNEL_UNROLL(8)
                for (int lane = 0; lane < kWidth; ++lane)
                    if (lane < banks[b].used) {
                        Halvern::Dsp::storeLanes(banks[b].outL[lane] + i, rows[lane]);
                        Halvern::Dsp::storeLanes(banks[b].outR[lane] + i, rows[lane]);
                    }
            }
        }
        for (; i < frames; ++i) {
            ZORV_KERNEL_UNROLL(4)
            for (int b = 0; b < count; ++b) {
                const float* const* in = banks[b].in;
                F x;
                ZORV_KERNEL_UNROLL(8)
                for (int lane = 0; lane < kWidth; ++lane)
                    x[lane] = in[lane][i];
                if (smoothing) {
                    glideStep(state[b]);
                    followGlides(state[b], banks[b].allGliding);
                }
                F y;
                bankSample<F, mode, compensatedStep>(state[b], x, y, twelveMask);
                ZORV_KERNEL_UNROLL(8)
                for (int lane = 0; lane < kWidth; ++lane)
                    if (lane < banks[b].used) {
                        banks[b].outL[lane][i] = y[lane];
                        banks[b].outR[lane][i] = y[lane];
                    }
            }
        }
        ZORV_KERNEL_UNROLL(4)
        for (int b = 0; b < count; ++b)
            banks[b].state = state[b];
    }

    template <int mode, bool twelve>
    void run(float** inputs, float** outputs, int32_t offset, int32_t frames, float dw) noexcept {
        const bool smoothing = !cutoffSmoother.settled || !rezSmoother.settled;
        // A voice whose two channels carry the same samples into lanes of the same state (every
        // centred voice) runs one lane and copies it: the same result at half the work.
        const bool sameLanes = !monoInput && filter.lanesEqual() &&
                               Halvern::Dsp::samplesEqual(inputs[0] + offset, inputs[1] + offset, frames);
        if (monoInput || sameLanes)
            smoothing ? block<mode, twelve, true, true>(inputs, outputs, offset, frames, dw)
                      : block<mode, twelve, true, false>(inputs, outputs, offset, frames, dw);
        else
            smoothing ? block<mode, twelve, false, true>(inputs, outputs, offset, frames, dw)
                      : block<mode, twelve, false, false>(inputs, outputs, offset, frames, dw);
        if (sameLanes)
            filter.copyLane0ToLane1();
        if (smoothing) {
            if (!cutoffSmoother.settled)
                cutoffSmoother.endBlock();
            if (!rezSmoother.settled)
                rezSmoother.endBlock();
        }
    }

    // A block with the plain or the compensated step, chosen once (see blockWith).
    template <int mode, bool twelve, bool mono, bool smoothing>
    void block(float** inputs, float** outputs, int32_t offset, int32_t frames, float dw) noexcept {
        if (filter.compensated)
            blockWith<mode, twelve, mono, smoothing, true>(inputs, outputs, offset, frames, dw);
        else
            blockWith<mode, twelve, mono, smoothing, false>(inputs, outputs, offset, frames, dw);
    }

    template <int mode, bool twelve, bool mono, bool smoothing, bool compensatedStep>
    void blockWith(float** inputs, float** outputs, int32_t offset, int32_t frames, float dw) noexcept {
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;
        const bool cutoffMoves = !cutoffSmoother.settled;
        const bool rezMoves = !rezSmoother.settled;
        // The block runs on local copies of the filter and the glides, written back at the end:
        // the output stores could alias the members as far as the compiler knows, which would
        // send the whole state through memory at every sample (store, then reload, on the
        // recursion's own chain). The same arithmetic, so the same samples.
        Core core = filter;
        ExpSmoother cutoffGlide = cutoffSmoother;
        ExpSmoother rezGlide = rezSmoother;
        for (int32_t i = 0; i < frames; ++i) {
            if constexpr (smoothing) {
                if (cutoffMoves)
                    cutoffGlide.step();
                if (rezMoves)
                    rezGlide.step();
                core.setCoefficients(cutoffMoves ? cutoffGlide.current : cutoffGlide.target,
                                     2.0f - 2.0f * (rezMoves ? rezGlide.current : rezGlide.target));
            }
            if constexpr (mono) {
                const float x = inL[i];
                const float y = x + (core.template processSampleWith<mode, twelve, compensatedStep>(x, 0) - x) * dw;
                outL[i] = y;
                outR[i] = y;
            } else {
                const float xl = inL[i];
                const float xr = inR[i];
                float yl = 0.0f, yr = 0.0f;
                core.template processStereoWith<mode, twelve, compensatedStep>(xl, xr, yl, yr);
                outL[i] = xl + (yl - xl) * dw;
                outR[i] = xr + (yr - xr) * dw;
            }
        }
        filter = core;
        cutoffSmoother = cutoffGlide;
        rezSmoother = rezGlide;
    }

    DvkOtaFilter* ota;
};

// The six instances compile in files of their own (DvkOtaFilterVoice1Poly.cpp, 1Exact, 2Poly,
// ... 4Exact: N = 1, 2, 4 with the polynomial or the exact sine; the default one's wide passes in
// DvkOtaFilterVoice2PolyWide.cpp), outside the unity batches (engine/CMakeLists.txt): no file
// that names a voice compiles them again, and they compile side by side.
extern template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 1, true>>;
extern template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 1, false>>;
extern template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 2, true>>;
extern template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 2, false>>;
extern template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 4, true>>;
extern template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 4, false>>;

} // namespace Dvk::Filter
