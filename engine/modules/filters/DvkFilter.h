#pragma once
// Dvk::Filter::DvkFilter: the base of every filter module. An effect module (two inputs, two outputs,
// "Dry/Wet", bypass) that also offers exactly one waveform to the editor's curve displays: its
// magnitude response in dB over a musical frequency axis (FilterResponseProvider.h).
//
// A concrete filter supplies its impulse response (`computeResponse`, from the module's own
// unmodulated values at its processing rate, zero state, no smoothing, no dry/wet) and the
// parameters that shape it (`isResponseParameter`). Every change of such a parameter through
// setParameter adds 1 to `waveformVersion` (which starts at 1); displays pass the version to
// their provider, which recomputes when it differs. Modulation, settings changes and rate
// changes do not count.
//
// Filters number their own parameters from 5; parameter 5 is "Cutoff" (0..1, default 0.5),
// mapped to a note of the default tuning scale (never the instrument's) and shown in Hz.
//
// Threading: setParameter (and so the version increment) runs on whichever thread sets the
// parameter; the version is a plain integer read by the display on the main thread, where a
// missed or repeated increment only delays or repeats a recomputation. computeResponse and
// the providers run on the main thread and read the module's values without locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/DvkEffect.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk::Filter {

class DvkFilter : public DvkEffect, public Halvern::ISampleDataProviderInterface {
public:
    static constexpr int32_t kCutoffParameter = kFirstEffectParameter;  // 5

    using DvkEffect::DvkEffect;

    // Overwrites the 2048 zeros of `response` with the impulse response (see the file comment).
    virtual void computeResponse(std::vector<float>& response) = 0;
    virtual bool isResponseParameter(int32_t index) const noexcept = 0;

    // The module base's handling, then waveformVersion + 1 for a response parameter.
    void setParameter(int32_t index, float value) noexcept override;

    // ---- the response display (main thread) --------------------------------------------------
    int32_t getNumWaveforms() override { return 1; }
    // A new FilterResponseProvider of this module, computed at once; the arguments are ignored.
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width,
                                                                 int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;

    // The frequency of a fractional note of the default tuning scale.
    static float noteFrequency(float note) noexcept;
};

} // namespace Dvk::Filter
