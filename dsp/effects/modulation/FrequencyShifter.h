#pragma once
// Vantor::Q6Z::FrequencyShifter: single-sideband frequency shifting, up, down, both ways (ring
// modulation) or opposite ways on the two channels. Each channel has its own 90-degree network;
// one quadrature oscillator (integer phase, polynomial sine) drives both. A feedback path with
// a DC blocker and a ±2 limit returns the output into the network. A mode change fades the wet
// signal out, resets the networks below 1 % and fades back in.
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6SmallHelpers.h"

namespace Vantor::Q6Z {

class FrequencyShifter : public Q6Effect {
public:
    enum Parameter { kMode, kFreq, kFeedback, kMix, kNumParameters };
    enum Mode { kUp, kDown, kUpAndDown, kStereo };

    FrequencyShifter(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~FrequencyShifter() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    int32_t currentMode() const noexcept { return mode; }
    uint32_t oscillatorIncrement() const noexcept { return increment; }
    float smoothedMix() const noexcept { return mixCurrent; }

private:
    void stepOscillator() noexcept;
    void clearNetworks() noexcept;

    int32_t requestedMode = kUp;
    int32_t mode = kUp;
    HilbertAllpassPair pairs[2];
    uint32_t oscPhase = 0;
    uint32_t increment = 0;
    float sine = 0.0f;
    float cosine = 0.0f;
    float feedbackTarget = 0.0f;
    float feedback = 0.0f;
    float mixTarget = 1.0f;
    float mixCurrent = 1.0f;
    float fbValues[2] = {0.0f, 0.0f};
    float dc[2] = {0.0f, 0.0f};
    float dcK = 0.0f;
};

} // namespace Vantor::Q6Z
