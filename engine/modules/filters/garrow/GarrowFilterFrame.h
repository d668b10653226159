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
// resonance sets the voice's dirty flag; at the start of the next block the kernel's coefficient
// update runs once (not smoothed within a block: the engine already splits blocks at control
// ticks and MIDI events), and recomputes only when cutoff, feedback amount or the sample rate
// differ from those of its last recomputation. The rate is part of that comparison: a voice reset
// to another rate with cutoff and resonance unchanged would otherwise keep the coefficients of the
// old rate, its cutoff off by the ratio of the rates until the next change. The block loop is
// chosen once per block by mode and the kernel's variant; a mode outside the list leaves the
// block as it came. Output = x + (y - x) "Dry/Wet", read once per block. Note-offs change nothing.
//
// The response display runs a fresh kernel at the module's rate on the module's stored values:
// lane 0 of the output for a unit impulse, then for zeros (zeros for a mode outside the list).
//
// A kernel with a `Group` renders several notes' voices side by side (getGroupKey, renderGroup:
// the layer hands them over together), the samples those of each voice's render.
//
// A kernel provides: kNumModes, kNumVariants, kModeNames, `setRate(rate)`, `clear()`,
// `update(cutoffHz, resonance)` (the coefficient update with its cache, GarrowKernelBase),
// `variant()`, `setOwn(index, value)` for parameters other than Cutoff, Rez and Output (and
// kRezIndex, kOutputIndex: -1 where absent), and `template <int Mode, int Variant> Lanes
// process(Lanes x)`; it may give `kInitialMode`, the mode of a voice before its parameters arrive.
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

// Whether a kernel has a `Group` (its voices render several notes at once).
template <class Kernel>
constexpr bool kHasGroup(long) {
    return false;
}
template <class Kernel, class = typename Kernel::Group>
constexpr bool kHasGroup(int) {
    return true;
}

// Whether a kernel's voices render several notes in one loop (`kInterleaved`): each note's
// kernel runs its own arithmetic, the notes' independent recursions side by side.
template <class Kernel>
constexpr bool kInterleavedOf(long) {
    return false;
}
template <class Kernel, bool Interleaved = Kernel::kInterleaved>
constexpr bool kInterleavedOf(int) {
    return Interleaved;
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

// What the kernels share: the rate, the half sample period, and the cache of the last
// recomputation (cutoff, feedback amount and rate, so that a rate change recomputes too).
struct GarrowKernelBase {
    void setRate(float rate) noexcept {
        sampleRate = rate;
        halfPeriod = 1.0f / (2.0f * rate);
    }
    // True when cutoff, feedback and rate equal those of the last recomputation (exact: any
    // inequality or a NaN counts as a change); otherwise stores them and answers false.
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
    // The module's rate into the kernel, every state cleared; coefficients, the cache of their
    // last recomputation and the dirty flag stay.
    void reset() noexcept {
        kernel.setRate(module->getSampleRate());
        kernel.clear();
    }

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        if (dirty) {
            kernel.update(cutoff, resonance);
            dirty = false;
        }
        const float wet = dryWet();
        if (mode < 0 || mode >= Kernel::kNumModes)
            return true;
        kLoops[static_cast<size_t>(kernel.variant())][static_cast<size_t>(mode)](*this, inputs, outputs, offset, frames,
                                                                                 wet);
        return true;
    }

    // "Dry/Wet" for the block.
    float dryWet() const noexcept {
        return getNumModulationValues() > DvkEffect::kDryWetParameter ? getModulationValue(DvkEffect::kDryWetParameter) : 0.0f;
    }

    // A kernel with a `Group` (a type with `render(voices, channels, count, frames)`) renders
    // several notes' voices side by side, each note's samples those of its own render; the
    // others render one by one.
    const void* getGroupKey() const noexcept override {
        if constexpr (kHasGroup<Kernel>(0) || kInterleavedOf<Kernel>(0)) {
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
        else if constexpr (kInterleavedOf<Kernel>(0))
            renderInterleaved(voices, channels, count, frames);
        else
            DvkVoice::renderGroup(voices, channels, count, frames);
    }

    // Notes of this voice's mode and variant, up to kBatch at a time, through one loop (every
    // note's kernel with its own arithmetic, so the samples are those of each voice's render);
    // a note of another mode or variant, or of no mode, renders on its own.
    static constexpr int32_t kBatch = 4;
    void renderInterleaved(DvkVoice* const* voices, float* const* const* channels, int32_t count,
                           int32_t frames) noexcept {
        GarrowFilterVoice* batch[kBatch] = {};
        float* const* io[kBatch] = {};
        int32_t n = 0;
        const auto flush = [&]() noexcept {
            if (n == 1) {
                float* own[2] = {io[0][0], io[0][1]};
                batch[0]->render(own, own, 0, frames);
            } else if (n > 1) {
                kBatchLoops[static_cast<size_t>(batch[0]->kernel.variant())][static_cast<size_t>(batch[0]->mode)]
                           [static_cast<size_t>(n - 2)](batch, io, frames);
            }
            n = 0;
        };
        int64_t groupMode = -1;
        int groupVariant = -1;
        for (int32_t i = 0; i < count; ++i) {
            auto* voice = static_cast<GarrowFilterVoice*>(voices[i]);
            if (voice->dirty) {
                voice->kernel.update(voice->cutoff, voice->resonance);
                voice->dirty = false;
            }
            const bool valid = voice->mode >= 0 && voice->mode < Kernel::kNumModes;
            if (!valid || (groupMode >= 0 && (voice->mode != groupMode || voice->kernel.variant() != groupVariant))) {
                float* own[2] = {channels[i][0], channels[i][1]};
                voice->render(own, own, 0, frames);
                continue;
            }
            groupMode = voice->mode;
            groupVariant = voice->kernel.variant();
            batch[n] = voice;
            io[n] = channels[i];
            if (++n == kBatch)
                flush();
        }
        flush();
    }

    int64_t mode = kInitialModeOf<Kernel>(0);
    float cutoff = 100.0f;
    float resonance = 1.0f;
    bool dirty = true;
    Kernel kernel;

private:
    // The block loop of one mode and variant.
    template <int Mode, int Variant>
    static void loop(GarrowFilterVoice& v, float** inputs, float** outputs, int32_t offset, int32_t frames,
                     float wet) noexcept {
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;
        // The kernel as a local copy for the loop: the output stores cannot reach it, so the
        // coefficients are read (and broadcast) once instead of after every sample; it goes back
        // at the end.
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

    // `Count` notes of one mode and variant through one loop, each kernel a local copy.
    using BatchLoop = void (*)(GarrowFilterVoice* const*, float* const* const*, int32_t) noexcept;
    template <int Mode, int Variant, int Count>
    static void batchLoop(GarrowFilterVoice* const* voices, float* const* const* io, int32_t frames) noexcept {
        Kernel kernels[Count];
        float wet[Count];
        for (int k = 0; k < Count; ++k) {
            kernels[k] = voices[k]->kernel;
            wet[k] = voices[k]->dryWet();
        }
        for (int32_t i = 0; i < frames; ++i) {
#pragma GCC unroll 4
            for (int k = 0; k < Count; ++k) {
                float* l = io[k][0];
                float* r = io[k][1];
                const float xl = l[i], xr = r[i];
                Lanes x;
                x.set(0, xl);
                x.set(1, xr);
                const Lanes y = kernels[k].template process<Mode, Variant>(x);
                l[i] = xl + (y[0] - xl) * wet[k];
                r[i] = xr + (y[1] - xr) * wet[k];
            }
        }
        for (int k = 0; k < Count; ++k)
            voices[k]->kernel = kernels[k];
    }
    template <int Mode, int Variant, size_t... C>
    static constexpr std::array<BatchLoop, sizeof...(C)> batchCountsOf(std::index_sequence<C...>) {
        return {&batchLoop<Mode, Variant, static_cast<int>(C) + 2>...};
    }
    template <int Variant, size_t... M>
    static constexpr std::array<std::array<BatchLoop, kBatch - 1>, sizeof...(M)> batchModesOf(std::index_sequence<M...>) {
        return {batchCountsOf<static_cast<int>(M), Variant>(std::make_index_sequence<kBatch - 1>())...};
    }
    template <size_t... V>
    static constexpr auto allBatchLoops(std::index_sequence<V...>) {
        return std::array<std::array<std::array<BatchLoop, kBatch - 1>, Kernel::kNumModes>, sizeof...(V)>{
            batchModesOf<static_cast<int>(V)>(std::make_index_sequence<Kernel::kNumModes>())...};
    }
    static constexpr auto kBatchLoops = allBatchLoops(std::make_index_sequence<Kernel::kNumVariants>());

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
