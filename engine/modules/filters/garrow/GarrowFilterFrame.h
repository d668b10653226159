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
// a change glides over the block that follows it, the coefficients updated every kGlideStep
// samples (the cutoff geometrically, the resonance linearly, from the values in use to the new
// ones). Taken whole once per control block, an envelope or LFO sweeping the cutoff stepped it
// every 64 samples: near the cutoff a note's partials were modulated at that rate, a side line
// 689 Hz from each at 44.1 kHz (38 dB under a C7 on a decaying filter envelope), where the
// smaller, faster steps leave it some 20 dB lower. The block loop is chosen once per block by mode
// and the kernel's variant; a mode outside the list leaves the block as it came. Output =
// x + (y - x) "Dry/Wet", read once per block. Note-offs change nothing.
//
// A kernel with a `Group` renders several notes' voices side by side (getGroupKey, renderGroup:
// the layer hands them over together), the samples those of each voice's render; the block's
// glide steps are shared with it (beginBlock, glideTo, endGlide).
//
// The response display runs a fresh kernel at the module's rate on the module's stored values:
// lane 0 of the output for a unit impulse, then for zeros (zeros for a mode outside the list).
//
// A kernel provides: kNumModes, kNumVariants, kModeNames, kSpecs (the own parameter specs from
// index 5), `setRate(rate)`, `clear()`, `update(cutoffHz, resonance)`, `variant()`,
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
    // tan(pi fc / rate), evaluated in double precision from the float half period and cutoff.
    float prewarp(float cutoffHz) const noexcept {
        return static_cast<float>(std::tan(static_cast<double>(halfPeriod) * (static_cast<double>(cutoffHz) * 6.283185307179586)));
    }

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
    }

    // Samples between two coefficient updates while a change glides.
    static constexpr int32_t kGlideStep = 8;

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const float wet = dryWet();
        const bool valid = mode >= 0 && mode < Kernel::kNumModes;
        const int variant = variantForBlock(kernel, inputs[0] + offset, inputs[1] + offset, frames, 0);
        const Loop loop = valid ? kLoops[static_cast<size_t>(variant)][static_cast<size_t>(mode)] : nullptr;
        Glide glide = beginBlock(frames);
        if (glide.steps > 0) {
            for (int32_t step = 1, start = 0; step <= glide.steps; ++step, start += kGlideStep) {
                glideTo(glide, step);
                if (loop != nullptr)
                    loop(*this, inputs, outputs, offset + start, std::min(kGlideStep, frames - start), wet);
            }
            endGlide();
            return true;
        }
        if (loop != nullptr)
            loop(*this, inputs, outputs, offset, frames, wet);
        return true;
    }

    // ---- a block in steps, for render and for a group rendering several voices at once ------
    // A block's glide: steps of kGlideStep samples (the last one may be shorter), each at the
    // next point of the glide; the last reaches the new values. No steps: the coefficients
    // stand for the whole block.
    struct Glide {
        int32_t steps = 0;
        float ratio = 1.0f;
        float rezStep = 0.0f;
        float cutoff = 0.0f;
    };
    // "Dry/Wet" for the block.
    float dryWet() const noexcept {
        return getNumModulationValues() > DvkEffect::kDryWetParameter ? getModulationValue(DvkEffect::kDryWetParameter) : 0.0f;
    }
    // Starts a block of `frames` samples: a changed cutoff or resonance either glides (the steps
    // returned, the coefficients set by glideTo) or is taken at once here.
    Glide beginBlock(int32_t frames) noexcept {
        Glide glide;
        if (dirty && glides && frames > kGlideStep && appliedCutoff > 0.0f && cutoff > 0.0f) {
            dirty = false;
            glide.steps = (frames + kGlideStep - 1) / kGlideStep;
            glide.ratio = std::pow(cutoff / appliedCutoff, 1.0f / static_cast<float>(glide.steps));
            glide.rezStep = (resonance - appliedResonance) / static_cast<float>(glide.steps);
            glide.cutoff = appliedCutoff;
            return glide;
        }
        if (dirty) {
            kernel.update(cutoff, resonance);
            appliedCutoff = cutoff;
            appliedResonance = resonance;
            dirty = false;
        }
        glides = true;
        return glide;
    }
    // The coefficients of step `step` (1 .. steps, in order) of a glide.
    void glideTo(Glide& glide, int32_t step) noexcept {
        glide.cutoff = step == glide.steps || !std::isfinite(glide.ratio) ? cutoff : glide.cutoff * glide.ratio;
        const float r = step == glide.steps ? resonance : appliedResonance + glide.rezStep * static_cast<float>(step);
        kernel.update(glide.cutoff, r);
    }
    // After a glide's last step.
    void endGlide() noexcept {
        appliedCutoff = cutoff;
        appliedResonance = resonance;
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
    // The cutoff and resonance the coefficients were last computed for, and whether a change may
    // glide from them (not in the first block after a reset).
    float appliedCutoff = 100.0f;
    float appliedResonance = 1.0f;
    bool glides = false;
    Kernel kernel;

private:
    template <int Mode, int Variant>
    static void loop(GarrowFilterVoice& v, float** inputs, float** outputs, int32_t offset, int32_t frames,
                     float wet) noexcept {
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;
        // The kernel as a local copy for the loop: the output stores cannot reach it, so its
        // coefficients are read (and broadcast) once instead of after every sample; the states
        // go back at the end.
        Kernel kernel = v.kernel;
        for (int32_t i = 0; i < frames; ++i) {
            const float xl = inL[i], xr = inR[i];
            Lanes x;
            x.set(0, xl);
            x.set(1, xr);
            const Lanes y = kernel.template process<Mode, Variant>(x);
            outL[i] = xl + (y[0] - xl) * wet;
            outR[i] = xr + (y[1] - xr) * wet;
        }
        v.kernel = kernel;
    }

    template <int Variant, size_t... M>
    static constexpr std::array<Loop, sizeof...(M)> loopsOf(std::index_sequence<M...>) {
        return {&loop<static_cast<int>(M), Variant>...};
    }
    template <size_t... V>
    static constexpr std::array<std::array<Loop, Kernel::kNumModes>, sizeof...(V)> allLoops(std::index_sequence<V...>) {
        return {loopsOf<static_cast<int>(V)>(std::make_index_sequence<Kernel::kNumModes>())...};
    }
    static constexpr auto kLoops = allLoops(std::make_index_sequence<Kernel::kNumVariants>());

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
