#pragma once
// Vantor::Q6Z::DiffuserDelay: a tempo-synced stereo echo (17 notes from "1/64" to "4/4") whose
// repeats are smeared by four allpass diffusers (DiffuserLine), with a stereo spread of up to
// 40 ms, damped feedback and mix. It processes the output channels in place.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and update
// run on the audio thread. The table is constant.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/delays/DiffuserLine.h"

namespace Vantor::Q6Z {

class DiffuserDelay : public Q6Effect {
public:
    enum Parameter { kMix, kTime, kFeedback, kHighDamp, kDiffusion, kNumParameters };
    static constexpr float kBufferSeconds = 6.01f;

    DiffuserDelay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DiffuserDelay() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    const DiffuserLine& line() const noexcept { return kernel; }

private:
    void mapDelay() noexcept;

    DiffuserLine kernel;
    double samplesPerBeat = 0.0;
};

} // namespace Vantor::Q6Z
