#pragma once
// Vantor::Q6Z::SurroundTester: a speaker-identification signal. It adds a tone of 250 × (c + 1) Hz
// (a cubic of a sawtooth phase, peak 0.1255, about −18 dBFS) to output channel c for one second,
// for c = 0..7 in turn, then leaves a second of silence and starts again. The tone is added to
// what the output holds; every other output is left alone, and so is a channel the stream does
// not have. Steps change at slice boundaries and the counter's remainder carries over, so a step
// lasts one second on average. No parameters. Factory name "SurroundTester".
//
// Threading: prepare on the main thread while not processing; process on the audio thread.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class SurroundTester : public Q6Effect {
public:
    // Eight tones and a silent step.
    static constexpr int32_t kSteps = 9;

    SurroundTester(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SurroundTester() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;

private:
    void processSlice(float** outputs, int frames, int offset) noexcept;

    int32_t counter = 0;
    int32_t period = 44100;
    int32_t step = 0;
    float phase = 0.0f;
    float increment = 0.0f;
};

} // namespace Vantor::Q6Z
