#pragma once
// Vantor::Q6Z::PlateEffect: the effect shell the plate reverbs share around their PlateTank: the
// row roles that route parameter values to the tank, prepare's resize-clear-reapply order, and the
// silence and tail handling of process.
//
// Threading: as Q6Effect: prepare while not processing; setParameter and process on the
// processing thread, allocation-free.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/reverbs/PlateRows.h"
#include "dsp/effects/reverbs/PlateTank.h"

namespace Vantor::Q6Z {

class PlateEffect : public Q6Effect {
public:
    void setParameter(int64_t index, float value) noexcept override;

    const PlateTank& plateTank() const noexcept { return tank; }

protected:
    // roles: one per value index of the table (count of them); the table is registered here.
    PlateEffect(xrDSP_Parent* parent, xrStreamInfo* stream, const xrParameterEntry* table, const PlateRows::Role* roles,
                int64_t count);

    // Q6Effect::prepare, then the tank's lines and taps at the stream's rate (44.1 kHz without one).
    void prepareTank(xrStreamInfo* stream);
    // Every stored value applied again, the ramps settled.
    void reapplyParameters() noexcept;
    // The tail protocol at the block start: false when the block is to be skipped.
    bool beginBlock(uint64_t* status, int frames) noexcept;
    // With silent input, restarts the tail while the written output still sounds.
    void endBlock(float** outputs, int frames, int offset, const uint64_t* status) noexcept;
    // Frames of the pitch shifters' lines: three quarters of a second (at 44.1 kHz without a rate).
    int32_t shifterFrames() const noexcept {
        return static_cast<int32_t>(0.75f * (sampleRate > 0.0f ? sampleRate : 44100.0f));
    }
    PlateTank::BlockValues blockValues(float decay, float crossFactor, float outputScale) const noexcept {
        return {PlateRows::decayGain(decay), crossFactor, outputScale, smoothingCoefficient};
    }

    PlateTank tank;

private:
    const PlateRows::Role* roles;
};

} // namespace Vantor::Q6Z
