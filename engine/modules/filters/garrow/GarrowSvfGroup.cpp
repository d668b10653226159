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
// states: its two lanes of the scalar path compute the same values), its
// output written to both channels; else one for each channel. Every other voice renders on its
// own. Each lane runs the scalar path's arithmetic on its own coefficients, so the samples and
// the states after the block are those of each voice's own render bit for bit: the saturators'
// tanh and its mean are the same lane-by-lane arithmetic in both (GarrowSvfAveragedTanh.h). A voice whose cutoff or resonance glides (new coefficients
// every sample over the control block after a change: the frame's Glide) glides in its lanes,
// its coefficients computed there as the kernel's setCoefficients computes them; gliding voices
// that would end their glides at different samples (a note started within a control block
// beside older ones) render one by one for that block.
//
// Threading: the audio thread (the voices' render).

#include <algorithm>
#include <cstring>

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

// Four lanes' glide (the frame's Glide lane by lane); `on` is 1 in a gliding lane, else 0.
struct LaneGlide {
    Lanes g, c, q, gRatio, cRatio, qStep, gTarget, cTarget, qTarget, on, halfRate, piPeriod;
};

// Four lanes' states, coefficients and buffers. The lanes past `used` of a partly filled bank
// run a copy of lane 0 (the same samples to the same outputs) and are dropped.
struct Bank {
    Lanes s1, s2, s3, s4;
    GarrowSvfKernel::LaneCoefficients c;
    LaneGlide glide;
    bool glideEnds; // the pass's last sample is the glide's last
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

// The saturation on four independent lanes: tanh's mean over each integrator's span, or the
// cubic, as the one-note kernel computes them.
template <bool Tanh>
struct LaneSaturation {
    [[gnu::always_inline]] static Lanes apply(Lanes v, Lanes i) noexcept {
        if constexpr (Tanh)
            return GarrowSvfAveragedTanh::mean(v, i);
        else
            return GarrowSvfKernel::cubic(v);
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

// The next sample's coefficients of a bank's gliding lanes: the glide's step (its last one onto
// the targets), then GarrowSvfKernel::setCoefficients's arithmetic lane by lane; the other lanes
// keep theirs.
[[gnu::always_inline]] inline void advanceGlide(Bank& w, bool last) noexcept {
    using Halvern::Dsp::selectLess;
    LaneGlide& s = w.glide;
    if (last) {
        s.g = s.gTarget;
        s.c = s.cTarget;
        s.q = s.qTarget;
    } else {
        s.g = s.g * s.gRatio;
        s.c = s.c * s.cRatio;
        s.q = s.q + s.qStep;
    }
    const Lanes damping = GarrowSvfKernel::prewarpedDamping(s.q, s.g, s.c * s.piPeriod);
    const Lanes alpha0 = Lanes(1.0f) / (s.g * s.g + (s.g * damping + Lanes(1.0f)));
    const Lanes rho = selectLess(Lanes(24.9f), s.q, s.g, damping + s.g);
    const Lanes ratio = s.halfRate / s.c;
    const Lanes sigma = Lanes(1.0f) / (s.g * (ratio * ratio));
    const Lanes half(0.5f);
    w.c.g = selectLess(half, s.on, s.g, w.c.g);
    w.c.alpha0 = selectLess(half, s.on, alpha0, w.c.alpha0);
    w.c.rho = selectLess(half, s.on, rho, w.c.rho);
    w.c.sigma = selectLess(half, s.on, sigma, w.c.sigma);
}

// Samples [start, start + n) of `Banks` (1 or 2) banks, sample by sample, the banks' recursions
// side by side (with `Glide`, new coefficients before every sample). The banks as named local
// copies: the output stores cannot reach them, so states and coefficients stay in registers;
// the states (and a glide's state and coefficients) go back at the end.
template <int Mode, bool Tanh, int Banks, bool Glide>
void runPass(Bank* banks, int32_t start, int32_t n) noexcept {
    static_assert(Banks == 1 || Banks == 2);
    const int32_t end = start + n;
    const auto back = [](Bank& to, const Bank& from) {
        to.s1 = from.s1;
        to.s2 = from.s2;
        to.s3 = from.s3;
        to.s4 = from.s4;
        if constexpr (Glide) {
            to.c = from.c;
            to.glide = from.glide;
        }
    };
    Bank a = banks[0];
    if constexpr (Banks == 1) {
        for (int32_t i = start; i < end; ++i) {
            if constexpr (Glide)
                advanceGlide(a, a.glideEnds && i == end - 1);
            stepBank<Mode, Tanh>(a, i);
        }
    } else {
        Bank b = banks[1];
        for (int32_t i = start; i < end; ++i) {
            if constexpr (Glide) {
                advanceGlide(a, a.glideEnds && i == end - 1);
                advanceGlide(b, b.glideEnds && i == end - 1);
            }
            stepBank<Mode, Tanh>(a, i);
            stepBank<Mode, Tanh>(b, i);
        }
        back(banks[1], b);
    }
    back(banks[0], a);
}

using Pass = void (*)(Bank*, int32_t, int32_t) noexcept;
using Passes = std::array<std::array<Pass, GarrowSvfKernel::kNumModes>, 2>;

template <bool Tanh, int Banks, bool Glide, size_t... M>
constexpr std::array<Pass, sizeof...(M)> passesOf(std::index_sequence<M...>) {
    return {&runPass<static_cast<int>(M), Tanh, Banks, Glide>...};
}
template <bool Glide>
constexpr Passes passesFor(bool tanh) {
    constexpr auto modes = std::make_index_sequence<GarrowSvfKernel::kNumModes>();
    return tanh ? Passes{passesOf<true, 1, Glide>(modes), passesOf<true, 2, Glide>(modes)}
                : Passes{passesOf<false, 1, Glide>(modes), passesOf<false, 2, Glide>(modes)};
}
// [glide][tanh][banks - 1][mode]
constexpr Passes kPasses[2][2] = {{passesFor<false>(false), passesFor<false>(true)},
                                  {passesFor<true>(false), passesFor<true>(true)}};

// The banks over [start, start + n), two at a time (one when one is left).
void runBanks(const Passes& passes, size_t mode, Bank* banks,
              int32_t numBanks, int32_t start, int32_t n) noexcept {
    for (int32_t b = 0; b < numBanks;) {
        const int32_t take = std::min<int32_t>(2, numBanks - b);
        passes[static_cast<size_t>(take - 1)][mode](banks + b, start, n);
        b += take;
    }
}

// A lane's glide from its voice's (a lane of a voice that does not glide keeps its coefficients).
void loadGlide(Bank& bank, int32_t lane, const Voice& voice) noexcept {
    const Voice::Glide& g = voice.glide;
    const bool on = g.left > 0;
    LaneGlide& s = bank.glide;
    s.g.set(lane, on ? g.warped : 1.0f);
    s.c.set(lane, on ? g.cutoff : 1.0f);
    s.q.set(lane, on ? g.feedback : 1.0f);
    s.gRatio.set(lane, g.warpedRatio);
    s.cRatio.set(lane, g.cutoffRatio);
    s.qStep.set(lane, g.feedbackStep);
    s.gTarget.set(lane, on ? g.warpedTarget : 1.0f);
    s.cTarget.set(lane, on ? g.cutoffTarget : 1.0f);
    s.qTarget.set(lane, on ? g.feedbackTarget : 1.0f);
    s.on.set(lane, on ? 1.0f : 0.0f);
    s.halfRate.set(lane, voice.kernel.sampleRate * 0.5f);
    s.piPeriod.set(lane, voice.kernel.piPeriod);
}

// After `n` gliding samples: where the voice of a gliding lane stands (its kernel's coefficients
// as its own render would leave them), from the lane of its channel 0 (a stereo voice's second
// lane holds the same values).
void storeGlide(const Bank& bank, int32_t lane, const LaneSource& source, int32_t n) noexcept {
    Voice& voice = *source.voice;
    Voice::Glide& g = voice.glide;
    if (source.channel != 0 || g.left == 0 || bank.glide.on[lane] == 0.0f)
        return;
    g.left -= n;
    g.warped = bank.glide.g[lane];
    g.cutoff = bank.glide.c[lane];
    g.feedback = bank.glide.q[lane];
    voice.kernel.setCoefficients(g.warped, g.cutoff, g.feedback);
    if (g.left == 0)
        voice.kernel.remember(g.cutoff, g.feedback);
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

    // The gliding voices glide in their lanes when their glides end together; else every voice
    // renders on its own.
    int32_t glideLeft = 0;
    bool together = true;
    for (int32_t k = 0; k < numMembers; ++k) {
        members[k]->beginBlock(frames);
        const int32_t left = members[k]->glide.left;
        together = together && (left == 0 || glideLeft == 0 || left == glideLeft);
        glideLeft = std::max(glideLeft, left);
    }
    if (!together) {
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
            loadGlide(bank, lane, *source.voice);
            bank.wet.set(lane, source.wet);
            bank.in[lane] = source.in;
            bank.outL[lane] = source.outL;
            bank.outR[lane] = source.outR;
            bank.source[lane] = &source;
        }
    }

    const auto m = static_cast<size_t>(mode);
    const int32_t gliding = std::min(glideLeft, frames);
    if (gliding > 0) {
        for (int32_t b = 0; b < numBanks; ++b)
            banks[b].glideEnds = gliding == glideLeft;
        runBanks(kPasses[1][sem ? 1 : 0], m, banks, numBanks, 0, gliding);
        for (int32_t b = 0; b < numBanks; ++b)
            for (int32_t lane = 0; lane < banks[b].used; ++lane)
                storeGlide(banks[b], lane, *banks[b].source[lane], gliding);
    }
    if (gliding < frames)
        runBanks(kPasses[0][sem ? 1 : 0], m, banks, numBanks, gliding, frames - gliding);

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
