#pragma once
// Vantor::Q6Z::TubeDrive: a tube-style saturator. The input's upper band is emphasised, driven
// into a clamped fifth-order curve with a fixed negative bias (an asymmetric curve), DC-blocked,
// scaled by an output gain that compensates the drive, and three quarters of it smoothed by a
// low-pass whose corner follows Saturation. Both channels share the settings, not the states.
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class TubeDrive : public Q6Effect {
public:
    enum Parameter { kDrive, kHeadroom, kSaturation, kOutput, kNumParameters };
    // The curve's value at the bias point, where the DC trackers start.
    static constexpr float kBiasPoint = -0.21891f;

    TubeDrive(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~TubeDrive() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    // Stores (and notifies) only a changed value, but always recomputes the working values.
    void setParameter(int64_t index, float value) noexcept override;

    // The drive curve: P(A) = A + A³(0.002914A² − 0.1025) with A clamped to ±2.
    static float curve(float a) noexcept;

    float getDriveTarget() const noexcept { return driveTarget; }
    float getOutputTarget() const noexcept { return outputTarget; }

private:
    void snapRamps() noexcept;

    float driveTarget = 0.0f, drive = 0.0f;
    float outputTarget = 0.0f, output = 0.0f;
    float emphasisTarget = 0.0f, emphasis = 0.0f;
    float smoothTarget = 0.0f, smooth = 0.0f;
    float headroomGain = 0.0f;
    float compensation = 0.0f;
    float dcCoefficient = 0.0f;
    float emphasisState[2] = {0.0f, 0.0f};
    float dcState[2] = {kBiasPoint, kBiasPoint};
    float outputState[2] = {0.0f, 0.0f};
};

} // namespace Vantor::Q6Z
