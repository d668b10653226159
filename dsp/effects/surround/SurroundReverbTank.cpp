/*
 * Produces the late reverb by sending five channels through diffusion stages whose previous
 * outputs are mixed, weighted by the decay gains and fed back in. Decay, crossover and ambience
 * setters write the working gains directly. Density and room size normally wait as pending values
 * until process reaches the silent point of the fade cycle, at the end of a block. setSampleRate
 * sizes the stages and clears the state, so it comes before any rendering at a new rate.
 */
#include "dsp/effects/surround/SurroundReverbTank.h"

#include <algorithm>

namespace Vantor::Q6Z {

namespace {

// Allpass gains of sections 1..6 per unit of density.
constexpr float kSurroundTankSectionGains[SurroundReverbTank::kSections] = {0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
constexpr float kSurroundTankDenormalFloor = 1e-15f;
// The gain the fade cycle leaves the network at: a tail survives the switch.
constexpr float kSurroundTankSilentGain = 0.00001f;

// 0.35 y³ + 1 − 1.35 y²: 1 at 0, 0.70625 at one half, 0 at 1.
float surroundTankBlend(float y) noexcept {
    return 0.35f * y * y * y + (1.0f - 1.35f * y * y);
}

} // namespace

SurroundReverbTank::SurroundReverbTank() {
    setSampleRate(44100.0f);
}

void SurroundReverbTank::setSampleRate(float rate) {
    // NaN and lower rates size as 32 kHz.
    sampleRate = rate >= 32000.0f ? rate : 32000.0f;
    // The table's delays are for 48 kHz. At 32 kHz stage 0 needs 3407 · 2/3, cut to 2271, plus 2,
    // so 2273 samples.
    const float k = sampleRate / 48000.0f;
    for (std::size_t s = 0; s < kChannels; ++s)
        stages[s].setLength(static_cast<int>(static_cast<float>(kDelays[s][kSections - 1]) * k) + 2);
    fadeCycle.reset(sampleRate, kSurroundTankSilentGain);
    decayTime = decayLow = decayHigh = 0.5f;
    feedback.fill(0.0f);
    // A re-prepare starts from silence: no value of an earlier signal stays in the filters.
    low.reset();
    high.reset();
    // A second call finds the flag still set by the first. Clearing it lets the two setters below
    // act at once instead of waiting for a block.
    deferChanges = false;
    setDensity(1.0f);
    setRoomSize(1.0f);
    // These are the gains applyDecay yields for three decays of 0.5: 0.7 · 0.5 and no band
    // correction.
    mainGain = 0.35f;
    lowGain = highGain = 0.0f;
    ambienceTapGain = ambienceOutputGain = 0.70625f;
    low.setLowPass(0.01f);
    high.setHighPass(0.9f);
    deferChanges = true;
}

void SurroundReverbTank::setDensity(float x) noexcept {
    if (deferChanges) {
        fadeCycle.beginWrite();
        pendingDensity.store(x, std::memory_order_release);
        fadeCycle.endWrite();
        return;
    }
    // The pending value is kept in step even here: process reloads both settings when a cycle
    // completes, and a stale density would otherwise return with a room size change.
    pendingDensity.store(x, std::memory_order_relaxed);
    appliedDensity = x;
    applyDensity();
}

void SurroundReverbTank::setRoomSize(float x) noexcept {
    if (deferChanges) {
        fadeCycle.beginWrite();
        pendingRoomSize.store(x, std::memory_order_release);
        fadeCycle.endWrite();
        return;
    }
    pendingRoomSize.store(x, std::memory_order_relaxed);
    appliedRoomSize = x;
    updateDelays();
}

void SurroundReverbTank::applyDensity() noexcept {
    for (DiffusionStage& stage : stages)
        for (int k = 0; k < kSections; ++k)
            stage.setGain(k, appliedDensity * kSurroundTankSectionGains[k]);
}

void SurroundReverbTank::updateDelays() noexcept {
    // Size 0 still leaves one per cent of the delay: 3407 samples at 48 kHz become about 34.
    const float scale = (0.99f * appliedRoomSize + 0.01f) * sampleRate / 48000.0f;
    // DiffusionStage::setDelay keeps every delay within 1..the stage's last index.
    for (std::size_t s = 0; s < kChannels; ++s)
        for (int k = 0; k < kSections; ++k)
            stages[s].setDelay(k, static_cast<float>(kDelays[s][k]) * scale);
}

void SurroundReverbTank::setAmbience(float x) noexcept {
    ambienceTapGain = surroundTankBlend(x);
    ambienceOutputGain = surroundTankBlend(1.0f - x);
}

void SurroundReverbTank::applyDecay() noexcept {
    // A band setting of 1 lifts that band's total to 0.7 and a setting of 0 cancels it. With
    // decayTime 0.5 and decayLow 1, 0.35 + 0.35 = 0.7; with decayLow 0, 0.35 − 0.35 = 0.
    mainGain = 0.7f * decayTime;
    lowGain = 0.7f * ((decayLow - 0.5f) * 2.0f) * (decayLow > 0.5f ? 1.0f - decayTime : decayTime);
    highGain = 0.7f * ((decayHigh - 0.5f) * 2.0f) * (decayHigh > 0.5f ? 1.0f - decayTime : decayTime);
}

void SurroundReverbTank::setDecayTime(float x) noexcept {
    decayTime = x;
    applyDecay();
}

void SurroundReverbTank::setDecayLow(float x) noexcept {
    decayLow = x;
    applyDecay();
}

void SurroundReverbTank::setDecayHigh(float x) noexcept {
    decayHigh = x;
    applyDecay();
}

void SurroundReverbTank::setLowCrossover(float x) noexcept {
    low.setLowPass(x);
}

void SurroundReverbTank::setHighCrossover(float x) noexcept {
    high.setHighPass(x);
}

template <bool Faded>
void SurroundReverbTank::run(float* const* channels, int64_t count) noexcept {
    for (int64_t i = 0; i < count; ++i) {
        // Stepped once per sample, so all five stages share the same fade gain.
        const float gain = Faded ? fadeCycle.step() : 1.0f;
        const float s0 = feedback[0], s1 = feedback[1], s2 = feedback[2], s3 = feedback[3];
        // The old outputs are copied first because the loop below overwrites feedback. The first
        // four rows scale energy evenly by an amplitude of √2, so a broadband gain of 0.7 leaves a
        // loop gain of about 0.99.
        const std::array<float, kChannels> mixed{s0 - s1, s2 - s3, -s2 - s3, s0 + s1, -s0 - s1};
        for (std::size_t k = 0; k < kChannels; ++k) {
            const int c = static_cast<int>(k);
            const float m = mixed[k];
            const float u = mainGain * m + lowGain * low.lowPass(c, m) + highGain * high.highPass(c, m);
            float& io = channels[k][i];
            DiffusionStage& stage = stages[k];
            const float y = Faded ? stage.processFaded(u + io, gain) : stage.process(u + io);
            // Comes after the stage has taken in the input and before feedback is replaced, since
            // it needs the previous output together with the current tap.
            io = feedback[k] * ambienceOutputGain + stage.midTap() * ambienceTapGain;
            feedback[k] = y;
        }
    }
}

void SurroundReverbTank::process(float* const* channels, int64_t count) noexcept {
    if (fadeCycle.isFading())
        run<true>(channels, count);
    else
        run<false>(channels, count);
    // True once the network has faded down, the moment when gains and delays can jump unheard.
    if (fadeCycle.endBlock()) {
        appliedDensity = pendingDensity.load(std::memory_order_acquire);
        applyDensity();
        appliedRoomSize = pendingRoomSize.load(std::memory_order_acquire);
        updateDelays();
    }
    low.flushDenormals(kSurroundTankDenormalFloor);
    high.flushDenormals(kSurroundTankDenormalFloor);
}

} // namespace Vantor::Q6Z
