#pragma once
// Vantor::Q6Z::AlgorithmicReverb: a complete stereo reverb. The input passes an input-width stage
// and a tempo-syncable pre-delay (a new delay is reached by a 10 ms crossfade); the early
// reflections (EarlyReflections) take the direct and pre-delayed signal; the late tail is four
// DiffusionChain units in a sum/difference feedback network, damped by first-order sections and
// modulated (wow and flutter) by two DoubleVibrato effects; an output-width stage, a switchable
// FourBandEQ and a switchable Compressor (each in an EffectSlot, 20 ms crossfades) and the
// dry/wet mix follow. The "Room Size" row writes the chains' hidden rows 39..50 (distance,
// spread and level of each chain).
//
// Row 0 ("Pre-Delay") shows the note list while "Sync" is on: this instance answers with its own
// copy of the row, never by rewriting the table all instances share. The block buffers hold one
// stream block and are used from index 0 whatever the call's offset; a longer call is rendered
// in slices of that size.
//
// Properties: 'eqcv' (the EQ's display curve, computed by the EQ on the processing thread, so
// read it there), 'rmet' (the compressor's reduction meter), 'imtl', 'imtr', 'omtl', 'omtr' (input
// and output peaks, halved at each read).
//
// Implementation files: AlgorithmicReverb.cpp (parameters, prepare, properties),
// AlgorithmicReverbRows.cpp (rows and types), AlgorithmicReverbProcess.cpp (the block).
//
// Threading: construction and prepare run while the effect is not processing; process,
// setParameter and update run on the audio thread and allocate nothing. getParameterInfo reads an
// atomic switch and may run on the main thread; idle runs on the main thread and recomputes the
// damping normalisation from atomic copies of the three damping frequencies, which process reads
// as one atomic float, and passes idle on to the embedded effects. The meters are raised by the
// audio thread and read (decayed) elsewhere.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Meters.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/dynamics/Compressor.h"
#include "dsp/core/helpers/EarlyReflections.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/eq_tone_distortion/EffectSlot.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/reverbs/DiffusionChain.h"
#include "dsp/effects/utility/FourBandEQ.h"

namespace Vantor::Q6Z {

class AlgorithmicReverb : public Q6Effect {
public:
    enum Parameter {
        kPreDelay,
        kSync,
        kInputWidth,
        kERInputDirect,
        kERInputPreDelayed,
        kERType,
        kERScale,
        kTailInputDirect,
        kTailInputPreDelayed,
        kTailInputER,
        kSize,
        kDecay,
        kTailDistance,
        kTailDensity,
        kTailLowDamping,
        kTailEarlyDamping,
        kTailLateDamping,
        kModOn,
        kModDepth,
        kModRate,
        kTailMix,
        kWidth,
        kMix,
        kEQOn,
        kEQFirst, // rows 24..35 forward to the EQ's rows 0..11
        kEQLast = kEQFirst + 11,
        kCompOn,
        kCompThreshold,
        kCompOutput,
        kChainFirst, // distance, spread and level of chain 1, then of chains 2..4
        kNumValues = kChainFirst + 12
    };
    static constexpr int kNumEntries = kChainFirst;
    static constexpr int kChains = 4;
    // Speed of sound: chain distances are given in metres.
    static constexpr float kMetresPerSecond = 343.2f;

    // Row types the size table and tests convert through.
    static const xrParameterTypeSquared& chainDistanceType() noexcept;
    static const xrParameterTypeFloat& chainSpreadType() noexcept;
    static const xrParameterTypeSquared& preDelayType() noexcept;
    // "0|1/32|...|1/4": row 0 while "Sync" is on.
    static const xrParameterTypeString& syncNoteList();

    AlgorithmicReverb(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~AlgorithmicReverb() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    void idle() override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    // "eqcv": whether the EQ's curve changed since it was last read; every other id: true.
    bool hasPropertyChanged(uint64_t id) override;

    // ---- state, for tests ------------------------------------------------------------------------
    int32_t getPreDelayTarget() const noexcept { return preDelayTarget; }
    int32_t getPreDelayLength() const noexcept { return lineLength; }
    float getDry() const noexcept { return dry.target; }
    float getWet() const noexcept { return wet.target; }
    float getSizeScale() const noexcept { return sizeScale; }
    float getChainDistance(int chain) const noexcept { return chainDistance[static_cast<size_t>(chain & 3)]; }
    float getChainSpread(int chain) const noexcept { return chainSpread[static_cast<size_t>(chain & 3)]; }
    float getDecayGain() const noexcept { return decayGain; }
    float getNormalisationGain() const noexcept { return normalisationGain.load(std::memory_order_relaxed); }
    float getModulation() const noexcept { return modulation.value; }
    const SmoothedBiquad& lateDampingSection(int which) const noexcept {
        return lateDamping[static_cast<size_t>(which & 1)];
    }
    const DiffusionChain& chain(int k) const noexcept { return tails[static_cast<size_t>(k & 3)]; }
    DoubleVibrato& vibrato(int which) noexcept { return which == 0 ? *vibratoA : *vibratoB; }
    Compressor& compressor() noexcept { return *comp; }
    FourBandEQ& equaliser() noexcept { return *eq; }
    // Sample i of the last slice's pre-delayed, width-processed input (channel 0 left, 1 right).
    float preDelayedSample(int channel, int i) const noexcept {
        return (channel == 0 ? preLeft : preRight)[static_cast<size_t>(i)];
    }
    // The hold counter: samples of flagged-silent input still rendered.
    int64_t getHoldCounter() const noexcept { return tailCounter; }

private:
    // A smoothed gain: requested target, current value and this block's per-sample step.
    struct Ramp {
        float target = 0.0f, value = 0.0f, step = 0.0f;
        float next() noexcept { return value += step; }
    };

    static const xrParameterEntry* rows();
    void applyParameter(int64_t index, float x) noexcept;
    void applyPreDelayTarget() noexcept;
    void applySize(int sizeIndex) noexcept;
    void applyTapSpacing() noexcept;
    void applyLateDamping(bool reset) noexcept;
    float computeNormalisationGain() const noexcept;
    std::array<Ramp*, 12> ramps() noexcept;
    void renderSlice(float** inputs, float** outputs, int frames, int offset) noexcept;
    void renderInputAndPreDelay(const float* left, const float* right, int frames) noexcept;
    void renderTail(int frames) noexcept;
    void renderOutput(const float* left, const float* right, float* outL, float* outR, int frames) noexcept;

    EarlyReflections earlyReflections;
    std::array<DiffusionChain, kChains> tails;
    std::array<SmoothedBiquad, 2> lateDamping;
    EffectSlot eqSlot, compSlot;
    std::unique_ptr<FourBandEQ> eq;
    std::unique_ptr<Compressor> comp;
    std::unique_ptr<DoubleVibrato> vibratoA, vibratoB;

    // Buffers of one block (+1): the two slots' scratch pair, the width-processed input, the
    // pre-delayed input, the wet pair (the early reflections first, then the wet output).
    std::vector<float> scratchLeft, scratchRight, inLeft, inRight, preLeft, preRight, wetLeft, wetRight;
    float* scratch[2] = {nullptr, nullptr};
    std::vector<float> lineLeft, lineRight;

    int32_t writePosition = 0, preDelayTo = 0, preDelayFrom = 0, preDelayTarget = 0, lineLength = 0;
    float crossfade = 0.0f, crossfadeStep = 0.0f;

    // The smoothed gains; modulation crossfades the vibratos' output in and out.
    Ramp tailDirect, tailER, tailPre, inputWidth, erDirect, erPre, tailLevel, erLevel, wet, dry, outputWidth;
    Ramp modulation;
    DenormalGuard denormalGuard;

    bool spacingChanged = false;
    float decayGain = 0.0f, sizeScale = 1.2f;
    std::array<float, kChains> chainDistance{}, chainSpread{}, chainLevel{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, kChains> feedback{};
    float distanceTarget = 5.0f, distanceCurrent = 5.0f;
    int32_t tapPeriod = 16, tapCounter = 1;
    float tapSmoothing = 0.0f;
    int sizeIndex = 4;

    // The three damping frequencies as idle reads them, and the gain process reads.
    std::atomic<float> lowDampingHz{10.0f}, earlyDampingHz{30000.0f}, lateDampingHz{30000.0f};
    std::atomic<bool> dampingChanged{false};
    std::atomic<float> normalisationGain{1.0f};
    std::atomic<bool> syncOn{false};
    std::atomic<bool> eqChanged{true};

    LevelMeter inPeakLeft, inPeakRight, outPeakLeft, outPeakRight;
    float propertyValue = 0.0f;
    // Row 0 as this instance shows it while synced.
    xrParameterEntry syncedPreDelayRow{};
};

} // namespace Vantor::Q6Z
