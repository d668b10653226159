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
    // The network's last outputs and the crossover states are part of what it holds.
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
    const int limit = chunkLimit();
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
    for (int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<int64_t>(frames - done, limit));
        for (int s = 0; s < kStages; ++s)
            for (int k = 0; k < kSections; ++k)
                stages[static_cast<size_t>(s)].gather(k, n, &chunkReads[k][0][s], kStages);
        for (int i = 0; i < n; ++i) {
            const float o0 = out[0], o1 = out[1], o2 = out[2], o3 = out[3];
            Lanes feedback;
            feedback.set(0, o0 - o1);
            feedback.set(1, o2 - o3);
            feedback.set(2, -o2 - o3);
            feedback.set(3, o0 + o1);
            low = lowC * low + lowA * (feedback + previous);
            high = highC * high + highA * (feedback - previous);
            previous = feedback;
            const Lanes feed = feedback * main + low * lowOffset + high * highOffset;
            const float inL = left[done + i], inR = right[done + i];
            Lanes input;
            input.set(0, inL);
            input.set(1, inR);
            input.set(2, inL);
            input.set(3, inR);
            Lanes in = (feed + input) + Lanes(kOffset);
            for (int k = 0; k < kSections; ++k) {
                const Lanes y = Lanes::load(chunkReads[k][i]) - gains[k] * in;
                (in + gains[k] * y).store(chunkWrites[k][i]);
                in = y;
                if (k == 2)
                    mid = y;
            }
            left[done + i] = (o0 + o2) * outGain + (mid[0] + mid[2]) * tapGain;
            right[done + i] = (o1 + o3) * outGain + (mid[1] + mid[3]) * tapGain;
            out = in;
        }
        for (int s = 0; s < kStages; ++s) {
            DiffusionStage& stage = stages[static_cast<size_t>(s)];
            for (int k = 0; k < kSections; ++k)
                stage.scatter(k, n, &chunkWrites[k][0][s], kStages);
            stage.advance(n);
        }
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
