#pragma once
// Vantor::Q6Z::TubeDrive: a tube-style saturator. The input's upper band is emphasised (a first-
// order shelf, +12 dB above a corner that follows Saturation), driven into a clamped fifth-order
// curve with a fixed negative bias (an asymmetric curve), DC-blocked (a tracker at 40 Hz, then a
// second one-pole stage at 12 Hz for the sub-audio difference tones the curve makes of a chord),
// scaled by an output gain that compensates the drive, and de-emphasised (three quarters of it
// low-passed at a quarter of the corner: the shelf's inverse). The shelf and its inverse are the
// analog pair through the bilinear transform, so that the curve is fed alike at every rate. Both
// channels share the settings, not the states.
//
// The curve is its input plus a bend (curve(a) - a). The bend runs at four times the rate
// (SteepOversampler4x), so that the harmonics it raises above half the rate (C8's sixth, the
// products of a bright note's partials) are filtered before they can fold back; the input part
// is delayed to meet it. The whole effect thus delays by kLatency samples. Driven into the clamp
// (a corner, harmonics without end), what folds back from beyond twice the rate lies some 20 dB
// lower than what folded from beyond the rate at twice the rate (C8's seventeenth harmonic there,
// its thirty-ninth here).
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/kernels/SteepOversampler4x.h"

namespace Vantor::Q6Z {

class TubeDrive : public Q6Effect {
public:
    enum Parameter { kDrive, kHeadroom, kSaturation, kOutput, kNumParameters };
    // The curve's value at the bias point, where the DC trackers start.
    static constexpr float kBiasPoint = -0.21891f;
    // The corner of the DC blocker's second stage (Hz).
    static constexpr float kSubCornerHz = 12.0f;

    TubeDrive(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~TubeDrive() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    // Stores (and notifies) only a changed value, but always recomputes the working values.
    void setParameter(int64_t index, float value) noexcept override;

    // The drive curve: P(A) = A + A³(0.002914A² − 0.1025) with A clamped to ±2.
    static float curve(float a) noexcept;
    // The curve's input at rest (silence in): where the states settle.
    static constexpr float kRestInput = -0.22f;
    static constexpr int kLatency = Halvern::Dsp::SteepOversampler4x::kLatency;

    float getDriveTarget() const noexcept { return driveTarget; }
    float getOutputTarget() const noexcept { return outputTarget; }

private:
    void snapRamps() noexcept;
    // The oversamplers and the input part's delay at rest.
    void settleCurve() noexcept;
    // One channel's curve of a: the delayed input part plus the bend, both kLatency samples late.
    float bend(int channel, float a) noexcept;

    float driveTarget = 0.0f, drive = 0.0f;
    float outputTarget = 0.0f, output = 0.0f;
    float emphasisTarget = 0.0f, emphasis = 0.0f;
    float smoothTarget = 0.0f, smooth = 0.0f;
    float headroomGain = 0.0f;
    float compensation = 0.0f;
    float dcCoefficient = 0.0f, subCoefficient = 0.0f;
    float emphasisState[2] = {0.0f, 0.0f};
    float dcState[2] = {kBiasPoint, kBiasPoint};
    float subState[2] = {0.0f, 0.0f};
    float outputState[2] = {0.0f, 0.0f};
    Halvern::Dsp::SteepOversampler4x oversamplers[2];
    float delayed[2][kLatency] = {};
    int delayPosition = 0;
};

} // namespace Vantor::Q6Z
