#pragma once
// Vantor::Q6Z::HighpassFilter: a stereo resonant high-pass (the library's resonant filter in its
// high-pass mode) whose cutoff and resonance glide 1 % of the way to their targets every
// millisecond; input peak meters 'imtl' and 'imtr'. Cutoff 0 (normalised below 0.001) is "off".
//
// Threading: prepare while not processing; process and setParameter on the audio thread;
// getProperty (meters) from a display thread, lock-free.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Meters.h"
#include "dsp/core/helpers/ResonantFilter.h"

namespace Vantor::Q6Z {

class HighpassFilter : public Q6Effect {
public:
    enum Parameter { kCutoff, kResonance, kNumParameters };

    // 1..1000 Hz exponential; "0" below 0.001.
    class xrParameterTypeHPCutoff : public xrParameterTypeExp {
    public:
        xrParameterTypeHPCutoff() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
    };

    HighpassFilter(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~HighpassFilter() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // Fractions of the sample rate (cutoff) and 0..1 (resonance).
    float getTargetCutoff() const noexcept { return targetCutoff; }
    float getCurrentCutoff() const noexcept { return currentCutoff; }
    float getCurrentResonance() const noexcept { return currentResonance; }

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;

    ResonantFilter filter;
    float targetCutoff = 0.0f;
    float targetResonance = 0.0f;
    float currentCutoff = 0.0f;
    float currentResonance = 0.0f;
    int32_t countdown = 1;
    int32_t controlInterval = 1;
    float glideCoefficient = 0.01f;
    LevelMeter peakLeft;
    LevelMeter peakRight;
    float propertyValue = 0.0f;
};

} // namespace Vantor::Q6Z
