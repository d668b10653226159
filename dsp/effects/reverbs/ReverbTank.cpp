#include "dsp/effects/reverbs/ReverbTank.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/AllpassCrossover.h"
#include "dsp/core/helpers/ReverbControls.h"
#include "dsp/core/kernels/VSimd.h"

namespace Vantor::Q6Z {

namespace {

constexpr float kTankFadeConstant = 89.37601f;
constexpr float kTankDenormalFloor = 1e-15f;

using Halvern::Dsp::FloatLanes;

// Rows a, b, c, d turned into columns, stored at c0..c3: c0 = (a[0], b[0], c[0], d[0]) and so on.
inline void transposeTo(FloatLanes a, FloatLanes b, FloatLanes c, FloatLanes d, float* c0, float* c1, float* c2,
                        float* c3) noexcept {
    const FloatLanes ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const FloatLanes ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    const FloatLanes out0 = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    const FloatLanes out1 = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    const FloatLanes out2 = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    const FloatLanes out3 = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
    __builtin_memcpy(c0, &out0, sizeof out0);
    __builtin_memcpy(c1, &out1, sizeof out1);
    __builtin_memcpy(c2, &out2, sizeof out2);
    __builtin_memcpy(c3, &out3, sizeof out3);
}

inline FloatLanes loadFour(const float* p) noexcept {
    FloatLanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Sample i of the chunk, lane s, reads from[s][-i] (the lines count down): into rows[i][s]. Four
// samples a step: four floats of each lane's line (samples i + 3 down to i at rising addresses)
// turned into the rows of samples i + 3 down to i.
void readLanes(const float* const from[4], int n, float (*rows)[4]) noexcept {
    const float *f0 = from[0], *f1 = from[1], *f2 = from[2], *f3 = from[3];
    int i = 0;
#pragma GCC unroll 2
    for (; i + 4 <= n; i += 4)
        transposeTo(loadFour(f0 - i - 3), loadFour(f1 - i - 3), loadFour(f2 - i - 3), loadFour(f3 - i - 3),
                    rows[i + 3], rows[i + 2], rows[i + 1], rows[i]);
    for (; i < n; ++i) {
        rows[i][0] = f0[-i];
        rows[i][1] = f1[-i];
        rows[i][2] = f2[-i];
        rows[i][3] = f3[-i];
    }
}

// The way back: rows[i][s] into to[s][-i].
void writeLanes(const float (*rows)[4], int n, float* const to[4]) noexcept {
    float *t0 = to[0], *t1 = to[1], *t2 = to[2], *t3 = to[3];
    int i = 0;
#pragma GCC unroll 2
    for (; i + 4 <= n; i += 4)
        transposeTo(loadFour(rows[i + 3]), loadFour(rows[i + 2]), loadFour(rows[i + 1]), loadFour(rows[i]),
                    t0 - i - 3, t1 - i - 3, t2 - i - 3, t3 - i - 3);
    for (; i < n; ++i) {
        t0[-i] = rows[i][0];
        t1[-i] = rows[i][1];
        t2[-i] = rows[i][2];
        t3[-i] = rows[i][3];
    }
}

} // namespace

ReverbTank::ReverbTank() {
    setSampleRate(44100.0f);
}

void ReverbTank::setSampleRate(float newRate) {
    rate = std::max(newRate, 32000.0f);
    const float r = rate / 48000.0f;
    for (size_t s = 0; s < kStages; ++s)
        stages[s].setLength(static_cast<int>(static_cast<float>(TankLayout::kBaseLengths[s]) * r) + 2);
    densityCurrent = densityRequested = 1.0f;
    sizeCurrent = sizeRequested = 1.0f;
    decayMain = decayLow = decayHigh = 0.5f;
    gainMain = 0.35f;
    offsetLow = offsetHigh = 0.0f;
    tapGain = outGain = 0.70625f;
    change.reset(kTankFadeConstant / rate);
    updateGains();
    updateDelays();
    setLowCrossover(0.01f);
    setHighCrossover(0.9f);
    outputs.fill(0.0f);
    // The crossover states start from silence too: a re-prepare after a non-finite block must not
    // keep a NaN circulating in the feedback.
    crossover.fill(CrossoverState{});
    change.setDeferred(true);
}

void ReverbTank::updateGains() noexcept {
    for (DiffusionStage& stage : stages)
        for (int k = 0; k < DiffusionStage::kSections; ++k)
            stage.setGain(k, densityCurrent * TankLayout::kSectionGains[k]);
}

void ReverbTank::updateDelays() noexcept {
    const float s = (sizeCurrent * 0.99f + 0.01f) * rate * 2.0833333e-5f;
    for (size_t st = 0; st < kStages; ++st)
        for (int k = 0; k < DiffusionStage::kSections; ++k)
            stages[st].setDelay(k, static_cast<float>(TankLayout::kSectionDelays[st][k]) * s);
    chunkMaximum = chunkLimit();
}

void ReverbTank::updateDecays() noexcept {
    gainMain = 0.7f * decayMain;
    offsetLow = (decayLow > 0.5f ? 1.0f - decayMain : decayMain) * 2.0f * (decayLow - 0.5f) * 0.7f;
    offsetHigh = (decayHigh > 0.5f ? 1.0f - decayMain : decayMain) * 2.0f * (decayHigh - 0.5f) * 0.7f;
}

void ReverbTank::setDensity(float x) noexcept {
    if (change.request(densityCurrent, densityRequested, x))
        updateGains();
}

void ReverbTank::setRoomSize(float x) noexcept {
    if (change.request(sizeCurrent, sizeRequested, x))
        updateDelays();
}

void ReverbTank::setAmbience(float x) noexcept {
    tapGain = reverbBlend(x);
    outGain = reverbBlend(1.0f - x);
}

void ReverbTank::setDecayTime(float x) noexcept {
    decayMain = x;
    updateDecays();
}

void ReverbTank::setDecayLow(float x) noexcept {
    decayLow = x;
    updateDecays();
}

void ReverbTank::setDecayHigh(float x) noexcept {
    decayHigh = x;
    updateDecays();
}

void ReverbTank::setLowCrossover(float x) noexcept {
    cLow = static_cast<float>(allpassWarp(static_cast<double>(x)));
    aLow = (1.0f - cLow) * 0.5f;
}

void ReverbTank::setHighCrossover(float x) noexcept {
    cHigh = static_cast<float>(allpassWarp(static_cast<double>(x)));
    aHigh = (1.0f + cHigh) * 0.5f;
}

void ReverbTank::clear() noexcept {
    for (DiffusionStage& stage : stages)
        stage.clear();
    // The network's last outputs and the crossover states are cleared with the lines: kept, they
    // would feed the emptied lines once more and a cleared tank would ring again.
    outputs.fill(0.0f);
    crossover.fill(CrossoverState{});
    change.clearGain();
}

void ReverbTank::process(float* left, float* right, int64_t frames) noexcept {
    // A fade starts and ends only at the end of a block: the whole block runs one way.
    if (change.isFading())
        processSamples(left, right, frames);
    else
        processChunks(left, right, frames);
    endBlock();
}

void ReverbTank::processSamples(float* left, float* right, int64_t frames) noexcept {
    for (int64_t i = 0; i < frames; ++i) {
        const bool fading = change.isFading();
        const float fadeG = fading ? change.step() : change.gain();
        const float o0 = outputs[0], o1 = outputs[1], o2 = outputs[2], o3 = outputs[3];
        const std::array<float, kStages> feedback{o0 - o1, o2 - o3, -o2 - o3, o0 + o1};
        std::array<float, kStages> feed{};
        for (size_t k = 0; k < kStages; ++k) {
            CrossoverState& x = crossover[k];
            const float s = feedback[k];
            x.low = cLow * x.low + aLow * (s + x.previous);
            x.high = cHigh * x.high + aHigh * (s - x.previous);
            x.previous = s;
            feed[k] = s * gainMain + x.low * offsetLow + x.high * offsetHigh;
        }
        const float inL = left[i], inR = right[i];
        const std::array<float, kStages> input{feed[0] + inL, feed[1] + inR, feed[2] + inL, feed[3] + inR};
        std::array<float, kStages> next{};
        for (size_t s = 0; s < kStages; ++s)
            next[s] = fading ? stages[s].processFaded(input[s], fadeG) : stages[s].process(input[s]);
        left[i] = (o0 + o2) * outGain + (stages[0].midTap() + stages[2].midTap()) * tapGain;
        right[i] = (o1 + o3) * outGain + (stages[1].midTap() + stages[3].midTap()) * tapGain;
        outputs = next;
    }
}

int ReverbTank::chunkLimit() const noexcept {
    // A chunk reads everything before it writes: a read of what a later sample of the chunk
    // overwrites gets the older value, as one sample at a time; only a delay shorter than the
    // chunk would read what the chunk itself has yet to write.
    int limit = kChunk;
    for (const DiffusionStage& stage : stages)
        for (int k = 0; k < DiffusionStage::kSections; ++k)
            limit = std::min(limit, static_cast<int>(stage.getDelay(k)));
    return std::max(1, limit);
}

void ReverbTank::processChunks(float* left, float* right, int64_t frames) noexcept {
    using Lanes = Halvern::Dsp::VSimd<float, kStages>;
    constexpr int kSections = DiffusionStage::kSections;
    constexpr float kOffset = 1e-18f; // as the stages add it to every input
    static_assert(kStages == 4, "one stage a lane");
    const int limit = chunkMaximum;
    Lanes gains[kSections];
    for (int k = 0; k < kSections; ++k)
        for (int s = 0; s < kStages; ++s)
            gains[k].set(s, stages[static_cast<size_t>(s)].getGain(k));
    const Lanes lowC(cLow), lowA(aLow), highC(cHigh), highA(aHigh);
    const Lanes main(gainMain), lowOffset(offsetLow), highOffset(offsetHigh);
    Lanes low, high, previous, out, mid;
    for (int s = 0; s < kStages; ++s) {
        const CrossoverState& x = crossover[static_cast<size_t>(s)];
        low.set(s, x.low);
        high.set(s, x.high);
        previous.set(s, x.previous);
        out.set(s, outputs[static_cast<size_t>(s)]);
        mid.set(s, stages[static_cast<size_t>(s)].midTap());
    }
    const FloatLanes g0 = gains[0].v, g1 = gains[1].v, g2 = gains[2].v, g3 = gains[3].v, g4 = gains[4].v,
                     g5 = gains[5].v;
    const FloatLanes firstSigns{1.0f, 1.0f, -1.0f, 1.0f}, secondSigns{-1.0f, -1.0f, -1.0f, 1.0f};
    const FloatLanes offset{kOffset, kOffset, kOffset, kOffset};
    const FloatLanes outG{outGain, outGain, outGain, outGain}, tapG{tapGain, tapGain, tapGain, tapGain};
    for (int64_t done = 0; done < frames;) {
        // The chunk's reads and writes go straight between the stages' lines and the rows of the
        // lanes (chunkReads / chunkWrites: [section][sample][stage]). A chunk also ends where a
        // read or write index of a line reaches 0, so that every run is one piece of its line.
        int n = static_cast<int>(std::min<int64_t>(frames - done, limit));
        const float* reads[kSections][kStages];
        float* writes[kSections][kStages];
        for (int s = 0; s < kStages; ++s) {
            DiffusionStage& stage = stages[static_cast<size_t>(s)];
            const int32_t w = stage.writeIndex();
            n = std::min(n, static_cast<int>(w) + 1);
            for (int k = 0; k < kSections; ++k) {
                const int32_t r = stage.readIndex(k);
                n = std::min(n, static_cast<int>(r) + 1);
                float* line = stage.line(k);
                reads[k][s] = line + r;
                writes[k][s] = line + w;
            }
        }
        for (int k = 0; k < kSections; ++k)
            readLanes(reads[k], n, chunkReads[k]);
        // One sample of the network on whole vectors: the feedback matrix by shuffles and signs,
        // the sections written out (the same sums and products as lane by lane).
        FloatLanes o = out.v, lo = low.v, hi = high.v, prev = previous.v, m = mid.v;
        for (int i = 0; i < n; ++i) {
            // (o0 - o1, o2 - o3, -o2 - o3, o0 + o1): each a sum with a value times -1 (exact).
            const FloatLanes feedback = __builtin_shufflevector(o, o, 0, 2, 2, 0) * firstSigns +
                                        __builtin_shufflevector(o, o, 1, 3, 3, 1) * secondSigns;
            lo = lowC.v * lo + lowA.v * (feedback + prev);
            hi = highC.v * hi + highA.v * (feedback - prev);
            prev = feedback;
            const FloatLanes feed = feedback * main.v + lo * lowOffset.v + hi * highOffset.v;
            const float inL = left[done + i], inR = right[done + i];
            const FloatLanes input{inL, inR, inL, inR};
            FloatLanes x = (feed + input) + offset;
            const auto section = [&](int k, FloatLanes g) {
                const FloatLanes y = Lanes::load(chunkReads[k][i]).v - g * x;
                Lanes::fromNative(x + g * y).store(chunkWrites[k][i]);
                x = y;
            };
            section(0, g0);
            section(1, g1);
            section(2, g2);
            m = x;
            section(3, g3);
            section(4, g4);
            section(5, g5);
            // (o0 + o2, o1 + o3) and (m0 + m2, m1 + m3) in lanes 0 and 1.
            const FloatLanes pairs = (o + __builtin_shufflevector(o, o, 2, 3, 0, 1)) * outG +
                                     (m + __builtin_shufflevector(m, m, 2, 3, 0, 1)) * tapG;
            left[done + i] = pairs[0];
            right[done + i] = pairs[1];
            o = x;
        }
        out.v = o;
        low.v = lo;
        high.v = hi;
        previous.v = prev;
        mid.v = m;
        for (int k = 0; k < kSections; ++k)
            writeLanes(chunkWrites[k], n, writes[k]);
        for (DiffusionStage& stage : stages)
            stage.advance(n);
        done += n;
    }
    for (int s = 0; s < kStages; ++s) {
        CrossoverState& x = crossover[static_cast<size_t>(s)];
        x.low = low[s];
        x.high = high[s];
        x.previous = previous[s];
        outputs[static_cast<size_t>(s)] = out[s];
        stages[static_cast<size_t>(s)].setMidTap(mid[s]);
    }
}

void ReverbTank::endBlock() noexcept {
    if (change.endBlock()) {
        densityCurrent = densityRequested;
        updateGains();
        sizeCurrent = sizeRequested;
        updateDelays();
    }
    for (CrossoverState& x : crossover) {
        if (std::fabs(x.low) < kTankDenormalFloor)
            x.low = 0.0f;
        if (std::fabs(x.high) < kTankDenormalFloor)
            x.high = 0.0f;
    }
}

} // namespace Vantor::Q6Z
