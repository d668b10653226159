#pragma once
// Vantor::Q6Z::DynamicDelay: a stereo delay whose wet level and feedback follow the input's
// envelope ("Env > Mix", "Env > Fbk"), so that the echoes duck under the playing and bloom in
// the gaps (or the reverse). Otherwise the stereo delay's echo engine: "Mono|Stereo|Cross", a
// free or synced time, L/R ratio, width, low and high cut in the loop, and a crossfade of
// about 1 / k frames after any parameter change. Rows 0–7 and their reactions are the echo
// delays' shared ones (EchoDelayEffect).
//
// Threading: as EchoDelayEffect; setProperty runs on the audio thread too.

#include <cstdint>

#include "dsp/effects/delays/EchoDelayEffect.h"
#include "dsp/effects/delays/EnvelopeDucker.h"

namespace Vantor::Q6Z {

class DynamicDelay : public EchoDelayEffect {
public:
    enum Parameter {
        kMode,
        kSync,
        kTime,
        kFeedback,
        kRatio,
        kWidth,
        kLowCut,
        kHighCut,
        kEnvFbk,
        kEnvMix,
        kEnvRate,
        kMix,
        kNumParameters
    };
    // setProperty id that switches Sync off.
    static constexpr uint64_t kSyncOffProperty = 0x50544343; // 'PTCC'

    DynamicDelay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DynamicDelay() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool setProperty(uint64_t id, const void* data, int64_t size) override;

    float envelope() const noexcept { return ducker.level(); }

private:
    void applyOwnRow(int64_t index, float value) noexcept;

    EnvelopeDucker ducker;
};

} // namespace Vantor::Q6Z
