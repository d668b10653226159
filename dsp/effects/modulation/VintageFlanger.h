#pragma once
// Vantor::Q6Z::VintageFlanger: an analogue-style flanger. One smoothed triangle LFO sweeps a
// short delay (15 ms interleaved line) in both channels; the sum of both wet channels passes a
// two-pole band filter near 2.5 kHz, a DC block, and returns into both delay inputs. "Headroom"
// sets how far the recirculating band may swing negative before it is held (positive swings
// pass). Below 40 kHz the band filter takes several steps per sample, so that it stays near
// 2.5 kHz rather than peaking at half the rate. With extended feedback (the engine builds it so)
// the loop reaches 1.135 and the input is lowered towards full feedback.
//
// Property 'Q6zz' lowers the feedback amount to at most 0.85.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and
// setProperty run on the audio thread.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class VintageFlanger : public Q6Effect {
public:
    enum Parameter { kRate, kDepth, kFeedback, kHeadroom, kMix, kNumParameters };

    VintageFlanger(xrDSP_Parent* parent, xrStreamInfo* stream, bool extendedFeedback = false);
    ~VintageFlanger() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool setProperty(uint64_t id, const void* data, int64_t size) override;

    float feedbackAmount() const noexcept { return amount; }
    float inputGainTarget() const noexcept { return inputGain.target; }
    float headroomFloor() const noexcept { return floor; }
    float currentDelay() const noexcept { return delay; }
    float bandState() const noexcept { return band; }

private:
    struct Glide {
        float target = 0.0f;
        float current = 0.0f;
        float step = 0.0f;
    };

    bool extended = false;
    float band = 0.0f;
    float low = 0.0f;
    float k = 0.0f;
    int bandSteps = 1;
    float dcState = 0.0f;
    std::vector<float> line;
    int32_t lineLength = 0;
    int32_t writeIndex = 1;
    float minimumDelay = 0.0f;
    float sweepRange = 0.0f;
    float delay = 0.0f;
    Glide inputGain, mix;
    float increment = 0.0f;
    float phase = 0.0f;
    float amount = 0.0f;
    float floor = 0.0f;
    float slowSmoothing = 0.0f;
};

} // namespace Vantor::Q6Z
