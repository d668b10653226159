#pragma once
// Vantor::Q6Z::TwoModeChorus: the two-button chorus ("Chorus I", "Chorus II", both together)
// with an optional low hiss and a dry/wet blend. The input is summed to mono and rendered to
// stereo by TwoModeChorusKernel; this class holds the kernel, the hiss buffer and the mapping.
//
// A call longer than the prepared block size is rendered in slices of that size (the hiss
// buffer holds one block). Before the first prepare, or at a rate below 1 Hz, there is no line
// and a block passes unchanged.
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread. Nothing here locks or allocates outside prepare.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/modulation/TwoModeChorusKernel.h"

namespace Vantor::Q6Z {

class TwoModeChorus : public Q6Effect {
public:
    enum Parameter { kChorusOne, kChorusTwo, kNoise, kMix, kNumParameters };
    static constexpr float kNoiseLevel = 0.0005f;

    TwoModeChorus(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~TwoModeChorus() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    const TwoModeChorusKernel& kernel() const noexcept { return chorus; }
    float noiseLevel() const noexcept { return hiss; }

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    bool switchOn(int index) const noexcept { return values[index] > 0.5f; }

    TwoModeChorusKernel chorus;
    float hiss = 0.0f;
    std::vector<float> noiseBuffer;
};

} // namespace Vantor::Q6Z
