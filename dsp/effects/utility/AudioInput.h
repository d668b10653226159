#pragma once
// Vantor::Q6Z::AudioInput: mixes the host's input channels (from the owning patch's stream
// manager) into the signal that passes through it, with a "Level" (−100..+12 dB, square law:
// 4x², 0.5 = unity) ramped per block, a DC-blocking one-pole high-pass near 20 Hz per channel and
// a level meter (property 2). It processes as many channels as the host delivers, never more
// than its own stream carries, and always the stereo pair: without a patch, while the host
// delivers no input, or for channels a mono host lacks, the host input counts as silence and the
// effect's own input still passes the high-pass, so every output it owns is written.
//
// Threading: prepare while not processing; process and setParameter on the audio thread;
// getProperty (the meter) from a display thread: the block peak travels through a relaxed
// atomic, a read takes it (leaving −1), so reads between two blocks repeat the same value.

#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class Q6StreamManager;

class AudioInput : public Q6Effect {
public:
    enum Parameter { kLevel, kNumParameters };
    static constexpr int kMeterProperty = 2;
    static constexpr int kPropertyChanged = 8; // observer event: a property changed
    static constexpr int kMaxChannels = 8;

    AudioInput(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~AudioInput() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    const void* getProperty(uint64_t id, int64_t& size) override;

    float getTargetGain() const noexcept { return targetGain; }
    float getCurrentGain() const noexcept { return currentGain; }

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;

    Q6StreamManager* streamManager = nullptr;
    float targetGain = 1.0f;
    float currentGain = 1.0f;
    float dcCoefficient = 0.0f;
    float dcState[kMaxChannels] = {};
    std::atomic<float> peak{0.0f};
    float meter = 0.0f; // the display thread's answer
};

} // namespace Vantor::Q6Z
