#pragma once
// Vantor::Q6Z::StereoWidth: scales the side signal in three bands (split by one-pole low-passes
// at 280 Hz and 3600 Hz), can delay the right channel by up to 8 ms, and trims the output level
// and balance. Gains glide one step per block; the delay glides sample by sample.
//
// Threading: process and setParameter on the audio thread; prepare (which sizes the delay line)
// while not processing.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class StereoWidth : public Q6Effect {
public:
    enum Parameter { kWidth, kLow, kMid, kHigh, kDelay, kLevelTrim, kPanTrim, kNumParameters };

    // A frequency type that reads "Off" at the top of its range. No row of this effect uses it;
    // it is offered to tables that want an allpass frequency that can be switched off.
    class xrParameterTypeWidthAllpass : public xrParameterTypeExp {
    public:
        using xrParameterTypeExp::xrParameterTypeExp;
        void valueText(char* buffer, std::size_t size, float x) const override;
        void unitText(char* buffer, std::size_t size, float x) const override;
    };
    // The instance built at start-up over 63 .. 16000 Hz, and the plain exponential type built
    // beside it over the same range.
    static const xrParameterTypeWidthAllpass& allpassFrequencyType() noexcept;
    static const xrParameterTypeExp& plainAllpassFrequencyType() noexcept;

    StereoWidth(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~StereoWidth() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float currentDelay() const noexcept { return delay; }
    float targetDelay() const noexcept { return delayTarget; }
    int delayLength() const noexcept { return length; }

private:
    enum Gain { kLowGain, kMidGain, kHighGain, kLeftGain, kRightGain, kNumGains };

    std::vector<float> line; // length + 1: the last sample is a guard copy of sample 0
    int length = 0;
    int writeIndex = 0;
    float delay = 0.0f, delayTarget = 0.0f;
    float sideA = 0.0f, sideB = 0.0f;
    float k3600 = 0.0f, k280 = 0.0f;
    std::array<float, kNumGains> targets{};
    std::array<float, kNumGains> gains{};
    bool dirty = false;
};

} // namespace Vantor::Q6Z
