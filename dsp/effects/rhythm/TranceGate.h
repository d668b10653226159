#pragma once
// Vantor::Q6Z::TranceGate ("TranceGate"): a tempo-synchronised step gate for stereo signals. A
// pattern of up to 32 steps, one step per note value ("Rate"), gives each step its own gate
// length, filter cutoff, resonance, level and pan. Each step opens with an attack ramp, holds for
// its gate length and then releases, while the previous step's tail fades out under it. The
// gated signal can run through a per-step filter ("Off", "LP", "BP", "HP", "Phaser") whose log
// cutoff also follows the input level of the previous step and a stepped LFO. Every step start
// re-reads the host's beat position, so the steps stay locked to the song after jumps; the
// owner's groove record ('grve', read in idle) shifts the step starts.
//
// Pattern records (TrancePatterns.h) are read and replaced through properties: 13..44 write
// (and, once edited, read) slot id − 13, 50..81 read any slot, 48 sets the current pattern's
// step count, 49 marks it edited, 'PTCC' reloads the built-ins; 46 ('.') answers the current
// step, 47 ('/') the change counter, 48 ('0') the current pattern's step count.
//
// Threading: process, setParameter and update run on the audio thread (prepare while not
// processing). setProperty, getProperty and idle run on the owner's main thread while the audio
// thread processes: the records are relaxed atomic bytes (TrancePatternBank), the current
// pattern, current step and change counter are atomics, and idle hands the groove record to the
// audio thread through atomic floats and a release/acquire flag that process takes at the start
// of a block. getProperty answers point into buffers of this object that the next getProperty
// call from the same thread overwrites.

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/GrooveOffset.h"
#include "dsp/effects/rhythm/TranceGateStep.h"
#include "dsp/effects/rhythm/TrancePatternBank.h"

namespace Vantor::Q6Z {

class TranceGate : public Q6Effect {
public:
    enum Parameter {
        kPattern,
        kRate,
        kSwing,
        kAttack,
        kGate,
        kRelease,
        kFilterMode,
        kCutoff,
        kResonance,
        kEnvMod,
        kLfoMod,
        kLfoSteps,
        kMix,
        kNumParameters,
        // Rows 13..44 only name the 32 pattern slots (their numbers are the record properties).
        kFirstPatternRow = kNumParameters,
        kNumValues = kFirstPatternRow + kTrancePatternCount
    };
    enum FilterMode { kOff, kLowPass, kBandPass, kHighPass, kPhaser };
    // The update flag on which the groove table's length follows the stream's beats per bar.
    static constexpr int kBeatsPerBarChanged = 0x40;

    TranceGate(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~TranceGate() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void idle() override;
    void setParameter(int64_t index, float value) noexcept override;

    // For tests and displays: the current pattern, the current step's LFO value (−1..1), the
    // groove table's length in steps and the current mix.
    int currentPattern() const noexcept { return pattern.load(std::memory_order_relaxed); }
    float lfoValue() const noexcept { return lfo; }
    int32_t grooveSteps() const noexcept { return groove.steps(); }
    float currentMixValue() const noexcept { return currentMix; }

private:
    struct Timing {
        double position, reference, beatsPerSample, samplesPerBeat;
    };
    Timing streamTiming() const noexcept;
    void takeGroove() noexcept;
    void readBarLength() noexcept;
    void startStep(const Timing& timing, int i) noexcept;
    void setStepFilter(TranceGateStep& step, float logCutoff, float resonance) noexcept;
    void renderSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    template <int Mode>
    void renderFrames(float** inputs, float** outputs, int frames, int offset) noexcept;
    // The per-sample timing of every mode: advances the phase, envelopes and input level; answers
    // the current step's gain (the tail's through `tailGain`).
    float advance(const Timing& timing, int i, float power, float& tailGain) noexcept;
    void clearUnusedStates() noexcept;

    std::atomic<int32_t> pattern{0};
    std::atomic<int32_t> currentStep{0};
    std::atomic<int32_t> changeCounter{1};
    int32_t lfoSteps = 0;
    int32_t filterMode = kLowPass;

    float stepPhase = 1.0f;
    float swing = 0.0f;
    float stepsPerBeat = 4.0f;
    float phaseIncrement = 1.0f;
    float attackFactor = 1.0f;
    float attackRamp = 1.0f;
    float holdOffset = 0.0f;
    float releaseFactor = 0.0f;
    float cutoffOffset = 0.0f;
    float resonanceOffset = 0.0f;
    float envelopeModulation = 0.0f;
    float accumulator = 1e-8f;
    float inputLevel = 0.0f;
    float lfoModulation = 0.0f;
    float lfo = 0.0f;
    float mix = 1.0f;
    float currentMix = 1.0f;
    float gateLength = 0.5f;
    float logPhaserScale = 0.0f;

    TranceGateStep current;
    TranceGateStep previous;
    GrooveOffset groove;
    DenormalGuard denormalGuard;

    std::array<std::atomic<float>, 16> pendingGroove{};
    std::atomic<bool> grooveWaiting{false};
    int32_t idleCountdown = 1;

    TrancePatternBank patterns;
    TrancePatternRecord recordAnswer{};
    int32_t intAnswer = 0;
};

} // namespace Vantor::Q6Z
