#pragma once
// Vantor::Q6Z::ChannelRouter: rebuilds a six-channel surround signal from its own input. Each
// output (L, R, Ls, Rs, C, LFE) takes one input channel or silence ("Off|Left|Right|Ls|Rs|Center|
// LFE"); the defaults route every channel to itself. Every frame's sources are read before its
// outputs are written, so the router works in place and can swap channels. The status word's
// layout bits are rebuilt from what the Ls/Rs, C and LFE outputs now carry.
//
// Streams of fewer than six channels: a missing input reads as silence and never counts as
// present; a missing output is not written.
//
// Threading: prepare on the main thread while not processing; process and setParameter on the
// audio thread (a route is read once per slice).

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/SurroundChannelSet.h"

namespace Vantor::Q6Z {

class ChannelRouter : public Q6Effect {
public:
    enum Parameter { kOutL, kOutR, kOutLs, kOutRs, kOutC, kOutLfe, kNumParameters };
    // Route 0 is silence; route k > 0 takes input channel k − 1.
    static constexpr int32_t kRouteOff = 0;

    ChannelRouter(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ChannelRouter() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

private:
    void processSlice(float** inputs, float** outputs, int frames, int offset) noexcept;
    uint64_t layoutBits(uint64_t incoming) const noexcept;

    std::array<int32_t, kSurroundChannels> route{};
    SurroundChannelSet channels;
};

} // namespace Vantor::Q6Z
