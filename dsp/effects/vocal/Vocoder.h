#pragma once
// Vantor::Q6Z::Vocoder: imposes the spectral envelope of one input channel (the modulator) on
// the other (the carrier) and writes the result to both outputs. Two engines share one path:
// "Analog", a bank of 4..24 two-stage band filters whose modulator band levels scale the
// carrier's bands (adjacent bands summed with alternating signs), and "Digital", order-48 linear
// prediction of the modulator on 720-sample Hann frames (every 360) that filters the carrier
// frames through the all-pole lattice at the modulator's residual amplitude (one frame late).
// Either way the vocoded level follows the product of both inputs' levels. Both run at a reduced
// rate (rate / 22000 decimation) on the low parts; the high parts bypass them: the modulator's
// can be mixed in, the carrier's is gated by the modulator's high-band level.
// Below 22 kHz (decimation 0, where neither engine can run) the block passes unchanged.
//
// Threading: prepare runs while the effect is not processing (the lattice allocates there once);
// process and setParameter run on the audio thread and allocate nothing.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/AllpassCrossover.h"
#include "dsp/core/helpers/StateMatrix.h"

namespace Vantor::Q6Z {

class Vocoder : public Q6Effect {
public:
    enum Parameter {
        kModulator,
        kMode,
        kBands,
        kLowBand,
        kHighBand,
        kLogLin,
        kResonance,
        kAttack,
        kRelease,
        kFormant,
        kModMix,
        kModHigh,
        kVocMix,
        kVocHigh,
        kCarMix,
        kNumParameters
    };
    static constexpr int kMaxBands = 24;
    static constexpr int kFrame = 720;
    static constexpr int kHalfFrame = kFrame / 2;
    static constexpr int kOrder = 48;

    // Carrier stage coefficients and states, damping, the modulator's, then the envelope and its
    // coefficients.
    struct Band {
        float g = 0.0f, g2 = 0.0f, bp1 = 0.0f, lp1 = 0.0f, bp2 = 0.0f, lp2 = 0.0f, damping = 0.0f;
        float gm = 0.0f, gm2 = 0.0f, bpm1 = 0.0f, lpm1 = 0.0f, bpm2 = 0.0f, lpm2 = 0.0f;
        float envelope = 0.0f, attack = 0.0f, release = 0.0f;
        void clearStates() noexcept { bp1 = lp1 = bp2 = lp2 = bpm1 = lpm1 = bpm2 = lpm2 = envelope = 0.0f; }
    };

    Vocoder(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Vocoder() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    int decimationFactor() const noexcept { return decimation; }
    int activeBands() const noexcept { return active; }
    const Band& band(int j) const noexcept { return bands[static_cast<size_t>(j)]; }
    float highEnvelope() const noexcept { return highEnv; }
    float formantFactor() const noexcept { return formant; }
    // Entry n of frame buffer 0..3: carrier frame A, carrier frame B, modulator frame A, B.
    float frameSample(int buffer, int n) const noexcept {
        const std::array<float, kFrame>* frames[4] = {&carrierA, &carrierB, &modulatorA, &modulatorB};
        return (*frames[buffer & 3])[static_cast<size_t>(n)];
    }
    // The coefficient g of a two-pole stage at ω radians per reduced-rate sample, damping K.
    static float stageCoefficient(float omega, float damping) noexcept;

private:
    void updateBands() noexcept;
    float analogStep(float carrierLow, float modulatorLow) noexcept;
    float digitalStep(float carrierLow, float modulatorLow) noexcept;
    void analyseFrame(float* modulator, float* carrier) noexcept;

    int32_t digital = 0;
    int32_t requested = 14;
    int32_t active = 0;
    bool dirty = true;
    uint8_t modulatorChannel = 0;
    float lowBand = 0.0f;
    float highBand = 0.0f;
    float spacing = 0.0f;
    float damping = 0.25f;
    float attack = 0.0f;
    float release = 0.0f;
    float formant = 1.0f;
    float bandGain = 1.0f;
    float modMix = 0.0f, modHigh = 0.0f, highEnv = 0.0f, vocMix = 0.0f, vocHigh = 0.0f, carMix = 0.0f;
    int32_t countdown = 1;
    int32_t decimation = 0;
    float preState = 0.0f;
    float preCoefficient = 0.0f;
    float held = 0.0f;
    float previousCarrierLow = 0.0f;
    float previousModulatorLow = 0.0f;
    float dither = 1e-8f;
    AllpassCrossover carrierSplit;
    AllpassCrossover modulatorSplit;
    AllpassCrossover outputSplit;
    std::array<Band, kMaxBands> bands{};
    std::array<float, kFrame> carrierA{}, carrierB{}, modulatorA{}, modulatorB{}, window{};
    std::array<float, 2 * kFrame> scratch{};
    int32_t indexA = 0;
    int32_t indexB = kHalfFrame;
    StateMatrix lattice;
    std::array<float, kOrder> reflection{};
    float latticeGain = 0.0f;
    int32_t bandClear = 0;
    int32_t frameClear = 0;
};

} // namespace Vantor::Q6Z
