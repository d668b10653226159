// Dvk::Filter::GarrowSvfGroup: several notes' Garrow SVF voices rendered side by side.
//
// A single note's filter is bound by the latency of its recursion (each frame waits for the one
// before, and its tanh for its integrator sum); four filter channels in the four lanes of one
// vector pay that latency once. The voices of the first voice's mode and curve ("SEM") take
// lanes: one for a voice whose two channels carry the same block into alike states (its result
// goes to both channels, as its own render would compute twice), else one for each channel; any
// other voice renders on its own; two vectors run side by side. Every lane does the voice's own
// arithmetic on its own coefficients (GarrowSvfKernel::frame, the cubic or the library's tanh
// lane by lane), so each note's samples and states are those its own render gives.
//
// Threading: audio thread only (the voices' render).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dsp/core/kernels/LibraryTanh.h"
#include "dsp/core/kernels/SamplesEqual.h"
#include "engine/modules/filters/garrow/GarrowSvfFilter.h"

namespace Dvk::Filter {

namespace {

using SvfVoice = DvkGarrowSVFFilter::Voice;
using Lanes = GarrowLanes;
constexpr int32_t kLanes = 4;

// A lane: a voice's channel (0, or 1 for a stereo voice's right), its input and the outputs
// its samples go to (both of a one-lane voice, else its own twice), its dry/wet.
struct GroupLane {
    SvfVoice* voice;
    int32_t channel;
    const float* in;
    float* outL;
    float* outR;
    float wet;
    bool wholeVoice; // the voice's only lane: its state goes to both of its channels
};

// Bit-equal floats (a NaN equals itself here, as a copy of it does).
bool sameBits(float a, float b) noexcept {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool statesAlike(const GarrowSvfKernel& k) noexcept {
    return sameBits(k.s1[0], k.s1[1]) && sameBits(k.s2[0], k.s2[1]);
}

// The lanes of `Banks` vectors through the block side by side (their recursions overlapping):
// bank b holds lanes 4 b .. 4 b + 3, `used` lanes in all belong to voices; the rest are copies of
// the bank's lane 0, their results dropped.
template <int Mode, int Variant, int Banks>
void runBanks(const GroupLane* lanes, int32_t used, int32_t frames) noexcept {
    GarrowSvfKernel::LaneCoefficients c[Banks];
    Lanes wet[Banks], s1[Banks], s2[Banks];
    const float* in[Banks][kLanes];
    for (int b = 0; b < Banks; ++b)
        for (int32_t l = 0; l < kLanes; ++l) {
            const int32_t at = kLanes * b + l;
            const GroupLane& lane = lanes[at < used ? at : kLanes * b];
            const GarrowSvfKernel& k = lane.voice->kernel;
            c[b].g.set(l, k.g);
            c[b].rho.set(l, k.rho);
            c[b].sigma.set(l, k.sigma);
            c[b].alpha0.set(l, k.alpha0);
            c[b].keep.set(l, k.keep);
            c[b].saturatedShare.set(l, k.saturatedShare);
            wet[b].set(l, lane.wet);
            s1[b].set(l, k.s1[lane.channel]);
            s2[b].set(l, k.s2[lane.channel]);
            in[b][l] = lane.in;
        }
    const auto saturate = [](Lanes v) {
        using Halvern::Dsp::libraryTanh;
        if constexpr (Variant == 0)
            return GarrowSvfKernel::cubic(v);
        else
            return Lanes::fromNative(
                Halvern::Dsp::FloatLanes{libraryTanh(v[0]), libraryTanh(v[1]), libraryTanh(v[2]), libraryTanh(v[3])});
    };
    for (int32_t i = 0; i < frames; ++i) {
        Lanes out[Banks];
#pragma GCC unroll 2
        for (int b = 0; b < Banks; ++b) {
            Lanes x;
            for (int32_t l = 0; l < kLanes; ++l)
                x.set(l, in[b][l][i]);
            const Lanes y = GarrowSvfKernel::frame<Mode>(x, s1[b], s2[b], c[b], saturate);
            out[b] = x + (y - x) * wet[b];
        }
        for (int32_t at = 0; at < used; ++at) {
            lanes[at].outL[i] = out[at / kLanes][at % kLanes];
            lanes[at].outR[i] = out[at / kLanes][at % kLanes];
        }
    }
    for (int32_t at = 0; at < used; ++at) {
        GarrowSvfKernel& k = lanes[at].voice->kernel;
        const float state1 = s1[at / kLanes][at % kLanes], state2 = s2[at / kLanes][at % kLanes];
        k.s1.set(lanes[at].channel, state1);
        k.s2.set(lanes[at].channel, state2);
        // A one-lane voice's right channel holds what its left one does.
        if (lanes[at].wholeVoice) {
            k.s1.set(1, state1);
            k.s2.set(1, state2);
        }
    }
}

using BankRun = void (*)(const GroupLane*, int32_t, int32_t) noexcept;

template <int Variant, int Banks, size_t... M>
constexpr std::array<BankRun, sizeof...(M)> bankRunsOf(std::index_sequence<M...>) {
    return {&runBanks<static_cast<int>(M), Variant, Banks>...};
}
template <int Banks>
constexpr std::array<std::array<BankRun, GarrowSvfKernel::kNumModes>, GarrowSvfKernel::kNumVariants> kBankRuns = {
    bankRunsOf<0, Banks>(std::make_index_sequence<GarrowSvfKernel::kNumModes>()),
    bankRunsOf<1, Banks>(std::make_index_sequence<GarrowSvfKernel::kNumModes>())};

} // namespace

void GarrowSvfGroup::render(DvkPlugin::DvkVoice* const* voices, float* const* const* channels, int32_t count,
                            int32_t frames) noexcept {
    GroupLane lanes[2 * DvkPlugin::DvkVoice::kMaxGroup] = {};
    int32_t numLanes = 0;
    int64_t groupMode = -1;
    int groupVariant = -1;
    for (int32_t i = 0; i < count && i < DvkPlugin::DvkVoice::kMaxGroup; ++i) {
        auto* voice = static_cast<SvfVoice*>(voices[i]);
        float* const* io = channels[i];
        const bool valid = voice->mode >= 0 && voice->mode < GarrowSvfKernel::kNumModes;
        const int variant = voice->kernel.variant();
        if (!valid || (groupMode >= 0 && (voice->mode != groupMode || variant != groupVariant))) {
            float* own[2] = {io[0], io[1]};
            voice->render(own, own, 0, frames);
            continue;
        }
        // The block start of the voice's own render: a changed cutoff or resonance recomputes.
        if (voice->dirty) {
            voice->kernel.update(voice->cutoff, voice->resonance);
            voice->dirty = false;
        }
        groupMode = voice->mode;
        groupVariant = variant;
        const float wet = voice->dryWet();
        if (statesAlike(voice->kernel) && Halvern::Dsp::samplesEqual(io[0], io[1], frames)) {
            lanes[numLanes++] = {voice, 0, io[0], io[0], io[1], wet, true};
        } else {
            lanes[numLanes++] = {voice, 0, io[0], io[0], io[0], wet, false};
            lanes[numLanes++] = {voice, 1, io[1], io[1], io[1], wet, false};
        }
    }
    if (numLanes == 0)
        return;
    // Two lanes or fewer gain nothing from a vector of four: their voices render on their own.
    if (numLanes <= 2) {
        for (int32_t l = 0; l < numLanes; ++l) {
            if (lanes[l].channel != 0)
                continue;
            float* own[2] = {lanes[l].outL, lanes[l].wholeVoice ? lanes[l].outR : lanes[l + 1].outL};
            lanes[l].voice->render(own, own, 0, frames);
        }
        return;
    }
    // Two banks at a time, the last one alone.
    const auto variant = static_cast<size_t>(groupVariant);
    const auto mode = static_cast<size_t>(groupMode);
    for (int32_t at = 0; at < numLanes;) {
        const int32_t rest = numLanes - at;
        if (rest > kLanes) {
            const int32_t used = rest < 2 * kLanes ? rest : 2 * kLanes;
            kBankRuns<2>[variant][mode](lanes + at, used, frames);
            at += used;
        } else {
            kBankRuns<1>[variant][mode](lanes + at, rest, frames);
            at += rest;
        }
    }
}

} // namespace Dvk::Filter
