#pragma once
// Dvk::BusSendEffect::Voice: one note's (or the shared) send. Passes its input through and
// adds input x gain into the target bus's input buffer; a settled gain of 0 skips the bus.
//
// Threading: audio thread only (constructed by the voice manager on the main thread).

#include "engine/model/Dezipper.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/BusSendEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk {

class BusSendEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(BusSendEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    // Only "Amount" (5).
    void handleParameterChange(int32_t index, float value) noexcept override;
    // New gain scale or smoothing time: the gain jumps to its new target.
    void onSettingsChanged() noexcept override;
    void updateVoice() noexcept override;

    Dezipper gain;

private:
    BusSendEffect* send;
};

} // namespace Dvk
