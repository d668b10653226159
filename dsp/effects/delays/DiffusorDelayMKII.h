#pragma once
// Vantor::Q6Z::DiffusorDelayMKII: the diffused echo (DiffuserLine) with a free time of
// 1 .. 1000 ms beside the 17 notes ("Sync"), a low cut on the echoes, a stereo width (mid/side;
// at 100 % the taps change sides) and a pan of the echoes that glides. It reads the input
// channels and writes the output channels; its buffer holds about one second.
//
// "Delay" follows "Sync": getParameterInfo answers one of two constant rows (notes or
// milliseconds) chosen by this instance's sync flag.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and update
// run on the audio thread; getParameterInfo may run on the main thread meanwhile (it reads the
// sync flag, an atomic).

#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/delays/DiffuserLine.h"

namespace Vantor::Q6Z {

class DiffusorDelayMKII : public Q6Effect {
public:
    enum Parameter { kMix, kTime, kFeedback, kHighDamp, kDiffusion, kSync, kLowCut, kPan, kWidth, kNumParameters };
    static constexpr float kBufferSeconds = 1.51f;
    static constexpr int32_t kSpareSamples = 100;

    DiffusorDelayMKII(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DiffusorDelayMKII() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    const DiffuserLine& line() const noexcept { return kernel; }

private:
    void mapDelay() noexcept;

    DiffuserLine kernel;
    double samplesPerBeat = 0.0;
    float lowCutLeft = 0.0f, lowCutRight = 0.0f, lowCutCoefficient = 0.0f;
    float width = 1.0f;
    float targetLeftGain = 1.0f, targetRightGain = 1.0f, leftGain = 1.0f, rightGain = 1.0f;
    std::atomic<bool> synced{true};
};

} // namespace Vantor::Q6Z
