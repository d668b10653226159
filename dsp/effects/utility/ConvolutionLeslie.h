#pragma once
// Vantor::Q6Z::ConvolutionLeslie: a rotating speaker by convolution. The mono sum of the input
// (× 0.1) is convolved with one of a set of short impulse responses, one per rotor angle, read
// from the content file "tonewheels/leslie760.wav" (mono 32-bit float; its sampler loop gives
// the length of one response). "Speed" turns the rotor at 10·x² turns a second; the angle steps
// between responses without interpolation. The result is added to both outputs. Without a
// usable file (mono float, a loop of 1..1024 taps, at least one whole response, finite values of
// at most kMaxImpulseValue) the module adds nothing.
//
// Threading: the file is loaded at construction (off the audio thread) and released at
// destruction; prepare runs while the effect is not processing; process and setParameter run
// on the audio thread and neither allocates nor locks.

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class Q6ContentItem;

class ConvolutionLeslie : public Q6Effect {
public:
    static constexpr int kHistoryLength = 1024;
    // The largest magnitude a response value may have; a set beyond it is not used.
    static constexpr float kMaxImpulseValue = 1000.0f;
    static constexpr const char* kImpulsePath = "tonewheels/leslie760.wav";
    enum Parameter { kSpeed, kNumParameters };

    ConvolutionLeslie(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ConvolutionLeslie() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    void setParameter(int64_t index, float value) noexcept override;

    bool hasImpulses() const noexcept { return impulseData != nullptr; }
    int getTapCount() const noexcept { return tapCount; }
    int getImpulseCount() const noexcept { return impulseCount; }
    float getRotorPhase() const noexcept { return rotorPhase; }
    float getRotorSpeed() const noexcept { return rotorSpeed; }

private:
    void adoptImpulses(Q6ContentItem* item) noexcept;
    float convolve(const float* impulse) const noexcept;
    void advanceRotor(float positions) noexcept;

    Q6ContentItem* impulseItem = nullptr;
    const float* impulseData = nullptr;
    int impulseCount = 0;
    int tapCount = 0;
    float history[kHistoryLength] = {};
    int historyIndex = 0;
    float rotorPhase = 0.0f;
    float rotorSpeed = 0.0f;
};

} // namespace Vantor::Q6Z
