#pragma once
// Vantor::Q6Z::DeEsser: tames sibilance. Each channel is split by a tunable allpass crossover;
// the high band is lifted by Pressure and limited against the threshold, the low band passes.
// Key Listen outputs the high band alone.
//
// Threading: process and setParameter on the audio thread; prepare while not processing; the
// gain meter is read (and reset) by one reader.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/AllpassCrossover.h"

namespace Vantor::Q6Z {

class DeEsser : public Q6Effect {
public:
    enum Parameter { kKeyListen, kTune, kThreshold, kPressure, kNumParameters };

    DeEsser(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DeEsser() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getGain() const noexcept { return gain; }

private:
    void applyParameter(int64_t index, float x) noexcept;

    int32_t mode = 1;
    float tune = 0.0f;
    float appliedTune = -1.0f;
    float gain = 1.0f;
    float thresholdFactor = 1.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float pressureFactor = 1.0f;
    AllpassCrossover crossoverLeft;
    AllpassCrossover crossoverRight;
    float meterValue = 1.0f;
    float meterHold = 2.0f;
};

} // namespace Vantor::Q6Z
