#pragma once
// Vantor::Q6Z::SafetyLimiter: keeps a stereo signal at or below full scale without latency.
// Each block is scanned backwards into a peak envelope that anticipates the coming peaks
// within the block; the forward pass divides the signal by the envelope wherever it exceeds 1.
// The release never takes the envelope below the frame's own backward peak, so the output
// stays at or below full scale at every attack and release.
//
// Threading: process and setParameter on the audio thread; prepare (which sizes the envelope
// buffer to the stream's block) while not processing.

#include <cstdint>
#include <memory>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class SafetyLimiter : public Q6Effect {
public:
    enum Parameter { kAttack, kRelease, kNumParameters };

    SafetyLimiter(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SafetyLimiter() override;

    bool prepare(xrStreamInfo* stream) override;
    // Longer calls than the stream's block are processed a block at a time.
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

private:
    void applyParameter(int64_t index, float x) noexcept;
    void processPart(float** inputs, float** outputs, int frames, int offset) noexcept;

    std::unique_ptr<float[]> buffer;
    int32_t capacity = 0;
    float envelope = 0.0f;
    float attackRetention = 0.0f;
    float releaseCoefficient = 0.0f;
};

} // namespace Vantor::Q6Z
