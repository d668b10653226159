#include "dsp/effects/reverbs/ReverbTank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/helpers/AllpassCrossover.h"
#include "dsp/core/helpers/ReverbControls.h"
#include "dsp/effects/reverbs/TankChunkPasses.h"

namespace Vantor::Q6Z {

namespace {

constexpr float kTankFadeConstant = 89.37601f;
constexpr float kTankDenormalFloor = 1e-15f;

} // namespace

ReverbTank::ReverbTank() : wide(TankChunkPasses::wideAvailable()) {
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
    for (size_t s = 0; s < kStages; ++s) {
        float g[DiffusionStage::kSections];
        for (int k = 0; k < DiffusionStage::kSections; ++k) {
            g[k] = densityCurrent * TankLayout::kSectionGains[k];
            stages[s].setGain(k, g[k]);
        }
        chunkGains.set(static_cast<int>(s), g);
    }
}

void ReverbTank::updateDelays() noexcept {
    const float s = (sizeCurrent * 0.99f + 0.01f) * rate * 2.0833333e-5f;
    for (size_t st = 0; st < kStages; ++st)
        for (int k = 0; k < DiffusionStage::kSections; ++k)
            stages[st].setDelay(k, static_cast<float>(TankLayout::kSectionDelays[st][k]) * s);
    chunkMaximum = chunkLimit();
    forgetRuns();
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
    forgetRuns();
    // The network's last outputs and the crossover states are cleared with the lines: kept, they
    // would feed the emptied lines once more and a cleared tank would ring again.
    outputs.fill(0.0f);
    crossover.fill(CrossoverState{});
    change.clearGain();
}

void ReverbTank::process(float* left, float* right, int64_t frames, const float* const* inputRuns) noexcept {
    const bool runs = inputRuns != nullptr && inputRuns[0] != nullptr && inputRuns[1] != nullptr;
    // A fade starts and ends only at the end of a block: the whole block runs one way.
    if (change.isFading()) {
        if (runs)
            for (int64_t i = 0; i < frames; ++i) {
                left[i] = inputRuns[0][frames - 1 - i];
                right[i] = inputRuns[1][frames - 1 - i];
            }
        processSamples(left, right, frames);
    } else {
        processChunks(left, right, frames, runs ? inputRuns : nullptr);
    }
    endBlock();
}

void ReverbTank::processSamples(float* left, float* right, int64_t frames) noexcept {
    forgetRuns();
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

void ReverbTank::processChunks(float* left, float* right, int64_t frames, const float* const* inputRuns) noexcept {
    namespace Passes = TankChunkPasses;
    static_assert(kStages == Passes::kStages && DiffusionStage::kSections == Passes::kSections, "the layout");
    Passes::Network network;
    for (size_t s = 0; s < kStages; ++s) {
        network.out[s] = outputs[s];
        network.low[s] = crossover[s].low;
        network.high[s] = crossover[s].high;
        network.previous[s] = crossover[s].previous;
    }
    network.lowC = cLow;
    network.lowA = aLow;
    network.highC = cHigh;
    network.highA = aHigh;
    network.mainGain = gainMain;
    network.lowOffset = offsetLow;
    network.highOffset = offsetHigh;
    network.outGain = outGain;
    network.tapGain = tapGain;
    Passes::Run& run = chunkRuns;
    for (int64_t done = 0; done < frames;) {
        run.n = static_cast<int>(std::min<int64_t>(frames - done, chunkMaximum));
        mapRuns(run);
        // The chunk's input backwards in time: where the runs give it, its part of them.
        const float* backward[2] = {nullptr, nullptr};
        if (inputRuns != nullptr)
            for (int c = 0; c < 2; ++c)
                backward[c] = inputRuns[c] + (frames - done - run.n);
        Passes::runChunk(run, chunkGains, network, chunk, left + done, right + done, wide, backward);
        copyWrappedWrites(run);
        for (size_t s = 0; s < kStages; ++s) {
            stages[s].setMidTap(chunk.mid[s][0]);
            stages[s].advance(run.n);
        }
        done += run.n;
    }
    for (size_t s = 0; s < kStages; ++s) {
        outputs[s] = network.out[s];
        crossover[s].low = network.low[s];
        crossover[s].high = network.high[s];
        crossover[s].previous = network.previous[s];
    }
}

void ReverbTank::mapRuns(TankChunkPasses::Run& run) noexcept {
    // A run that crosses index 0 of its line is copied into a chunk array of its own (reads) or
    // written into one and copied out after the chunk (writes); the others are read and written
    // in place. A stage whose runs were all in place and whose lowest index stays clear of 0 over
    // this chunk moves its runs down by the chunk (each index falls by the last chunk's length,
    // each run's first cell by this one's).
    const int n = run.n;
    const int32_t back = n - 1;
    for (size_t s = 0; s < kStages; ++s) {
        if (lowestIndex[s] >= back) {
            for (int k = 0; k < DiffusionStage::kSections; ++k) {
                run.reads[s][k] -= n;
                run.writes[s][k] -= n;
            }
            lowestIndex[s] -= n;
            continue;
        }
        DiffusionStage& stage = stages[s];
        const int32_t length = stage.getLength();
        const int32_t last = length - 1;
        const int32_t write = stage.writeIndex();
        const int32_t firstWrite = write - back;
        int32_t lowest = write;
        float* line = stage.line(0);
        const auto stride = static_cast<size_t>(length) + 1;
        for (int k = 0; k < DiffusionStage::kSections; ++k, line += stride) {
            int32_t read = write + stage.getDelay(k);
            read = read > last ? read - length : read;
            lowest = std::min(lowest, read);
            const int32_t firstRead = read - back;
            run.reads[s][k] = firstRead >= 0 ? line + firstRead : wrappedRun(line, length, firstRead, n, s, k);
            run.writes[s][k] = firstWrite >= 0 ? line + firstWrite : wrappedWrites[s][k];
        }
        lowestIndex[s] = lowest >= back ? lowest - n : -1;
    }
}

const float* ReverbTank::wrappedRun(const float* line, int32_t length, int32_t first, int n, size_t s,
                                    int k) noexcept {
    float* copy = wrappedReads[s][k];
    const auto top = static_cast<size_t>(-first); // the run's samples at the end of the line
    std::memcpy(copy, line + length - static_cast<int32_t>(top), sizeof(float) * top);
    std::memcpy(copy + top, line, sizeof(float) * (static_cast<size_t>(n) - top));
    return copy;
}

void ReverbTank::copyWrappedWrites(const TankChunkPasses::Run& run) noexcept {
    const int n = run.n;
    for (size_t s = 0; s < kStages; ++s) {
        DiffusionStage& stage = stages[s];
        const int32_t firstWrite = stage.writeIndex() - (n - 1);
        if (firstWrite >= 0)
            continue;
        const int32_t length = stage.getLength();
        const auto top = static_cast<size_t>(-firstWrite);
        for (int k = 0; k < DiffusionStage::kSections; ++k) {
            float* line = stage.line(k);
            const float* copy = wrappedWrites[s][k];
            std::memcpy(line + length - static_cast<int32_t>(top), copy, sizeof(float) * top);
            std::memcpy(line, copy + top, sizeof(float) * (static_cast<size_t>(n) - top));
        }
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
