#pragma once
// Vantor::Q6Z::PitchShift: transposes the first input channel by up to an octave either way with
// a phase vocoder on 2048-point frames, four in flight (hop 512). Each frame is analysed into
// magnitude and estimated frequency per bin, the bins move to their transposed places, and the
// spectrum is synthesised again with accumulated phases. Both outputs carry the same signal, 2048
// samples late (no latency is reported).
//
// Threading: prepare runs while the effect is not processing (it may allocate the frames);
// process and setParameter run on the audio thread and allocate nothing.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/OverlapFFT.h"

namespace Vantor::Q6Z {

class PitchShift : public Q6Effect, public OverlapFFT {
public:
    enum Parameter { kShift, kNumParameters };
    static constexpr int kFrameSize = 2048;
    static constexpr int kOverlap = 4;

    PitchShift(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~PitchShift() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    void processSpectrum(float* frame, int N) noexcept override;

    float targetRatio() const noexcept { return target; }
    float currentRatio() const noexcept { return ratio; }

private:
    static constexpr int kBins = kFrameSize / 2;

    bool firstFrame = true;
    float target = 1.0f;
    float ratio = 1.0f;
    // Per bin: (magnitude, phase) of the latest analysis; (frequency in bins, synthesis phase).
    std::array<float, 2 * kBins> analysis{};
    std::array<float, 2 * kBins> synthesis{};
};

} // namespace Vantor::Q6Z
