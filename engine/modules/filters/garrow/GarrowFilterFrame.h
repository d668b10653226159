#pragma once
// The frame the Garrow virtual-analog filter modules share: a module template over a kernel
// (`GarrowFilterModule<Kernel>`) and its voice (`GarrowFilterVoice<Kernel>`).
//
// Parameters after the effect base's 0..4 come from the kernel's list; the laws: "Cutoff" (0.5)
// is the frequency of note 127 v of the default tuning scale, shown in Hz; "Rez" (0) gives the
// resonance 1 + 9 v; "Output" (0) picks mode int(v (N - 1) + 0.5) of the kernel's N modes and
// shows its name; further own parameters go to the kernel (`setOwn`). All own parameters shape
// the response display; "Dry/Wet" does not.
//
// The voice keeps both channels in lanes 0 and 1 of one four-lane vector state (lanes 2 and 3
// carry zero); coefficients are scalars, so the channels never interact. A changed cutoff or
// resonance runs the kernel's coefficient update, which recomputes only when cutoff, resonance
// or the sample rate differ from those of its last recomputation (a voice reset to a new rate
// thus follows it at once). The first block of a voice (after a reset) takes them at once; later
// a change glides over the next control block, new coefficients every sample (the warped cutoff
// geometrically, the feedback linearly, from the values in use to the new ones; see Glide).
// Taken whole once per control block, an envelope or LFO sweeping the cutoff stepped it every
// 64 samples: near the cutoff a note's partials were modulated at that rate, a side line 689 Hz
// from each at 44.1 kHz (38 dB under a C7 on a decaying filter envelope). The block loop is
// chosen once per block by mode and the kernel's variant; a mode outside the list leaves the
// block as it came. Output = x + (y - x) "Dry/Wet", read once per block. Note-offs change nothing.
//
// A kernel with a `Group` renders several notes' voices side by side (getGroupKey, renderGroup:
// the layer hands them over together), the samples those of each voice's render; the block's
// start is shared with it (beginBlock), and a voice whose glide runs renders on its own.
//
// The response display runs a fresh kernel at the module's rate on the module's stored values:
// lane 0 of the output for a unit impulse, then for zeros (zeros for a mode outside the list).
//
// A kernel provides: kNumModes, kNumVariants, kModeNames, kSpecs (the own parameter specs from
// index 5), `setRate(rate)`, `clear()`, `update(cutoffHz, resonance)` (with the cache: the
// same as `setCoefficients(warp(cutoffHz, feedback), cutoffHz, feedback)` with feedback =
// `feedbackOf(resonance)`), `warp(cutoffHz, feedback)` (the warped cutoff: tan(pi fc / rate), or
// prewarped where the kernel's response must land, GarrowLadderPeak.h), `static feedbackOf(resonance)`,
// `setCoefficients(warped, cutoffHz, feedback)` (every coefficient, cheap: no tan), `variant()`,
// `setOwn(index, value)` for parameters other than Cutoff, Rez and Output (and kRezIndex,
// kOutputIndex: -1 where absent), and `template <int Mode, int Variant> Lanes process(Lanes x)`;
// it may provide `variantFor(left, right, frames)`, the variant for a block's inputs (from the
// block's first sample on, whole: a glide's steps run the loop chosen for the block).
//
// Threading: voices on the audio thread (handleParameterChange and render never overlap for one
// voice); computeResponse and the texts on the main thread from the module's stored values.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp/core/kernels/VSimd.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/filters/garrow/GarrowGlideCurve.h"
#include "engine/modules/filters/DvkFilter.h"
#include "framework/core/Realtime.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Filter {

using GarrowLanes = Halvern::Dsp::VSimd<float, 4>;

// The laws of the shared parameters.
struct GarrowLaws {
    static constexpr int32_t kCutoff = 5;
    static float cutoffHz(float value) noexcept { return DvkFilter::noteFrequency(127.0f * value); }
    static float resonance(float value) noexcept { return 1.0f + 9.0f * value; }
    // int(v (N - 1) + 0.5), truncated toward zero (a NaN gives -1: no mode).
    static int64_t mode(float value, int32_t modes) noexcept {
        const float m = value * static_cast<float>(modes - 1) + 0.5f;
        if (!(m > -1.0f) || !(m < 1.0e9f))
            return -1;
        return static_cast<int64_t>(m);
    }
    static std::string cutoffText(const Halvern::InternalPlugin& owner, float value);
};

// The variant of a kernel's loop for a block: `variantFor(left, right, frames)` where the kernel
// has one (it may choose a form for channels fed alike), else `variant()`.
template <class Kernel>
auto variantForBlock(const Kernel& kernel, const float* left, const float* right, int32_t frames, int) noexcept
    -> decltype(kernel.variantFor(left, right, frames)) {
    return kernel.variantFor(left, right, frames);
}
template <class Kernel>
int variantForBlock(const Kernel& kernel, const float* /*left*/, const float* /*right*/, int32_t /*frames*/,
                    long) noexcept {
    return kernel.variant();
}

// A kernel's `kInitialMode` where it has one (the mode of a voice before its parameters arrive).
template <class Kernel>
constexpr int64_t kInitialModeOf(long) {
    return 0;
}
template <class Kernel, int64_t Mode = Kernel::kInitialMode>
constexpr int64_t kInitialModeOf(int) {
    return Mode;
}

// Whether a kernel glides its warped cutoff along the parabola through the last three ticks
// (`kCurvedGlide`, GarrowGlideCurve.h) rather than straight between the last two. The cutoff in
// Hz still glides straight: such a kernel's coefficients follow the warped cutoff alone.
template <class Kernel>
constexpr bool kCurvedGlideOf(long) {
    return false;
}
template <class Kernel, bool Curved = Kernel::kCurvedGlide>
constexpr bool kCurvedGlideOf(int) {
    return Curved;
}

// Whether a kernel has a `Group` (its voices render several notes at once).
template <class Kernel>
constexpr bool kHasGroup(long) {
    return false;
}
template <class Kernel, class = typename Kernel::Group>
constexpr bool kHasGroup(int) {
    return true;
}

// What the kernels share: the rate, the half sample period, and the cache of the last
// recomputation (cutoff, feedback amount and rate, so a rate change recomputes too).
struct GarrowKernelBase {
    void setRate(float rate) noexcept {
        sampleRate = rate;
        halfPeriod = 1.0f / (2.0f * rate);
    }
    // True when cutoff, feedback and rate equal those of the last recomputation (nothing to do);
    // otherwise stores them.
    bool unchanged(float cutoffHz, float feedback) noexcept {
        if (cutoffHz == lastCutoff && feedback == lastFeedback && sampleRate == lastRate)
            return true;
        lastCutoff = cutoffHz;
        lastFeedback = feedback;
        lastRate = sampleRate;
        return false;
    }
    // Stores cutoff and feedback as those of the last recomputation (a glide's end, whose last
    // sample set the coefficients for them).
    void remember(float cutoffHz, float feedback) noexcept {
        lastCutoff = cutoffHz;
        lastFeedback = feedback;
        lastRate = sampleRate;
    }
    // tan(pi fc / rate), evaluated in double precision from the float half period and cutoff.
    float prewarp(float cutoffHz) const noexcept {
        return static_cast<float>(std::tan(static_cast<double>(halfPeriod) * (static_cast<double>(cutoffHz) * 6.283185307179586)));
    }
    float warp(float cutoffHz, float /*feedback*/) const noexcept { return prewarp(cutoffHz); }

    float sampleRate = 44100.0f;
    float halfPeriod = 1.0f;
    float lastCutoff = 0.0f;
    float lastFeedback = 0.0f;
    float lastRate = 0.0f;
};

template <class Kernel>
class GarrowFilterVoice : public DvkPlugin::DvkVoice {
public:
    using Lanes = GarrowLanes;
    using Loop = void (*)(GarrowFilterVoice&, float**, float**, int32_t, int32_t, float) noexcept;

    explicit GarrowFilterVoice(DvkFilter* owner) : DvkVoice(owner), module(owner) {}

    int32_t getNumChannels() const noexcept override { return 2; }
    void noteOff(int32_t /*channel*/, int32_t /*note*/, int32_t /*velocity*/) noexcept override {}

    void handleParameterChange(int32_t index, float value) noexcept override {
        if (index == GarrowLaws::kCutoff) {
            cutoff = GarrowLaws::cutoffHz(value);
            dirty = true;
        } else if (index == Kernel::kRezIndex) {
            resonance = GarrowLaws::resonance(value);
            dirty = true;
        } else if (index == Kernel::kOutputIndex) {
            mode = GarrowLaws::mode(value, Kernel::kNumModes);
        } else if (index > GarrowLaws::kCutoff) {
            kernel.setOwn(index, value);
        }
    }

    void updateVoice() noexcept override { reset(); }
    // The module's rate into the kernel, every state cleared; coefficients stay. The next block
    // takes cutoff and resonance at once.
    void reset() noexcept {
        kernel.setRate(module->getSampleRate());
        kernel.clear();
        glides = false;
        glide.left = 0;
    }

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const float wet = dryWet();
        const bool valid = mode >= 0 && mode < Kernel::kNumModes;
        const int variant = variantForBlock(kernel, inputs[0] + offset, inputs[1] + offset, frames, 0);
        const size_t v = static_cast<size_t>(variant);
        const size_t m = static_cast<size_t>(mode);
        beginBlock(frames);
        const int32_t gliding = std::min(glide.left, frames);
        if (gliding > 0) {
            if (valid)
                kGlidingLoops[v][m](*this, inputs, outputs, offset, gliding, wet);
            else
                skipGlide(gliding);
        }
        if (valid && gliding < frames)
            kLoops[v][m](*this, inputs, outputs, offset + gliding, frames - gliding, wet);
        if constexpr (kCurvedGlideOf<Kernel>(0))
            sinceTarget = std::min(sinceTarget, INT32_MAX - frames) + frames;
        return true;
    }

    // ---- the glide of a changed cutoff or resonance ------------------------------------------
    // A change that reaches a voice after its first block glides from the values in use to the
    // new ones over one control block (the interval between two modulation updates), one sample
    // at a time, across the render calls that make up that interval: the warped cutoff and the
    // cutoff geometrically, the feedback linearly, the last sample on the new values exactly.
    // The glide's length is the control block's whatever the pieces the host's blocks and the
    // events cut it into, so the cutoff follows a modulation source along the same path at
    // every block size: a glide stretched or squeezed into the pieces modulated the filter at
    // the rate the host's blocks and the control ticks beat at (at 48 kHz in blocks of 160,
    // 300 Hz: side lines beside every harmonic). Coefficient updates every sample leave no steps
    // (steps of a few samples modulated the note at a share of the sample rate, a side line
    // whose place depends on the rate). A kernel with `kCurvedGlide` glides its warped cutoff
    // along the parabola (in its log) through the last three ticks instead (GarrowGlideCurve.h;
    // startCurvedGlide).
    struct Glide {
        float warped = 0.0f, cutoff = 0.0f, feedback = 0.0f;          // in use
        float warpedRatio = 1.0f, cutoffRatio = 1.0f, feedbackStep = 0.0f;
        float warpedTarget = 0.0f, cutoffTarget = 0.0f, feedbackTarget = 0.0f;
        int32_t left = 0; // samples of the glide still to go
        // A curved glide's (kCurvedGlideOf) warped steps in place of its ratio (GarrowGlideCurve),
        // and the log step of the last glide (from the tick before the one in use).
        float warpedRise = 0.0f, warpedCurve = 0.0f, warpedLogStep = 0.0f;
    };
    // "Dry/Wet" for the block.
    float dryWet() const noexcept {
        return getNumModulationValues() > DvkEffect::kDryWetParameter ? getModulationValue(DvkEffect::kDryWetParameter) : 0.0f;
    }
    // Starts a block of `frames` samples: a changed cutoff or resonance either starts a glide
    // (over the control block; over this block where the module is not started) or, in a
    // voice's first block (or from a cutoff of 0), is taken at once here.
    void beginBlock(int32_t frames) noexcept {
        if (!dirty) {
            glides = true;
            return;
        }
        dirty = false;
        const float feedbackTarget = Kernel::feedbackOf(resonance);
        const float warpedTarget = kernel.warp(cutoff, feedbackTarget);
        const int32_t control = module->getCurrentControlBlockSize();
        const int32_t length = control > 0 ? control : frames;
        if (glides && length > 1 && glide.warped > 0.0f && glide.cutoff > 0.0f && warpedTarget > 0.0f &&
            cutoff > 0.0f && std::isfinite(warpedTarget)) {
            const float inverse = 1.0f / static_cast<float>(length);
            if constexpr (kCurvedGlideOf<Kernel>(0))
                startCurvedGlide(warpedTarget, length);
            else
                glide.warpedRatio = std::pow(warpedTarget / glide.warped, inverse);
            glide.cutoffRatio = std::pow(cutoff / glide.cutoff, inverse);
            glide.feedbackStep = (feedbackTarget - glide.feedback) * inverse;
            glide.warpedTarget = warpedTarget;
            glide.cutoffTarget = cutoff;
            glide.feedbackTarget = feedbackTarget;
            glide.left = length;
            return;
        }
        kernel.update(cutoff, resonance);
        glide = Glide{warpedTarget, cutoff, feedbackTarget};
        sinceTarget = 0;
        glides = true;
    }
    // A curved glide's steps toward `warpedTarget` over `length` samples. The step
    // before is the last glide's where that glide took one whole block right before this one;
    // where the value in use has held for longer, none (the source stood still); a change off the
    // ticks' grid (or one that cut a glide short) glides straight.
    void startCurvedGlide(float warpedTarget, int32_t length) noexcept {
        const bool onGrid = glide.left == 0 && sinceTarget >= length;
        const bool held = sinceTarget > length;
        const float warpedStep = GarrowGlideCurve::logStep(glide.warped, warpedTarget);
        const float warpedBefore = !onGrid ? warpedStep : held ? 0.0f : glide.warpedLogStep;
        const GarrowGlideCurve w = GarrowGlideCurve::through(warpedBefore, warpedStep, length);
        glide.warpedRise = w.rise;
        glide.warpedCurve = w.curve;
        glide.warpedLogStep = warpedStep;
        sinceTarget = 0;
    }
    // The coefficients of the glide's next sample (its last one on the new values).
    [[gnu::always_inline]] static void glideStep(Glide& g, Kernel& k) noexcept {
        if (--g.left > 0) {
            if constexpr (kCurvedGlideOf<Kernel>(0))
                GarrowGlideCurve::step(g.warped, g.warpedRise, g.warpedCurve);
            else
                g.warped *= g.warpedRatio;
            g.cutoff *= g.cutoffRatio;
            g.feedback += g.feedbackStep;
        } else {
            g.warped = g.warpedTarget;
            g.cutoff = g.cutoffTarget;
            g.feedback = g.feedbackTarget;
        }
        k.setCoefficients(g.warped, g.cutoff, g.feedback);
    }
    // `n` samples of the glide passed without filtering (no valid mode): the coefficients where
    // the glide stands after them.
    void skipGlide(int32_t n) noexcept {
        for (int32_t i = 0; i < n; ++i)
            glideStep(glide, kernel);
        if (glide.left == 0)
            kernel.remember(glide.cutoff, glide.feedback);
    }

    // A kernel with a `Group` (a type with `render(voices, channels, count, frames)`) renders
    // several notes' voices side by side; the others render one by one.
    const void* getGroupKey() const noexcept override {
        if constexpr (kHasGroup<Kernel>(0)) {
            static const char kind = 0;
            return &kind;
        } else {
            return nullptr;
        }
    }
    void renderGroup(DvkVoice* const* voices, float* const* const* channels, int32_t count,
                     int32_t frames) noexcept override {
        if constexpr (kHasGroup<Kernel>(0))
            Kernel::Group::render(voices, channels, count, frames);
        else
            DvkVoice::renderGroup(voices, channels, count, frames);
    }

    int64_t mode = kInitialModeOf<Kernel>(0);
    float cutoff = 100.0f;
    float resonance = 1.0f;
    bool dirty = true;
    // The glide, and whether a change may glide (not in the first block after a reset).
    Glide glide;
    bool glides = false;
    // Samples since the last change was taken (counted for a curved glide only).
    int32_t sinceTarget = 0;
    Kernel kernel;

private:
    // The block loop; `Gliding` (while a glide runs) sets new coefficients before every sample.
    template <bool Gliding, int Mode, int Variant>
    static void loop(GarrowFilterVoice& v, float** inputs, float** outputs, int32_t offset, int32_t frames,
                     float wet) noexcept {
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;
        // The kernel (and the glide) as local copies for the loop: the output stores cannot reach
        // them, so coefficients are read (and broadcast) once instead of after every sample, and
        // a glide's values stay in registers; they go back at the end.
        Kernel kernel = v.kernel;
        [[maybe_unused]] Glide glide = v.glide;
        for (int32_t i = 0; i < frames; ++i) {
            if constexpr (Gliding)
                glideStep(glide, kernel);
            const float xl = inL[i], xr = inR[i];
            Lanes x;
            x.set(0, xl);
            x.set(1, xr);
            const Lanes y = kernel.template process<Mode, Variant>(x);
            outL[i] = xl + (y[0] - xl) * wet;
            outR[i] = xr + (y[1] - xr) * wet;
        }
        v.kernel = kernel;
        if constexpr (Gliding) {
            v.glide = glide;
            if (glide.left == 0)
                v.kernel.remember(glide.cutoff, glide.feedback);
        }
    }

    template <bool Gliding, int Variant, size_t... M>
    static constexpr std::array<Loop, sizeof...(M)> loopsOf(std::index_sequence<M...>) {
        return {&loop<Gliding, static_cast<int>(M), Variant>...};
    }
    template <bool Gliding, size_t... V>
    static constexpr std::array<std::array<Loop, Kernel::kNumModes>, sizeof...(V)> allLoops(std::index_sequence<V...>) {
        return {loopsOf<Gliding, static_cast<int>(V)>(std::make_index_sequence<Kernel::kNumModes>())...};
    }
    static constexpr auto kLoops = allLoops<false>(std::make_index_sequence<Kernel::kNumVariants>());
    static constexpr auto kGlidingLoops = allLoops<true>(std::make_index_sequence<Kernel::kNumVariants>());

    DvkFilter* module;
};

template <class Kernel>
class GarrowFilterModule : public DvkFilter {
public:
    using Voice = GarrowFilterVoice<Kernel>;

    GarrowFilterModule(InstrumentServices* instrument, const std::string& uid) : DvkFilter(instrument, uid) {
        waveformVersion = 1;
    }

    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
    }
    bool isResponseParameter(int32_t index) const noexcept override { return index >= GarrowLaws::kCutoff; }

    void computeResponse(std::vector<float>& response) override {
        Kernel kernel;
        kernel.setRate(getSampleRate());
        const float resonance = Kernel::kRezIndex >= 0 ? GarrowLaws::resonance(getParameter(Kernel::kRezIndex)) : 1.0f;
        for (int32_t index = GarrowLaws::kCutoff + 1; index < getNumParameters(); ++index)
            if (index != Kernel::kRezIndex && index != Kernel::kOutputIndex)
                kernel.setOwn(index, getParameter(index));
        kernel.update(GarrowLaws::cutoffHz(getParameter(GarrowLaws::kCutoff)), resonance);
        const int64_t mode = GarrowLaws::mode(getParameter(Kernel::kOutputIndex), Kernel::kNumModes);
        if (mode < 0 || mode >= Kernel::kNumModes) {
            std::fill(response.begin(), response.end(), 0.0f);
            return;
        }
        for (size_t n = 0; n < response.size(); ++n)
            response[n] = kResponseSteps[static_cast<size_t>(kernel.variant())][static_cast<size_t>(mode)](
                kernel, n == 0 ? 1.0f : 0.0f);
    }

    // The text of an "Output" value: the name of its mode.
    static std::string outputText(const Halvern::InternalPlugin& /*owner*/, float value) {
        const int64_t mode = GarrowLaws::mode(value, Kernel::kNumModes);
        return mode >= 0 && mode < Kernel::kNumModes ? std::string(Kernel::kModeNames[mode]) : std::string();
    }

private:
    using Step = float (*)(Kernel&, float) noexcept;
    template <int Mode, int Variant>
    static float step(Kernel& kernel, float x) noexcept {
        return kernel.template process<Mode, Variant>(GarrowLanes(x))[0];
    }
    template <int Variant, size_t... M>
    static constexpr std::array<Step, sizeof...(M)> stepsOf(std::index_sequence<M...>) {
        return {&step<static_cast<int>(M), Variant>...};
    }
    template <size_t... V>
    static constexpr std::array<std::array<Step, Kernel::kNumModes>, sizeof...(V)> allSteps(std::index_sequence<V...>) {
        return {stepsOf<static_cast<int>(V)>(std::make_index_sequence<Kernel::kNumModes>())...};
    }
    static constexpr auto kResponseSteps = allSteps(std::make_index_sequence<Kernel::kNumVariants>());
};

} // namespace Dvk::Filter
