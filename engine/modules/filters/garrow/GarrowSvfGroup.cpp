// Dvk::Filter::GarrowSvfGroup: several notes' Garrow SVF voices rendered side by side.
//
// One voice's filter is a serial recursion: each sample waits for the two saturators of the one
// before (a tanh each with "SEM" on), so a note costs the latency of that chain. Here the filter
// channels of up to DvkVoice::kMaxGroup notes run four to a vector (a bank), one channel in each
// lane, and two banks at a time (independent chains the processor overlaps), so four to eight
// notes pay the latency of one.
//
// A voice whose mode and saturator ("SEM") are those of the first voice with a valid mode takes
// lanes: one when its two channels are alike bit for bit (equal inputs over the block and equal
// states: its two lanes of the scalar path compute the same values, the one-tanh variant), its
// output written to both channels; else one for each channel. Every other voice renders on its
// own. Each lane runs the scalar path's arithmetic on its own coefficients, so the samples and
// the states after the block are those of each voice's own render bit for bit: the four-lane
// tanh is libraryTanh lane by lane. While a voice's cutoff or resonance glides (new coefficients
// every sample, over the control block after a change) the voices render one by one.
//
// Threading: the audio thread (the voices' render).

#include <algorithm>
#include <cstring>

#include "dsp/core/kernels/LibraryTanhLanes.h"
#include "engine/modules/filters/garrow/GarrowSvfFilter.h"

namespace Dvk::Filter {

namespace {

using Voice = GarrowFilterVoice<GarrowSvfKernel>;
using Lanes = GarrowLanes;
constexpr int32_t kMaxGroup = DvkPlugin::DvkVoice::kMaxGroup;
constexpr int32_t kLanesPerBank = 4;
constexpr int32_t kMaxLanes = 2 * kMaxGroup;
constexpr int32_t kMaxBanks = kMaxLanes / kLanesPerBank;

// A filter channel of a voice in the group: its input, the outputs its samples go to (both of an
// alike voice's channels; a stereo channel's own twice).
struct LaneSource {
    Voice* voice;
    int32_t channel;
    const float* in;
    float* outL;
    float* outR;
    float wet;
    int32_t member; // the voice's index among the grouped voices
};

// Four lanes' states, coefficients and buffers. The lanes past `used` of a partly filled bank
// run a copy of lane 0 (the same samples to the same outputs) and are dropped.
struct Bank {
    Lanes s1, s2, s3, s4;
    GarrowSvfKernel::LaneCoefficients c;
    Lanes wet;
    const float* in[kLanesPerBank];
    float* outL[kLanesPerBank];
    float* outR[kLanesPerBank];
    const LaneSource* source[kLanesPerBank];
    int32_t used;
};

void loadCoefficients(Bank& bank, int32_t lane, const GarrowSvfKernel& k) noexcept {
    bank.c.g.set(lane, k.g);
    bank.c.rho.set(lane, k.rho);
    bank.c.sigma.set(lane, k.sigma);
    bank.c.alpha0.set(lane, k.alpha0);
    bank.c.keep.set(lane, k.keep);
    bank.c.dcBlock.set(lane, k.dcBlock);
}

// The saturation on four independent lanes: the four-lane tanh (libraryTanh lane by lane), or
// the one-note kernel's cubic.
template <bool Tanh>
struct LaneSaturation {
    [[gnu::always_inline]] static Lanes apply(Lanes v) noexcept {
        if constexpr (Tanh)
            return Lanes::fromNative(Halvern::Dsp::libraryTanhLanes(v.v));
        else
            return GarrowSvfKernel::saturate<0>(v);
    }
};

// GarrowSvfKernel's step with a coefficient per lane.
template <int Mode, bool Tanh>
[[gnu::always_inline]] inline Lanes process(Bank& b, Lanes x) noexcept {
    return GarrowSvfKernel::step<Mode, LaneSaturation<Tanh>>(b.c, b.s1, b.s2, b.s3, b.s4, x);
}

// Sample i of a bank: its lanes' inputs, the filter step, the outputs.
template <int Mode, bool Tanh>
[[gnu::always_inline]] inline void stepBank(Bank& w, int32_t i) noexcept {
    Lanes x;
    for (int l = 0; l < kLanesPerBank; ++l)
        x.set(l, w.in[l][i]);
    const Lanes y = process<Mode, Tanh>(w, x);
    const Lanes o = x + (y - x) * w.wet;
    for (int l = 0; l < kLanesPerBank; ++l) {
        const float v = o[l];
        w.outL[l][i] = v;
        w.outR[l][i] = v;
    }
}

// Samples [start, start + n) of `Banks` (1 or 2) banks, sample by sample, the banks' recursions
// side by side. The banks as named local copies: the output stores cannot reach them, so states
// and coefficients stay in registers; the states go back at the end.
template <int Mode, bool Tanh, int Banks>
void runPass(Bank* banks, int32_t start, int32_t n) noexcept {
    static_assert(Banks == 1 || Banks == 2);
    Bank a = banks[0];
    if constexpr (Banks == 1) {
        for (int32_t i = start; i < start + n; ++i)
            stepBank<Mode, Tanh>(a, i);
    } else {
        Bank b = banks[1];
        for (int32_t i = start; i < start + n; ++i) {
            stepBank<Mode, Tanh>(a, i);
            stepBank<Mode, Tanh>(b, i);
        }
        banks[1].s1 = b.s1;
        banks[1].s2 = b.s2;
        banks[1].s3 = b.s3;
        banks[1].s4 = b.s4;
    }
    banks[0].s1 = a.s1;
    banks[0].s2 = a.s2;
    banks[0].s3 = a.s3;
    banks[0].s4 = a.s4;
}

using Pass = void (*)(Bank*, int32_t, int32_t) noexcept;

template <bool Tanh, int Banks, size_t... M>
constexpr std::array<Pass, sizeof...(M)> passesOf(std::index_sequence<M...>) {
    return {&runPass<static_cast<int>(M), Tanh, Banks>...};
}
// [tanh][banks - 1][mode]
constexpr std::array<std::array<Pass, GarrowSvfKernel::kNumModes>, 2> kPasses[2] = {
    {passesOf<false, 1>(std::make_index_sequence<GarrowSvfKernel::kNumModes>()),
     passesOf<false, 2>(std::make_index_sequence<GarrowSvfKernel::kNumModes>())},
    {passesOf<true, 1>(std::make_index_sequence<GarrowSvfKernel::kNumModes>()),
     passesOf<true, 2>(std::make_index_sequence<GarrowSvfKernel::kNumModes>())}};

// The banks over [start, start + n), two at a time (one when one is left).
void runBanks(const std::array<std::array<Pass, GarrowSvfKernel::kNumModes>, 2>& passes, size_t mode, Bank* banks,
              int32_t numBanks, int32_t start, int32_t n) noexcept {
    for (int32_t b = 0; b < numBanks;) {
        const int32_t take = std::min<int32_t>(2, numBanks - b);
        passes[static_cast<size_t>(take - 1)][mode](banks + b, start, n);
        b += take;
    }
}

bool channelsAlike(const Voice& voice, const float* left, const float* right, int32_t frames) noexcept {
    return GarrowSvfKernel::lanesAlike(voice.kernel.s1) && GarrowSvfKernel::lanesAlike(voice.kernel.s2) &&
           GarrowSvfKernel::lanesAlike(voice.kernel.s3) && GarrowSvfKernel::lanesAlike(voice.kernel.s4) &&
           std::memcmp(left, right, sizeof(float) * static_cast<size_t>(frames)) == 0;
}

} // namespace

void GarrowSvfGroup::render(DvkPlugin::DvkVoice* const* voices, float* const* const* channels, int32_t count,
                            int32_t frames) noexcept {
    LaneSource lanes[kMaxLanes] = {};
    Voice* members[kMaxGroup] = {};
    bool alike[kMaxGroup] = {};
    float* const* memberIo[kMaxGroup] = {};
    int32_t numLanes = 0;
    int32_t numMembers = 0;
    int64_t mode = -1;
    bool sem = false;
    for (int32_t i = 0; i < count && i < kMaxGroup; ++i) {
        auto* voice = static_cast<Voice*>(voices[i]);
        float* const* io = channels[i];
        const bool valid = voice->mode >= 0 && voice->mode < GarrowSvfKernel::kNumModes;
        if (!valid || (numMembers > 0 && (voice->mode != mode || voice->kernel.sem != sem))) {
            float* own[2] = {io[0], io[1]};
            voice->render(own, own, 0, frames);
            continue;
        }
        mode = voice->mode;
        sem = voice->kernel.sem;
        const float wet = voice->dryWet();
        const bool same = channelsAlike(*voice, io[0], io[1], frames);
        if (same) {
            lanes[numLanes++] = {voice, 0, io[0], io[0], io[1], wet, numMembers};
        } else {
            lanes[numLanes++] = {voice, 0, io[0], io[0], io[0], wet, numMembers};
            lanes[numLanes++] = {voice, 1, io[1], io[1], io[1], wet, numMembers};
        }
        members[numMembers] = voice;
        alike[numMembers] = same;
        memberIo[numMembers] = io;
        ++numMembers;
    }
    if (numMembers == 0)
        return;
    if (numMembers == 1) {
        float* own[2] = {memberIo[0][0], memberIo[0][1]};
        members[0]->render(own, own, 0, frames);
        return;
    }

    // A voice whose cutoff glides sets new coefficients every sample: while one does, every
    // voice renders on its own.
    bool anyGlide = false;
    for (int32_t k = 0; k < numMembers; ++k) {
        members[k]->beginBlock(frames);
        anyGlide = anyGlide || members[k]->glide.left > 0;
    }
    if (anyGlide) {
        for (int32_t k = 0; k < numMembers; ++k) {
            float* own[2] = {memberIo[k][0], memberIo[k][1]};
            members[k]->render(own, own, 0, frames);
        }
        return;
    }

    Bank banks[kMaxBanks];
    const int32_t numBanks = (numLanes + kLanesPerBank - 1) / kLanesPerBank;
    for (int32_t b = 0; b < numBanks; ++b) {
        Bank& bank = banks[b];
        bank.used = std::min(kLanesPerBank, numLanes - kLanesPerBank * b);
        for (int32_t lane = 0; lane < kLanesPerBank; ++lane) {
            const LaneSource& source = lanes[kLanesPerBank * b + (lane < bank.used ? lane : 0)];
            const GarrowSvfKernel& kernel = source.voice->kernel;
            bank.s1.set(lane, kernel.s1[source.channel]);
            bank.s2.set(lane, kernel.s2[source.channel]);
            bank.s3.set(lane, kernel.s3[source.channel]);
            bank.s4.set(lane, kernel.s4[source.channel]);
            loadCoefficients(bank, lane, kernel);
            bank.wet.set(lane, source.wet);
            bank.in[lane] = source.in;
            bank.outL[lane] = source.outL;
            bank.outR[lane] = source.outR;
            bank.source[lane] = &source;
        }
    }

    const auto& passes = kPasses[sem ? 1 : 0];
    const auto m = static_cast<size_t>(mode);
    runBanks(passes, m, banks, numBanks, 0, frames);

    for (int32_t b = 0; b < numBanks; ++b)
        for (int32_t lane = 0; lane < banks[b].used; ++lane) {
            const LaneSource& source = *banks[b].source[lane];
            GarrowSvfKernel& kernel = source.voice->kernel;
            kernel.s1.set(source.channel, banks[b].s1[lane]);
            kernel.s2.set(source.channel, banks[b].s2[lane]);
            kernel.s3.set(source.channel, banks[b].s3[lane]);
            kernel.s4.set(source.channel, banks[b].s4[lane]);
            if (alike[source.member]) {
                kernel.s1.set(1, banks[b].s1[lane]);
                kernel.s2.set(1, banks[b].s2[lane]);
                kernel.s3.set(1, banks[b].s3[lane]);
                kernel.s4.set(1, banks[b].s4[lane]);
            }
        }
}

} // namespace Dvk::Filter
