#pragma once
// Vantor::Q6Z::Gain: a stereo fader (−∞..+24 dB, or after the property 'smal' a square-law
// small range up to +12 dB) with output peak meters ('omtl', 'omtr') and a 0.7 s RMS meter
// ('RMmt') of the mono sum.
//
// Threading: prepare while not processing (it sizes the RMS history); process and setParameter
// on the audio thread; getProperty (meters) from a display thread, lock-free; setProperty and
// getParameterInfo on the main thread.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Meters.h"

namespace Vantor::Q6Z {

class Gain : public Q6Effect {
public:
    enum Parameter { kVolume, kNumParameters };

    // −100..+24 dB, linear in dB; "-inf" below 0.001.
    class xrParameterTypeMixerFader : public xrParameterTypeFloat {
    public:
        xrParameterTypeMixerFader() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
    };

    Gain(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Gain() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    // The fader row of this instance: its type follows this instance's range, never another's.
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    float getTargetGain() const noexcept { return targetGain; }
    float getCurrentGain() const noexcept { return currentGain; }
    bool isSmallRange() const noexcept { return smallRange; }

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;

    float targetGain = 0.0f;
    float currentGain = 0.0f;
    float glideCoefficient = 0.0f;
    LevelMeter peakLeft;
    LevelMeter peakRight;
    LevelMeter rms;
    float propertyValue = 0.0f;
    std::vector<float> history;
    bool smallRange = false;
    int32_t writeIndex = 0;
    float runningSum = 0.0f;
    xrParameterEntry smallRangeRow{};
};

} // namespace Vantor::Q6Z
