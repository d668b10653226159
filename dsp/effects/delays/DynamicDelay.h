#pragma once
// Vantor::Q6Z::DynamicDelay: a stereo delay whose wet level and feedback follow the input's
// envelope ("Env > Mix", "Env > Fbk"), so that the echoes duck under the playing and bloom in
// the gaps (or the reverse). Otherwise the stereo delay's echo engine: "Mono|Stereo|Cross", a
// free or synced time, L/R ratio, width, low and high cut in the loop, and a crossfade of
// about 1 / k frames after any parameter change.
//
// Row 2 ("Time") follows row 1 ("Sync"): getParameterInfo answers the division row while this
// instance is synced and the millisecond row while it is not; both rows are constant.
//
// Threading: prepare runs while the effect is not processing; process, setParameter, update and
// setProperty run on the audio thread; getParameterInfo may run on the main thread meanwhile
// (it reads the sync flag, an atomic).

#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/delays/EchoLine.h"
#include "dsp/effects/delays/EnvelopeDucker.h"

namespace Vantor::Q6Z {

class DynamicDelay : public Q6Effect {
public:
    enum Parameter {
        kMode, kSync, kTime, kFeedback, kRatio, kWidth, kLowCut, kHighCut, kEnvFbk, kEnvMix, kEnvRate, kMix,
        kNumParameters
    };
    static constexpr float kMaxSeconds = 4.0f;
    // setProperty id that switches Sync off.
    static constexpr uint64_t kSyncOffProperty = 0x50544343; // 'PTCC'

    DynamicDelay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DynamicDelay() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    static const xrParameterTypeDelayTime& delayTimeType() noexcept;
    const EchoLine& echoLine() const noexcept { return echo; }
    float envelope() const noexcept { return ducker.level(); }

private:
    void updateDelayTime() noexcept;

    EchoLine echo;
    EnvelopeDucker ducker;
    std::atomic<bool> synced{true};
};

} // namespace Vantor::Q6Z
