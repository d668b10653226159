#include "dsp/instruments/drumsynth/drum/DrumLadderFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dsp/instruments/drumsynth/drum/DrumLadderStages.h"
#include "dsp/instruments/drumsynth/drum/DrumLadderTriple.h"

namespace Vantor::Q6Z::Drum {

void DrumLadderFilter::init(float rate, float cutoff, float resonanceAmount, float envelopeDecay, float depth,
                            float mixAmount, int32_t outputTap, bool monoMode) noexcept {
    sampleRate = rate;
    invRate = 1.0f / rate;
    logInvRate = std::log(invRate);
    // The cut-off runs from about 23.37 Hz (0) to about 69.7 kHz (1) before the 0.5 limit.
    logCutoff = 8.0f * cutoff + 3.1514f + logInvRate;
    resonance = 1.06f * resonanceAmount;
    envelopeRate = 1.0f - std::exp(-std::exp(6.0f - 8.0f * envelopeDecay) / rate);
    envelopeDepth = depth;
    mix = mixAmount;
    tap = std::clamp(outputTap, 0, 5);
    mono = monoMode;
    prevInput = band = high = Halvern::Dsp::FloatLanes{};
    std::fill(std::begin(stage), std::end(stage), Halvern::Dsp::FloatLanes{});
    envelope = 1.0f;
    attack = 1;
    offset = 1e-8f;
}

LadderCoefficients DrumLadderFilter::updateCoefficients() noexcept {
    const float f = std::min(std::exp(envelopeDepth * envelope + logCutoff), 0.5f);
    g = f + 0.8f * f * (1.0f - f);
    const float d = f - 0.366f;
    const float d2 = d * d;
    k = ((20.0f * d2 + 7.0f) * d2 + 2.5f) * (1.0f - f) * resonance;
    return {g, k};
}

void DrumLadderFilter::setCoefficients(float newG, float newK) noexcept {
    g = newG;
    k = newK;
}

namespace {

using Halvern::Dsp::FloatLanes;
typedef int32_t DrumLadderBits __attribute__((vector_size(16)));

// The filter's per-sample memory, copied into locals for a run so that it stays in registers.
struct LadderMemory {
    FloatLanes prevInput;
    FloatLanes stage[4]; // y4, y3, y2, y1
    FloatLanes band;
    FloatLanes high;
};

// The stages' step on every lane, each lane's operations those of one channel alone: always
// inlined where it runs. The offset and the coefficients are scalars (one filter) or vectors
// (two filters side by side, each lane its own filter's values).
template <typename Offset, typename Coefficient>
[[gnu::always_inline]] inline void ladderCore(LadderMemory& m, FloatLanes x, float inputGain, Offset offset,
                                              Coefficient g, Coefficient k) noexcept {
    FloatLanes u = inputGain * x + offset + 1e-8f - k * m.stage[0];
    // |u| >= 2 (and inf/NaN) sets bit 30 of the float: limited to ±2 with u's sign.
    const auto bits = reinterpret_cast<DrumLadderBits>(u);
    const DrumLadderBits two = reinterpret_cast<DrumLadderBits>(FloatLanes{2.0f, 2.0f, 2.0f, 2.0f});
    const DrumLadderBits limited = (bits & static_cast<int32_t>(0x80000000u)) | two;
    u = reinterpret_cast<FloatLanes>((bits & 0x40000000) != 0 ? limited : bits);
    drumLadderStages(m, u, g);
}

// Output `tap` of the memory after a step.
[[gnu::always_inline]] inline FloatLanes ladderTap(const LadderMemory& m, int32_t tap) noexcept {
    switch (tap) {
    case 1: return m.stage[1];
    case 2: return m.stage[2];
    case 3: return m.stage[3];
    case 4: return m.band;
    case 5: return m.high;
    default: return m.stage[0];
    }
}

// Both channels' step, lane by lane as one channel's: always inlined where it runs (with a
// constant tap in a run, so the choice of output folds away).
[[gnu::always_inline]] inline FloatLanes ladderStep(LadderMemory& m, FloatLanes x, float inputGain, float offset,
                                                    float g, float k, float mix, int32_t tap) noexcept {
    ladderCore(m, x, inputGain, offset, g, k);
    return x * (1.0f - mix) + ladderTap(m, tap) * mix;
}

// The cut-off envelope's step before a sample (it aims at 0.5 until it passes 0.2, then at 0),
// and after it the offset's turn of sign and the envelope's flush to zero.
[[gnu::always_inline]] inline void ladderEnvelopeBefore(float& envelope, int32_t& attack, float rate,
                                                        bool advanceEnvelope) noexcept {
    const float target = attack != 0 ? 0.5f : 0.0f;
    if (attack != 0 && envelope > 0.2f)
        attack = 0;
    if (advanceEnvelope)
        envelope += (target - envelope) * rate;
}

[[gnu::always_inline]] inline void ladderEnvelopeAfter(float& envelope, float& offset) noexcept {
    offset = -offset;
    if (envelope < 1e-8f)
        envelope = 0.0f;
}

} // namespace

void DrumLadderFilter::processLanes(FloatLanes& x, bool advanceEnvelope) noexcept {
    ladderEnvelopeBefore(envelope, attack, envelopeRate, advanceEnvelope);
    LadderMemory m{prevInput, {stage[0], stage[1], stage[2], stage[3]}, band, high};
    x = ladderStep(m, x, inputGain, offset, g, k, mix, tap);
    prevInput = m.prevInput;
    for (int s = 0; s < 4; ++s)
        stage[s] = m.stage[s];
    band = m.band;
    high = m.high;
    if (mono)
        x[1] = x[0];
    ladderEnvelopeAfter(envelope, offset);
}

template <int32_t Tap>
void DrumLadderFilter::runTap(FloatLanes* x, int frames, const bool* advanceEnvelope) noexcept {
    LadderMemory m{prevInput, {stage[0], stage[1], stage[2], stage[3]}, band, high};
    const float gain = inputGain;
    const float gg = g;
    const float kk = k;
    const float wet = mix;
    const bool monoOut = mono;
    const float rate = envelopeRate;
    float env = envelope;
    int32_t rising = attack;
    float sign = offset;
    for (int i = 0; i < frames; ++i) {
        ladderEnvelopeBefore(env, rising, rate, advanceEnvelope[i]);
        FloatLanes y = ladderStep(m, x[i], gain, sign, gg, kk, wet, Tap);
        if (monoOut)
            y[1] = y[0];
        x[i] = y;
        ladderEnvelopeAfter(env, sign);
    }
    envelope = env;
    attack = rising;
    offset = sign;
    prevInput = m.prevInput;
    for (int s = 0; s < 4; ++s)
        stage[s] = m.stage[s];
    band = m.band;
    high = m.high;
}

namespace {

// Lanes 0, 1 of `a` with lanes 2, 3 of `b`.
[[gnu::always_inline]] inline FloatLanes pairLanes(FloatLanes a, FloatLanes b) noexcept {
    return __builtin_shufflevector(a, b, 0, 1, 6, 7);
}

// Lanes 0, 1 of each filter's memory side by side (first's in lanes 0, 1, second's in 2, 3).
[[gnu::always_inline]] inline LadderMemory pairMemory(const DrumLadderFilter& first,
                                                      const DrumLadderFilter& second) noexcept {
    const auto join = [](FloatLanes a, FloatLanes b) { return __builtin_shufflevector(a, b, 0, 1, 4, 5); };
    return LadderMemory{join(first.prevInput, second.prevInput),
                        {join(first.stage[0], second.stage[0]), join(first.stage[1], second.stage[1]),
                         join(first.stage[2], second.stage[2]), join(first.stage[3], second.stage[3])},
                        join(first.band, second.band),
                        join(first.high, second.high)};
}

// Lanes 0, 1 of `lower` with lanes 2, 3 of `upper`, vector by vector.
[[gnu::always_inline]] inline LadderMemory mergeMemory(const LadderMemory& lower, const LadderMemory& upper) noexcept {
    LadderMemory m;
    m.prevInput = pairLanes(lower.prevInput, upper.prevInput);
    for (int s = 0; s < 4; ++s)
        m.stage[s] = pairLanes(lower.stage[s], upper.stage[s]);
    m.band = pairLanes(lower.band, upper.band);
    m.high = pairLanes(lower.high, upper.high);
    return m;
}

// Lanes 0, 1 (Half 0) or 2, 3 (Half 1) of the pair's memory into lanes 0, 1 of a filter's own
// (its lanes 2, 3 stay as they were).
template <int Half>
[[gnu::always_inline]] inline void unpairMemory(const LadderMemory& from, DrumLadderFilter& to) noexcept {
    const auto take = [](FloatLanes own, FloatLanes pair) {
        if constexpr (Half == 0)
            return __builtin_shufflevector(pair, own, 0, 1, 6, 7);
        else
            return __builtin_shufflevector(pair, own, 2, 3, 6, 7);
    };
    to.prevInput = take(to.prevInput, from.prevInput);
    for (int s = 0; s < 4; ++s)
        to.stage[s] = take(to.stage[s], from.stage[s]);
    to.band = take(to.band, from.band);
    to.high = take(to.high, from.high);
}

// A filter's cut-off envelope over `frames` samples (it reads nothing of the signal).
void ladderEnvelopeRun(DrumLadderFilter& f, int frames, const bool* advanceEnvelope) noexcept {
    float env = f.envelope;
    int32_t rising = f.attack;
    for (int i = 0; i < frames; ++i) {
        ladderEnvelopeBefore(env, rising, f.envelopeRate, advanceEnvelope[i]);
        if (env < 1e-8f)
            env = 0.0f;
    }
    f.envelope = env;
    f.attack = rising;
}

// The pipelined pair: step j runs `first` on sample j in lanes 0, 1 and `second` on sample j - 1
// (first's output of the step before) in lanes 2, 3, each lane's operations those of its filter
// alone. Step 0 has no sample for `second` and step `frames` none for `first`: the idle filter's
// lanes of the memory are put back after them.
template <int32_t TapFirst, int32_t TapSecond>
void ladderPairRun(DrumLadderFilter& first, DrumLadderFilter& second, FloatLanes* x, int frames) noexcept {
    LadderMemory m = pairMemory(first, second);
    const float gain = first.inputGain;
    const float g = first.g;
    const float k = first.k;
    const FloatLanes mix = {first.mix, first.mix, second.mix, second.mix};
    const FloatLanes dry = 1.0f - mix;
    const bool mono = first.mono;
    // Each lane's offset for its own sample: second's is one sample behind, so of the other sign.
    FloatLanes offset = {first.offset, first.offset, -second.offset, -second.offset};
    const auto step = [&](FloatLanes input) {
        ladderCore(m, input, gain, offset, g, k);
        FloatLanes tapped = ladderTap(m, TapFirst);
        if constexpr (TapSecond != TapFirst)
            tapped = pairLanes(tapped, ladderTap(m, TapSecond));
        FloatLanes y = input * dry + tapped * mix;
        if (mono)
            y = __builtin_shufflevector(y, y, 0, 0, 2, 2);
        offset = -offset;
        return y;
    };
    if (frames <= 0)
        return;
    LadderMemory before = m;
    FloatLanes carried = step(x[0]); // first's output of the step before, in lanes 0, 1
    m = mergeMemory(m, before);
    for (int j = 1; j < frames; ++j) {
        const FloatLanes y = step(__builtin_shufflevector(x[j], carried, 0, 1, 4, 5));
        x[j - 1] = __builtin_shufflevector(y, y, 2, 3, 2, 3);
        carried = y;
    }
    before = m;
    const FloatLanes y = step(__builtin_shufflevector(carried, carried, 0, 1, 0, 1));
    x[frames - 1] = __builtin_shufflevector(y, y, 2, 3, 2, 3);
    m = mergeMemory(before, m);
    unpairMemory<0>(m, first);
    unpairMemory<1>(m, second);
    if (frames % 2 != 0) {
        first.offset = -first.offset;
        second.offset = -second.offset;
    }
}

} // namespace

void DrumLadderFilter::processPairRun(DrumLadderFilter& first, DrumLadderFilter& second, FloatLanes* x, int frames,
                                      const bool* advanceEnvelope) noexcept {
    const bool shared = first.g == second.g && first.k == second.k && first.inputGain == second.inputGain &&
                        first.mono == second.mono;
    if (shared && first.tap == 5 && second.tap == 5)
        ladderPairRun<5, 5>(first, second, x, frames);
    else if (shared && first.tap == 4 && second.tap == 5)
        ladderPairRun<4, 5>(first, second, x, frames);
    else {
        first.processRun(x, frames, advanceEnvelope);
        second.processRun(x, frames, advanceEnvelope);
        return;
    }
    // Two envelopes that stand and move alike (a chain's second and third filters) stay alike.
    const bool alike = first.envelope == second.envelope && first.attack == second.attack &&
                       first.envelopeRate == second.envelopeRate;
    ladderEnvelopeRun(first, frames, advanceEnvelope);
    if (alike) {
        second.envelope = first.envelope;
        second.attack = first.attack;
    } else {
        ladderEnvelopeRun(second, frames, advanceEnvelope);
    }
}

void DrumLadderFilter::runChainEnvelopes(DrumLadderFilter& first, DrumLadderFilter& second, DrumLadderFilter& third,
                                         int frames, const bool* advanceEnvelope) noexcept {
    const auto alike = [](const DrumLadderFilter& a, const DrumLadderFilter& b) {
        return a.envelope == b.envelope && a.attack == b.attack && a.envelopeRate == b.envelopeRate;
    };
    const bool secondAlike = alike(first, second);
    const bool thirdAlike = alike(second, third);
    // The envelopes read nothing of the signal: each runs alone, or is copied from the one
    // before it.
    ladderEnvelopeRun(first, frames, advanceEnvelope);
    const auto follow = [&](const DrumLadderFilter& from, DrumLadderFilter& to, bool same) {
        if (same) {
            to.envelope = from.envelope;
            to.attack = from.attack;
        } else {
            ladderEnvelopeRun(to, frames, advanceEnvelope);
        }
    };
    follow(first, second, secondAlike);
    follow(second, third, thirdAlike);
}

void DrumLadderFilter::processTripleRun(DrumLadderFilter& first, DrumLadderFilter& second, DrumLadderFilter& third,
                                        FloatLanes* x, int frames, const bool* advanceEnvelope) noexcept {
    if (!drumLadderTripleSignal(first, second, third, x, frames)) {
        first.processRun(x, frames, advanceEnvelope);
        processPairRun(second, third, x, frames, advanceEnvelope);
        return;
    }
    runChainEnvelopes(first, second, third, frames, advanceEnvelope);
}

void DrumLadderFilter::processRun(FloatLanes* x, int frames, const bool* advanceEnvelope) noexcept {
    switch (tap) {
    case 1: runTap<1>(x, frames, advanceEnvelope); break;
    case 2: runTap<2>(x, frames, advanceEnvelope); break;
    case 3: runTap<3>(x, frames, advanceEnvelope); break;
    case 4: runTap<4>(x, frames, advanceEnvelope); break;
    case 5: runTap<5>(x, frames, advanceEnvelope); break;
    default: runTap<0>(x, frames, advanceEnvelope); break;
    }
}

void DrumLadderFilter::process(float& left, float& right, bool advanceEnvelope) noexcept {
    FloatLanes x{left, right, 0.0f, 0.0f};
    processLanes(x, advanceEnvelope);
    left = x[0];
    right = x[1];
}

void DrumLadderFilter::processMono(float& x, bool advanceEnvelope) noexcept {
    float right = 0.0f;
    process(x, right, advanceEnvelope);
}

} // namespace Vantor::Q6Z::Drum
