#pragma once
// Vantor::Q6Z::Vimo: a two-knob tone shaper. The knobs drive the low shelf (100 Hz) and high
// shelf (6 kHz) gains of an embedded ParametricEQ, which does all the audio work; properties 3
// and 2 move the two shelf frequencies.
//
// Threading: as ParametricEQ: process and setParameter on the audio thread, prepare while not
// processing; the frequency properties where the owner never processes at the same time.

#include <memory>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/eq_tone_distortion/ParametricEQ.h"

namespace Vantor::Q6Z {

class Vimo : public Q6Effect {
public:
    enum Parameter { kLow, kHigh, kNumParameters };
    static constexpr uint64_t kLowFreqProperty = 3;
    static constexpr uint64_t kHighFreqProperty = 2;

    Vimo(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Vimo() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    const ParametricEQ& equaliser() const noexcept { return *eq; }

private:
    std::unique_ptr<ParametricEQ> eq;
};

} // namespace Vantor::Q6Z
