#pragma once
// Vantor::Q6Z::Delay: the stereo delay. Routings "Mono|Stereo|Cross", a time free (1 ms .. 4 s,
// square law) or synced to one of the delays' 17 note lengths, an L/R ratio that shortens one
// side (in Stereo the shorter side's feedback is raised toward the longer side's), a high and a
// low cut in the repeat path, width and mix. Changes crossfade over 1 / k frames (EchoLine).
//
// Row 2 ("Time") follows row 1 ("Sync"): getParameterInfo answers the division row while this
// instance is synced and the millisecond row while it is not; both rows are constant.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and update
// run on the audio thread; getParameterInfo may run on the main thread meanwhile (it reads the
// sync flag, an atomic).

#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/delays/EchoLine.h"

namespace Vantor::Q6Z {

class Delay : public Q6Effect {
public:
    enum Parameter { kMode, kSync, kTime, kFeedback, kRatio, kWidth, kLowCut, kHighCut, kMix, kNumParameters };
    static constexpr float kMaxSeconds = 4.0f;

    Delay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Delay() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // The millisecond type of "Time" (1 + 3999 x² ms).
    static const xrParameterTypeDelayTime& delayTimeType() noexcept;
    const EchoLine& echoLine() const noexcept { return echo; }

private:
    void computeDelayTimes() noexcept;

    EchoLine echo;
    std::atomic<bool> synced{true};
};

} // namespace Vantor::Q6Z
