#pragma once
// Vantor::Q6Z::TuningReference: adds a steady reference tone at a chosen note, tuned to a chosen
// frequency for A (note 69), to the signal passing through. The wave is a cubic that blends into
// a sine of the same peak as the pitch rises. "Tone" (or the property 'Q6zz') switches it; level
// changes fade with the block smoothing.
//
// Threading: prepare while not processing; process and setParameter on the audio thread;
// setProperty ('Q6zz') from the thread that sets parameters.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class TuningReference : public Q6Effect {
public:
    enum Parameter { kReference, kNote, kLevel, kTone, kNumParameters };

    TuningReference(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~TuningReference() override;

    // 'Q6zz' with a float (size 4) applies that value to "Tone"; true for 'Q6zz' only.
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getPhaseIncrement() const noexcept { return increment; }
    float getLevelTarget() const noexcept { return levelTarget; }
    float getLevel() const noexcept { return level; }

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;

    float phase = 0.0f;
    float increment = 0.0f;
    float levelTarget = 0.0f;
    float level = 0.0f;
};

} // namespace Vantor::Q6Z
