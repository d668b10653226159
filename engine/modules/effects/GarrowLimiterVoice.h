#pragma once
// Dvk::GarrowLimiterEffect::Voice: one note's (or the shared) limiter. Its detector keeps its
// envelope for the voice's lifetime (a restart does not clear it); the coefficients come with
// every parameter at the start. The detector runs at the module's processing rate (its times
// are the displayed ones at any rate; at 44.1 kHz this is the detector's own default).
//
// Threading: audio thread only (constructed by the voice manager on the main thread).

#include "dsp/core/va_filters/GarrowPeakDetector.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/GarrowLimiterEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk {

class GarrowLimiterEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(GarrowLimiterEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    void handleParameterChange(int32_t index, float value) noexcept override;
    // A new processing rate: the detector's times are computed again at it.
    void applyAllParameters() noexcept override;
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;

    Garrow::LinPeakDetector<float> detector;
    float threshold = 0.8413951f;  // -1.5 dB
};

} // namespace Dvk
