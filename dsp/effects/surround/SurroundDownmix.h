#pragma once
// Vantor::Q6Z::SurroundDownmix: trims and narrows the channels of a 5.1 signal and can fold the
// rear pair, the centre and the LFE into the front pair. Each channel has a level (20 log10 x²
// dB); the front and rear pairs a width (100 % unchanged, 0 % the mono sum, 200 % the difference
// doubled); the output gain (±20 dB) scales every level. A folded channel's output is silent and
// its presence bit is cleared. Level and width changes glide at block rate until each step is
// below 1e-6, also through a silent stretch. Factory name "SurroundDownmix".
//
// Streams of fewer than six channels read their missing inputs as silence and leave their missing
// outputs unwritten.
//
// Threading: prepare on the main thread while not processing; process and setParameter on the
// audio thread.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/SurroundChannelSet.h"

namespace Vantor::Q6Z {

class SurroundDownmix : public Q6Effect {
public:
    enum Parameter {
        kLevelL,
        kLevelR,
        kWidthLR,
        kLevelLs,
        kLevelRs,
        kWidthLsRs,
        kDownmixLsRs,
        kLevelC,
        kDownmixC,
        kLevelLfe,
        kDownmixLfe,
        kOutput,
        kNumParameters
    };
    // The gliding values.
    enum Glide { kGainL, kGainR, kFrontWidth, kGainLs, kGainRs, kRearWidth, kGainC, kGainLfe, kNumGlides };

    SurroundDownmix(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SurroundDownmix() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getTarget(Glide g) const noexcept { return target[g]; }
    float getCurrent(Glide g) const noexcept { return current[g]; }
    bool isGliding() const noexcept { return changed; }

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    void applyLevel(int64_t index) noexcept;

    bool changed = false;
    bool downmixRear = false;
    bool downmixCentre = false;
    bool downmixLfe = false;
    std::array<float, kNumGlides> target{};
    std::array<float, kNumGlides> current{};
    float outputGain = 1.0f;
    SurroundChannelSet channels;
};

} // namespace Vantor::Q6Z
