#pragma once
// Vantor::Q6Z::Delay: the stereo delay. Routings "Mono|Stereo|Cross", a time free (1 ms .. 4 s,
// square law) or synced to one of the delays' 17 note lengths, an L/R ratio that shortens one
// side (in Stereo the shorter side's feedback is raised toward the longer side's), a high and a
// low cut in the repeat path, width and mix. Changes crossfade over 1 / k frames (EchoLine).
// Rows 0–7 and their reactions are the echo delays' shared ones (EchoDelayEffect).
//
// Threading: as EchoDelayEffect.

#include <cstdint>

#include "dsp/effects/delays/EchoDelayEffect.h"

namespace Vantor::Q6Z {

class Delay : public EchoDelayEffect {
public:
    enum Parameter { kMode, kSync, kTime, kFeedback, kRatio, kWidth, kLowCut, kHighCut, kMix, kNumParameters };

    Delay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Delay() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
};

} // namespace Vantor::Q6Z
