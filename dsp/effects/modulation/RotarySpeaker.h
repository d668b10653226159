#pragma once
// Vantor::Q6Z::RotarySpeaker: a rotating two-way loudspeaker cabinet. The stereo input is summed
// to mono, driven through a soft overdrive (clamped to ±2 before its cubic curve, so it never
// folds back), coloured by a cabinet filter (model "A") and split by a crossover. The high band
// feeds a rotating horn: a 50 ms line read by two microphones 5/16 of a turn apart, whose delays
// (Doppler) and gains (directivity) follow a 16-point horn pattern. The low band feeds a drum,
// two triangle amplitude modulations a quarter turn apart. Model "A" filters the horn with a
// resonant two-state filter, model "B" with a 20-section lattice tube that runs at the rate
// halved down to 64 kHz or below (its rows interleave successive samples).
//
// Directivity, Doppler targets, speeds and drum gains are worked out once every 16 samples (a
// control tick). Speeds move by fixed accelerations between "Slow", "Stop" and "Fast"; the first
// two process calls after prepare take them at once. At "Stop" the horn parks at 2.2/16 of a
// turn and the drum at 0.33.
//
// Rows 9 to 11 ("Chorus", "Fla Mix", "Cho Mix") are not listed but are full parameters.
//
// Threading: prepare (which allocates) runs while the effect is not processing; process and
// setParameter run on the audio thread and allocate nothing.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/StateMatrix.h"

namespace Vantor::Q6Z {

// The low/high balance type: 0..100 shown as the low share and the high share, "70:30".
class xrParameterTypeLoHiBal : public xrParameterTypeFloat {
public:
    xrParameterTypeLoHiBal() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
};

class RotarySpeaker : public Q6Effect {
public:
    enum Parameter {
        kSpeed,
        kSlowSpeed,
        kFastSpeed,
        kCrossover,
        kBalance,
        kDrive,
        kWidth,
        kMix,
        kModel,
        kChorus,
        kFlaMix,
        kChoMix,
        kNumParameters
    };
    static constexpr int kVisibleRows = 9;
    enum Speed { kSlow, kStop, kFast };
    // Samples per control tick; the horn angle runs over 16 units a turn, the drum's over 1.
    static constexpr int kControlInterval = 16;
    static constexpr float kHornTurn = 16.0f;

    RotarySpeaker(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~RotarySpeaker() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // Speeds in angle units per control tick, angles in turns × 16 (horn) and turns (drum).
    float hornSpeed() const noexcept { return hornVelocity; }
    float drumSpeed() const noexcept { return drumVelocity; }
    float hornTargetSpeed() const noexcept { return hornTarget; }
    float drumTargetSpeed() const noexcept { return drumTarget; }
    float hornAngle() const noexcept { return hornPosition; }
    float drumAngle() const noexcept { return drumPosition; }
    float hornAcceleration() const noexcept { return hornAccel; }
    float drumAcceleration() const noexcept { return drumAccel; }
    int32_t latticeRows() const noexcept { return rows; }
    float latticeGain() const noexcept { return gain; }
    int32_t lineLength() const noexcept { return length; }

private:
    void updateSpeedTargets() noexcept;
    void controlTick() noexcept;
    void takeSilentPath(int frames) noexcept;
    float hornSample(float e, bool useModelB) noexcept;
    // Reads a microphone at its index and fraction, then moves them by `step`.
    float readMicrophone(int64_t& index, float& fraction, float step) noexcept;

    struct Smoothed {
        float target = 0.0f;
        float current = 0.0f;
        float step = 0.0f;
    };

    std::vector<float> line;
    int64_t countdown = 1;
    int64_t startup = 2;
    int64_t length = 0;
    int64_t writeIndex = 0;
    int64_t readIndex[2] = {0, 0};
    float readFraction[2] = {0.0f, 0.0f};
    float fractionStep[2] = {0.0f, 0.0f};
    float hornGain[2] = {0.0f, 0.0f};
    float hornGainStep[2] = {0.0f, 0.0f};
    float drumTargetGain[2] = {0.0f, 0.0f};
    float drumGain[2] = {0.0f, 0.0f};
    float cx = 0.0f;
    float q = 0.0f;
    float h1 = 0.0f, h2 = 0.0f;
    float l1 = 0.0f, l2 = 0.0f;
    float driveLowPass = 0.0f;
    float driveLowPassCoefficient = 0.0f;
    float dopplerCentre = 0.0f;
    float dopplerDepth = 0.0f;
    float widthFactor = 0.0f;
    float hornPosition = 0.0f, hornVelocity = 0.0f;
    float drumPosition = 0.0f, drumVelocity = 0.0f;
    float hornTarget = 0.0f, drumTarget = 0.0f;
    float hornAccel = 0.0f, drumAccel = 0.0f;
    float ca = 0.0f, cb = 0.0f, cc = 0.0f;
    float cabinetHigh = 0.0f, cabinetLow = 0.0f;
    Smoothed mix, driveGain, driveCurve;
    float balanceTarget = 0.0f;
    float balance = 0.0f;
    // 0.333 × balance, and the "Fla Mix" and "Cho Mix" shares of it.
    float bb = 0.0f, c = 0.0f, d = 0.0f;
    bool modelB = false;
    StateMatrix lattice;
    float gain = 0.0f;
    int32_t rows = 3;
};

} // namespace Vantor::Q6Z
